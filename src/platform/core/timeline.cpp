/*
 * Checks a JSON list of timed events and feeds it to the engine as player input, one frame at a
 * time. Parsing collects the problems of the whole list before it throws, then sorts the events by
 * time; after that a cursor moves through them, and each due event is looked up by name in the
 * table shared with the services. Built-in actions enter that table during static initialization.
 * Moves and turns with a duration pass to a service that advances them frame by frame. A running
 * goal holds the cursor back.
 */
#include "platform/core/timeline.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/core/engine.h"
#include "platform/core/nearest_name.h"

namespace shiver {

namespace {

// ---- built-in actions: their fields, checked before a run starts -----------------

struct BuiltInAction {
    const char* name;
    const char* help;
    std::vector<TimelineField> fields;
    bool needsToOrBy;  // exactly one of "to" and "by"
    void (*perform)(Engine&, const Json&);
};

using FieldProblems = std::vector<std::pair<std::string, std::string>>;  // field, message

// Counts up from key 0 until keyName answers "?", so the keys must be numbered without gaps; a gap
// would cut the list short.
std::string knownKeys() {
    std::string names;
    for (int k = 0;; ++k) {
        std::string_view name = keyName(static_cast<Key>(k));
        if (name == "?") break;
        names += fmt::format("{}{}", names.empty() ? "" : ", ", name);
    }
    return names;
}

// Actions hand their numbers on as floats (axes, positions, clicks).
std::string checkNumber(const Json& v) {
    if (!v.is_number()) return "expected a number";
    constexpr double kLargest = std::numeric_limits<float>::max();
    double x = v.get<double>();
    // A value such as 1e39 fits a double but not a float and is refused here. NaN fails the
    // comparison and is refused too.
    return std::abs(x) <= kLargest ? "" : fmt::format("{} is out of range (-{:g} to {:g})", v.dump(), kLargest, kLargest);
}

// Empty when the value fits the field, else what is wrong with it.
std::string checkValue(const Json& v, TimelineFieldType type) {
    switch (type) {
        case TimelineFieldType::Text:
            return v.is_string() ? "" : "expected a string";
        case TimelineFieldType::Number:
            return checkNumber(v);
        case TimelineFieldType::NonNegative:
            if (std::string wrong = checkNumber(v); !wrong.empty()) return wrong;
            return v.get<double>() < 0 ? "must not be negative" : "";
        case TimelineFieldType::Vec3:
            if (!v.is_array() || v.size() != 3) return "expected a list of three numbers";
            for (auto& n : v)
                if (std::string wrong = checkNumber(n); !wrong.empty()) return wrong;
            return "";
        case TimelineFieldType::KeyName: {
            Key key;
            if (!v.is_string()) return "expected a key name";
            return parseKey(v.get<std::string>(), key)
                       ? ""
                       : fmt::format("unknown key \"{}\"; keys are {}", v.get<std::string>(), knownKeys());
        }
        case TimelineFieldType::Bool:
            return v.is_boolean() ? "" : "expected true or false";
        case TimelineFieldType::Argument:
            if (v.is_number()) return checkNumber(v);
            return v.is_string() ? "" : "expected a string or a number";
    }
    return "";
}

// Goes over the event's members first, for unknown names and bad values, then over the declared
// fields, for required ones that are absent. A field given as null counts as present and fails its
// value check instead.
FieldProblems checkFields(std::string_view action, const std::vector<TimelineField>& fields, const Json& event) {
    FieldProblems problems;
    auto fieldNamed = [&](std::string_view name) {
        auto it = std::find_if(fields.begin(), fields.end(), [&](auto& f) { return f.name == name; });
        return it == fields.end() ? nullptr : &*it;
    };
    for (auto& [key, value] : event.items()) {
        if (key == "at" || key == "action") continue;
        if (const TimelineField* field = fieldNamed(key)) {
            if (std::string wrong = checkValue(value, field->type); !wrong.empty()) problems.emplace_back(key, wrong);
            continue;
        }
        std::string takes;
        for (auto& f : fields) takes += fmt::format("{}{}", takes.empty() ? "" : ", ", f.name);
        problems.emplace_back(key, takes.empty() ? fmt::format("unknown field; \"{}\" takes none", action)
                                                 : fmt::format("unknown field; \"{}\" takes {}", action, takes));
    }
    for (auto& f : fields)
        if (f.required && !event.contains(f.name)) problems.emplace_back(f.name, "missing");
    return problems;
}

FieldProblems checkFields(const BuiltInAction& action, const Json& event) {
    FieldProblems problems = checkFields(action.name, action.fields, event);
    // The two tests are equal when both fields are there or neither is. With both, the problem is
    // put on "by"; with neither, on "to".
    if (action.needsToOrBy && event.contains("to") == event.contains("by"))
        problems.emplace_back(event.contains("to") ? "by" : "to", "give exactly one of \"to\" and \"by\"");
    return problems;
}

// Needs a value that checkValue accepted as Vec3, since indexing a const Json list past its end is
// undefined.
Vec3 vec3(const Json& v) { return {v[0].get<double>(), v[1].get<double>(), v[2].get<double>()}; }

// By name, active objects first, so a timeline can also reach switched-off ones.
SceneObject& findObject(Engine& engine, const Json& event) {
    const std::string& name = event["object"].get_ref<const std::string&>();
    if (SceneObject* object = engine.findAny(name)) return *object;
    const std::string& scene = engine.activeSceneName();
    throw TimelineFieldError("object", scene.empty() ? fmt::format("no object named \"{}\"", name)
                                                     : fmt::format("no object named \"{}\" in scene \"{}\"", name, scene));
}

// ---- moves and turns, at once or over a duration ----------------------------------

struct Motion {
    ObjectRef object;
    bool turn = false;
    bool relative = false;  // "by" rather than "to"
    Vec3 offset{0};         // move target or offset; turn Euler angles
    Vec3 fromPosition{0};
    Quat fromRotation{1, 0, 0, 0};
    double start = 0;
    double duration = 0;
    double done = 0;  // fraction already applied (relative motions add their increments)

