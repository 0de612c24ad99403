#pragma once
// The trace: every observable event of a run, stamped with frame and game time.
#include <concepts>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace shiver {

using Json = nlohmann::json;

class TraceFieldWriter;

/// The data of an event that its recorder writes from its own state straight
/// into the trace line, so that a large or frequent event is never built as JSON.
class TraceFields {
public:
    /// Writes each field as `out.key(name)` and its value, names in sorted order.
    virtual void write(TraceFieldWriter& out) const = 0;
    /// The same fields as JSON, for what reads them as data.
    Json toJson() const;

protected:
    ~TraceFields() = default;
};

struct TraceEvent {
    int64_t frame = 0;
    double time = 0;      // scaled game time
    std::string kind;     // "activate", "deactivate", "create", "destroy", "scene", "store", ...
    Json data;            // kind-specific fields
    /// Typed data, lent to the sinks while they read the event: `data` is
    /// null then. Events kept in memory hold their data as JSON.
    const TraceFields* fields = nullptr;

    /// The kind-specific fields as JSON, typed or not.
    Json dataJson() const { return fields ? fields->toJson() : data; }
    /// Writes the fields of its kind, typed or JSON, as `out.key` and a value each.
    void writeFields(TraceFieldWriter& out) const;
    /// A copy to keep past the sink: typed fields are written into its data.
    TraceEvent owned() const { return {frame, time, kind, dataJson()}; }
    Json toJson() const;  // {"frame":..,"time":..,"kind":..,<data fields>}
};

/// A slot of a table of `slots` kinds, by a kind's length and first two
/// letters: a hint, checked by name, that finds a frequent kind without a hash.
constexpr size_t kindHint(std::string_view kind, size_t slots) {
    const auto letter = [&](size_t i) { return i < kind.size() ? static_cast<unsigned char>(kind[i]) : 0u; };
    return (kind.size() * 5 + letter(0) + letter(1) * 3) % slots;
}

/// Every number with a fraction that goes into the trace (event data and time
/// stamps) is written rounded to millionths, so a float field set to 0.4 reads
/// 0.4, and sums such as 0.1 + 0.2 read 0.3.
double traceNumber(double value);

/// The calls made to a taping TraceFieldWriter, kept to be replayed: bytes
/// appended at the end, grown without being cleared first. Other records may
/// be appended between tapes (byte_record::put works on it as on a string).
class TraceTape {
public:
    TraceTape() = default;
    TraceTape(TraceTape&& other) noexcept { *this = std::move(other); }
    TraceTape& operator=(TraceTape&& other) noexcept {
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        return *this;
    }

    std::string_view bytes() const { return {data_.get(), size_}; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    /// Drops the bytes past the first `size`.
    void truncate(size_t size) { size_ = std::min(size, size_); }
    void append(const char* bytes, size_t size) { std::memcpy(take(size), bytes, size); }
    /// Overwrites the value appended at `offset`.
    template <class T>
        requires std::is_trivially_copyable_v<T>
    void overwrite(size_t offset, T value) {
        std::memcpy(data_.get() + offset, &value, sizeof value);
    }
    /// Room for `bytes` in all without growing.
    void reserve(size_t bytes) {
        if (bytes > capacity_) grow(bytes - size_);
    }

private:
    friend class TraceFieldWriter;
    // Room for `size` more bytes at the end, taken.
    char* take(size_t size) {
        if (capacity_ - size_ < size) grow(size);
        char* at = data_.get() + size_;
        size_ += size;
        return at;
    }
    void grow(size_t more);

    std::unique_ptr<char[]> data_;
    size_t size_ = 0, capacity_ = 0;
};

/// Writes JSON values one after another into a buffer, as nlohmann's dump
/// writes them (numbers with a fraction rounded by traceNumber, strings that are
/// not valid UTF-8 mended). An object at the top may have the fields of an
/// event's stamp merged into it in key order.
///
/// A writer made by `taping` formats nothing: it records its calls on a tape
/// (names and texts copied, numbers as they are), which `replay` later gives
/// to a formatting writer, on another thread if need be, for the same bytes.
class TraceFieldWriter {
    /// What a tape holds of each call: one byte, then for a name, a text or a
    /// value written already its length (four bytes) and its bytes, for a
    /// number or a whole number its eight bytes. A JSON value is taped as its
    /// members, its numbers as JsonNumber, which is written unrounded as json() does.
    enum class Call : char {
        Key, Text, Formatted, Number, JsonNumber, Integer, True, False, BeginObject, EndObject, BeginList, EndList,
        Packed  // a WritePacked (its address), then its bytes' length and the bytes
    };

public:
    /// Writes fields from the bytes that a recorder packed of its own data.
    using WritePacked = void (*)(std::string_view packed, TraceFieldWriter& out);

