/*
 * Loads a game, lets the level explorer loose on one of its scenes and turns the explorer's report
 * into printed text and an exit status.
 */
#include "explore_command.h"

#include <fmt/format.h>

#include <algorithm>

#include "review/level_explorer.h"
#include "platform/core/manifest.h"
#include "platform/core/prefs_store.h"

namespace shiver {

int exploreCommand(const std::string& manifestFile, const std::string& scene) {
    GameManifest game = loadManifest(manifestFile);
    // Checked while `game` is still whole: it is moved into the engine below, and the message
    // needs its scene names.
    if (std::none_of(game.scenes.begin(), game.scenes.end(), [&](auto& s) { return s.name == scene; })) {
        std::string known;
        // The separator goes before each name but the first.
        for (auto& s : game.scenes) known += fmt::format("{}{}", known.empty() ? "" : ", ", s.name);
        fmt::print(stderr, "--scene: the game has no scene \"{}\"; its scenes are {}\n", scene, known);
        return 2;
    }
    Engine engine;
    engine.setManifest(std::move(game));
    engine.setPrefs(makeMemoryStore());
    engine.loadSceneNow(scene);
    ExploreReport report = exploreLevel(engine);
    fmt::print("Exploring scene \"{}\"\n{}", scene, report.format());
    return report.softLock() ? 3 : 0;
}

}  // namespace shiver
