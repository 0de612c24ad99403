/*
 * Advances two kinds of headless playback: state machines that call named operations and change
 * state, and named clips whose weights fade. Scene tables are checked while they load and again,
 * where other data is needed, after loading; a failure there throws, while the same naming
 * problems found at run time are logged and leave the animator idle. Each frame the system calls
 * advance() on its live components, and an animator fires due events before it looks at
 * transitions. An event's operation may switch off, restart or reconfigure the animator that sent
 * it, so entries_ and isLive() are checked after each call before the pass continues.
 */
#include "platform/services/animation.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>

namespace shiver {

namespace {

// Slack for sums of frame times: ten steps of 0.1 add up to 0.9999999999999999, which must still
// reach an event or clip end at 1.0.
constexpr double kTimeEpsilon = 1e-9;

// The index of the first item whose name an earlier item has, or -1.
template <class Item>
int duplicateName(const std::vector<Item>& items) {
    // Yields the later item of a pair, so the error points at the repeat: names A, B, A give 2.
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (items[i].name == items[j].name) return static_cast<int>(i);
    return -1;
}

template <class Item>
std::optional<FieldError> duplicateProblem(const std::vector<Item>& items, std::string_view what) {
    // The error path is relative to the table, such as "/2/name" for a repeat at index 2.
    int i = duplicateName(items);
    if (i < 0) return std::nullopt;
    return FieldError(fmt::format("two {}s are named \"{}\"; {} names must differ", what, items[i].name, what),
                      fmt::format("/{}/name", i));
}

// True the first time `key` is asked about; keeps repeated calls from flooding the log.
bool firstTime(std::vector<std::string>& warned, std::string_view key) {
    if (std::find(warned.begin(), warned.end(), key) != warned.end()) return false;
    warned.emplace_back(key);
    return true;
}

bool hasOperation(const SceneObject& object, std::string_view operation) {
    // Components without class info cannot be asked for operations by name, so they never count as
    // receivers.
    for (auto& c : object.components())
        if (c->classInfo() && c->classInfo()->operation(operation)) return true;
    return false;
}

const char* kindName(AnimatorParameter::Kind kind) { return kind == AnimatorParameter::Kind::Bool ? "bool" : "trigger"; }

}  // namespace

// ---- controller data ----------------------------------------------------------------

void AnimatorState::checkEvents(AnimatorState& state, const Json&) {
    // The check comes before the sort so that index i in the error path still matches the order in
    // the scene data. With the default length of 0, only events at time 0 pass.
    for (size_t i = 0; i < state.events.size(); ++i)
        if (state.events[i].time > state.length + kTimeEpsilon)
            throw FieldError(fmt::format("state \"{}\": the event calling \"{}\" at {} s lies beyond the clip's end; "
                                         "give the state a \"length\" of at least {} seconds",
                                         state.name, state.events[i].operation, state.events[i].time, state.events[i].time),
                             fmt::format("/events/{}/time", i));
    // fireEventsUpTo() stops at the first event that is not yet due, so it needs time order. The
    // stable sort keeps events with equal times in their listed order.
    std::stable_sort(state.events.begin(), state.events.end(), [](auto& a, auto& b) { return a.time < b.time; });
}

void AnimatorParameter::checkDefault(AnimatorParameter& parameter, const Json& given) {
    // Looks at the given JSON because `initial` is false both when "default" is absent and when it
    // is given as false.
    if (given.contains("default") && parameter.kind == Kind::Trigger)
        throw FieldError(fmt::format("parameter \"{}\": a trigger has no \"default\"; only a bool does", parameter.name),
                         "/default");
}

void AnimatorTransition::checkCondition(AnimatorTransition& transition, const Json& given) {
    if (!transition.trigger.empty() && !transition.boolName.empty())
        throw FieldError("a transition waits for a \"trigger\" or a \"bool\", not both");
    // `value` is true unless given, so only the JSON shows whether it was written.
    if (given.contains("value") && transition.boolName.empty())
        throw FieldError("\"value\" belongs to a transition on a \"bool\"", "/value");
}

template <class Item>
void FieldTraits<AnimatorTable<Item>>::read(AnimatorTable<Item>& out, const Json& v, LoadContext& ctx) {
    FieldTraits<std::vector<Item>>::read(out, v, ctx);
    // The owner is set by bindTables() in both Animator constructors, so it is there before any
    // table is read.
    out.owner_->tableRead(out, ctx);
}

// ---- AnimatedComponent / AnimationSystem ----------------------------------------------

void AnimatedComponent::onLive() { engine().service<AnimationSystem>().live_.join(*this); }
// Balances the join in onLive(), so the system stops advancing the component. Overrides must call
// these base versions, as Animator and LegacyAnimation do.
void AnimatedComponent::onDead() { engine().service<AnimationSystem>().live_.leave(*this); }

void AnimationSystem::frameUpdate(double dt) {
    if (dt <= 0) return;
    // Events may switch objects on (joining the list, updated in this pass too) or off.
    live_.forEach([&](AnimatedComponent& c) { engine_.guarded(c, [&] { c.advance(dt); }); });
}

// ---- Animator -------------------------------------------------------------------------

Animator::Animator(const Animator& other)
    : AnimatedComponent(other), states(other.states), transitions(other.transitions), parameters(other.parameters) {
    // Copying the tables also copied their owner_, which still points at the other animator.
    // Without this, loading into the copy would run the checks on the original. Playback state is
    // not copied, so the copy resolves and starts afresh when it goes live.
    bindTables();
}

void Animator::bindTables() { states.owner_ = transitions.owner_ = parameters.owner_ = this; }

void Animator::tableRead(AnimatorTable<AnimatorState>& table, LoadContext& ctx) {
    if (auto problem = duplicateProblem(table, "state")) throw *problem;
    // Receivers may be components that are read after this one, so this check waits until loading
    // is done. Duplicate names need only the table and are rejected at once.
    ctx.afterLoad([this] {
        if (auto problem = eventProblem()) throw *problem;
    });
}

void Animator::tableRead(AnimatorTable<AnimatorTransition>&, LoadContext& ctx) {
    // Transitions name states and parameters, whose tables may not have been read yet at this
    // point.
    ctx.afterLoad([this] {
        if (auto problem = transitionProblem()) throw *problem;
    });
}

void Animator::tableRead(AnimatorTable<AnimatorParameter>& table, LoadContext&) {
    if (auto problem = duplicateProblem(table, "parameter")) throw *problem;
}

std::optional<FieldError> Animator::eventProblem() const {
    for (size_t i = 0; i < states.size(); ++i)
        for (size_t j = 0; j < states[i].events.size(); ++j)
            if (const std::string& operation = states[i].events[j].operation; !hasOperation(object(), operation))
                return FieldError(
                    fmt::format("the animator on object \"{}\" (field \"states\", state \"{}\") has an event calling "
                                "\"{}\", but no component of \"{}\" has that operation; add the script that has it to "
                                "\"{}\" or correct the event",
                                object().name(), states[i].name, operation, object().name(), object().name()),
                    fmt::format("/{}/events/{}/operation", i, j));
    return std::nullopt;
}

// Used both by the loader's deferred check and by resolve(). Reports the first problem in list
// order, with a path relative to the transitions table.
std::optional<FieldError> Animator::transitionProblem() const {
    auto stateNamed = [&](const std::string& name) {
        return std::any_of(states.begin(), states.end(), [&](auto& s) { return s.name == name; });
    };
    auto parameterProblem = [&](size_t i, const std::string& name, AnimatorParameter::Kind kind) -> std::optional<FieldError> {
        // Name and kind must both match: a bool "open" does not satisfy a transition that waits
        // for a trigger "open".
        for (auto& p : parameters)
            if (p.name == name && p.kind == kind) return std::nullopt;
        return FieldError(
            fmt::format("transition {} of the animator on object \"{}\" waits for the {} \"{}\", but the animator has no "
                        "{} parameter of that name; add {{\"name\": \"{}\", \"kind\": \"{}\"}} to its \"parameters\"",
                        i, object().name(), kindName(kind), name, kindName(kind), name, kindName(kind)),
            fmt::format("/{}/{}", i, kindName(kind)));
    };
    for (size_t i = 0; i < transitions.size(); ++i) {
        const AnimatorTransition& t = transitions[i];
        // "any" is a wildcard only as the source; as a target it must be the name of a real state.
        // Comparing addresses tells which end is being checked.
        for (const std::string* end : {&t.from, &t.to})
            if (!(end == &t.from && t.from == "any") && !stateNamed(*end))
                return FieldError(fmt::format("transition {} of the animator on object \"{}\" names the state \"{}\", "
                                              "which it does not have; add it to \"states\" or correct the transition",
                                              i, object().name(), *end),
                                  fmt::format("/{}/{}", i, end == &t.from ? "from" : "to"));
        // With neither condition, such a transition would be taken at the clip end of every state
        // but its target.
        if (t.from == "any" && t.waitsForClipEnd())
            return FieldError(fmt::format("transition {} of the animator on object \"{}\" leaves \"any\" state, so it "
                                          "needs a \"trigger\" or a \"bool\"",
                                          i, object().name()),
                              fmt::format("/{}", i));
        if (!t.trigger.empty())
            if (auto p = parameterProblem(i, t.trigger, AnimatorParameter::Kind::Trigger)) return p;
        if (!t.boolName.empty())
            if (auto p = parameterProblem(i, t.boolName, AnimatorParameter::Kind::Bool)) return p;
    }
    return std::nullopt;
}

void Animator::resolve() {
    // Set even when the data turns out bad, so a faulty controller is reported once and not each
    // time its object is switched on.
    resolved_ = true;
    runnable_ = false;
    routes_.clear();
    // Controllers from configure() never pass through the loader, so the names are checked here
    // too. Duplicates must be ruled out because indexOf takes the first match. Events without a
    // receiver are not checked here; they are warned about when they fire.
    std::optional<FieldError> problem = duplicateProblem(states, "state");
    if (!problem) problem = duplicateProblem(parameters, "parameter");
    if (!problem) problem = transitionProblem();
    if (problem) {
        engine().app().logWarning(fmt::format("Animator on \"{}\" does not run: {}", object().name(), problem->what()));
        return;
    }
    auto indexOf = [](const auto& items, const std::string& name) {
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].name == name) return static_cast<int>(i);
        return -1;
    };
    // Keeps list order, which is the priority takeTransition() uses. With states Idle, Open and
    // one bool isOpen, a transition from "any" to Open on isOpen becomes {-1, 1, 0, true}. The
    // checks above guarantee that every looked-up name has an index.
    for (auto& t : transitions)
        routes_.push_back({t.from == "any" ? -1 : indexOf(states, t.from), indexOf(states, t.to),
                           t.waitsForClipEnd() ? -1 : indexOf(parameters, t.trigger.empty() ? t.boolName : t.trigger),
                           t.value});
    runnable_ = true;
}