    explicit TraceFieldWriter(std::string& out);
    ~TraceFieldWriter();
    /// A writer that appends its calls to `tape`.
    static TraceFieldWriter taping(TraceTape& tape) { return TraceFieldWriter(tape); }
    /// Makes the calls recorded on `tape` to `out`.
    static void replay(std::string_view tape, TraceFieldWriter& out);

    /// The next field of the object being written.
    void key(std::string_view name) { tape_ ? tapeSized(Call::Key, name) : writeField(name); }
    void text(std::string_view value) { tape_ ? tapeSized(Call::Text, value) : writeText(value); }
    void number(double value) { tape_ ? tapeValue(Call::Number, value) : writeNumber(value); }
    void integer(int64_t value) { tape_ ? tapeValue(Call::Integer, value) : writeInteger(value); }
    void boolean(bool value) { tape_ ? tapeCall(value ? Call::True : Call::False) : writeBoolean(value); }
    void json(const Json& value);  // as nlohmann dumps it, numbers unrounded (recorded data is rounded already)
    void beginObject() { tape_ ? tapeCall(Call::BeginObject) : open('{'); }
    void endObject() { tape_ ? tapeCall(Call::EndObject) : closeObject(); }
    void beginList() { tape_ ? tapeCall(Call::BeginList) : open('['); }
    void endList() { tape_ ? tapeCall(Call::EndList) : close(']'); }
    /// Fields written by `write` from the bytes that `pack(TraceTape&)` appends.
    /// A taping writer keeps only the bytes, and `write` runs at the replay: a
    /// large event then costs a copy of its data where it is recorded.
    template <class Pack>
    void packed(WritePacked write, Pack&& pack) {
        if (!tape_) {
            TraceTape bytes;
            pack(bytes);
            return write(bytes.bytes(), *this);
        }
        char* at = tape_->take(1 + sizeof write + sizeof(uint32_t));
        *at = static_cast<char>(Call::Packed);
        std::memcpy(at + 1, &write, sizeof write);
        const size_t start = tape_->size();
        pack(*tape_);
        tape_->overwrite(start - sizeof(uint32_t), static_cast<uint32_t>(tape_->size() - start));
    }
    template <class... T>
    void list(T... numbers) {
        beginList();
        (number(numbers), ...);
        endList();
    }
    /// A text, a truth, a whole number or a number, by the value's type.
    template <class T>
    void value(const T& v) {
        if constexpr (std::is_same_v<T, bool>) boolean(v);
        else if constexpr (std::is_integral_v<T>) integer(v);
        else if constexpr (std::is_floating_point_v<T>) number(v);
        else text(v);
    }

private:
    friend class TraceLineWriter;
    struct Output;
    /// An event's stamp, merged into the object at the top.
    struct Stamp {
        int64_t frame;
        double time;
        std::string_view kind;
    };
    explicit TraceFieldWriter(TraceTape& tape);
    void next();  // the separator before a value in a list
    void writeField(std::string_view name);
    void writeKey(std::string_view name);
    void writeText(std::string_view value);
    void writeNumber(double value);
    void writeInteger(int64_t value);
    void writeBoolean(bool value);
    void open(char bracket);
    void closeObject();
    void close(char bracket);
    void quoted(std::string_view text);
    void formatted(std::string_view json);  // a value written already
    void writeJsonNumber(double value);     // as nlohmann writes it, unrounded
    void tapeJson(const Json& value);
    void stampUpTo(std::string_view name);
    void stampRest();
    void stampField(size_t index);

