#pragma once
// Where a value of a JSON text lies, for diagnostics that editors can jump to.
#include <cstddef>
#include <string>
#include <string_view>

namespace shiver {

struct TextPosition {
    size_t line = 1;    // from 1
    size_t column = 1;  // from 1, in bytes
};

/// The position of a byte offset of `text`.
TextPosition positionOf(std::string_view text, size_t offset);

/// The position of the value that the JSON pointer `pointer` (RFC 6901) names in
/// `text`; where the pointer goes further than the text (a member left out), the
/// position of the deepest value it does reach. A text that is not JSON is
/// located at its first syntax error.
TextPosition locateJsonPointer(std::string_view text, std::string_view pointer);

}  // namespace shiver
