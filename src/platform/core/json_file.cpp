#include "platform/core/json_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <iterator>
#include <limits>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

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
// it, so depth is refused rather than overflowing the stack later. The parse
// stops at that depth; this scan locates it, and runs only for a text refused.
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

// Builds the document as nlohmann's own parser does, and notes the first key
// that an object gives twice, as a JSON pointer (the document keeps the last).
// The parser's own callback interface would do the latter, but it scans the
// enclosing list after every object it parses: a scene's list of objects
// would cost the square of its length. Given a streamed list, the items of the
// root object's list under that key are handed over one at a time instead of
// being kept.
class DocumentBuilder {
public:
    explicit DocumentBuilder(Json& root, const StreamedList* streamed = nullptr) : root_(root), streamed_(streamed) {}

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(Json::number_integer_t v) { return put(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(v); }
    bool string(std::string& v) { return put(std::move(v)); }
    bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
    bool start_object(size_t) { return open(Json::value_t::object); }
    bool start_array(size_t) { return open(Json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string& key) {
        Level& top = levels_.back();
        auto [entry, fresh] = top.value->get_ref<Json::object_t&>().try_emplace(std::move(key));
        top.key = &entry->first;
        top.slot = &entry->second;
        if (!fresh && !first_) first_ = pointer();
        return true;
    }
    template <class Exception>
    bool parse_error(size_t, const std::string&, const Exception& e) {
        throw e;
    }

    const std::optional<std::string>& firstDuplicate() const { return first_; }
    bool stoppedTooDeep() const { return tooDeep_; }

private:
    struct Level {
        Json* value;
        const std::string* key = nullptr;  // objects: the key of the value being read, and its place
        Json* slot = nullptr;
        bool streamed = false;  // the streamed list, whose items are handed over
    };

    bool inStreamedList() const { return levels_.size() == 2 && levels_[1].streamed; }

    // Where the next value goes. A list grows only while no value inside it is
    // open, so the places on the stack stay where they are.
    Json* next() {
        if (levels_.empty()) return &root_;
        Level& top = levels_.back();
        if (!top.value->is_array()) return top.slot;
        if (top.streamed) return &item_;
        auto& list = top.value->get_ref<Json::array_t&>();
        return &list.emplace_back();
    }
    // After a value is complete: an item of the streamed list goes to its reader.
    void completed() {
        if (!inStreamedList()) return;
        streamed_->item(item_, itemCount_++);
        item_ = Json();
    }
    template <class V>
    bool put(V&& v) {
        *next() = Json(std::forward<V>(v));
        completed();
        return true;
    }
    bool open(Json::value_t type) {
        if (levels_.size() >= kMaxJsonDepth) return !(tooDeep_ = true);  // stops the parse
        Json* place = next();
        *place = Json(type);
        const bool streamed = streamed_ && levels_.size() == 1 && type == Json::value_t::array &&
                              levels_[0].value->is_object() && *levels_[0].key == streamed_->key;
        levels_.push_back({place, nullptr, nullptr, streamed});
        return true;
    }
    bool close() {
        levels_.pop_back();
        completed();
        return true;
    }
    std::string pointer() const {
        std::string path;
        for (auto& level : levels_)
            path = level.value->is_object() ? jsonPointerChild(path, *level.key)
                   : level.streamed         ? jsonPointerChild(path, itemCount_)
                                            : jsonPointerChild(path, level.value->size() - 1);
        return path;
    }

    Json& root_;
    const StreamedList* streamed_;
    Json item_;  // the item of the streamed list being read
    size_t itemCount_ = 0;
    std::vector<Level> levels_;
    std::optional<std::string> first_;
    bool tooDeep_ = false;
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
    text.reserve(static_cast<size_t>(info.st_size));  // read in place; a file that grows appends beyond it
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

Json parseJsonText(const std::string& text, const std::string& file, const StreamedList* streamed) {
    auto problem = [&](size_t offset, std::string what) {
        auto [line, column] = lineAndColumn(text, offset);
        return SceneLoadError({{file, "", fmt::format("malformed JSON at line {}, column {}: {}", line, column, what)}});
    };
    auto nestedTooDeep = [&](size_t offset) {
        return problem(offset, fmt::format("nested more than {} lists and objects deep", kMaxJsonDepth));
    };
    // Nesting too deep is the problem reported whatever else is wrong with the text.
    auto refuseIfTooDeep = [&] {
        if (auto at = tooDeep(text)) throw nestedTooDeep(*at);
    };
    try {
        Json doc;
        DocumentBuilder builder(doc, streamed);
        Json::sax_parse(text, &builder);
        if (builder.stoppedTooDeep()) throw nestedTooDeep(tooDeep(text).value_or(0));
        if (builder.firstDuplicate())
            throw SceneLoadError(
                {{file, *builder.firstDuplicate(), "this key is given twice in one object; keep one of them"}});
        return doc;
    } catch (const Json::parse_error& e) {
        refuseIfTooDeep();
        std::string what = e.what();
        auto detail = what.find("syntax error");
        throw problem(e.byte > 0 ? e.byte - 1 : 0, detail == std::string::npos ? what : what.substr(detail));
    } catch (const Json::exception& e) {
        // A number too large for a double ("1e400") is the one such case.
        refuseIfTooDeep();
        std::string what = e.what();
        auto detail = what.find("] ");
        throw SceneLoadError({{file, "", fmt::format("malformed JSON: {}", detail == std::string::npos
                                                                               ? what
                                                                               : what.substr(detail + 2))}});
    }
}

Json readJsonFile(const std::filesystem::path& file, const StreamedList* streamed) {
    return parseJsonText(readInputFile(file), file.string(), streamed);
}

void appendJsonPointer(std::string& path, std::string_view key) {
    path += '/';
    size_t from = 0;  // the start of the key's text not yet appended
    for (size_t i = 0; i < key.size(); ++i) {
        if (key[i] != '~' && key[i] != '/') continue;
        path.append(key.data() + from, i - from);
        path += key[i] == '~' ? "~0" : "~1";
        from = i + 1;
    }
    path.append(key.data() + from, key.size() - from);
}

void appendJsonPointer(std::string& path, size_t index) {
    char digits[std::numeric_limits<size_t>::digits10 + 1];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), index).ptr;
    path += '/';
    path.append(digits, end);
}

std::string jsonPointerChild(const std::string& path, std::string_view key) {
    std::string child;
    child.reserve(path.size() + 1 + key.size());
    child += path;
    appendJsonPointer(child, key);
    return child;
}

std::string jsonPointerChild(const std::string& path, size_t index) {
    std::string child = path;
    appendJsonPointer(child, index);
    return child;
}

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