void Animator::onLive() {
    AnimatedComponent::onLive();
    // Names are resolved on the first activation, or the next one after configure() ran while the
    // animator was off; the restart happens on every activation.
    if (!resolved_) resolve();
    restart();
}

void Animator::restart() {
    ++entries_;  // whatever was running is over
    current_ = -1;
    values_.resize(parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i) values_[i] = parameters[i].initial;
    // Otherwise current_ stays -1, which makes advance() return at once.
    if (runnable_ && !states.empty()) enter(0);
}

void Animator::configure(std::vector<AnimatorState> newStates, std::vector<AnimatorTransition> newTransitions,
                         std::vector<AnimatorParameter> newParameters) {
    // checkEvents() does not run for controllers built in code, so the time order that event
    // firing relies on is made here.
    for (auto& s : newStates)
        std::stable_sort(s.events.begin(), s.events.end(), [](auto& a, auto& b) { return a.time < b.time; });
    // Assigning through the vector base replaces the items and leaves the table's owner_ alone.
    static_cast<std::vector<AnimatorState>&>(states) = std::move(newStates);
    static_cast<std::vector<AnimatorTransition>&>(transitions) = std::move(newTransitions);
    static_cast<std::vector<AnimatorParameter>&>(parameters) = std::move(newParameters);
    warned_.clear();
    resolved_ = false;
    // An animator that is off resolves the new controller in onLive(), because resolved_ is now
    // false.
    if (!isLive()) return;
    resolve();
    restart();
}

