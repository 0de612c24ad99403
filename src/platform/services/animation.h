#pragma once
// Headless animation: animators driven by a state machine from scene data, and
// legacy animation components that play clips by name. Nothing is drawn; each
// state entered is a trace event "animation" {"object", "state"}, each clip
// started one {"object", "clip", "fade": seconds}. Both advance with scaled
// game time after the scripts' frame step, so they stand still while the time
// scale is 0: parameters set meanwhile act when time runs again.
//
// An animator in scene data:
//   {"type": "Animator",
//    "parameters":  [{"name": "FadeOut", "kind": "trigger"},
//                    {"name": "isOpen", "kind": "bool", "default": false}],
//    "states":      [{"name": "Idle"},
//                    {"name": "FadeOut", "length": 1.0,
//                     "events": [{"time": 1.0, "operation": "OnFadeComplete"}]},
//                    {"name": "Spin", "length": 2.0, "loop": true}],
//    "transitions": [{"from": "any", "to": "FadeOut", "trigger": "FadeOut"},
//                    {"from": "Closed", "to": "Open", "bool": "isOpen", "value": true},
//                    {"from": "Open", "to": "Closed"}]}
// - The first state is the entry state. A state plays its clip of `length`
//   seconds once (holding its last pose) or, with "loop", over and over.
// - Each frame the first transition in list order whose condition holds is
//   taken, at most one per frame: "trigger" when that trigger is set (taking
//   it consumes it), "bool" when the bool equals "value" (default true), and
//   neither when the from-state's clip has played to its end (once per cycle
//   for a loop). "from": "any" leaves any state but never re-enters the
//   current one, so a trigger set again during its own state waits unused.
// - An event calls its operation (no argument) on every component of the
//   animator's object that has it, when the state's clip time reaches "time"
//   (0 to "length"). The scene loader rejects events whose operation no
//   component of the object has, and transitions naming unknown states or
//   parameters of the wrong kind.
// - Switching the object off stops the animator; switching it on again starts
//   afresh in the entry state with every parameter at its default.
//
// A legacy animation in scene data:
//   {"type": "LegacyAnimation", "clips": [{"name": "Open", "length": 0.5}, {"name": "Idle", "loop": true}]}
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/field_traits.h"
#include "platform/core/live_list.h"

namespace shiver {

class Animator;

struct AnimationEvent {
    static constexpr std::string_view kRecordName = "AnimationEvent";
    double time = 0;  // seconds into the state's clip
    std::string operation;

    template <class B>
    static void describe(B& b) {
        b.field("time", &AnimationEvent::time).required().minimum(0)
            .field("operation", &AnimationEvent::operation).required().nonEmpty();
    }
};

struct AnimatorState {
    static constexpr std::string_view kRecordName = "AnimatorState";
    std::string name;
    double length = 0;  // seconds of its clip
    bool loop = false;
    std::vector<AnimationEvent> events;  // in time order

    template <class B>
    static void describe(B& b) {
        b.field("name", &AnimatorState::name).required().nonEmpty()
            .field("length", &AnimatorState::length).minimum(0)
            .field("loop", &AnimatorState::loop)
            .field("events", &AnimatorState::events)
            .check(&AnimatorState::checkEvents);
    }
    /// Every event lies within the clip; puts them in time order.
    static void checkEvents(AnimatorState& state, const Json&);
};

struct AnimatorParameter {
    static constexpr std::string_view kRecordName = "AnimatorParameter";
    enum class Kind { Trigger, Bool };
    std::string name;
    Kind kind = Kind::Trigger;
    bool initial = false;  // a bool's default ("default" in scene data)

    template <class B>
    static void describe(B& b) {
        b.field("name", &AnimatorParameter::name).required().nonEmpty()
            .field("kind", &AnimatorParameter::kind).required()
            .field("default", &AnimatorParameter::initial)
            .check(&AnimatorParameter::checkDefault);
    }
    static void checkDefault(AnimatorParameter& parameter, const Json& given);  // only a bool has one
};

template <>
struct EnumNames<AnimatorParameter::Kind> {
    static constexpr std::string_view kKind = "parameter kind";
    static constexpr std::array<std::string_view, 2> kNames = {"trigger", "bool"};
};

struct AnimatorTransition {
    static constexpr std::string_view kRecordName = "AnimatorTransition";
    std::string from;  // a state, or "any"
    std::string to;
    std::string trigger;   // condition: this trigger is set
    std::string boolName;  // condition: this bool ("bool" in scene data) equals `value`
    bool value = true;
    bool waitsForClipEnd() const { return trigger.empty() && boolName.empty(); }

