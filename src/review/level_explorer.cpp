#include "review/level_explorer.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/core/timeline_actions.h"
#include "platform/services/reach.h"

namespace shiver {

namespace {

// How long the explorer stays at a target after pressing Use (a zone to hold, a fade to finish).
constexpr double kStaySeconds = 4;

// Runs a timeline goal to its end; the reason when it fails.
std::string runGoal(Engine& engine, const char* action, const std::string& object, double deadline) {
    std::unique_ptr<TimelineGoal> goal =
        timelineActions().find(action)->second.startGoal(engine, Json{{"object", object}, {"timeout", 60}});
    try {
        while (!goal->advance(engine)) {
            if (engine.time().realTime > deadline) return "the exploration ran out of time";
            engine.step();
        }
    } catch (const TimelineGoalFailed& e) {
        return e.what();
    }
    return "";
}

const ReachDoor* doorNamed(const ReachLevel& level, const std::string& name) {
    auto it = std::find_if(level.doors.begin(), level.doors.end(), [&](auto& d) { return d.object->name() == name; });
    return it == level.doors.end() ? nullptr : &*it;
}

}  // namespace

std::string ExploreReport::format() const {
    std::string out;
    for (auto& s : steps) out += fmt::format("  \"{}\": {}\n", s.target, s.outcome);
    for (auto& o : objectives) out += fmt::format("Objective met: {}\n", o);
    if (!outOfReach.empty()) {
        std::string names;
        for (auto& n : outOfReach) names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", n);
        out += fmt::format("Out of reach: {}\n", names);
    }
    out += endedIn.empty() ? "Soft lock: nothing more can be reached and the level has not ended\n"
                           : fmt::format("The level ended: scene \"{}\" was loaded\n", endedIn);
    return out;
}

ExploreReport exploreLevel(Engine& engine, double seconds) {
    ExploreReport report;
    const std::string scene = engine.activeSceneName();
    const double deadline = engine.time().realTime + seconds;
    std::vector<std::string> tried;
    std::vector<std::string> refused;  // doors tried again once a new key is held
    size_t traceRead = engine.trace().events().size();
    auto ended = [&] { return engine.activeSceneName() != scene; };

    while (!ended() && engine.time().realTime < deadline) {
        auto level = ReachLevel::of(standingObjects(engine));
        if (!level) break;
        // The nearest target not yet tried that a walk could reach, doors opened.
        std::vector<SceneObject*> doors;
        for (auto& d : level->doors) doors.push_back(d.object);
        NavMesh open = NavMesh::build(gatherSolids(standingObjects(engine), reachFilter(doors)), level->config);
        const NavRegion region = open.regionFrom(level->start);
        const ReachTarget* next = nullptr;
        double nearest = 0;
        for (const ReachTarget& t : level->targets) {
            if (std::find(tried.begin(), tried.end(), t.object->name()) != tried.end()) continue;
            auto a = approach(open, region, *level, t);
            if (!a || !a->reached()) continue;
            double distance = glm::distance(a->standAt, level->start);
            if (!next || distance < nearest) next = &t, nearest = distance;
        }
        if (!next) {
            for (const ReachTarget& t : level->targets)
                if (std::find(tried.begin(), tried.end(), t.object->name()) == tried.end())
                    report.outOfReach.push_back(t.object->name());
            break;
        }
        const std::string name = next->object->name();
        const bool use = next->kind == ReachTarget::Kind::Use;
        tried.push_back(name);
        std::string failed = runGoal(engine, "walkTo", name, deadline);
        if (failed.empty() && use && engine.findAny(name)) failed = runGoal(engine, "lookAt", name, deadline);
        if (!failed.empty()) {
            report.steps.push_back({name, "not reached: " + failed});
            report.outOfReach.push_back(name);
            continue;
        }
        engine.input().holdButton("Use");
        engine.step();
        engine.input().releaseButton("Use");
        for (int frame = 0; frame < kStaySeconds * engine.config().framesPerSecond && !ended(); ++frame) engine.step();

        std::vector<std::string> happened;
        const auto& events = engine.trace().events();
        for (size_t i = traceRead; i < events.size(); ++i) {
            const TraceEvent& e = events[i];
            if (e.kind == "objective") {
                report.objectives.push_back(fmt::format("{} on \"{}\": {}", e.data.value("script", ""),
                                                        e.data.value("object", ""), e.data.value("what", "")));
                happened.push_back("objective met: " + e.data.value("what", ""));
            }
            if (e.kind == "kit" && e.data.value("event", "") == "key" && e.data.value("added", false)) {
                happened.push_back(fmt::format("picked up key \"{}\"", e.data.value("key", "")));
                for (auto& door : refused) std::erase(tried, door);
                refused.clear();
            }
        }
        traceRead = events.size();
        if (auto after = ReachLevel::of(standingObjects(engine)); after && !ended())
            if (const ReachDoor* door = doorNamed(*after, name)) {
                if (door->state.open) happened.push_back("opened");
                else if (door->state.locked) {
                    happened.push_back(fmt::format("refused: it is locked and the player holds no key \"{}\"",
                                                   door->state.keyName));
                    refused.push_back(name);
                }
            }
        if (!ended() && !engine.findAny(name) && use) happened.push_back("taken");
        if (ended()) happened.push_back(fmt::format("the level ended: scene \"{}\" loaded", engine.activeSceneName()));
        std::string outcome;
        for (auto& h : happened) outcome += (outcome.empty() ? "" : "; ") + h;
        report.steps.push_back({name, outcome.empty() ? "nothing happened" : outcome});
    }
    if (ended()) report.endedIn = engine.activeSceneName();
    return report;
}

}  // namespace shiver
