/*
 * Gives each type asked for a number on its first question and stores a class's base offset, or
 * its absence, under it.
 */
#include "platform/core/component_casts.h"

namespace shiver {

size_t ComponentCasts::nextTypeNumber() {
    static size_t count = 0;
    return count++;
}

std::ptrdiff_t ComponentCasts::learn(size_t type, const Component* c, const void* base) {
    if (type >= offsets_.size()) offsets_.resize(type + 1, kUnknown);
    return offsets_[type] = base ? static_cast<const char*>(base) - reinterpret_cast<const char*>(c) : kNone;
}

}  // namespace shiver