    void tapeCall(Call call) { *tape_->take(1) = static_cast<char>(call); }
    template <class T>
    void tapeValue(Call call, T value) {
        char* at = tape_->take(1 + sizeof value);
        *at = static_cast<char>(call);
        std::memcpy(at + 1, &value, sizeof value);
    }
    void tapeSized(Call call, std::string_view bytes) {
        const auto size = static_cast<uint32_t>(bytes.size());
        char* at = tape_->take(1 + sizeof size + size);
        *at = static_cast<char>(call);
        std::memcpy(at + 1, &size, sizeof size);
        std::memcpy(at + 1 + sizeof size, bytes.data(), size);
    }

    std::string& out_;  // not written while taping
    std::unique_ptr<Output> serializer_;  // none while taping
    TraceTape* tape_ = nullptr;
    std::vector<char> firstInLevel_;
    bool afterKey_ = false;
    bool stamping_ = false;
    Stamp stamp_{};
    size_t stamped_ = 0;
};

/// Flat typed data: names and values given one after the other, names in
/// sorted order, the values held by reference while the event is recorded.
template <class... NamesAndValues>
class FlatTraceFields final : public TraceFields {
public:
    explicit FlatTraceFields(const NamesAndValues&... fields) : fields_(fields...) {}
    void write(TraceFieldWriter& out) const override {
        [&]<size_t... I>(std::index_sequence<I...>) {
            ((out.key(std::get<2 * I>(fields_)), out.value(std::get<2 * I + 1>(fields_))), ...);
        }(std::make_index_sequence<sizeof...(NamesAndValues) / 2>());
    }

private:
    std::tuple<const NamesAndValues&...> fields_;
};

/// Writes events as JSON Lines: one object per line holding "frame", "time",
/// "kind" and the data's fields, keys in sorted order, strings that are not
/// valid UTF-8 mended. Each event is written straight from its data, typed or
/// JSON, into one buffer that is kept from line to line.
class TraceLineWriter {
public:
    TraceLineWriter() : fields_(line_) {}
    /// The event's line, newline included; valid until the next call.
    std::string_view line(const TraceEvent& event);
    /// The line of an event whose typed fields were taped (TraceFieldWriter::taping).
    std::string_view line(int64_t frame, double time, std::string_view kind, std::string_view tape);

private:
    template <class WriteFields>
    std::string_view line(TraceFieldWriter::Stamp stamp, WriteFields&& writeFields);

    std::string line_;
    TraceFieldWriter fields_;
};

class Trace {
public:
    using Sink = std::function<void(const TraceEvent&)>;
    /// Told of each event that was counted and not built, because no sink or
    /// memory keeps its kind.
    using CountSink = std::function<void(std::string_view kind)>;

    /// Kinds recorded only when asked for by name (limitTo): "pose", the world
    /// pose of every object that moved in a frame.
    static constexpr std::string_view kOnRequestKinds[] = {"pose"};

    /// A kind's entry in this trace's table of kinds (its total and whether it
    /// is kept), found once by name: a frequent recorder keeps it and records
    /// by it without the trace looking for the name.
    class KindId {
        friend class Trace;
        explicit KindId(uint32_t index) : index_(index) {}
        uint32_t index_;
    };
    KindId kindId(std::string_view kind) { return KindId(entryOf(kind)); }
    /// What the record calls take: a kind by name or by its KindId.
    class KindOf {
    public:
        KindOf(KindId id) : id_(id.index_) {}
        KindOf(std::string_view name) : name_(name) {}
        KindOf(const char* name) : name_(name) {}
        KindOf(const std::string& name) : name_(name) {}

    private:
        friend class Trace;
        static constexpr uint32_t kByName = UINT32_MAX;
        uint32_t id_ = kByName;
        std::string_view name_;
    };

