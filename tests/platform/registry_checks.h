#pragma once
// What the gameplay tests read back: a class's registered fields and the order
// of traced events.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/registry.h"

namespace shiver::testing {

// The registered fields of a class as (name, kind) pairs, in registration order.
inline std::vector<std::pair<std::string, std::string>> registeredFields(std::string_view type) {
    std::vector<std::pair<std::string, std::string>> fields;
    if (const ClassInfo* info = Registry::instance().find(type))
        for (const FieldInfo& f : info->fields) fields.emplace_back(f.name, f.kind);
    return fields;
}

// The traced events of these kinds since event `from`, in order, as "kind" or
// "kind object" for events about an object.
inline std::vector<std::string> traced(Engine& engine, std::initializer_list<std::string_view> kinds, size_t from = 0) {
    std::vector<std::string> seen;
    const auto& events = engine.trace().events();
    for (size_t i = from; i < events.size(); ++i) {
        const TraceEvent& e = events[i];
        if (std::find(kinds.begin(), kinds.end(), e.kind) == kinds.end()) continue;
        seen.push_back(e.data.contains("object") ? e.kind + " " + e.data["object"].get<std::string>() : e.kind);
    }
    return seen;
}

// Every switch of an object traced since event `from`, in order: "+Name" on, "-Name" off.
inline std::vector<std::string> switches(Engine& engine, size_t from = 0) {
    std::vector<std::string> seen = traced(engine, {"activate", "deactivate"}, from);
    for (std::string& s : seen) s = (s[0] == 'a' ? "+" : "-") + s.substr(s.find(' ') + 1);
    return seen;
}

}  // namespace shiver::testing
