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

bool Trace::counts(std::string_view kind) {
    auto total = std::find_if(totals_.begin(), totals_.end(), [&](auto& t) { return t.first == kind; });
    if (total == totals_.end()) totals_.emplace_back(std::string(kind), 1);
    else ++total->second;
    if (wants(kind)) return true;
    if (counted_) counted_(kind);
    return false;
}

void Trace::keep(std::string_view kind, Json data) {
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

void Trace::lend(std::string_view kind, Json& data) {
    if (keep_) return keep(kind, data);
    roundNumbers(data);
    TraceEvent e{frame_, time_, std::string(kind), std::move(data)};
    if (sink_) sink_(e);
    data = std::move(e.data);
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

namespace shiver {

// nlohmann's own serializer, writing into the writer's line.
struct TraceLineWriter::Output {
    explicit Output(std::string& line)
        : json(nlohmann::detail::output_adapter<char, std::string>(line), ' ', Json::error_handler_t::replace) {}
    nlohmann::detail::serializer<Json> json;
};

TraceLineWriter::TraceLineWriter() : out_(std::make_unique<Output>(line_)) {}
TraceLineWriter::~TraceLineWriter() = default;

namespace {
// Names made of printable ASCII other than quotes and backslashes stand as they are.
bool plainText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}
}  // namespace

std::string_view TraceLineWriter::line(const TraceEvent& e) {
    line_.clear();
    auto text = [&](std::string_view s) {
        if (!plainText(s)) return out_->json.dump(Json(s), false, false, 0);
        line_ += '"';
        line_ += s;
        line_ += '"';
    };
    auto field = [&](std::string_view key, auto&& write) {
        line_ += line_.empty() ? '{' : ',';
        text(key);
        line_ += ':';
        write();
    };
    // The stamp's fields in key order, merged with the data's; a data field of the same name wins.
    constexpr std::string_view kStamp[] = {"frame", "kind", "time"};
    size_t stamped = 0;
    auto stampUpTo = [&](const std::string* key) {  // null: the rest
        for (; stamped < std::size(kStamp) && (!key || kStamp[stamped] <= *key); ++stamped) {
            if (key && kStamp[stamped] == *key) continue;
            field(kStamp[stamped], [&] {
                if (stamped == 1) text(e.kind);
                else out_->json.dump(stamped == 0 ? Json(e.frame) : Json(traceNumber(e.time)), false, false, 0);
            });
        }
    };
    if (e.data.is_object())
        for (auto& [key, value] : e.data.items()) {
            stampUpTo(&key);
            field(key, [&] { out_->json.dump(value, false, false, 0); });
        }
    stampUpTo(nullptr);
    line_ += "}\n";
    return line_;
}

}  // namespace shiver
