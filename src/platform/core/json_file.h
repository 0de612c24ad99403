#pragma once
// JSON data files and the problems found in them, each located by the file and
// a JSON pointer (RFC 6901) to the value at fault.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace shiver {

using Json = nlohmann::json;

// One problem in a data file.
struct SceneProblem {
    std::string file;
    std::string path;
    std::string message;
    std::string describe() const;  // "file: /objects/2/components/0/ObjTrigger: message"
};

struct SceneLoadError : std::runtime_error {
    explicit SceneLoadError(std::vector<SceneProblem> problems);
    std::vector<SceneProblem> problems;
};

// Lists and objects nested deeper than this are refused.
inline constexpr size_t kMaxJsonDepth = 1000;

// Parses JSON, reporting a syntax error with its line and column; numbers too
// large for a double and nesting deeper than kMaxJsonDepth are errors too.
Json readJsonFile(const std::filesystem::path& file);
// The same for text already read; `file` names it in the problems.
Json parseJsonText(const std::string& text, const std::string& file);

// The pointer to a member or an item of the value at `path`.
std::string jsonPointerChild(const std::string& path, std::string_view key);
std::string jsonPointerChild(const std::string& path, size_t index);

// "a string", "a whole number", ... for messages about a value of the wrong kind.
std::string jsonTypeName(const Json& v);

}  // namespace shiver
