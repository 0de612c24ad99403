#pragma once
// A readable account of a run, built from its trace alone: per scene played,
// its game time, the objectives met, the progress written to the store and the
// scene that followed; then the warnings grouped by line, the timeline's
// expectations that failed, and the totals. A
// live run and a saved trace give the same account.
#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/trace.h"

namespace shiver {

/// Reads a JSON Lines trace (as `shiver run --trace` writes it) event by event;
/// throws SceneLoadError naming the file and line of a bad one.
void readTraceJsonLines(std::istream& in, std::string_view file, const std::function<void(const TraceEvent&)>& each);

class RunAccount {
public:
    /// The kinds of event the account reads; it only counts the others.
    static constexpr const char* kReadKinds[] = {"scene", "log", "store", "objective", "expect", "end"};

    /// Events in the order they were recorded. A run's trace closes with an
    /// "end" event, stamped with the frame and time at which the run stopped.
    void add(const TraceEvent& event);
    /// An event that was counted and not built (Trace::CountSink): it adds to the totals only.
    void addCounted(std::string_view kind);
    /// Reads a JSON Lines trace (see readTraceJsonLines).
    static RunAccount fromJsonLines(std::istream& in, std::string_view file);

    std::string format() const;
    /// The same account as data: "scenes", "warnings", "totals" (events by kind), "frame", "time".
    Json toJson() const;

    struct Moment {
        double time;
        std::string text;
    };
    struct ScenePlayed {
        std::string name;
        double start = 0;
        double end = 0;
        std::vector<Moment> objectives;
        std::vector<std::pair<std::string, Json>> progress;  // last value written per key, in first-write order
        bool storeCleared = false;
        std::string next;  // empty for the scene the run ended in
    };
    struct Warning {
        std::string line;
        double firstTime;
        size_t count;
    };
    /// An expectation of the timeline that did not hold.
    struct FailedExpectation {
        double time;
        std::string path;
        std::string condition;
        std::string seen;
    };
    const std::vector<ScenePlayed>& scenes() const { return scenes_; }
    size_t expectationsChecked() const { return expectationsChecked_; }
    const std::vector<FailedExpectation>& failedExpectations() const { return failedExpectations_; }
    const std::vector<Warning>& warnings() const { return warnings_; }
    int64_t lastFrame() const { return lastFrame_; }
    double lastTime() const { return lastTime_; }

private:
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    size_t totalIndex(std::string_view kind) const;  // totals_.size() for a kind not seen
    void noteStore(const TraceEvent& e);
    void noteStored(std::string_view key, Json value);
    void beginScene(std::string name, double start);

    std::vector<ScenePlayed> scenes_;
    // Where each key stands in the last scene's progress, and the key written last.
    std::unordered_map<std::string, size_t, KeyHash, std::equal_to<>> progressIndex_;
    size_t lastWritten_ = 0;
    std::vector<Warning> warnings_;
    std::unordered_map<std::string, size_t> warningIndex_;
    // Events by kind, in the order first seen, and where each kind was last
    // found among them (kindHint), so a kind is searched for only when another
    // took its slot.
    std::vector<std::pair<std::string, size_t>> totals_;
    std::array<uint32_t, 64> totalHints_{};
    size_t expectationsChecked_ = 0;
    std::vector<FailedExpectation> failedExpectations_;
    int64_t lastFrame_ = 0;
    double lastTime_ = 0;
};

}  // namespace shiver
