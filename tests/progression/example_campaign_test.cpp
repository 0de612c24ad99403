// Plays the example campaign of examples/progression through the `shiver`
// command line, once, and checks its trace for the moments the game is about.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cli_run.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

const std::string kGame = std::string(SHIVER_EXAMPLES) + "/progression/game.json";
const std::string kTimeline = std::string(SHIVER_EXAMPLES) + "/progression/inputs/campaign.json";
constexpr double kSeconds = 59;

class ExampleCampaignTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        run_ = new TracedRun(runShiverTraced(
            fmt::format("run {} --inputs {} --seconds {} --memory-prefs", quoted(kGame), quoted(kTimeline), kSeconds),
            dir_->path() / "campaign.jsonl"));
    }
    static void TearDownTestSuite() {
        delete run_;
        delete dir_;
    }

    static std::vector<Json> all(const std::string& kind, const Json& fields = Json::object()) {
        return run_->trace.all(kind, fields);
    }
    // The frame of the n-th load of a scene (from 0), or -1.
    static int64_t loadFrame(const std::string& scene, size_t n = 0) {
        auto loads = all("scene", {{"name", scene}});
        return n < loads.size() ? loads[n]["frame"].get<int64_t>() : -1;
    }
    // The clicks on a button, in order, as accepted or not.
    static std::vector<bool> clicks(const std::string& button) {
        std::vector<bool> accepted;
        for (auto& e : all("ui", {{"click", button}})) accepted.push_back(e["accepted"]);
        return accepted;
    }
    // The store's changes of value, in order: "Level=2", ..., "deleteAll".
    static std::vector<std::string> storeChanges() {
        std::vector<std::string> changes;
        for (auto& e : all("store")) {
            std::string change = e["op"] == "set" ? fmt::format("{}={}", e["key"].get<std::string>(), e["value"].dump())
                                                  : e["op"].get<std::string>();
            if (changes.empty() || changes.back() != change) changes.push_back(change);
        }
        return changes;
    }

    static inline TempDir* dir_ = nullptr;
    static inline TracedRun* run_ = nullptr;
};

TEST_F(ExampleCampaignTest, PlaysTheWholeCampaignWithoutWarnings) {
    ASSERT_EQ(run_->result.exitCode, 0) << run_->result.output;
    EXPECT_THAT(run_->trace.scenes(),
                ElementsAreArray<std::string>(
                    {"level0", "LevelSelect", "Warehouse", "Depot", "Depot", "Briefing", "Yard", "Roof", "LevelSelect",
                     // the restart
                     "level0", "LevelSelect", "Roof", "level0", "LevelSelect", "Harbor", "LevelSelect", "Mine",
                     "level0", "LevelChooseScene", "Cellar", "LevelChooseScene", "Attic", "LevelChooseScene", "Crypt",
                     "Slide1", "level0",
                     // the store reset, then a restart
                     "LevelSelect", "LevelSelect", "Harbor"}));
    EXPECT_TRUE(all("log", {{"level", "warning"}}).empty());
}

// Stored progress only rises, across the restart, until the hidden reset clears it.
TEST_F(ExampleCampaignTest, StoredProgressRisesAndIsClearedOnlyByTheReset) {
    EXPECT_THAT(storeChanges(), ElementsAre("Level=2", "Level=3", "Level=4", "LevelNew=17", "LevelNew2=22", "deleteAll"));
    // The menu counter is offered only once a main menu has written it; nothing here does.
    EXPECT_TRUE(all("store", {{"key", "level"}}).empty());
}

TEST_F(ExampleCampaignTest, LevelButtonsOpenAsTheStoredCountersSay) {
    EXPECT_THAT(clicks("Level2"), ElementsAre(false, false));   // first start, and after the reset and restart
    EXPECT_THAT(clicks("Level4"), ElementsAre(true));           // after the restart: "Level" 4 is stored
    EXPECT_THAT(clicks("Level17"), ElementsAre(false, false));  // before Harbor, and after the reset
    EXPECT_THAT(clicks("Level16"), ElementsAre(true, true));
    EXPECT_THAT(clicks("Level22"), ElementsAre(false));
    EXPECT_THAT(clicks("Level21"), ElementsAre(true));
}

