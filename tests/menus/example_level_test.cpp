// Plays the example game of examples/menus through the `shiver` command line,
// twice on one store file as a first and a second start, and checks the trace
// for the moments it is built to show.
#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cli_run.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

const std::string kExample = std::string(SHIVER_EXAMPLES) + "/menus/";

// `shiver run <args>` with its trace written into the folder as <name>.jsonl.
TracedRun play(const TempDir& dir, const std::string& name, const std::string& args) {
    return runShiverTraced(args, dir.path() / (name + ".jsonl"));
}

// The texture names drawn by repaints, without repeats in a row.
std::vector<std::string> pictures(const RunTrace& trace) {
    std::vector<std::string> out;
    for (auto& pass : trace.all("gui", {{"pass", "repaint"}}))
        for (auto& d : pass["draws"])
            if (d["op"] == "texture" && (out.empty() || out.back() != d["texture"].get<std::string>()))
                out.push_back(d["texture"]);
    return out;
}

std::string runArgs(const std::string& timeline, double seconds, const std::string& prefs,
                    const std::string& scene = "") {
    return fmt::format("run '{}game.json' {} --inputs '{}inputs/{}.json' --seconds {} --prefs '{}'", kExample,
                       scene.empty() ? "" : "--scene " + scene, kExample, timeline, seconds, prefs);
}

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class MenusExampleTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string prefs = (dir.path() / "prefs.sqlite").string();
};

TEST_F(MenusExampleTest, AFirstStartAndASecondStartOnOneStore) {
    TracedRun first = play(dir, "first", runArgs("first_start", 11, prefs));
    ASSERT_EQ(first.result.exitCode, 0);
    EXPECT_THAT(first.trace.lines("warning"), IsEmpty());
    // The consent dialog, closed once and remembered.
    EXPECT_EQ(first.trace.all("consent", {{"event", "shown"}}).size(), 1u);
    EXPECT_TRUE(first.trace.has("sdk", {{"call", "reportConsent"}, {"type", "pas"}, {"given", true}}));
    EXPECT_TRUE(first.trace.has("store", {{"key", "policy"}, {"value", 1}}));
    // The rewarded ad was ready; the play button's ad too.
    EXPECT_TRUE(first.trace.has("sdk", {{"call", "show"}, {"placement", "rewardedVideo"}}));
    EXPECT_TRUE(first.trace.has("sdk", {{"call", "show"}, {"placement", "video"}}));
    EXPECT_THAT(first.trace.lines("info"),
                ElementsAre("PlexaRewarded", "Privacy Accepted", "ShowPlexaInter", "PlexaRewarded"));
    // The volume chosen is stored and applied; the preview slider only applies.
    EXPECT_TRUE(first.trace.has("store", {{"key", "MusicVolume"}, {"value", 0.4}}));
    EXPECT_TRUE(first.trace.has("volume", {{"volume", 0.6}}));
    // The menu's level list, the Office slides and the loading picture, then the level.
    EXPECT_THAT(pictures(first.trace), ElementsAre("office1", "office2", "office3", "loading"));
    EXPECT_THAT(first.trace.scenes(), ElementsAre("level0", "Office", "Office", "level0"));
    EXPECT_EQ(first.trace.all("sdk", {{"call", "showInterstitial"}, {"mode", "automatic"}}).size(), 2u);
    // Paused by Escape, Tab and the button; resumed by Escape and the panel.
    EXPECT_EQ(first.trace.all("activate", {{"object", "PausePanel"}}).size(), 4u);
    EXPECT_EQ(first.trace.all("deactivate", {{"object", "PausePanel"}}).size(), 2u);
    EXPECT_EQ(first.trace.all("deactivate", {{"object", "Ambience"}}).size(), 4u);

    TracedRun second = play(dir, "second", runArgs("second_start", 4, prefs));
    ASSERT_EQ(second.result.exitCode, 0);
    EXPECT_THAT(second.trace.lines("warning"), IsEmpty());
    EXPECT_THAT(second.trace.all("consent"), IsEmpty());
    EXPECT_FALSE(second.trace.has("sdk", {{"call", "reportConsent"}}));
    // The stored volume is back on the slider and applied in the first frame
    // (until the ad button's PlayGame sets full volume again).
    EXPECT_TRUE(second.trace.has("ui", {{"slider", "VolumeSlider"}, {"value", 0.4}}));
    EXPECT_TRUE(second.trace.has("volume", {{"volume", 0.4}, {"frame", 1}}));
    // No ad is ready now: none is shown.
    EXPECT_FALSE(second.trace.has("sdk", {{"call", "show"}}));
    EXPECT_THAT(second.trace.lines("info"),
                ElementsAre("Rewarded video is not ready at the moment! Please try again later!", "ShowPlexaInter"));
    EXPECT_TRUE(
        second.trace.has("browser", {{"url", "https://makers.example/apps-privacy-policy/"}, {"opened", true}}));
    EXPECT_TRUE(second.trace.has(
        "browser", {{"url", "https://store.example/store/apps/developer?id=Shiver+Games&hl=sr&gl=US"}, {"opened", true}}));
    EXPECT_TRUE(second.trace.has("gui", {{"pass", "click"}, {"label", "Controls"}, {"missed", false}}));
    EXPECT_EQ(second.trace.all("quit").size(), 1u);
}

TEST_F(MenusExampleTest, TheSelfDrawnPauseResumesAndLeavesForTheFirstScene) {
    TracedRun yard = play(dir, "yard", runArgs("yard", 3, prefs, "Yard"));
    ASSERT_EQ(yard.result.exitCode, 0);
    EXPECT_THAT(yard.trace.lines("warning"), IsEmpty());
    std::vector<double> scales;
    for (auto& e : yard.trace.all("timescale")) scales.push_back(e["scale"]);
    // Escape, Return, Escape, then the main menu's creation step.
    EXPECT_THAT(scales, ElementsAre(0, 1, 0, 1));
    EXPECT_TRUE(yard.trace.has("gui", {{"pass", "click"}, {"label", "Main Menu"}, {"missed", false}}));
    EXPECT_THAT(yard.trace.scenes(), ElementsAre("Yard", "level0"));
}

TEST_F(MenusExampleTest, TheGameAndEveryTimelineAreCheckedWithoutProblems) {
    for (const char* timeline : {"first_start", "second_start", "yard"}) {
        CommandResult check =
            runShiver(fmt::format("check '{}game.json' --inputs '{}inputs/{}.json'", kExample, kExample, timeline));
        EXPECT_EQ(check.exitCode, 0) << timeline;
    }
}

}  // namespace
}  // namespace shiver::testing
