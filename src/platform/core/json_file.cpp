#include "platform/core/json_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>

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

// Notes the first key that an object gives twice, as a JSON pointer, while
// the parser walks the text; the parser itself keeps the last silently.
class DuplicateKeys {
public:
    bool operator()(int, Json::parse_event_t event, Json& parsed) {
        using Event = Json::parse_event_t;
        switch (event) {
            case Event::object_start: levels_.push_back({true}); break;
            case Event::array_start: levels_.push_back({false}); break;
            case Event::key: {
                Level& top = levels_.back();
                top.key = parsed.get<std::string>();
                if (!top.keys.insert(top.key).second && !first_) first_ = pointer();
                break;
            }
            case Event::object_end:
            case Event::array_end:
                levels_.pop_back();
                next();
                break;
            case Event::value: next(); break;
        }
        return true;
    }
    const std::optional<std::string>& first() const { return first_; }

private:
    struct Level {
        bool object;
        std::set<std::string, std::less<>> keys;
        std::string key;
        size_t index = 0;
    };
    void next() {
        if (!levels_.empty() && !levels_.back().object) ++levels_.back().index;
    }
    std::string pointer() const {
        std::string path;
        for (auto& level : levels_) path = level.object ? jsonPointerChild(path, level.key) : jsonPointerChild(path, level.index);
        return path;
    }

    std::vector<Level> levels_;
    std::optional<std::string> first_;
};

uint64_t gInputSizeLimit = kDefaultInputSizeLimit;
std::map<std::filesystem::path, std::string> gProvidedInputs;

// The open descriptor of an input file, checked as checkInputFile says.
// O_NONBLOCK: opening a FIFO does not wait for a writer.
int openInput(const std::filesystem::path& file, struct stat& info) {
    auto refuse = [&](std::string what) { return SceneLoadError({{file.string(), "", std::move(what)}}); };
    int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw refuse(fmt::format("cannot open the file ({})", std::strerror(errno)));
    std::string problem;
    if (fstat(fd, &info) != 0) problem = fmt::format("cannot read the file ({})", std::strerror(errno));
    else if (S_ISDIR(info.st_mode)) problem = "is a directory, not a JSON file";
    else if (!S_ISREG(info.st_mode)) problem = "is not a regular file (a FIFO, socket or device is not read)";
    else if (static_cast<uint64_t>(info.st_size) > gInputSizeLimit)
        problem = fmt::format("is {} bytes, larger than the limit of {} bytes (--input-limit)", info.st_size,
                              gInputSizeLimit);
    if (problem.empty()) return fd;
    close(fd);
    throw refuse(std::move(problem));
}

}  // namespace

void setInputSizeLimit(uint64_t bytes) { gInputSizeLimit = bytes; }
uint64_t inputSizeLimit() { return gInputSizeLimit; }

void provideInputText(const std::filesystem::path& name, std::string text) { gProvidedInputs[name] = std::move(text); }

void checkInputFile(const std::filesystem::path& file) {
    if (gProvidedInputs.contains(file)) return;
    struct stat info {};
    close(openInput(file, info));
}

std::string readInputFile(const std::filesystem::path& file) {
    if (auto provided = gProvidedInputs.find(file); provided != gProvidedInputs.end()) return provided->second;
    struct stat info {};
    int fd = openInput(file, info);
    std::string text;
    // A file that grows while read is read up to the limit, and refused beyond it.
    char buffer[1 << 16];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got < 0) continue;
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > gInputSizeLimit) break;
    }
    const int readError = got < 0 ? errno : 0;
    close(fd);
    if (readError) throw SceneLoadError({{file.string(), "", fmt::format("cannot read the file ({})", std::strerror(readError))}});
    if (text.size() > gInputSizeLimit)
        throw SceneLoadError({{file.string(), "", fmt::format("grew beyond the limit of {} bytes while read", gInputSizeLimit)}});
    return text;
}

Json parseJsonText(const std::string& text, const std::string& file) {
    auto problem = [&](size_t offset, std::string what) {
        auto [line, column] = lineAndColumn(text, offset);
        return SceneLoadError({{file, "", fmt::format("malformed JSON at line {}, column {}: {}", line, column, what)}});
    };
    if (auto at = tooDeep(text))
        throw problem(*at, fmt::format("nested more than {} lists and objects deep", kMaxJsonDepth));
    try {
        DuplicateKeys duplicates;
        Json doc = Json::parse(text, std::ref(duplicates));
        if (duplicates.first())
            throw SceneLoadError({{file, *duplicates.first(), "this key is given twice in one object; keep one of them"}});
        return doc;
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

Json readJsonFile(const std::filesystem::path& file) { return parseJsonText(readInputFile(file), file.string()); }

std::string jsonPointerChild(const std::string& path, std::string_view key) {
    std::string child = path + "/";
    for (char c : key) child += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
    return child;
}

std::string jsonPointerChild(const std::string& path, size_t index) { return path + "/" + std::to_string(index); }

std::string jsonText(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string jsonTypeName(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "a whole number";
        case Json::value_t::number_float: {
            // Whole numbers beyond 64 bits are parsed as doubles.
            double d = v.get<double>();
            return std::abs(d) >= 0x1p63 && std::floor(d) == d ? "a whole number beyond any field's range"
                                                                 : "a number with a fraction";
        }
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "a list";
        case Json::value_t::object: return "an object";
        default: return "an unsupported value";
    }
}

}  // namespace shiver
