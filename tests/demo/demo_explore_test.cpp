// The explorer on each demo level: it reaches the level's end, or says why not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/manifest.h"
#include "platform/core/prefs_store.h"
#include "platform/core/registry.h"
#include "review/level_explorer.h"

namespace shiver::testing {
namespace {

using ::testing::HasSubstr;

struct Exploration {
    const char* scene;
    const char* ending;  // as the report's last line tells it
};

const Exploration kExplorations[] = {
    {"Office", "The level ended: scene \"Storeroom\" was loaded"},
    {"Storeroom", "The level ended: scene \"Supply\" was loaded"},
    {"Supply", "The level ended: the game stopped after LevelEndNextMM on \"CompletePanel\": level complete"},
    {"Zones", "The level ended: scene \"Briefing\" was loaded"},
    {"FuseRoom", "The level ended: scene \"MenuLevel\" was loaded"},
    {"Rescue", "The level ended: the game stopped after LevelEndNextMM1 on \"CompletePanel\": level complete"},
    // The player's weapon shoots the zombies and the ghoul; the end screen waits for its click.
    {"Graveyard", "The level ended: after BossKillMission on \"BossCounter\": none left it shows the buttons "
                  "\"NextButton\", \"MenuButton\""},
    {"HauntedHouse", "The level ended: the game stopped after LevelEndNextMM2 on \"CompletePanel\": level complete"},
    {"Gallery", "The level ended: the game stopped after LevelEndNextMM2 on \"CompletePanel\": level complete"},
    // A watcher's view and a visitor the timeline walks: nobody for the explorer to walk.
    {"Courtyard", "Soft lock: the scene has no walking player (a PlayerKit with a capsule) to explore with"},
    {"Canvas", "The level ended: scene \"LevelChooseScene\" was loaded"},
    {"Crypt", "The level ended: scene \"Slide1\" was loaded"}};

class DemoExplore : public ::testing::TestWithParam<Exploration> {};

TEST_P(DemoExplore, ReachesTheLevelsEndOrSaysWhyNot) {
    Registry::instance().restoreStatics();
    Engine engine;
    engine.setManifest(loadManifest(std::filesystem::path(SHIVER_EXAMPLES) / "demo" / "game.json"));
    engine.setPrefs(makeMemoryStore());
    engine.loadSceneNow(GetParam().scene);
    const std::string report = exploreLevel(engine, 120).format();
    EXPECT_THAT(report, ::testing::EndsWith(std::string(GetParam().ending) + "\n")) << report;
}

INSTANTIATE_TEST_SUITE_P(Levels, DemoExplore, ::testing::ValuesIn(kExplorations),
                         [](const auto& info) { return std::string(info.param.scene); });

}  // namespace
}  // namespace shiver::testing
