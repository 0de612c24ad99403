/*
 * Turns problems found in data files into printable lines that begin with a position. Both format
 * overloads go through locate, and a Finding is first recast as a SceneProblem with its severity
 * set before the message. The texts read so far stay in texts_, so later problems in the same file
 * reuse them.
 */
#include "cli_diagnostics.h"

#include <fmt/format.h>

#include "platform/core/json_position.h"

namespace shiver {

std::string Diagnostics::locate(const std::string& file, const std::string& path) {
    // Files that are not one JSON document (a trace of JSON Lines) say where in their own words.
    if (!path.empty() && path[0] != '/') return file;
    auto it = texts_.find(file);
    if (it == texts_.end()) {
        std::string text;
        try {
            text = readInputFile(file);  // standard input too, once read
        } catch (const SceneLoadError&) {
        }
        // A failed read is stored as empty text, so that file is not tried again.
        it = texts_.emplace(file, std::move(text)).first;
    }
    if (it->second.empty()) return file;
    TextPosition at = locateJsonPointer(it->second, path);
    return fmt::format("{}:{}:{}", file, at.line, at.column);
}

std::string Diagnostics::format(const SceneProblem& problem) {
    std::string where = locate(problem.file, problem.path);
    // An empty path is left out along with its separator, which avoids "FILE: : message".
    return problem.path.empty() ? fmt::format("{}: {}", where, problem.message)
                                : fmt::format("{}: {}: {}", where, problem.path, problem.message);
}

std::string Diagnostics::format(const Finding& finding) {
    std::string line = format(SceneProblem{finding.file, finding.path,
                                           fmt::format("{}: {}", finding.severity == Severity::Error ? "error" : "warning", finding.message)});
    if (!finding.hint.empty()) line += fmt::format("\n    hint: {}", finding.hint);
    return line;
}

}  // namespace shiver
