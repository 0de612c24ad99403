#pragma once
// JSON data files and the problems found in them, each located by the file and
// a JSON pointer (RFC 6901) to the value at fault.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace shiver {

using Json = nlohmann::json;

/// One problem in a data file.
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

/// Lists and objects nested deeper than this are refused.
inline constexpr size_t kMaxJsonDepth = 1000;

/// Input files larger than this are refused; far above any real level or trace.
inline constexpr uint64_t kDefaultInputSizeLimit = uint64_t{256} << 20;
void setInputSizeLimit(uint64_t bytes);
uint64_t inputSizeLimit();

/// Throws a SceneLoadError unless `file` (links followed) is a regular file of
/// at most inputSizeLimit() bytes: no directory, FIFO or device is read.
void checkInputFile(const std::filesystem::path& file);
/// The whole of an input file that passes checkInputFile.
std::string readInputFile(const std::filesystem::path& file);
/// Makes `text` the input file `name` from now on, for both functions above: the
/// command line reads standard input once and names it so, and every reader of
/// the file (a manifest read twice by a check) gets the same text. A relative
/// file that such an input names is found from the current folder.
void provideInputText(const std::filesystem::path& name, std::string text);

/// A list of the root object that its reader takes item by item as each is
/// parsed (and then freed), so that the whole list never stands in memory; the
/// document keeps the list empty. An error found later in the text (a syntax
/// error, a key given twice) still refuses the whole file.
struct StreamedList {
    std::string_view key;
    std::function<void(Json& item, size_t index)> item;
};

/// Parses JSON, reporting a syntax error with its line and column; numbers too
/// large for a double, nesting deeper than kMaxJsonDepth and a key given twice
/// in one object are errors too.
Json readJsonFile(const std::filesystem::path& file, const StreamedList* streamed = nullptr);
/// The same for text already read; `file` names it in the problems.
Json parseJsonText(const std::string& text, const std::string& file, const StreamedList* streamed = nullptr);

/// The pointer to a member or an item of the value at `path`.
std::string jsonPointerChild(const std::string& path, std::string_view key);
std::string jsonPointerChild(const std::string& path, size_t index);
/// The same, made in place: `path` becomes the pointer to its member or item.
void appendJsonPointer(std::string& path, std::string_view key);
void appendJsonPointer(std::string& path, size_t index);

/// The JSON text of a value, for messages: bytes that are not UTF-8 are replaced.
std::string jsonText(const Json& v);

/// "a string", "a whole number", ... for messages about a value of the wrong kind.
std::string jsonTypeName(const Json& v);

}  // namespace shiver
