#pragma once
// Problems in data files as editors and compilers print them:
// "FILE:LINE:COLUMN: JSON-POINTER: message", each file read once to find the line.
#include <map>
#include <string>

#include "platform/core/check_rules.h"
#include "platform/core/json_file.h"

namespace shiver {

class Diagnostics {
public:
    /// "FILE:LINE:COLUMN" of the value at the JSON pointer `path` in `file`
    /// (standard input as it was read); "FILE" alone for a file that cannot be
    /// read again or a `path` that is no pointer ("line 2" of a trace).
    std::string locate(const std::string& file, const std::string& path);
    /// "FILE:LINE:COLUMN: /path: message".
    std::string format(const SceneProblem& problem);
    /// "FILE:LINE:COLUMN: /path: error: message", and the hint on a line of its own.
    std::string format(const Finding& finding);

private:
    std::map<std::string, std::string, std::less<>> texts_;  // file: its text, or "" when unreadable
};

}  // namespace shiver
