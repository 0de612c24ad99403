#pragma once

namespace shiver {
// The `shiver` command line: `run`, `check` and `schema`. Returns the exit code:
// 0 done, 1 bad data (manifest, scene, timeline or store; one "file: /json/path: message"
// line each), 2 usage.
int runCli(int argc, char** argv);
}
