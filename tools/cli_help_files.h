#pragma once
// The man page and the bash completion of a command line, written from its own
// description of its subcommands and options.
#include <string>

namespace CLI {
class App;
}

namespace shiver {

/// A man page (roff) of section 1 for `app` and its subcommands.
std::string manPage(const CLI::App& app, const std::string& version);

/// A bash completion script: subcommands, then each one's options; file names elsewhere.
std::string bashCompletion(const CLI::App& app);

}  // namespace shiver
