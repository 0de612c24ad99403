#pragma once
// Files named on the command line, where "-" is standard input or output.
#include <string>
#include <string_view>

namespace shiver {

inline bool isStandardStream(const std::string& path) { return path == "-"; }

/// The name of `path` in messages: "standard input" or "standard output" for "-".
std::string streamName(const std::string& path, bool output);

/// The input file to read for `path`, named `role` in messages ("the manifest",
/// "--inputs"): `path` itself, or for "-" the name "standard input", under which
/// standard input, read whole now (within the input size limit), is provided to
/// every reader of input files (provideInputText). Only one input can come from
/// standard input: a second one is a FileClash naming both.
std::string inputFile(const std::string& path, std::string_view role);

}  // namespace shiver