void Animator::enter(int state) {
    current_ = state;
    stateTime_ = 0;
    nextEvent_ = 0;
    // Makes a fireEventsUpTo() still on the stack return false, even when the same state was
    // entered again.
    ++entries_;
    engine().trace().record("animation", {{"object", object().name()}, {"state", states[state].name}});
}

void Animator::advance(double dt) {
    if (current_ < 0) return;
    stateTime_ += dt;
    // The pointer survives the event calls below: if one of them reconfigures this animator,
    // fireEventsUpTo() returns false and it is not used again.
    const AnimatorState* state = &states[current_];
    if (state->loop && state->length > 0) {
        // One pass per completed cycle, so a long frame skips no events. With length 1, time 0.9
        // and dt 1.3, the clock reaches 2.2, two cycles finish and 0.2 remains.
        while (stateTime_ + kTimeEpsilon >= state->length) {
            if (!fireEventsUpTo(state->length) || takeTransition(true)) return;
            // The slack can end a cycle slightly early, which would leave a tiny negative time
            // without the max.
            stateTime_ = std::max(0.0, stateTime_ - state->length);
            nextEvent_ = 0;
        }
    }
    // Fires what is due in the current, unfinished cycle, or in a clip that plays once.
    if (!fireEventsUpTo(stateTime_)) return;
    // A clip that plays once keeps counting past its length, so it reports its end in every later
    // frame. A loop with a length is always short of its end here, having been wrapped above.
    takeTransition(stateTime_ + kTimeEpsilon >= state->length);
}