    template <class B>
    static void describe(B& b) {
        b.field("from", &AnimatorTransition::from).required().nonEmpty()
            .field("to", &AnimatorTransition::to).required().nonEmpty()
            .field("trigger", &AnimatorTransition::trigger).nonEmpty()
            .field("bool", &AnimatorTransition::boolName).nonEmpty()
            .field("value", &AnimatorTransition::value)
            .check(&AnimatorTransition::checkCondition);
    }
    /// One condition at most, and "value" only with a "bool".
    static void checkCondition(AnimatorTransition& transition, const Json& given);
};

/// A list of an animator's controller data that knows its animator, so the
/// loader can check it against the animator's object once the scene is built.
template <class Item>
class AnimatorTable : public std::vector<Item> {
public:
    using std::vector<Item>::vector;

private:
    friend class Animator;
    friend struct FieldTraits<AnimatorTable>;
    Animator* owner_ = nullptr;
};

/// Reads the list, then leaves the checks that need the whole animator to it.
template <class Item>
struct FieldTraits<AnimatorTable<Item>> {
    static std::string kind() { return FieldTraits<std::vector<Item>>::kind(); }
    static Json schema() { return FieldTraits<std::vector<Item>>::schema(); }
    static void read(AnimatorTable<Item>& out, const Json& v, LoadContext& ctx);
    static Json toJson(const AnimatorTable<Item>& table) { return FieldTraits<std::vector<Item>>::toJson(table); }
};

/// A component that the animation system advances each frame while it is live.
class AnimatedComponent : public Component {
public:
    AnimatedComponent() = default;
    AnimatedComponent(const AnimatedComponent& other) : Component(other) {}

protected:
    virtual void advance(double dt) = 0;  // dt > 0, scaled seconds
    void onLive() override;
    void onDead() override;

private:
    friend class AnimationSystem;
    int slot_ = -1;  // place in the system's list of live components
};

class Animator : public AnimatedComponent {
public:
    AnimatorTable<AnimatorState> states;
    AnimatorTable<AnimatorTransition> transitions;
    AnimatorTable<AnimatorParameter> parameters;

    Animator() { bindTables(); }
    Animator(const Animator& other);  // a fresh animator with the same controller

    /// Unknown names, or a parameter of the other kind, log a warning once per name.
    void setTrigger(std::string_view name);
    void resetTrigger(std::string_view name);
    void setBool(std::string_view name, bool value);
    bool getBool(std::string_view name);
    const std::string& currentState() const;  // "" before the animator first runs
    double stateTime() const { return stateTime_; }

    /// Replaces the controller (for animators built in code); restarts a live animator.
    void configure(std::vector<AnimatorState> newStates, std::vector<AnimatorTransition> newTransitions,
                   std::vector<AnimatorParameter> newParameters);

    template <class B>
    static void describe(B& b) {
        b.summary("An animator: its states, transitions and parameters (triggers and bools), with animation events that call operations by name.");
        b.field("states", &Animator::states)
            .field("transitions", &Animator::transitions)
            .field("parameters", &Animator::parameters);
    }

protected:
    void advance(double dt) override;
    void onLive() override;

private:
    template <class, class>
    friend struct FieldTraits;
    struct Route {  // a transition with its names resolved
        int from;   // -1: any state
        int to;
        int parameter;  // -1: waits for the clip's end
        bool value;
    };

    void bindTables();
    /// Checks for the scene loader, once every component of the object exists.
    void tableRead(AnimatorTable<AnimatorState>& table, LoadContext& ctx);
    void tableRead(AnimatorTable<AnimatorTransition>& table, LoadContext& ctx);
    void tableRead(AnimatorTable<AnimatorParameter>& table, LoadContext& ctx);
    std::optional<FieldError> eventProblem() const;       // none if every event has a receiver
    std::optional<FieldError> transitionProblem() const;  // none if every name resolves
    void resolve();                         // builds routes_; on bad data warns and leaves it idle
    void restart();
    void enter(int state);
    bool fireEventsUpTo(double clipTime);  // false if a call stopped or restarted this animator
    bool takeTransition(bool clipEnded);
    int parameterIndex(std::string_view name, AnimatorParameter::Kind kind, const char* asked);

    std::vector<Route> routes_;
    std::vector<char> values_;  // per parameter: a bool's value, a trigger's set flag
    std::vector<std::string> warned_;
    bool resolved_ = false;
    bool runnable_ = false;
    int current_ = -1;
    double stateTime_ = 0;
    size_t nextEvent_ = 0;
    uint64_t entries_ = 0;  // counts entries and restarts, so an event call can tell its state is over
};

struct LegacyClip {
    static constexpr std::string_view kRecordName = "LegacyClip";
    std::string name;
    double length = 0;
    bool loop = false;

    template <class B>
    static void describe(B& b) {
        b.field("name", &LegacyClip::name).required().nonEmpty()
            .field("length", &LegacyClip::length).minimum(0)
            .field("loop", &LegacyClip::loop);
    }
};

/// Clips played by name. A clip that does not loop stops at its end.
class LegacyAnimation : public AnimatedComponent {
public:
    std::vector<LegacyClip> clips;

    LegacyAnimation() = default;
    LegacyAnimation(const LegacyAnimation& other) : AnimatedComponent(other), clips(other.clips) {}

    /// Both stop every other clip; a clip already playing goes on from where it is.
    /// An unknown name logs a warning and changes nothing.
    void play(std::string_view clip);
    /// The others fade out meanwhile; `by` is named in warnings.
    void crossFade(std::string_view clip, double fadeLength = 0.3, Requester by = {});
    void stop();
    bool isPlaying() const;
    bool isPlaying(std::string_view clip) const;
    double weight(std::string_view clip) const;  // 0 to 1 during a fade

    template <class B>
    static void describe(B& b) {
        b.summary("Clips played by name, cross-faded; a clip that does not loop stops at its end.");
        b.field("clips", &LegacyAnimation::clips);
    }

protected:
    void advance(double dt) override;
    void onDead() override;

private:
    struct Playback {
        double time = 0;
        double weight = 0;
        double fadeRate = 0;  // weight per second
        bool playing = false;
    };
    int clipIndex(std::string_view name) const;
    int startClip(std::string_view name, double fadeLength, Requester by = {});  // -1 if unknown
    std::vector<Playback> playback_;  // parallel to `clips`
};

class AnimationSystem : public Service {
public:
    explicit AnimationSystem(Engine& engine) : Service(engine) {}
    void frameUpdate(double dt) override;

private:
    friend class AnimatedComponent;
    LiveList<AnimatedComponent, &AnimatedComponent::slot_> live_;
};

}  // namespace shiver
