#include "review/level_explorer.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "platform/core/timeline_actions.h"
#include "platform/services/character_kit.h"
#include "platform/services/ui.h"
#include "platform/services/reach.h"

namespace shiver {

namespace {

// How long the explorer stays at a target after pressing Use (a zone to hold, a fade to finish).
constexpr double kStaySeconds = 4;
// How long it shoots at one enemy.
constexpr double kFightSeconds = 10;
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

// An enemy not yet dead.
bool isStanding(const SceneObject* object) {
    const Enemy* enemy = object && !object->isDestroyPending() ? object->getComponent<Enemy>() : nullptr;
    return enemy && enemy->isLive() && !enemy->isDead();
}

std::vector<std::string> enemiesStanding(const Engine& engine) {
    std::vector<std::string> names;
    for (SceneObject* o : standingObjects(engine))
        if (isStanding(o)) names.push_back(o->name());
    return names;
}

bool holdsWeapon(const Engine& engine) {
    const auto objects = standingObjects(engine);
    return std::any_of(objects.begin(), objects.end(), [](SceneObject* o) {
        auto* weapon = o->getComponent<KitWeapon>();
        return weapon && weapon->isLive();
    });
}

std::vector<std::string> buttonsShown(const Engine& engine) {
    std::vector<std::string> names;
    for (SceneObject* o : standingObjects(engine))
        if (auto* button = o->getComponent<UiButton>(); button && button->isLive()) names.push_back(o->name());
    return names;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (auto& p : parts) out += (out.empty() ? "" : "; ") + p;
    return out;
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
    if (!buttonsAfter.empty())
        return out + fmt::format("The level ended: after {} it shows the buttons {}\n", pausedAfter, quotedList(buttonsAfter));
    if (!pausedAfter.empty()) return out + fmt::format("The level ended: the game stopped after {}\n", pausedAfter);
    if (noPlayer) return out + "Soft lock: the scene has no walking player (a PlayerKit with a capsule) to explore with\n";
    if (!enemiesLeft.empty())
        out += fmt::format("Enemies still standing{}: {}\n", armed ? "" : " (the player has no weapon)", quotedList(enemiesLeft));
    return out + "Soft lock: nothing more can be reached and the level has not ended\n";
}

ExploreReport exploreLevel(Engine& engine, double seconds) {
    ExploreReport report;
    const std::string scene = engine.activeSceneName();
    const std::vector<std::string> buttonsAtStart = buttonsShown(engine);
    const double deadline = engine.time().realTime + seconds;
    std::vector<std::string> tried;
    std::vector<std::string> refused;  // doors tried again once a new key is held
    size_t traceRead = engine.trace().events().size();
    NavMesh open;
    int openBuiltFor = -1;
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

    // With a weapon, it shoots each enemy still standing that its look ray meets; true if it shot any.
    std::vector<std::string> shot;
    auto fight = [&] {
        if (!holdsWeapon(engine)) return false;
        bool fought = false;
        for (const std::string& name : enemiesStanding(engine)) {
            if (std::find(shot.begin(), shot.end(), name) != shot.end() || !runGoal(engine, "lookAt", name, deadline).empty())
                continue;
            shot.push_back(name);
            fought = true;
            std::vector<std::string> happened;
            engine.input().holdButton("Fire");
            playOn(kFightSeconds, [&] { return !isStanding(engine.findAny(name)); }, happened);
            engine.input().releaseButton("Fire");
            happened.insert(happened.begin(), isStanding(engine.findAny(name)) ? "shot at, still standing" : "shot dead");
            report.steps.push_back({name, joined(happened)});
        }
        return fought;
    };

    while (!ended() && !paused() && engine.time().realTime < deadline) {
        auto level = ReachLevel::of(standingObjects(engine));
        if (!level) {
            report.noPlayer = true;
            break;
        }
        // The nearest target not yet tried that a walk could reach, doors opened;
        // that mesh is built again only once the navigation's own was.
        if (Navigation& navigation = engine.service<Navigation>(); (navigation.mesh(), openBuiltFor != navigation.builds())) {
            std::vector<SceneObject*> doors;
            for (auto& d : level->doors) doors.push_back(d.object);
            open = NavMesh::build(gatherSolids(standingObjects(engine), reachFilter(doors)), level->config);
            openBuiltFor = navigation.builds();
        }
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
            if (fight()) continue;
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
        report.steps.push_back({name, happened.empty() ? "nothing happened" : joined(happened)});
    }
    if (ended()) report.endedIn = engine.activeSceneName();
    else if (paused()) report.pausedAfter = report.objectives.back();
    else {
        report.enemiesLeft = enemiesStanding(engine);
        report.armed = holdsWeapon(engine);
        // Buttons that came up after an objective: an end screen waiting for its click.
        if (!report.objectives.empty())
            for (const std::string& b : buttonsShown(engine))
                if (std::find(buttonsAtStart.begin(), buttonsAtStart.end(), b) == buttonsAtStart.end())
                    report.buttonsAfter.push_back(b);
        if (!report.buttonsAfter.empty()) report.pausedAfter = report.objectives.back();
    }
    return report;
}

}  // namespace shiver