bool Animator::fireEventsUpTo(double clipTime) {
    // Remembers which entry this call belongs to, for comparison after each operation.
    const uint64_t entry = entries_;
    for (;;) {
        const AnimatorState& state = states[current_];
        if (nextEvent_ >= state.events.size() || state.events[nextEvent_].time > clipTime + kTimeEpsilon) return true;
        // A copy: the call may replace this animator's controller.
        const std::string operation = state.events[nextEvent_++].operation;
        if (!engine().sendMessage(object(), operation) && firstTime(warned_, operation))
            engine().app().logWarning(fmt::format(
                "Animation event of state \"{}\" on \"{}\" calls \"{}\", which no component of the object has.",
                state.name, object().name(), operation));
        // Must come before states or current_ are read again, since the call may have changed
        // both.
        if (!isLive() || entries_ != entry) return false;
    }
}

bool Animator::takeTransition(bool clipEnded) {
    for (const Route& r : routes_) {
        // A wildcard route is skipped while its target is current, whereas a route that names the
        // same state at both ends does restart it.
        if (r.from >= 0 ? r.from != current_ : r.to == current_) continue;
        if (r.parameter < 0) {
            if (!clipEnded) continue;
        } else if (parameters[r.parameter].kind == AnimatorParameter::Kind::Trigger) {
            if (!values_[r.parameter]) continue;
            // Reached only by the route being taken, so a trigger whose routes do not fit the
            // current state stays set for later.
            values_[r.parameter] = 0;
        } else if (static_cast<bool>(values_[r.parameter]) != r.value) {
            continue;
        }
        enter(r.to);
        return true;
    }
    return false;
}

int Animator::parameterIndex(std::string_view name, AnimatorParameter::Kind kind, const char* asked) {
    for (size_t i = 0; i < parameters.size(); ++i) {
        // The first parameter with this name decides; if it is of the other kind, the search ends
        // with a warning and -1.
        if (parameters[i].name != name) continue;
        if (parameters[i].kind == kind) return static_cast<int>(i);
        if (firstTime(warned_, name))
            engine().app().logWarning(fmt::format("Animator on \"{}\": parameter \"{}\" is a {}, not a {}; {} did nothing.",
                                                  object().name(), name, kindName(parameters[i].kind), kindName(kind),
                                                  asked));
        return -1;
    }
    if (firstTime(warned_, name))
        engine().app().logWarning(
            fmt::format("Animator on \"{}\" has no parameter \"{}\"; {} did nothing.", object().name(), name, asked));
    return -1;
}

void Animator::setTrigger(std::string_view name) {
    int i = parameterIndex(name, AnimatorParameter::Kind::Trigger, "setTrigger");
    // values_ has no entries until the first restart(), so a trigger set before then is dropped;
    // restart() would overwrite it with the default anyway.
    if (i >= 0 && static_cast<size_t>(i) < values_.size()) values_[i] = 1;
}

void Animator::resetTrigger(std::string_view name) {
    int i = parameterIndex(name, AnimatorParameter::Kind::Trigger, "resetTrigger");
    if (i >= 0 && static_cast<size_t>(i) < values_.size()) values_[i] = 0;
}

void Animator::setBool(std::string_view name, bool value) {
    int i = parameterIndex(name, AnimatorParameter::Kind::Bool, "setBool");
    if (i >= 0 && static_cast<size_t>(i) < values_.size()) values_[i] = value;
}

bool Animator::getBool(std::string_view name) {
    int i = parameterIndex(name, AnimatorParameter::Kind::Bool, "getBool");
    if (i < 0) return false;
    // Before the first restart() there is no stored value, so the parameter's default is the
    // answer.
    return static_cast<size_t>(i) < values_.size() ? values_[i] != 0 : parameters[i].initial;
}

const std::string& Animator::currentState() const {
    // Static, because the function returns a reference that must outlive the call.
    static const std::string kNone;
    return current_ >= 0 ? states[current_].name : kNone;
}

SHIVER_REGISTER(Animator);

// ---- LegacyAnimation --------------------------------------------------------------------

