#pragma once
// What the mission tests read back: a class's registered fields and the order
// in which objects were switched.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/engine.h"
#include "platform/registry.h"

namespace shiver::testing {

// The registered fields of a class as (name, kind) pairs, in registration order.
inline std::vector<std::pair<std::string, std::string>> registeredFields(std::string_view type) {
    std::vector<std::pair<std::string, std::string>> fields;
    if (const ClassInfo* info = Registry::instance().find(type))
        for (const FieldInfo& f : info->fields) fields.emplace_back(f.name, f.kind);
    return fields;
}

// Every switch of an object traced since event `from`, in order: "+Name" on, "-Name" off.
inline std::vector<std::string> switches(Engine& engine, size_t from = 0) {
    std::vector<std::string> seen;
    const auto& events = engine.trace().events();
    for (size_t i = from; i < events.size(); ++i) {
        const TraceEvent& e = events[i];
        if (e.kind == "activate" || e.kind == "deactivate")
            seen.push_back((e.kind == "activate" ? "+" : "-") + e.data["object"].get<std::string>());
    }
    return seen;
}

}  // namespace shiver::testing
