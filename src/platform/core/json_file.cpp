#include "platform/core/json_file.h"

#include <fmt/format.h>

#include <fstream>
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

Json readJsonFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw SceneLoadError({{file.string(), "", "cannot open the file"}});
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        size_t line = 1, column = 1;
        for (size_t i = 0; i + 1 < e.byte && i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        std::string what = e.what();
        auto detail = what.find("syntax error");
        throw SceneLoadError({{file.string(), "",
                               fmt::format("malformed JSON at line {}, column {}: {}", line, column,
                                           detail == std::string::npos ? what : what.substr(detail))}});
    }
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
