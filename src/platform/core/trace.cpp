#include "platform/core/trace.h"

#include <algorithm>

namespace shiver {

Json TraceEvent::toJson() const {
    Json j = {{"frame", frame}, {"time", time}, {"kind", kind}};
    if (data.is_object())
        for (auto& [k, v] : data.items()) j[k] = v;
    return j;
}

bool Trace::wants(std::string_view kind) const { return kinds_.empty() || kinds_.contains(kind); }

void Trace::record(std::string_view kind, Json data) {
    auto total = std::find_if(totals_.begin(), totals_.end(), [&](auto& t) { return t.first == kind; });
    if (total == totals_.end()) totals_.emplace_back(std::string(kind), 1);
    else ++total->second;
    if (!wants(kind)) return;
    TraceEvent e{frame_, time_, std::string(kind), std::move(data)};
    if (sink_) sink_(e);
    if (keep_) events_.push_back(std::move(e));
}

static bool matches(const TraceEvent& e, const Json& fields) {
    for (auto& [k, v] : fields.items())
        if (!e.data.contains(k) || e.data[k] != v) return false;
    return true;
}

std::vector<const TraceEvent*> Trace::ofKind(std::string_view kind) const {
    std::vector<const TraceEvent*> out;
    for (auto& e : events_)
        if (e.kind == kind) out.push_back(&e);
    return out;
}

const TraceEvent* Trace::find(std::string_view kind, const Json& fields) const {
    for (auto& e : events_)
        if (e.kind == kind && matches(e, fields)) return &e;
    return nullptr;
}

size_t Trace::count(std::string_view kind, const Json& fields) const {
    return std::count_if(events_.begin(), events_.end(),
                         [&](auto& e) { return e.kind == kind && matches(e, fields); });
}

size_t Trace::countsByKind(std::string_view kind) const {
    for (auto& [k, n] : totals_)
        if (k == kind) return n;
    return 0;
}

}  // namespace shiver