    // Places the object at `fraction` of the way; relative motions compose with
    // whatever else moved the object meanwhile. The object is there.
    void applyUpTo(double fraction) {
        // Euler angles cannot be added up step by step, so a relative turn undoes the part already
        // applied and applies the part up to `fraction` afresh: for 90 degrees about one axis,
        // going from a third to two thirds takes back 30 and turns 60. Multiplying on the right
        // makes these the object's own axes.
        Transform& t = object.get()->transform();
        // A relative move adds only the share since the last call: with an offset of 2, going from
        // 0.25 to 0.5 adds 0.5. An absolute move is computed from the starting position, so it
        // overwrites what else moved the object.
        if (!turn && relative) t.setPosition(t.position() + offset * (fraction - done));
        else if (!turn) t.setPosition(glm::mix(fromPosition, offset, fraction));
        else if (relative)
            t.setRotation(t.rotation() * glm::inverse(quatFromEuler(offset * done)) * quatFromEuler(offset * fraction));
        else t.setRotation(glm::slerp(fromRotation, quatFromEuler(offset), fraction));
        // Set last, because the relative branches above need the fraction of the call before.
        done = fraction;
    }
};

// Keeps the moves and turns that run over several frames.
class TimelineMotions : public Service {
public:
    using Service::Service;

    // Replaces a running motion of the same kind on the same object; a move and a turn can run
    // side by side. A motion without duration also cancels the running one, then is applied in
    // full at once, which keeps a zero divisor out of frameUpdate.
    void start(Motion motion) {
        std::erase_if(motions_, [&](const Motion& m) { return m.turn == motion.turn && m.object.get() == motion.object.get(); });
        if (motion.duration <= 0) motion.applyUpTo(1);
        else motions_.push_back(std::move(motion));
    }

    // Works on unscaled time, so a time scale of 0 does not stop a motion. One started at 1.5 with
    // duration 1 is at 0.5 of its way at time 2; the clamp makes the last step land on exactly 1,
    // so the target is reached whatever the frame length.
    void frameUpdate(double) override {
        const double now = engine_.time().realTime;
        for (Motion& m : motions_)
            if (m.object.get()) m.applyUpTo(std::clamp((now - m.start) / m.duration, 0.0, 1.0));
        std::erase_if(motions_, [](const Motion& m) { return !m.object.get() || m.done >= 1; });
    }

