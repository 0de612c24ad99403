#include "platform/core/component_casts.h"

#include <memory>
#include <unordered_map>

namespace shiver {

ComponentCasts* ComponentCasts::of(const ClassInfo* info) {
    if (!info) return nullptr;
    // Never destroyed: components may outlive static destruction at exit.
    static auto* tables = new std::unordered_map<const ClassInfo*, std::unique_ptr<ComponentCasts>>();
    auto& table = (*tables)[info];
    if (!table) table = std::make_unique<ComponentCasts>();
    return table.get();
}

size_t ComponentCasts::nextTypeNumber() {
    static size_t count = 0;
    return count++;
}

std::ptrdiff_t ComponentCasts::learn(size_t type, const Component* c, const void* base) {
    if (type >= offsets_.size()) offsets_.resize(type + 1, kUnknown);
    return offsets_[type] = base ? static_cast<const char*>(base) - reinterpret_cast<const char*>(c) : kNone;
}

}  // namespace shiver
