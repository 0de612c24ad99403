#include "platform/core/trace.h"

#include <algorithm>
#include <cmath>

namespace shiver {

namespace {
constexpr double kTraceScale = 1e6;
constexpr double kRoundedBelow = 1e9;  // larger values are written as they are

void roundNumbers(Json& j) {
    if (j.is_number_float()) j = traceNumber(j.get<double>());
    else if (j.is_structured())
        for (auto& item : j) roundNumbers(item);
}
}  // namespace

double traceNumber(double value) {
    if (!std::isfinite(value) || std::abs(value) >= kRoundedBelow) return value;
    double rounded = std::round(value * kTraceScale) / kTraceScale;
    return rounded == 0 ? 0.0 : rounded;  // no "-0.0"
}

Json TraceEvent::toJson() const {
    Json j = {{"frame", frame}, {"time", traceNumber(time)}, {"kind", kind}};
    if (data.is_object())
        for (auto& [k, v] : data.items()) j[k] = v;
    return j;
}

bool Trace::wants(std::string_view kind) const {
    if (!kinds_.empty()) return kinds_.contains(kind);
    return std::find(std::begin(kOnRequestKinds), std::end(kOnRequestKinds), kind) == std::end(kOnRequestKinds);
}

void Trace::record(std::string_view kind, Json data) {
    auto total = std::find_if(totals_.begin(), totals_.end(), [&](auto& t) { return t.first == kind; });
    if (total == totals_.end()) totals_.emplace_back(std::string(kind), 1);
    else ++total->second;
    if (!wants(kind)) return;
    roundNumbers(data);
    TraceEvent e{frame_, time_, std::string(kind), std::move(data)};
    if (sink_) sink_(e);
    if (!keep_) return;
    events_.push_back(std::move(e));
    if (limit_ > 0 && events_.size() > limit_) {
        events_.pop_front();
        ++dropped_;
    }
}

// The fields asked for are rounded as the recorded ones were.
static bool matches(const TraceEvent& e, const Json& fields) {
    for (auto& [k, v] : fields.items()) {
        if (!e.data.contains(k)) return false;
        Json rounded = v;
        roundNumbers(rounded);
        if (e.data[k] != rounded) return false;
    }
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