TEST_F(ExampleCampaignTest, EndTriggersFadeAndTheFadesEndLoadsTheNextLevel) {
    for (auto [exit, loaded] : {std::pair{"Exit", "Depot"}, {"Exit", "Roof"}, {"Helipad", "LevelSelect"}}) {
        bool found = false;
        for (auto& fade : all("animation", {{"object", exit}, {"state", "FadeOut"}})) {
            int64_t frame = fade["frame"];
            for (auto& load : all("scene", {{"name", loaded}}))
                found = found || load["frame"].get<int64_t>() == frame + 60;  // a fade of 1 s
        }
        EXPECT_TRUE(found) << exit << " -> " << loaded;
    }
    EXPECT_EQ(all("animation", {{"object", "Stairs"}, {"state", "FadeOut"}}).size(), 1u);
}

// The mission-failed panel and the level-complete panels pause the game and
// silence the level; the replay starts the Depot again.
TEST_F(ExampleCampaignTest, PanelsPauseTheGameAndSilenceTheLevel) {
    EXPECT_EQ(all("activate", {{"object", "FailedPanel"}}).size(), 1u);
    EXPECT_EQ(all("activate", {{"object", "CompletePanel"}}).size(), 3u);
    EXPECT_GE(all("deactivate", {{"object", "Music"}}).size(), 4u);
    EXPECT_GE(all("timescale", {{"scale", 0.0}}).size(), 4u);
    EXPECT_THAT(clicks("ReplayButton"), ElementsAre(true));
    EXPECT_GT(loadFrame("Depot", 1), loadFrame("Depot", 0));
}

TEST_F(ExampleCampaignTest, TheSlideShowsTheLoadingPictureWhenItRaisesTheCounter) {
    auto loading = all("activate", {{"object", "Loading"}});
    ASSERT_EQ(loading.size(), 1u);
    EXPECT_EQ(loading[0]["frame"], loadFrame("Yard"));
    EXPECT_EQ(all("deactivate", {{"object", "Slide"}}).size(), 1u);
}

// The stories draw their own fade over the whole screen and come back to the
// choice 3 seconds after it begins; the last one leaves for the closing slides.
TEST_F(ExampleCampaignTest, FadeOutEndingsDrawTheirFadeAndLoadTheNextScene) {
    std::vector<int64_t> fadeFrames;
    for (auto& pass : all("gui", {{"pass", "repaint"}}))
        for (auto& draw : pass["draws"])
            if (draw["op"] == "texture" && draw["texture"] == "black") {
                EXPECT_EQ(draw["rect"], Json({0, 0, 1280, 720}));
                if (fadeFrames.empty() || pass["frame"].get<int64_t>() > fadeFrames.back() + 1)
                    fadeFrames.push_back(pass["frame"]);
                else fadeFrames.back() = pass["frame"];
            }
    // Three fades, each running until its scene is left.
    ASSERT_EQ(fadeFrames.size(), 3u);
    EXPECT_EQ(fadeFrames[0], loadFrame("LevelChooseScene", 1));
    EXPECT_EQ(fadeFrames[1], loadFrame("LevelChooseScene", 2));
    EXPECT_EQ(fadeFrames[2], loadFrame("Slide1"));
    EXPECT_GT(all("log", {{"level", "info"}, {"line", "won"}}).size(), 100u);
}

TEST_F(ExampleCampaignTest, IsCheckedWithoutProblems) {
    CommandResult check = runShiver(fmt::format("check {} --inputs {}", quoted(kGame), quoted(kTimeline)));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_THAT(check.output, HasSubstr("no problems"));
}

}  // namespace
}  // namespace shiver::testing
