#pragma once
// Named actions that an input timeline can perform. Services register the
// actions they own ("clickUi", "closeConsent", ...) next to their code.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace shiver {

class Engine;
struct TraceEvent;

enum class TimelineFieldType { Text, Number, NonNegative, Vec3, KeyName, Argument, Bool };

struct TimelineField {
    const char* name;
    TimelineFieldType type;
    bool required = true;
};

/// An action that takes frames to complete (a walk, a wait): asked before each
/// frame, from the one it starts in, until it is met.
class TimelineGoal {
public:
    virtual ~TimelineGoal() = default;
    /// True once met. Throws TimelineGoalFailed when it cannot be met or ran out
    /// of time; the run then ends.
    virtual bool advance(Engine& engine) = 0;
    /// Each event recorded while the goal runs, of the kinds InputTimeline::kObservedKinds names.
    virtual void observe(const TraceEvent&) {}
};

struct TimelineGoalFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// An objective as accounts write it: "DefendTruckTimer on \"TruckBed\": zone held".
std::string objectiveText(const nlohmann::json& data);

/// What the run recorded before an event, for conditions about the past.
struct TimelineHistory {
    std::vector<std::string> objectives;  // each objective's text (objectiveText), in order
    std::vector<std::string> logLines;    // each distinct line of the debug log, in order of first writing
    size_t warnings = 0;
    std::string firstWarning;
};

/// An expectation checked when reached: the condition as the timeline gives it
/// and, when it does not hold, what was seen instead.
struct ExpectationResult {
    bool held = false;
    std::string condition;  // "\"key\": \"Level\", \"value\": 5"
    std::string seen;       // "\"Level\" holds 4"
};

struct TimelineAction {
    std::string help;  // one line for `shiver run --help` and error messages
    /// Performs the event; throws std::invalid_argument with a clear message for bad fields.
    std::function<void(Engine&, const nlohmann::json& event)> perform;
    /// The event's fields, checked when a timeline loads: their kinds, the required
    /// ones, and no others. An action that declares none checks its fields when performed.
    std::optional<std::vector<TimelineField>> fields;
    /// Goals start here instead of `perform`; throws like perform for bad fields.
    std::function<std::unique_ptr<TimelineGoal>(Engine&, const nlohmann::json& event)> startGoal = {};
    /// What is wrong with the event as a whole ("" if nothing), beyond its fields
    /// one by one (a goal's one condition of several); checked when a timeline loads.
    std::function<std::string(const nlohmann::json& event)> checkEvent = {};
    /// Expectations check here instead of `perform`; a failure is recorded and the run goes on.
    std::function<ExpectationResult(Engine&, const nlohmann::json& event, const TimelineHistory&)> expect = {};
};

std::map<std::string, TimelineAction, std::less<>>& timelineActions();

struct TimelineActionRegistration {
    TimelineActionRegistration(std::string name, TimelineAction action) {
        timelineActions().emplace(std::move(name), std::move(action));
    }
};

}  // namespace shiver
