/*
 * Finds the line and column of the value that a JSON pointer names, which a parsed document no
 * longer knows. locateJsonPointer first parses the whole text, and a syntax error yields the
 * error's own position instead. Otherwise the pointer is split into tokens, PointerWalk follows
 * them through the raw text, and positionOf turns the byte offset it reaches into a position. The
 * walk checks little itself and relies on that first parse.
 */
#include "platform/core/json_position.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <vector>

namespace shiver {

// Columns count bytes, not characters, and an offset past the end stops at the end. In "a\nbc",
// offset 3 is one line down at column 2.
TextPosition positionOf(std::string_view text, size_t offset) {
    TextPosition at;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++at.line;
            at.column = 1;
        } else {
            ++at.column;
        }
    }
    return at;
}

namespace {

std::vector<std::string> pointerTokens(std::string_view pointer) {
    std::vector<std::string> tokens;
    size_t from = 1;
    // The <= lets a trailing slash give a last, empty token: "/a/" makes "a" and "", while an
    // empty pointer makes none and names the root.
    while (from <= pointer.size() && !pointer.empty()) {
        size_t to = std::min(pointer.find('/', from), pointer.size());
        std::string token;
        for (size_t i = from; i < to; ++i) {
            // Decoded in a single pass, so "~01" becomes "~1" and not "/".
            if (pointer[i] == '~' && i + 1 < to) token += pointer[++i] == '1' ? '/' : '~';
            else token += pointer[i];
        }
        tokens.push_back(std::move(token));
        from = to + 1;
    }
    return tokens;
}

// Walks a text already known to be valid JSON.
class PointerWalk {
public:
    explicit PointerWalk(std::string_view text) : text_(text) {}

    // Returns the offset of the named value or, when a token has no match, of the container that
    // lacks it, so a missing key is still placed at its object.
    size_t find(const std::vector<std::string>& tokens) {
        skipSpace();
        for (const std::string& token : tokens) {
            const size_t container = at_;
            if (!enter(token)) return container;
            skipSpace();
        }
        return at_;
    }

private:
    // Moves to the member or item `token` of the container here; false if it has none.
    bool enter(const std::string& token) {
        if (peek() == '{') {
            ++at_;
            for (skipSpace(); peek() == '"'; skipSpace()) {
                std::string key = readString();
                skipSpace();
                ++at_;  // ':'
                skipSpace();
                if (key == token) return true;
                skipMember();
            }
            return false;
        }
        if (peek() != '[') return false;
        size_t index = 0;
        auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), index);
        // The whole token must be a number: "2x" and "-" name no item.
        if (error != std::errc() || end != token.data() + token.size()) return false;
        ++at_;
        skipSpace();
        for (size_t i = 0; peek() != ']' && at_ < text_.size(); ++i) {
            if (i == index) return true;
            skipMember();
        }
        return false;
    }

    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    void skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    // A string's text, decoded by the JSON library so that escapes compare right.
    std::string readString() {
        // The slice keeps both quotes, since the library parses a complete JSON string.
        const size_t start = at_++;
        while (at_ < text_.size() && text_[at_] != '"') at_ += text_[at_] == '\\' ? 2 : 1;
        ++at_;
        return nlohmann::json::parse(text_.substr(start, at_ - start)).get<std::string>();
    }
    // Past the value here and the comma after it, to the next member or item.
    void skipMember() {
        skipValue();
        skipSpace();
        if (peek() == ',') ++at_;
        skipSpace();
    }
    void skipValue() {
        char c = peek();
        if (c == '"') return void(readString());
        if (c == '{' || c == '[') {
            // Strings are skipped whole so that brackets inside them do not count: in ["]"] the
            // depth goes to 1 and returns to 0 only at the last bracket.
            size_t depth = 0;
            do {
                c = peek();
                if (c == '"') {
                    readString();
                    continue;
                }
                if (c == '{' || c == '[') ++depth;
                else if (c == '}' || c == ']') --depth;
                ++at_;
            } while (depth > 0 && at_ < text_.size());
            return;
        }
        while (at_ < text_.size() && std::string_view(",}] \t\r\n").find(peek()) == std::string_view::npos) ++at_;
    }

    std::string_view text_;
    size_t at_ = 0;
};

}  // namespace

TextPosition locateJsonPointer(std::string_view text, std::string_view pointer) {
    try {
        // Only a valid text is walked.
        [[maybe_unused]] const nlohmann::json parsed = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // The library counts the error's byte from 1, offsets here from 0.
        return positionOf(text, e.byte > 0 ? e.byte - 1 : 0);
    } catch (const nlohmann::json::exception&) {
        // Errors of other kinds, such as a number too large for a double, carry no byte to locate.
        return {};
    }
    return positionOf(text, PointerWalk(text).find(pointerTokens(pointer)));
}

}  // namespace shiver
