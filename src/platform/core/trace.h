#pragma once
// The trace: every observable event of a run, stamped with frame and game time.
#include <cstdint>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace shiver {

using Json = nlohmann::json;

struct TraceEvent {
    int64_t frame = 0;
    double time = 0;      // scaled game time
    std::string kind;     // "activate", "deactivate", "create", "destroy", "scene", "store", ...
    Json data;            // kind-specific fields

    Json toJson() const;  // {"frame":..,"time":..,"kind":..,<data fields>}
};

class Trace {
public:
    using Sink = std::function<void(const TraceEvent&)>;

    // Records an event unless its kind is filtered out.
    void record(std::string_view kind, Json data);
    bool wants(std::string_view kind) const;

    // Limits recording to the given kinds; an empty set records every kind.
    void limitTo(std::set<std::string, std::less<>> kinds) { kinds_ = std::move(kinds); }
    // Streams events to a sink; with keepInMemory false, nothing is retained.
    void setSink(Sink sink, bool keepInMemory) { sink_ = std::move(sink); keep_ = keepInMemory; }
    void setClock(int64_t frame, double time) { frame_ = frame; time_ = time; }

    // Events stay where they are as more are recorded, so pointers from find() remain valid.
    const std::deque<TraceEvent>& events() const { return events_; }
    std::vector<const TraceEvent*> ofKind(std::string_view kind) const;
    // First event of a kind whose data contains every field of `fields`.
    const TraceEvent* find(std::string_view kind, const Json& fields = Json::object()) const;
    size_t count(std::string_view kind, const Json& fields = Json::object()) const;
    size_t countsByKind(std::string_view kind) const;
    void clear() { events_.clear(); }

private:
    std::deque<TraceEvent> events_;
    std::set<std::string, std::less<>> kinds_;
    Sink sink_;
    bool keep_ = true;
    int64_t frame_ = 0;
    double time_ = 0;
    std::vector<std::pair<std::string, size_t>> totals_;
};

}  // namespace shiver