    /// Records an event unless its kind is filtered out; numbers are rounded (traceNumber).
    void record(KindOf kind, Json data) {
        if (auto k = counts(kind)) keep(*k, std::move(data));
    }
    /// The same, building the data only when the kind is kept: events that
    /// are large or frequent are only counted when nothing reads them.
    template <std::invocable Build>
    void record(KindOf kind, Build&& build) {
        if (auto k = counts(kind)) keep(*k, std::forward<Build>(build)());
    }
    /// The same for typed data, lent to the sinks and written as JSON only
    /// when memory keeps events.
    void recordTyped(KindOf kind, const TraceFields& fields) {
        if (auto k = counts(kind)) keepTyped(*k, fields);
    }
    /// The same for flat data (FlatTraceFields): recordFields("light",
    /// "intensity", 0.5, "object", name). Nothing is built when the kind is only counted.
    template <class... NamesAndValues>
    void recordFields(KindOf kind, const NamesAndValues&... fields) {
        static_assert(sizeof...(NamesAndValues) % 2 == 0, "names and values in pairs");
        if (auto k = counts(kind)) keepTyped(*k, FlatTraceFields<NamesAndValues...>(fields...));
    }
    /// Whether events of the kind are recorded; asked in every frame for "pose".
    bool wants(std::string_view kind) const {
        for (size_t i = 0; i < std::size(kOnRequestKinds); ++i)
            if (kind == kOnRequestKinds[i]) return onRequestWanted_[i];
        return limitedTo_.empty() || limitedTo_.contains(kind);
    }

    /// Limits recording to the given kinds; an empty set records every kind
    /// except those recorded on request only.
    void limitTo(std::set<std::string, std::less<>> kinds);
    /// Streams events to a sink; with keepInMemory false, nothing is retained.
    void setSink(Sink sink, bool keepInMemory, CountSink counted = {}) {
        sink_ = std::move(sink);
        keep_ = keepInMemory;
        counted_ = std::move(counted);
    }
    void setClock(int64_t frame, double time) { frame_ = frame; time_ = time; }
    /// Keeps at most `events` in memory, dropping the oldest, so a long run that
    /// keeps its trace stays bounded; 0 keeps every event (the default).
    void keepAtMost(size_t events) { limit_ = events; }
    size_t dropped() const { return dropped_; }  // events dropped by that limit

    /// Events stay where they are as more are recorded, so pointers from find()
    /// remain valid (until keepAtMost drops them).
    const std::deque<TraceEvent>& events() const { return events_; }
    std::vector<const TraceEvent*> ofKind(std::string_view kind) const;
    /// First event of a kind whose data contains every field of `fields` (numbers rounded alike).
    const TraceEvent* find(std::string_view kind, const Json& fields = Json::object()) const;
    size_t count(std::string_view kind, const Json& fields = Json::object()) const;
    size_t countsByKind(std::string_view kind) const;
    void clear() { events_.clear(); }

private:
    struct KindEntry {
        std::string name;
        size_t total = 0;
        bool wanted = true;
    };
    // Names looked up as views, without a string made of them.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    uint32_t entryOf(std::string_view kind);
    /// Counts an event of the kind; its entry when it is to be built and kept.
    const KindEntry* counts(KindOf kind) {
        KindEntry& entry = kinds_[kind.id_ == KindOf::kByName ? entryOf(kind.name_) : kind.id_];
        ++entry.total;
        if (entry.wanted) return &entry;
        if (counted_) counted_(entry.name);
        return nullptr;
    }
    void keep(const KindEntry& kind, Json data);
    void keepTyped(const KindEntry& kind, const TraceFields& fields);
    void retain(TraceEvent&& event);

    std::deque<TraceEvent> events_;
    std::set<std::string, std::less<>> limitedTo_;
    bool onRequestWanted_[std::size(kOnRequestKinds)] = {};  // each asked for by limitTo
    std::deque<KindEntry> kinds_;  // in the order first recorded or asked for; never shrinks
    std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>> kindIndex_;  // each name's place in kinds_
    std::array<uint32_t, 64> kindHints_{};  // where kinds_ held a kind last found (kindHint)
    Sink sink_;
    CountSink counted_;
    bool keep_ = true;
    size_t limit_ = 0;
    size_t dropped_ = 0;
    int64_t frame_ = 0;
    double time_ = 0;
};

}  // namespace shiver
