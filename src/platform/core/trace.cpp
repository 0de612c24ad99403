/*
 * Filters, stamps and stores events, and turns them into JSON text. An event whose kind is wanted
 * gets the current frame and time, goes to the sink, and is then kept in memory if that is on. A
 * field writer either appends JSON text to a string or appends its calls to a tape, which a replay
 * makes again on a formatting writer. Live events and tapes end in the same line writer, which
 * merges the stamp into the data's keys in one pass and so needs the top-level names in sorted
 * order.
 */
#include "platform/core/trace.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/core/byte_record.h"

namespace shiver {

namespace {
constexpr double kTraceScale = 1e6;
constexpr double kRoundedBelow = 1e9;  // larger values are written as they are

// Walks arrays and objects in place. Integers, texts and nulls stay as they are.
void roundNumbers(Json& j) {
    if (j.is_number_float()) j = traceNumber(j.get<double>());
    else if (j.is_structured())
        for (auto& item : j) roundNumbers(item);
}
}  // namespace

double traceNumber(double value) {
    // Below 1e9 the scaled value stays under 1e15, where a double still holds every whole number
    // exactly.
    if (!std::isfinite(value) || std::abs(value) >= kRoundedBelow) return value;
    // 0.1 + 0.2 is 0.30000000000000004, scaled and rounded to 300000, and so comes back as 0.3.
    double rounded = std::round(value * kTraceScale) / kTraceScale;
    return rounded == 0 ? 0.0 : rounded;  // no "-0.0"
}

Json TraceEvent::toJson() const {
    // Data fields are copied in after the stamp, so one named "time" replaces the stamp's. Only
    // `data` is read: typed fields must be turned into JSON first, as owned() does.
    Json j = {{"frame", frame}, {"time", traceNumber(time)}, {"kind", kind}};
    if (data.is_object())
        for (auto& [k, v] : data.items()) j[k] = v;
    return j;
}

void Trace::limitTo(std::set<std::string, std::less<>> kinds) {
    limitedTo_ = std::move(kinds);
    for (size_t i = 0; i < std::size(kOnRequestKinds); ++i) onRequestWanted_[i] = limitedTo_.contains(kOnRequestKinds[i]);
    // Each entry caches the filter's answer, so known kinds are asked again, and only after both
    // members that wants() reads are up to date.
    for (KindEntry& entry : kinds_) entry.wanted = wants(entry.name);
}

// Tries the hinted slot, then the hash index, then adds the kind. "scene" hints at slot (5*5 + 115
// + 99*3) % 64 = 53; another kind sharing that slot fails the name check and costs just the hash
// lookup. Entries live in a deque, so references to them survive when a callback records a new
// kind.
uint32_t Trace::entryOf(std::string_view kind) {
    uint32_t& hint = kindHints_[kindHint(kind, kindHints_.size())];
    // Slots start at 0 while the table is still empty, hence the bounds check.
    if (hint < kinds_.size() && kinds_[hint].name == kind) return hint;
    if (auto known = kindIndex_.find(kind); known != kindIndex_.end()) return hint = known->second;
    hint = static_cast<uint32_t>(kinds_.size());
    kinds_.push_back({std::string(kind), 0, wants(kind)});
    kindIndex_.emplace(kind, hint);
    return hint;
}

void Trace::keep(const KindEntry& kind, Json data) {
    // Rounded before anyone sees it, so the sink and memory hold the same numbers.
    roundNumbers(data);
    TraceEvent e{frame_, time_, kind.name, std::move(data)};
    if (sink_) sink_(e);
    if (keep_) retain(std::move(e));
}

// `fields` is only borrowed for this call. The sink reads it directly, and the JSON is built just
// for memory.
void Trace::keepTyped(const KindEntry& kind, const TraceFields& fields) {
    TraceEvent e{frame_, time_, kind.name, Json(), &fields};
    if (sink_) sink_(e);
    if (!keep_) return;
    e.data = fields.toJson();
    // A kept event would otherwise point at fields that may be gone, and dataJson() would prefer
    // them to `data`.
    e.fields = nullptr;
    retain(std::move(e));
}

void Trace::retain(TraceEvent&& e) {
    events_.push_back(std::move(e));
    // With a limit of 3, the fourth event pushes out the first and dropped_ becomes 1.
    if (limit_ > 0 && events_.size() > limit_) {
        events_.pop_front();
        ++dropped_;
    }
}

// The fields asked for are rounded as the recorded ones were.
static bool matches(const TraceEvent& e, const Json& fields) {
    for (auto& [k, v] : fields.items()) {
        // Indexing a const object needs the key to be there, so this check must come first.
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

// Unlike count(), this includes events that were filtered out, dropped or cleared, because
// counts() raises the total before it looks at the filter. An unknown kind gives 0 and adds no
// entry.
size_t Trace::countsByKind(std::string_view kind) const {
    auto known = kindIndex_.find(kind);
    return known != kindIndex_.end() ? kinds_[known->second].total : 0;
}

namespace {
// What a taping writer's formatting refers to, never written.
std::string& noText() {
    static std::string none;
    return none;
}
}  // namespace

// At least doubles, so many small appends stay cheap: an empty tape asked for 9 bytes gets 1033,
// then 2066 at the next growth. Pointers into the tape die here, which is why packed() patches its
// length by offset.
void TraceTape::grow(size_t more) {
    capacity_ = std::max(2 * capacity_, size_ + more + 1024);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity_);
    std::copy_n(data_.get(), size_, grown.get());
    data_ = std::move(grown);
}

// nlohmann's own serializer, writing into the writer's buffer.
struct TraceFieldWriter::Output {
    explicit Output(std::string& out)
        : json(nlohmann::detail::output_adapter<char, std::string>(out), ' ', Json::error_handler_t::replace) {}
    nlohmann::detail::serializer<Json> json;
};

TraceFieldWriter::TraceFieldWriter(std::string& out) : out_(out), serializer_(std::make_unique<Output>(out)) {}
// No serializer exists here, so calls that format directly must not reach a taping writer.
TraceFieldWriter::TraceFieldWriter(TraceTape& tape) : out_(noText()), tape_(&tape) {}
// Defined here because destroying serializer_ needs Output to be complete.
TraceFieldWriter::~TraceFieldWriter() = default;

namespace {
// Names made of printable ASCII other than quotes and backslashes stand as they are.
bool plainText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}
// Must stay sorted for stampUpTo, and stampField goes by these positions.
constexpr std::string_view kStamp[] = {"frame", "kind", "time"};
constexpr double kWholeAsInteger = 1e15;

// Appends `before`, `text` and `after` by one growth of the buffer.
void appendAround(std::string& out, std::string_view before, std::string_view text, char after) {
    // `text` must not point into `out`, since the resize may move the buffer.
    const size_t at = out.size();
    out.resize(at + before.size() + text.size() + 1);
    char* p = out.data() + at;
    p = std::copy(before.begin(), before.end(), p);
    p = std::copy(text.begin(), text.end(), p);
    *p = after;
}

}  // namespace

// A value right after its key takes no comma. Otherwise the innermost open bracket's flag tells
// whether one is due; outside all brackets there is none.
void TraceFieldWriter::next() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (firstInLevel_.empty()) return;
    if (firstInLevel_.back()) firstInLevel_.back() = false;
    else out_ += ',';
}

