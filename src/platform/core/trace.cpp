#include "platform/core/trace.h"

#include <algorithm>
#include <charconv>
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
    if (!limitedTo_.empty()) return limitedTo_.contains(kind);
    return std::find(std::begin(kOnRequestKinds), std::end(kOnRequestKinds), kind) == std::end(kOnRequestKinds);
}

void Trace::limitTo(std::set<std::string, std::less<>> kinds) {
    limitedTo_ = std::move(kinds);
    for (KindEntry& entry : kinds_) entry.wanted = wants(entry.name);
}

std::deque<Trace::KindEntry>::const_iterator Trace::findEntry(std::string_view kind) const {
    return std::find_if(kinds_.begin(), kinds_.end(), [&](const KindEntry& k) { return k.name == kind; });
}

uint32_t Trace::entryOf(std::string_view kind) {
    if (auto entry = findEntry(kind); entry != kinds_.end()) return static_cast<uint32_t>(entry - kinds_.begin());
    kinds_.push_back({std::string(kind), 0, wants(kind)});
    return static_cast<uint32_t>(kinds_.size() - 1);
}

void Trace::keep(const KindEntry& kind, Json data) {
    roundNumbers(data);
    TraceEvent e{frame_, time_, kind.name, std::move(data)};
    if (sink_) sink_(e);
    if (keep_) retain(std::move(e));
}

void Trace::keepTyped(const KindEntry& kind, const TraceFields& fields) {
    TraceEvent e{frame_, time_, kind.name, Json(), &fields};
    if (sink_) sink_(e);
    if (!keep_) return;
    e.data = fields.toJson();
    e.fields = nullptr;
    retain(std::move(e));
}

void Trace::retain(TraceEvent&& e) {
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
    auto entry = findEntry(kind);
    return entry != kinds_.end() ? entry->total : 0;
}

}  // namespace shiver

namespace shiver {

// nlohmann's own serializer, writing into the writer's buffer.
struct TraceFieldWriter::Output {
    explicit Output(std::string& out)
        : json(nlohmann::detail::output_adapter<char, std::string>(out), ' ', Json::error_handler_t::replace) {}
    nlohmann::detail::serializer<Json> json;
};

TraceFieldWriter::TraceFieldWriter(std::string& out) : out_(out), serializer_(std::make_unique<Output>(out)) {}
TraceFieldWriter::~TraceFieldWriter() = default;

namespace {
// Names made of printable ASCII other than quotes and backslashes stand as they are.
bool plainText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}
constexpr std::string_view kStamp[] = {"frame", "kind", "time"};
constexpr double kWholeAsInteger = 1e15;
}  // namespace

void TraceFieldWriter::next() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (firstInLevel_.empty()) return;
    if (firstInLevel_.back()) firstInLevel_.back() = false;
    else out_ += ',';
}

void TraceFieldWriter::key(std::string_view name) {
    if (stamp_ && firstInLevel_.size() == 1) stampUpTo(&name);
    next();
    quoted(name);
    out_ += ':';
    afterKey_ = true;
}

// The stamp's fields that sort before `name` (null: all that are left); a data
// field of a stamp's name wins over the stamp's.
void TraceFieldWriter::stampUpTo(const std::string_view* name) {
    const TraceEvent& e = *stamp_;
    stamp_ = nullptr;  // its own keys are not merged again
    for (; stamped_ < std::size(kStamp) && (!name || kStamp[stamped_] <= *name); ++stamped_) {
        if (name && kStamp[stamped_] == *name) continue;
        key(kStamp[stamped_]);
        if (stamped_ == 0) integer(e.frame);
        else if (stamped_ == 1) text(e.kind);
        else number(e.time);
    }
    stamp_ = &e;
}

void TraceFieldWriter::quoted(std::string_view value) {
    if (!plainText(value)) return serializer_->json.dump(Json(value), false, false, 0);
    out_ += '"';
    out_ += value;
    out_ += '"';
}

void TraceFieldWriter::text(std::string_view value) {
    next();
    quoted(value);
}

void TraceFieldWriter::number(double value) {
    next();
    value = traceNumber(value);
    char digits[64];
    char* end;
    if (!std::isfinite(value)) {
        end = std::copy_n("null", 4, digits);
    } else if (value == std::trunc(value) && std::abs(value) < kWholeAsInteger &&
               !(value == 0 && std::signbit(value))) {
        // What nlohmann writes for a whole number below 1e15: its digits and ".0".
        end = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(value)).ptr;
        end = std::copy_n(".0", 2, end);
    } else {
        end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
    }
    out_.append(digits, end);
}

void TraceFieldWriter::integer(int64_t value) {
    next();
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void TraceFieldWriter::boolean(bool value) {
    next();
    out_ += value ? "true" : "false";
}

void TraceFieldWriter::json(const Json& value) {
    next();
    serializer_->json.dump(value, false, false, 0);
}

void TraceFieldWriter::beginObject() {
    next();
    out_ += '{';
    firstInLevel_.push_back(true);
}

void TraceFieldWriter::endObject() {
    if (stamp_ && firstInLevel_.size() == 1) stampUpTo(nullptr);
    out_ += '}';
    firstInLevel_.pop_back();
}

void TraceFieldWriter::beginList() {
    next();
    out_ += '[';
    firstInLevel_.push_back(true);
}

void TraceFieldWriter::endList() {
    out_ += ']';
    firstInLevel_.pop_back();
}

Json TraceFields::toJson() const {
    std::string text;
    TraceFieldWriter out(text);
    out.beginObject();
    write(out);
    out.endObject();
    return Json::parse(text);
}

std::string_view TraceLineWriter::line(const TraceEvent& e) {
    line_.clear();
    fields_.stamp_ = &e;
    fields_.stamped_ = 0;
    fields_.beginObject();
    if (e.fields) {
        e.fields->write(fields_);
    } else if (e.data.is_object()) {
        for (auto& [key, value] : e.data.items()) {
            fields_.key(key);
            fields_.json(value);
        }
    }
    fields_.endObject();
    fields_.stamp_ = nullptr;
    line_ += '\n';
    return line_;
}

}  // namespace shiver
