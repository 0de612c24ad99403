#include "review/level_explorer.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "platform/core/timeline_actions.h"
#include "platform/services/character_kit.h"
#include "platform/services/reach.h"

namespace shiver {

namespace {

// How long the explorer stays at a target after pressing Use (a zone to hold, a fade to finish).
constexpr double kStaySeconds = 4;
// How long it waits, when nothing is left to try, for the level to end or offer more.
constexpr double kAwaitSeconds = 20;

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

// "\"Key\", \"Exit\"".
static std::string quotedList(const std::vector<std::string>& names) {
    std::string out;
    for (auto& n : names) out += fmt::format("{}\"{}\"", out.empty() ? "" : ", ", n);
    return out;
}

std::string ExploreReport::format() const {
    std::string out;
    for (auto& s : steps) out += fmt::format("  \"{}\": {}\n", s.target, s.outcome);
    for (auto& o : objectives) out += fmt::format("Objective met: {}\n", o);
    if (!outOfReach.empty()) out += fmt::format("Out of reach: {}\n", quotedList(outOfReach));
    if (!endedIn.empty()) return out + fmt::format("The level ended: scene \"{}\" was loaded\n", endedIn);
    if (!pausedAfter.empty()) return out + fmt::format("The level ended: the game stopped after {}\n", pausedAfter);
    if (noPlayer) return out + "Soft lock: the scene has no walking player (a PlayerKit with a capsule) to explore with\n";
    if (!enemiesLeft.empty())
        out += fmt::format("Enemies still standing (the explorer fights none): {}\n", quotedList(enemiesLeft));
    return out + "Soft lock: nothing more can be reached and the level has not ended\n";
}

ExploreReport exploreLevel(Engine& engine, double seconds) {
    ExploreReport report;
    const std::string scene = engine.activeSceneName();
    const double deadline = engine.time().realTime + seconds;
    std::vector<std::string> tried;
    std::vector<std::string> refused;  // doors tried again once a new key is held
    size_t traceRead = engine.trace().events().size();
    auto ended = [&] { return engine.activeSceneName() != scene; };
    // A panel that stops time after an objective (a level-complete panel) ends the level's play.
    auto paused = [&] { return engine.time().timeScale == 0 && !report.objectives.empty(); };
    // What the trace tells since it was last read: objectives met and keys picked up.
    auto readTrace = [&](std::vector<std::string>& happened) {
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
    };
    auto untried = [&](const ReachTarget& t) { return std::find(tried.begin(), tried.end(), t.object->name()) == tried.end(); };
    // Plays on for up to `seconds` while the level goes on and `more` is false, reading the trace.
    auto playOn = [&](double seconds, const std::function<bool()>& more, std::vector<std::string>& happened) {
        const int frames = static_cast<int>(seconds * engine.config().framesPerSecond);
        for (int frame = 0; frame < frames && !ended() && !paused() && !more(); ++frame) {
            engine.step();
            readTrace(happened);
        }
    };

    while (!ended() && !paused() && engine.time().realTime < deadline) {
        auto level = ReachLevel::of(standingObjects(engine));
        if (!level) {
            report.noPlayer = true;
            break;
        }
        // The nearest target not yet tried that a walk could reach, doors opened.
        std::vector<SceneObject*> doors;
        for (auto& d : level->doors) doors.push_back(d.object);
        NavMesh open = NavMesh::build(gatherSolids(standingObjects(engine), reachFilter(doors)), level->config);
        const NavRegion region = open.regionFrom(level->start);
        const ReachTarget* next = nullptr;
        double nearest = 0;
        for (const ReachTarget& t : level->targets) {
            if (!untried(t)) continue;
            auto a = approach(open, region, *level, t);
            if (!a || !a->reached()) continue;
            double distance = glm::distance(a->standAt, level->start);
            if (!next || distance < nearest) next = &t, nearest = distance;
        }
        if (!next) {
            // An ending on its way (a fade) or a new target (switched on by a timer) may yet come.
            auto untriedNow = [&] {
                auto now = ReachLevel::of(standingObjects(engine));
                return now ? std::count_if(now->targets.begin(), now->targets.end(), untried) : 0;
            };
            const auto left = std::count_if(level->targets.begin(), level->targets.end(), untried);
            std::vector<std::string> later;
            int frame = 0;
            playOn(kAwaitSeconds, [&] { return ++frame % 30 == 0 && untriedNow() != left; }, later);
            if (ended() || paused()) break;
            if (untriedNow() != left) continue;
            for (const ReachTarget& t : level->targets)
                if (untried(t)) report.outOfReach.push_back(t.object->name());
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
        // Use and Fire held while staying: some things are taken by looking at them or
        // standing in them with a button down.
        std::vector<std::string> happened;
        for (const char* button : {"Use", "Fire"}) engine.input().holdButton(button);
        playOn(kStaySeconds, [] { return false; }, happened);
        for (const char* button : {"Use", "Fire"}) engine.input().releaseButton(button);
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
    else if (paused()) report.pausedAfter = report.objectives.back();
    else
        for (SceneObject* o : standingObjects(engine))
            if (auto* enemy = o->getComponent<Enemy>(); enemy && enemy->isLive() && !enemy->isDead())
                report.enemiesLeft.push_back(o->name());
    return report;
}

}  // namespace shiver