void TraceFieldWriter::writeField(std::string_view name) {
    // Only keys directly in the top object are merged with the stamp; a nested "kind" is ordinary
    // data.
    if (stamping_ && stamped_ < std::size(kStamp) && firstInLevel_.size() == 1) stampUpTo(name);
    writeKey(name);
}

void TraceFieldWriter::writeKey(std::string_view name) {
    // The general path handles names that need escaping; the other does the work of next() and
    // quoted() in one append.
    if (afterKey_ || firstInLevel_.empty() || !plainText(name)) {
        next();
        quoted(name);
        out_ += ':';
    } else {
        const bool first = firstInLevel_.back();
        firstInLevel_.back() = false;
        appendAround(out_, first ? "\"" : ",\"", name, '"');
        out_ += ':';
    }
    afterKey_ = true;
}

// The stamp's fields that sort before `name`; a data field of a stamp's name
// wins over the stamp's.
void TraceFieldWriter::stampUpTo(std::string_view name) {
    // Before "intensity" this writes "frame" and stops at "kind". A data field "kind" would then
    // step over the stamp's without writing it.
    for (; stamped_ < std::size(kStamp) && kStamp[stamped_] <= name; ++stamped_)
        if (kStamp[stamped_] != name) stampField(stamped_);
}

void TraceFieldWriter::stampRest() {
    for (; stamped_ < std::size(kStamp); ++stamped_) stampField(stamped_);
}

void TraceFieldWriter::stampField(size_t index) {
    // Not writeField, which would enter stampUpTo again and advance stamped_ twice.
    writeKey(kStamp[index]);
    if (index == 0) integer(stamp_.frame);
    else if (index == 1) text(stamp_.kind);
    else number(stamp_.time);
}

void TraceFieldWriter::quoted(std::string_view value) {
    if (!plainText(value)) return serializer_->json.dump(Json(value), false, false, 0);
    appendAround(out_, "\"", value, '"');
}

void TraceFieldWriter::writeText(std::string_view value) {
    next();
    quoted(value);
}

void TraceFieldWriter::writeNumber(double value) {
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
        // The ".0" makes the value parse back as a floating-point number, not an integer.
        end = std::copy_n(".0", 2, end);
    } else {
        end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
    }
    out_.append(digits, end);
}