int LegacyAnimation::clipIndex(std::string_view name) const {
    for (size_t i = 0; i < clips.size(); ++i)
        if (clips[i].name == name) return static_cast<int>(i);
    return -1;
}

int LegacyAnimation::startClip(std::string_view name, double fadeLength, Requester by) {
    int target = clipIndex(name);
    if (target < 0) {
        engine().app().logWarning(fmt::format("{}Animation on \"{}\" has no clip \"{}\"; nothing was played.", by.prefix(),
                                              object().name(), name));
        return -1;
    }
    if (!isLive()) {
        engine().app().logWarning(
            fmt::format("Animation on \"{}\" is not active; clip \"{}\" was not played.", object().name(), name));
        return -1;
    }
    bool fades = fadeLength > 0;
    // Playback entries are first made here, which is why the queries check the index against
    // playback_ as well as clips.
    playback_.resize(clips.size());
    for (size_t i = 0; i < playback_.size(); ++i) {
        Playback& p = playback_[i];
        if (static_cast<int>(i) == target) {
            // Only a clip at rest starts from time and weight 0. One that is fading out turns back
            // from its present weight: at 0.4 with a 0.3 s fade, it is full again after 0.18 s.
            if (!p.playing) p = {0, 0, 0, true};
            p.fadeRate = fades ? 1 / fadeLength : 0;
            if (!fades) p.weight = 1;
        } else if (p.playing) {
            // The others lose weight at the same rate from wherever they are, so one at 0.4 in a
            // 0.3 s fade is gone after 0.12 s.
            if (fades) p.fadeRate = -1 / fadeLength;
            else p = {};
        }
    }
    engine().trace().record("animation",
                            {{"object", object().name()}, {"clip", clips[target].name}, {"fade", fades ? fadeLength : 0.0}});
    return target;
}

void LegacyAnimation::play(std::string_view clip) { startClip(clip, 0); }
void LegacyAnimation::crossFade(std::string_view clip, double fadeLength, Requester by) {
    startClip(clip, fadeLength, by);
}

void LegacyAnimation::stop() {
    for (auto& p : playback_) p = {};
}

bool LegacyAnimation::isPlaying() const {
    // A clip that is fading out still counts as playing until its weight reaches 0.
    return std::any_of(playback_.begin(), playback_.end(), [](auto& p) { return p.playing; });
}

bool LegacyAnimation::isPlaying(std::string_view clip) const {
    int i = clipIndex(clip);
    return i >= 0 && static_cast<size_t>(i) < playback_.size() && playback_[i].playing;
}

double LegacyAnimation::weight(std::string_view clip) const {
    int i = clipIndex(clip);
    return i >= 0 && static_cast<size_t>(i) < playback_.size() ? playback_[i].weight : 0;
}

void LegacyAnimation::advance(double dt) {
    // Bounded by both lists because `clips` is public and may have changed size since the last
    // start.
    for (size_t i = 0; i < playback_.size() && i < clips.size(); ++i) {
        Playback& p = playback_[i];
        if (!p.playing) continue;
        const LegacyClip& clip = clips[i];
        p.time += dt;
        p.weight = std::clamp(p.weight + p.fadeRate * dt, 0.0, 1.0);
        if (p.weight >= 1 - kTimeEpsilon) {  // a fade of n frames sums to 1 only within rounding
            p.weight = 1;
            // Ends a finished fade-in but keeps a negative rate, so a fade-out that has barely
            // left full weight goes on.
            p.fadeRate = std::min(p.fadeRate, 0.0);
        }
        // The rate must be negative, or a clip just starting its fade-in near weight 0 would be
        // dropped.
        bool fadedOut = p.fadeRate < 0 && p.weight <= kTimeEpsilon;
        // Applies during a fade too; a clip of length 0 that does not loop ends in its first
        // advance.
        bool ended = !clip.loop && p.time + kTimeEpsilon >= clip.length;
        // Keeps the remainder of a loop: length 2 and time 4.5 give 0.5. A loop of length 0 is
        // left out because fmod by zero gives NaN.
        if (fadedOut || ended) p = {};
        else if (clip.loop && clip.length > 0) p.time = std::fmod(p.time, clip.length);
    }
}

void LegacyAnimation::onDead() {
    AnimatedComponent::onDead();
    // Forgets all playback, so nothing resumes when the object is switched on again.
    stop();
}

SHIVER_REGISTER(LegacyAnimation);

static const ServiceRegistration<AnimationSystem> animationSystemRegistration(ServiceOrder::Animation);

}  // namespace shiver
