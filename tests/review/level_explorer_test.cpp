// `shiver explore` on the playtest example, as it stands and with its key gone.
#include "review/level_explorer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/cli_run.h"
#include "platform/core/prefs_store.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::HasSubstr;

const std::filesystem::path kGame = std::filesystem::path(SHIVER_EXAMPLES) / "playtest";

// Every exploration gets its own engine and a store in memory, so no stored progress passes from
// one test to the next. The manifest is set before the scene is loaded by its bare name.
ExploreReport explore(const std::filesystem::path& manifest) {
    Engine engine;
    engine.setManifest(loadManifest(manifest));
    engine.setPrefs(makeMemoryStore());
    engine.loadSceneNow("cellar");
    return exploreLevel(engine, 120);
}

TEST(LevelExplorer, ReachesTheEndTakingWhatLiesOnTheWay) {
    ExploreReport report = explore(kGame / "game.json");
    EXPECT_EQ(report.endedIn, "yard") << report.format();
    EXPECT_THAT(report.format(), HasSubstr("\"Key\": picked up key \"Cellar\""));
    EXPECT_THAT(report.format(), HasSubstr("\"CellarDoor\": opened"));
    EXPECT_THAT(report.objectives, ::testing::Contains(HasSubstr("exit reached")));
}

TEST(LevelExplorer, ALockedDoorWithoutItsKeyIsASoftLock) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "scenes");
    // The cellar is left out of the copy, since a changed one is written below; the example itself
    // stays as it is for the other test.
    for (const char* file : {"game.json", "scenes/yard.json"}) std::filesystem::copy(kGame / file, dir.path() / file);
    Json cellar = readJsonFile(kGame / "scenes/cellar.json");
    Json& objects = cellar["objects"];
    // Relies on the example holding an object named "Key": erase needs a real element, not the end
    // iterator.
    objects.erase(std::find_if(objects.begin(), objects.end(), [](const Json& o) { return o["name"] == "Key"; }));
    dir.write("scenes/cellar.json", cellar.dump());

    ExploreReport report = explore(dir.path() / "game.json");
    EXPECT_TRUE(report.softLock());
    EXPECT_THAT(report.format(), HasSubstr("\"CellarDoor\": refused: it is locked and the player holds no key \"Cellar\""));
    // What the locked door cuts off, in whatever order the explorer lists it.
    EXPECT_THAT(report.outOfReach, ::testing::UnorderedElementsAre("TruckBed", "Exit"));

    // The same altered game through the command line, where a soft lock has an exit status of its
    // own, 3.
    CommandResult r = runShiver(fmt::format("explore {} --scene cellar", quoted((dir.path() / "game.json").string())));
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_THAT(r.output, HasSubstr("Soft lock: nothing more can be reached and the level has not ended"));
}

}  // namespace
}  // namespace shiver::testing