void TraceFieldWriter::writeInteger(int64_t value) {
    next();
    // An int64_t takes at most 20 characters, sign included.
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void TraceFieldWriter::writeBoolean(bool value) {
    next();
    out_ += value ? "true" : "false";
}

void TraceFieldWriter::json(const Json& value) {
    if (tape_) return tapeJson(value);
    next();
    serializer_->json.dump(value, false, false, 0);
}

void TraceFieldWriter::tapeJson(const Json& value) {
    switch (value.type()) {
        case Json::value_t::object:
            tapeCall(Call::BeginObject);
            for (auto item = value.begin(); item != value.end(); ++item) {
                tapeSized(Call::Key, item.key());
                tapeJson(item.value());
            }
            return tapeCall(Call::EndObject);
        case Json::value_t::array:
            tapeCall(Call::BeginList);
            for (const Json& item : value) tapeJson(item);
            return tapeCall(Call::EndList);
        case Json::value_t::string: return tapeSized(Call::Text, value.get_ref<const std::string&>());
        case Json::value_t::boolean: return tapeCall(value.get<bool>() ? Call::True : Call::False);
        case Json::value_t::number_integer: return tapeValue(Call::Integer, value.get<int64_t>());
        // Kept apart from Number so that the replay does not round it.
        case Json::value_t::number_float: return tapeValue(Call::JsonNumber, value.get<double>());
        // Nulls and unsigned numbers land here as finished text; an unsigned value may not fit an
        // int64_t.
        default: return tapeSized(Call::Formatted, value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

void TraceFieldWriter::writeJsonNumber(double value) {
    next();
    serializer_->json.dump(Json(value), false, false, 0);
}

void TraceFieldWriter::formatted(std::string_view json) {
    next();
    out_ += json;
}

void TraceFieldWriter::open(char bracket) {
    // The separator belongs to the enclosing level, so it comes before the new level is pushed.
    next();
    out_ += bracket;
    firstInLevel_.push_back(true);
}

void TraceFieldWriter::closeObject() {
    // Writes the stamp fields that sort after the last data key, or all three when there was no
    // data.
    if (stamping_ && firstInLevel_.size() == 1) stampRest();
    close('}');
}

void TraceFieldWriter::close(char bracket) {
    out_ += bracket;
    firstInLevel_.pop_back();
}

// `out` must be a formatting writer, as two of the calls go straight to its text output. The tape
// must come from this same process, since a packed call holds a function's address.
void TraceFieldWriter::replay(std::string_view tape, TraceFieldWriter& out) {
    using byte_record::take;
    const char* at = tape.data();
    const char* const end = at + tape.size();
    auto bytes = [&at] { return byte_record::takeSized(at); };
    while (at < end) {
        switch (static_cast<Call>(*at++)) {
            case Call::Key: out.key(bytes()); break;
            case Call::Text: out.text(bytes()); break;
            case Call::Formatted: out.formatted(bytes()); break;
            case Call::Number: out.number(take<double>(at)); break;
            case Call::JsonNumber: out.writeJsonNumber(take<double>(at)); break;
            case Call::Integer: out.integer(take<int64_t>(at)); break;
            case Call::True: out.boolean(true); break;
            case Call::False: out.boolean(false); break;
            case Call::BeginObject: out.beginObject(); break;
            case Call::EndObject: out.endObject(); break;
            case Call::BeginList: out.beginList(); break;
            case Call::EndList: out.endList(); break;
            case Call::Packed: {
                const auto write = take<WritePacked>(at);
                write(bytes(), out);
                break;
            }
        }
    }
}

// Goes through text, so the numbers get the same rounding as in a trace line.
Json TraceFields::toJson() const {
    std::string text;
    TraceFieldWriter out(text);
    out.beginObject();
    write(out);
    out.endObject();
    return Json::parse(text);
}

// Frame 3, time 1.5, kind "light" and data {"intensity":0.5} give
// {"frame":3,"intensity":0.5,"kind":"light","time":1.5}. Stamping must stay on until endObject(),
// which adds the stamp fields still due.
template <class WriteFields>
std::string_view TraceLineWriter::line(TraceFieldWriter::Stamp stamp, WriteFields&& writeFields) {
    line_.clear();
    fields_.firstInLevel_.clear();  // a line abandoned by an error leaves nothing behind
    fields_.afterKey_ = false;
    fields_.stamp_ = stamp;
    fields_.stamping_ = true;
    fields_.stamped_ = 0;
    fields_.beginObject();
    writeFields(fields_);
    fields_.endObject();
    fields_.stamping_ = false;
    line_ += '\n';
    return line_;
}

void TraceEvent::writeFields(TraceFieldWriter& out) const {
    if (fields) return fields->write(out);
    if (!data.is_object()) return;
    // nlohmann's objects iterate in key order, which the stamp merge relies on.
    for (auto item = data.begin(); item != data.end(); ++item) {
        out.key(item.key());
        out.json(item.value());
    }
}

std::string_view TraceLineWriter::line(const TraceEvent& e) {
    return line({e.frame, e.time, e.kind}, [&e](TraceFieldWriter& out) { e.writeFields(out); });
}

// The tape holds just the keys and values; the enclosing braces are added here.
std::string_view TraceLineWriter::line(int64_t frame, double time, std::string_view kind, std::string_view tape) {
    return line({frame, time, kind}, [tape](TraceFieldWriter& out) { TraceFieldWriter::replay(tape, out); });
}

}  // namespace shiver
