#pragma once

namespace shiver {
// The `shiver` command line; returns the process exit code.
int runCli(int argc, char** argv);
}
