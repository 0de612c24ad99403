#pragma once
// Input timelines: scripted player input for headless runs and tests.
//
// A timeline is a JSON list of events, each applied once:
//
//   [
//     {"at": 0.5, "action": "hold", "button": "Use"},
//     {"at": 1.0, "action": "release", "button": "Use"},
//     {"at": 1.5, "action": "move", "object": "Player", "by": [0, 0, 2], "duration": 1},
//     {"at": 3.0, "action": "press", "key": "Escape"}
//   ]
//
// "at" is seconds of unscaled time. An event applies at the start of the first
// frame whose unscaled time reaches it, on that frame's clocks and before any of
// its steps (scripts' starts, physics, updates), so a paused game
// (time scale 0) still receives input. Events of the same time apply in file order.
// An event without "at" follows the one before it in the file: it applies as soon
// as that one has, or, after a goal, once the goal is met.
//
// Goals (walkTo, lookAt, waitFor, registered by the services) take frames: no
// later event applies while one runs. A goal that cannot be met or runs out of
// time ends the run: failure() then names the action, its path and why.
// Expectations (expect) are checked in the frame they are reached; one that
// does not hold is kept in expectationFailures() and recorded in the trace
// ("expect"), and the run goes on.
//
// Built-in actions (each takes exactly the fields shown; "?" marks optional ones):
//   hold      {"button"}                 holds a virtual button ("Use", "Fire")
//   release   {"button"}                 lets it go
//   press     {"key"}                    a key that goes down in this frame ("Escape", "Tab", "P", ...)
//   axis      {"name", "value"}          sets a virtual axis ("Mouse X", "Mouse Y")
//   move      {"object", "to" | "by", "duration"?}
//             world position [x, y, z] to reach, or a world offset
//   turn      {"object", "to" | "by", "duration"?}
//             world Euler angles to reach, or Euler angles to turn by about the object's own axes
//   message   {"object", "operation", "argument"?}   calls an operation on the object's scripts
//   timeScale {"value"}                  sets the game's time scale
//   restart   {"scene"?}                 a program restart that keeps the store: class-level
//             fields back to their values at program start, time scale 1, and the scene
//             (default the manifest's first) loaded at once
// A move or turn with a duration (seconds of unscaled time) is interpolated once
// per frame (between the scripts' onUpdate and onAfterUpdate); a later move or
// turn of the same object replaces a running one. Objects are found by name,
// active ones first; an unknown name is a warning in the debug log at run time.
//
// Other actions ("clickUi", "clickGui", ...) are registered by the services that
// own them (timeline_actions.h) and are dispatched by name; those that declare
// their fields are checked when the timeline loads, like the built-ins.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/core/scene_loader.h"
#include "platform/core/timeline_actions.h"

namespace shiver {

class Engine;

/// A bad field of a timeline event; `field` names it within the event.
struct TimelineFieldError : std::invalid_argument {
    TimelineFieldError(std::string field, const std::string& message)
        : std::invalid_argument(message), field(std::move(field)) {}
    std::string field;
};

class InputTimeline {
public:
    InputTimeline() = default;

    /// Reads and checks a timeline; throws SceneLoadError listing every problem
    /// with the file and its JSON path ("inputs.json: /3/button: missing").
    static InputTimeline load(const std::filesystem::path& file);
    /// The same for a parsed document; each event's data is moved out of it.
    static InputTimeline parse(Json document, const std::string& file);
    /// Every problem of a timeline file, for `shiver check`.
    static std::vector<SceneProblem> check(const std::filesystem::path& file);

    /// Performs the events due on the engine's clock: between engine.beginFrame()
    /// and engine.finishFrame(), so they act on the clock of the frame they are stamped with.
    /// An event that fails at run time (an unknown object, say) is skipped with a
    /// warning in the debug log naming the file and the event's path.
    void applyDue(Engine& engine);
    /// Steps the engine `frames` times, applying events; stops early when the game quits.
    void run(Engine& engine, int64_t frames);
    /// Hands a recorded event to the goal under way, for goals that wait for one.
    /// The run's trace sink calls it; a trace kept in memory is read by applyDue itself.
    void observe(const TraceEvent& event);
    /// The kinds of event that goals observe and expectations look back on: a run
    /// that builds only the kinds its sinks keep builds these too. A goal that
    /// reads another kind adds it here.
    static constexpr const char* kObservedKinds[] = {"objective", "log"};
    /// Steps the engine once, applying the events due at the start of that frame.
    void step(Engine& engine);
    /// Adds an event after the others, for input made while the game plays (the
    /// window): the event's path is its place in the list, as in the file a
    /// recording of these events becomes. Its "at" may not be earlier than the last one's.
    void append(Json event);

    size_t size() const { return events_.size(); }
    /// True once every event has been applied and the last goal, if any, is met.
    bool finished() const { return next_ == events_.size() && !goal_; }
    /// Events performed without a warning: skipped ones and a goal still under way do not count.
    size_t applied() const { return next_ - skipped_ - (goal_ ? 1 : 0); }
    const std::string& file() const { return file_; }
    /// Why the run ended early: "inputs.json: /4: walkTo \"Key\": ..."; empty while all goes well.
    const std::string& failure() const { return failure_; }

    struct ExpectationFailure {
        std::string path;  // the expect event's place in the file: "/events/7"
        std::string condition;
        std::string seen;
        double time;  // unscaled seconds
        /// "inputs.json: /events/7: expected \"scene\": \"yard\"; seen: scene \"cellar\" is loaded"
        std::string message;
    };
    const std::vector<ExpectationFailure>& expectationFailures() const { return expectationFailures_; }
    size_t expectationsChecked() const { return expectationsChecked_; }

private:
    struct Event {
        double at;
        std::string path;  // "/3"
        Json data;
    };
    /// Before a frame: true once the running goal, if any, is met.
    bool goalMet(Engine& engine);
    /// Hands the goal and the history the events of a trace kept in memory not yet read.
    void readTrace(Engine& engine);
    void checkExpectation(Engine& engine, const Event& event, const TimelineAction& action);
    std::string file_;
    std::vector<Event> events_;  // sorted by time, file order within a time
    size_t next_ = 0;
    size_t skipped_ = 0;
    std::shared_ptr<TimelineGoal> goal_;  // events_[next_ - 1]'s, while it runs
    std::string failure_;
    size_t traceRead_ = 0;  // events of a trace kept in memory already handed to the goal
    TimelineHistory history_;
    std::unordered_set<std::string> logLinesSeen_;
    std::vector<ExpectationFailure> expectationFailures_;
    size_t expectationsChecked_ = 0;
};

}  // namespace shiver