    void sceneUnloaded() override { motions_.clear(); }

private:
    std::vector<Motion> motions_;
};

const ServiceRegistration<TimelineMotions> motionsRegistration(ServiceOrder::TimelineMotions);

// Relies on checkFields having let through exactly one of "to" and "by". The pose is taken now,
// because an absolute motion interpolates from where the object stands when its event applies.
void startMotion(Engine& engine, const Json& event, bool turn) {
    SceneObject& object = findObject(engine, event);
    Motion m;
    m.object = &object;
    m.turn = turn;
    m.relative = event.contains("by");
    m.offset = vec3(event[m.relative ? "by" : "to"]);
    m.fromPosition = object.transform().position();
    m.fromRotation = object.transform().rotation();
    // The frame the event applies in is the first of the motion.
    m.start = engine.time().realTime;
    m.duration = event.value("duration", 0.0);
    engine.service<TimelineMotions>().start(std::move(m));
}

// What a new run of the program would start with, short of an empty store:
// every class-level field at its value at program start, time running, and
// the scene loaded at once, before the frame, as a run's first scene is.
void simulateRestart(Engine& engine, const Json& event) {
    const auto& scenes = engine.manifest().scenes;
    std::string scene = event.contains("scene") ? event["scene"].get<std::string>()
                        : scenes.empty()       ? std::string()
                                               : scenes.front().name;
    // Tested before anything is reset, so an unknown scene leaves the running game as it was.
    if (engine.sceneIndex(scene) < 0)
        throw TimelineFieldError("scene", fmt::format("the game has no scene \"{}\"", scene));
    Registry::instance().restoreStatics();
    engine.setTimeScale(1);
    try {
        engine.loadSceneNow(scene);
    } catch (const SceneLoadError& error) {
        // applyDue catches std::invalid_argument, so a scene that fails to load becomes a skipped
        // event with a warning. The class-level fields and the time scale have been reset by then.
        throw std::invalid_argument(error.what());
    }
}

const std::vector<BuiltInAction>& builtInActions() {
    // Built on first use and never changed afterwards, so the pointers findBuiltIn returns and the
    // references held by the registered lambdas stay good.
    static const std::vector<BuiltInAction> actions = {
        {"hold", "hold a virtual button: {\"button\": name}", {{"button", TimelineFieldType::Text, true}}, false,
         [](Engine& e, const Json& ev) { e.input().holdButton(ev["button"].get<std::string>()); }},
        {"release", "release a virtual button: {\"button\": name}", {{"button", TimelineFieldType::Text, true}}, false,
         [](Engine& e, const Json& ev) { e.input().releaseButton(ev["button"].get<std::string>()); }},
        {"press", "press a key in this frame: {\"key\": \"Escape\" | \"Tab\" | \"P\" | ...}", {{"key", TimelineFieldType::KeyName, true}}, false,
         [](Engine& e, const Json& ev) {
             Key key;
             // The result can be ignored because checkFields has already parsed this name
             // successfully.
             parseKey(ev["key"].get<std::string>(), key);
             e.input().pressKey(key);
         }},
        {"axis", "set a virtual axis: {\"name\": name, \"value\": number}",
         {{"name", TimelineFieldType::Text, true}, {"value", TimelineFieldType::Number, true}}, false,
         [](Engine& e, const Json& ev) { e.input().setAxis(ev["name"].get<std::string>(), ev["value"].get<float>()); }},
        {"move", "move an object in world space: {\"object\": name, \"to\" | \"by\": [x, y, z], \"duration\"?: s}",
         {{"object", TimelineFieldType::Text, true}, {"to", TimelineFieldType::Vec3, false}, {"by", TimelineFieldType::Vec3, false},
          {"duration", TimelineFieldType::NonNegative, false}},
         true, [](Engine& e, const Json& ev) { startMotion(e, ev, false); }},
        {"turn", "turn an object: {\"object\": name, \"to\" (world) | \"by\" (own axes): Euler degrees, \"duration\"?: s}",
         {{"object", TimelineFieldType::Text, true}, {"to", TimelineFieldType::Vec3, false}, {"by", TimelineFieldType::Vec3, false},
          {"duration", TimelineFieldType::NonNegative, false}},
         true, [](Engine& e, const Json& ev) { startMotion(e, ev, true); }},
        {"message", "call an operation on an object's scripts: {\"object\": name, \"operation\": name, \"argument\"?: text | number}",
         {{"object", TimelineFieldType::Text, true}, {"operation", TimelineFieldType::Text, true}, {"argument", TimelineFieldType::Argument, false}},
         false,
         [](Engine& e, const Json& ev) {
             SceneObject& object = findObject(e, ev);
             OpArg argument;
             if (ev.contains("argument")) {
                 const Json& a = ev["argument"];
                 if (a.is_string()) argument = a.get<std::string>();
                 else argument = a.get<double>();
             }
             const std::string& operation = ev["operation"].get_ref<const std::string&>();
             if (!e.sendMessage(object, operation, argument))
                 throw TimelineFieldError("operation", fmt::format("no script of \"{}\" has an operation \"{}\"",
                                                                   object.name(), operation));
         }},
        {"timeScale", "set the game's time scale: {\"value\": number >= 0}", {{"value", TimelineFieldType::NonNegative, true}}, false,
         [](Engine& e, const Json& ev) { e.setTimeScale(ev["value"].get<double>()); }},
        {"restart", "restart the program but keep the store: {\"scene\"?: name (default the manifest's first)}",
         {{"scene", TimelineFieldType::Text, false}}, false, [](Engine& e, const Json& ev) { simulateRestart(e, ev); }},
    };
    return actions;
}

// Null for an action that a service registered. parse asks here first because the rule for "to"
// and "by" is kept only in the built-in's own record.
const BuiltInAction* findBuiltIn(std::string_view name) {
    for (auto& a : builtInActions())
        if (a.name == name) return &a;
    return nullptr;
}

// Built-ins check their fields again when performed, for callers that skip the timeline.
const bool builtInsRegistered = [] {
    for (auto& action : builtInActions())
        TimelineActionRegistration(action.name, {action.help, [&action](Engine& engine, const Json& event) {
                                                     FieldProblems problems = checkFields(action, event);
                                                     // The error has room for one field, so only the
                                                     // first problem is reported here, while parse lists
                                                     // them all.
                                                     if (!problems.empty())
                                                         throw TimelineFieldError(problems[0].first, problems[0].second);
                                                     action.perform(engine, event);
                                                 },
                                                 action.fields});
    return true;
}();

std::string knownActions() {
    std::string names;
    for (auto& [name, action] : timelineActions()) names += fmt::format("{}{}", names.empty() ? "" : ", ", name);
    return names;
}

}  // namespace

// ---- the timeline ---------------------------------------------------------------------

InputTimeline InputTimeline::parse(Json given, const std::string& file) {
    // A timeline that names its schema is an object: {"$schema": ..., "events": [...]}.
    const bool named = given.is_object() && given.contains("events") && given.size() <= 2 &&
                       (given.size() == 1 || given.contains("$schema"));
    // Refers into `given` rather than copying, so the events can be moved out below. An object
    // with further members is not unwrapped and fails the array test.
    Json& document = named ? given["events"] : given;
    if (!document.is_array())
        throw SceneLoadError({{file, "", "a timeline must be a JSON list of events {\"at\": seconds, \"action\": name, ...}, "
                                         "or {\"$schema\": ..., \"events\": [...]}"}});
    std::vector<SceneProblem> problems;
    InputTimeline timeline;
    timeline.file_ = file;
    // Starts at 0, so a first event without "at" is due from the start. After an event at 1.5, one
    // without a time gets 1.5 as well.
    double previousAt = 0;
    for (size_t i = 0; i < document.size(); ++i) {
        const Json& event = document[i];
        std::string path = (named ? "/events/" : "/") + std::to_string(i);
        auto problem = [&](const std::string& field, std::string message) {
            problems.push_back({file, field.empty() ? path : path + "/" + field, std::move(message)});
        };
        if (!event.is_object()) {
            problem("", "an event must be an object {\"at\": seconds, \"action\": name, ...}");
            continue;
        }
        // Without a time, an event follows the one before it in the file.
        bool valid = true;
        if (event.contains("at")) {
            const Json& at = event["at"];
            if (!at.is_number()) problem("at", "expected a number of seconds");
            else if (at.get<double>() < 0) problem("at", "must not be negative");
            else previousAt = at.get<double>();
            // A bad time leaves previousAt unchanged and the event unstored, but its action and
            // fields are still checked, so one pass finds their problems too.
            valid = at.is_number() && at.get<double>() >= 0;
        }

        if (!event.contains("action")) {
            problem("action", "missing");
            continue;
        }
        if (!event["action"].is_string()) {
            problem("action", "expected the name of an action");
            continue;
        }
        const std::string& action = event["action"].get_ref<const std::string&>();
        if (!timelineActions().contains(action)) {
            std::vector<std::string> names;
            for (auto& [name, known] : timelineActions()) names.push_back(name);
            problem("action", fmt::format("unknown action \"{}\"{}; known actions: {}", action, didYouMean(action, names),
                                          knownActions()));
            continue;
        }
        if (const BuiltInAction* builtIn = findBuiltIn(action)) {
            for (auto& [field, message] : checkFields(*builtIn, event)) problem(field, message);
        } else if (const TimelineAction& registered = timelineActions().find(action)->second; registered.fields) {
            FieldProblems wrong = checkFields(action, *registered.fields, event);
            for (auto& [field, message] : wrong) problem(field, message);
            if (std::string message = wrong.empty() && registered.checkEvent ? registered.checkEvent(event) : "";
                !message.empty())
                problem("", message);
        }
        // Comes last because it moves away the data that `event` and `action` refer to.
        if (valid) timeline.events_.push_back({previousAt, std::move(path), std::move(document[i])});
    }
    if (!problems.empty()) throw SceneLoadError(std::move(problems));
    auto earlier = [](const Event& a, const Event& b) { return a.at < b.at; };
    // Equal times keep file order, which also keeps an event without "at" directly behind the one
    // it follows, since it carries the same time.
    if (!std::is_sorted(timeline.events_.begin(), timeline.events_.end(), earlier))  // most files are in order
        std::stable_sort(timeline.events_.begin(), timeline.events_.end(), earlier);
    return timeline;
}

InputTimeline InputTimeline::load(const std::filesystem::path& file) {
    return parse(readJsonFile(file), file.string());
}

std::vector<SceneProblem> InputTimeline::check(const std::filesystem::path& file) {
    try {
        load(file);
        return {};
    } catch (const SceneLoadError& e) {
        return e.problems;
    }
}

void InputTimeline::observe(const TraceEvent& event) {
    if (goal_) goal_->observe(event);
    if (event.kind == "objective") {
        history_.objectives.push_back(objectiveText(event.data));
    } else if (event.kind == "log") {
        // Read in place: a script may log every frame.
        static const std::string kNone;
        // Gives a reference to avoid copying; the empty text is static so that the reference
        // outlives the call. A missing or non-string field reads as empty.
        auto textOf = [&](const char* field) -> const std::string& {
            auto value = event.data.find(field);
            return value != event.data.end() && value->is_string() ? value->get_ref<const std::string&>() : kNone;
        };
        const std::string& line = textOf("line");
        // The count goes up for each warning, repeated or not; the comparison sees the value
        // before the increment, so only the first warning's line is stored.
        if (textOf("level") == "warning" && history_.warnings++ == 0) history_.firstWarning = line;
        if (logLinesSeen_.insert(line).second) history_.logLines.push_back(line);
    }
}

// Positions count from the first event ever recorded, including those the trace has since dropped.
// With 40 dropped, 60 kept and 30 already read, reading starts at 40, which is index 0 of the kept
// ones, and ends at 100; the ten dropped unread are passed over.
void InputTimeline::readTrace(Engine& engine) {
    const Trace& trace = engine.trace();
    const size_t recorded = trace.events().size() + trace.dropped();
    for (size_t i = std::max(traceRead_, trace.dropped()); i < recorded; ++i) observe(trace.events()[i - trace.dropped()]);
    traceRead_ = recorded;
}

void InputTimeline::checkExpectation(Engine& engine, const Event& event, const TimelineAction& action) {
    // Brings the history up to this moment first, so the condition can look back on what earlier
    // events of this same frame recorded.
    readTrace(engine);
    ExpectationResult result = action.expect(engine, event.data, history_);
    ++expectationsChecked_;
    Json data = {{"path", event.path}, {"condition", result.condition}, {"held", result.held}};
    if (!result.held) {
        data["seen"] = result.seen;
        expectationFailures_.push_back({event.path, result.condition, result.seen, engine.time().realTime,
                                        fmt::format("{}: {}: expected {}; seen: {}", file_, event.path,
                                                    result.condition, result.seen)});
    }
    engine.trace().record("expect", std::move(data));
}

bool InputTimeline::goalMet(Engine& engine) {
    // The trace is read even when no goal runs, so that a goal started later is not handed events
    // from earlier frames.
    readTrace(engine);
    if (!goal_) return true;
    try {
        if (!goal_->advance(engine)) return false;
    } catch (const TimelineGoalFailed& e) {
        // applyDue has moved next_ past the goal's event, so it is the one before.
        const Event& event = events_[next_ - 1];
        ++skipped_;
        std::string action = event.data["action"].get<std::string>();
        if (event.data.contains("object")) action += " " + event.data["object"].dump();
        failure_ = fmt::format("{}: {}: {}: {}", file_, event.path, action, e.what());
        engine.app().logWarning(failure_);
    }
    goal_.reset();
    return failure_.empty();
}

void InputTimeline::applyDue(Engine& engine) {
    // Frame k runs at unscaled time k / fps; the tolerance absorbs the clock's rounding.
    constexpr double kTolerance = 1e-9;
    const double frameTime = engine.time().realTime;
    if (!goalMet(engine)) return;
    // At 60 frames a second an event at 0.51 waits for frame 31, since frame 30 runs at 0.5.
    // Events that a goal held past their time become due together when it is met.
    for (; next_ < events_.size() && events_[next_].at <= frameTime + kTolerance; ++next_) {
        const Event& event = events_[next_];
        const std::string& name = event.data["action"].get_ref<const std::string&>();
        // Recorded before the event is performed, so the trace shows an input ahead of its
        // effects, and also one that is then skipped.
        engine.trace().record("input", [&] {
            Json data = Json::object();  // member by member, without the pairs an initializer list builds first
            data["action"] = name;
            data["path"] = event.path;
            data["event"] = event.data;
            return data;
        });
        // parse lets only registered names through, so the lookup finds an entry; an appended
        // event must name a registered action as well.
        const TimelineAction& action = timelineActions().find(name)->second;
        try {
            if (action.expect) checkExpectation(engine, event, action);
            else if (!action.startGoal) action.perform(engine, event.data);
            else goal_ = action.startGoal(engine, event.data);
        } catch (const TimelineFieldError& e) {
            // This type derives from std::invalid_argument, so its handler has to stand first; the
            // general one would lose the field from the path.
            ++skipped_;
            engine.app().logWarning(fmt::format("{}: {}/{}: {}; the event was skipped", file_, event.path, e.field, e.what()));
        } catch (const std::invalid_argument& e) {
            ++skipped_;
            engine.app().logWarning(fmt::format("{}: {}: {}; the event was skipped", file_, event.path, e.what()));
        }
        // A goal holds back what follows until it is met; it may be met at once.
        if (goal_) {
            // goalMet and applied() expect next_ to stand behind the goal's event, and a return
            // must leave it there. If the goal is met at once, the step is taken back, as the loop
            // advances next_ itself.
            ++next_;
            if (!goalMet(engine)) return;
            --next_;
        }
    }
}

// Stores the event without checking its fields; a missing "at" throws. The order must be kept
// because applyDue stops at the first event not yet due. The fifth event gets the path "/4".
void InputTimeline::append(Json event) {
    const double at = event.at("at").get<double>();
    assert(events_.empty() || events_.back().at <= at);
    events_.push_back({at, "/" + std::to_string(events_.size()), std::move(event)});
}

// Ends early on a quit or a failed goal; an expectation that does not hold does not stop it.
void InputTimeline::run(Engine& engine, int64_t frames) {
    for (int64_t i = 0; i < frames && !engine.app().quitRequested() && failure_.empty(); ++i) step(engine);
}

void InputTimeline::step(Engine& engine) {
    engine.beginFrame();
    applyDue(engine);
    engine.finishFrame();
}

}  // namespace shiver
