#include "platform/core/json_file.h"

#include <fmt/format.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace shiver {

std::string SceneProblem::describe() const {
    return path.empty() ? fmt::format("{}: {}", file, message) : fmt::format("{}: {}: {}", file, path, message);
}

static std::string joinProblems(const std::vector<SceneProblem>& problems) {
    std::string text;
    for (auto& p : problems) text += (text.empty() ? "" : "\n") + p.describe();
    return text;
}

SceneLoadError::SceneLoadError(std::vector<SceneProblem> ps) : std::runtime_error(joinProblems(ps)), problems(std::move(ps)) {}

namespace {

// The line and column of a byte offset, both counted from 1.
std::pair<size_t, size_t> lineAndColumn(const std::string& text, size_t offset) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

// The offset of the first bracket nested deeper than kMaxJsonDepth, if any.
// Every reader of the data (the scene builder, copies, dumps) recurses over
// it, so depth is refused before parsing rather than overflowing the stack later.
std::optional<size_t> tooDeep(const std::string& text) {
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

}  // namespace

Json parseJsonText(const std::string& text, const std::string& file) {
    auto problem = [&](size_t offset, std::string what) {
        auto [line, column] = lineAndColumn(text, offset);
        return SceneLoadError({{file, "", fmt::format("malformed JSON at line {}, column {}: {}", line, column, what)}});
    };
    if (auto at = tooDeep(text))
        throw problem(*at, fmt::format("nested more than {} lists and objects deep", kMaxJsonDepth));
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        std::string what = e.what();
        auto detail = what.find("syntax error");
        throw problem(e.byte > 0 ? e.byte - 1 : 0, detail == std::string::npos ? what : what.substr(detail));
    } catch (const Json::exception& e) {
        // A number too large for a double ("1e400") is the one such case.
        std::string what = e.what();
        auto detail = what.find("] ");
        throw SceneLoadError({{file, "", fmt::format("malformed JSON: {}", detail == std::string::npos
                                                                               ? what
                                                                               : what.substr(detail + 2))}});
    }
}

Json readJsonFile(const std::filesystem::path& file) {
    std::error_code error;
    if (std::filesystem::is_directory(file, error))
        throw SceneLoadError({{file.string(), "", "is a directory, not a JSON file"}});
    std::ifstream in(file, std::ios::binary);
    if (!in) throw SceneLoadError({{file.string(), "", "cannot open the file"}});
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) throw SceneLoadError({{file.string(), "", "cannot read the file"}});
    return parseJsonText(buffer.str(), file.string());
}

std::string jsonPointerChild(const std::string& path, std::string_view key) {
    std::string child = path + "/";
    for (char c : key) child += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
    return child;
}

std::string jsonPointerChild(const std::string& path, size_t index) { return path + "/" + std::to_string(index); }

std::string jsonTypeName(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "a whole number";
        case Json::value_t::number_float: return "a number with a fraction";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "a list";
        case Json::value_t::object: return "an object";
        default: return "an unsupported value";
    }
}

}  // namespace shiver
