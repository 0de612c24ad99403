// Plays one scene of a game from an input timeline and prints an account of
// the run: what happened, frame by frame, then where each Generator stands.
//
//   run_level GAME.json SCENE TIMELINE.json SECONDS
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "generator.h"
#include "platform/core/scene_loader.h"
#include "platform/core/timeline.h"

namespace {

// The kinds of trace event the account tells; the rest (object creation at
// load, store writes, GUI passes, ...) stays in the trace only.
const std::set<std::string, std::less<>> kAccountKinds = {"scene", "input", "log", "sound", "activate",
                                                          "deactivate", "destroy"};

std::string describe(const shiver::TraceEvent& e) {
    const shiver::Json d = e.dataJson();  // typed events (a switch, a GUI pass) have no JSON data of their own
    if (e.kind == "log") return fmt::format("{}: {}", d.value("level", ""), d.value("line", ""));
    if (e.kind == "sound") return fmt::format("{} ({})", d.value("clip", ""), d.value("mode", ""));
    if (e.kind == "scene") return d.value("name", "");
    if (e.kind == "input") return d["event"].dump();
    return d.value("object", d.dump());
}

void tell(const shiver::TraceEvent& e) {
    if (!kAccountKinds.contains(e.kind)) return;
    fmt::print("{:5} {:6.2f}s  {:<10} {}\n", e.frame, e.time, e.kind, describe(e));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        fmt::print(stderr, "usage: {} GAME.json SCENE TIMELINE.json SECONDS\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    double seconds = std::strtod(argv[4], &end);
    if (end == argv[4] || *end != '\0' || !(seconds >= 0)) {
        fmt::print(stderr, "SECONDS: expected a number of seconds, not \"{}\"\n", argv[4]);
        return 2;
    }
    try {
        shiver::Engine engine;
        engine.setManifest(shiver::loadManifest(argv[1]));
        engine.setPrefs(shiver::makeMemoryStore());
        shiver::InputTimeline timeline = shiver::InputTimeline::load(argv[3]);
        engine.trace().setSink(tell, false);

        engine.loadSceneNow(argv[2]);
        timeline.run(engine, std::llround(seconds * engine.config().framesPerSecond));
        engine.trace().setSink({}, false);  // the teardown at exit is no part of the run

        fmt::print("Played {} frames, {:.2f} s of game time; {} of {} timeline events applied.\n",
                   engine.time().frameCount, engine.time().time, timeline.applied(), timeline.size());
        for (auto& object : engine.objects())
            if (auto* generator = object->getComponent<mygame::Generator>())
                fmt::print("{}: fuel {} of {}, lights {}\n", object->name(), generator->fuel, generator->fuelNeeded,
                           generator->lights && generator->lights.get()->activeSelf() ? "on" : "off");
        fmt::print("Generators running: {}\n", mygame::Generator::generatorsRunning);
    } catch (const shiver::SceneLoadError& e) {
        for (auto& problem : e.problems) fmt::print(stderr, "{}\n", problem.describe());
        return 1;
    } catch (const std::exception& e) {
        fmt::print(stderr, "{}\n", e.what());
        return 1;
    }
}
