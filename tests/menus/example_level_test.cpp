// Plays the example game of examples/menus through the `shiver` command line,
// twice on one store file as a first and a second start, and checks the trace
// for the moments it is built to show.
#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

const std::string kExample = std::string(SHIVER_EXAMPLES) + "/menus/";

// The events of one run, read from its JSON Lines trace.
class GameRun {
public:
    // `shiver <args>`; a `run` writes its trace into the folder.
    GameRun(const TempDir& dir, const std::string& name, const std::string& args) {
        const auto trace = dir.path() / (name + ".jsonl");
        const auto output = dir.path() / (name + ".txt");
        const std::string traceArg = args.starts_with("run ") ? fmt::format(" --trace '{}'", trace.string()) : "";
        const std::string command =
            fmt::format("'{}' {}{} >'{}' 2>&1", SHIVER_CLI, args, traceArg, output.string());
        const int status = std::system(command.c_str());
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) events.push_back(Json::parse(line));
    }

    // The events of `kind` that carry every field of `fields`.
    std::vector<Json> all(const std::string& kind, const Json& fields = Json::object()) const {
        std::vector<Json> found;
        for (const Json& e : events) {
            bool matches = e["kind"] == kind;
            for (auto& [key, value] : fields.items()) matches = matches && e.contains(key) && e[key] == value;
            if (matches) found.push_back(e);
        }
        return found;
    }
    bool has(const std::string& kind, const Json& fields) const { return !all(kind, fields).empty(); }
    std::vector<std::string> lines(const std::string& level) const {
        std::vector<std::string> out;
        for (auto& e : all("log", {{"level", level}})) out.push_back(e["line"]);
        return out;
    }
    // The texture names drawn by repaints, without repeats in a row.
    std::vector<std::string> pictures() const {
        std::vector<std::string> out;
        for (auto& pass : all("gui", {{"pass", "repaint"}}))
            for (auto& d : pass["draws"])
                if (d["op"] == "texture" && (out.empty() || out.back() != d["texture"])) out.push_back(d["texture"]);
        return out;
    }

    int exitCode;
    std::vector<Json> events;
};

std::string runArgs(const std::string& timeline, double seconds, const std::string& prefs,
                    const std::string& scene = "") {
    return fmt::format("run '{}game.json' {} --inputs '{}inputs/{}.json' --seconds {} --prefs '{}'", kExample,
                       scene.empty() ? "" : "--scene " + scene, kExample, timeline, seconds, prefs);
}

std::vector<std::string> scenes(const GameRun& run) {
    std::vector<std::string> names;
    for (auto& e : run.all("scene")) names.push_back(e["name"]);
    return names;
}

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class MenusExampleTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string prefs = (dir.path() / "prefs.sqlite").string();
};

TEST_F(MenusExampleTest, AFirstStartAndASecondStartOnOneStore) {
    GameRun first(dir, "first", runArgs("first_start", 11, prefs));
    ASSERT_EQ(first.exitCode, 0);
    EXPECT_THAT(first.lines("warning"), IsEmpty());
    // The consent dialog, closed once and remembered.
    EXPECT_EQ(first.all("consent", {{"event", "shown"}}).size(), 1u);
    EXPECT_TRUE(first.has("sdk", {{"call", "reportConsent"}, {"type", "pas"}, {"given", true}}));
    EXPECT_TRUE(first.has("store", {{"key", "policy"}, {"value", 1}}));
    // The rewarded ad was ready; the play button's ad too.
    EXPECT_TRUE(first.has("sdk", {{"call", "show"}, {"placement", "rewardedVideo"}}));
    EXPECT_TRUE(first.has("sdk", {{"call", "show"}, {"placement", "video"}}));
    EXPECT_THAT(first.lines("info"), ElementsAre("PlexaRewarded", "Privacy Accepted", "ShowPlexaInter", "PlexaRewarded"));
    // The volume chosen is stored and applied; the preview slider only applies.
    EXPECT_TRUE(first.has("store", {{"key", "MusicVolume"}, {"value", 0.4}}));
    EXPECT_TRUE(first.has("volume", {{"volume", 0.6}}));
    // The menu's level list, the Office slides and the loading picture, then the level.
    EXPECT_THAT(first.pictures(), ElementsAre("office1", "office2", "office3", "loading"));
    EXPECT_THAT(scenes(first), ElementsAre("level0", "Office", "Office", "level0"));
    EXPECT_EQ(first.all("sdk", {{"call", "showInterstitial"}, {"mode", "automatic"}}).size(), 2u);
    // Paused by Escape, Tab and the button; resumed by Escape and the panel.
    EXPECT_EQ(first.all("activate", {{"object", "PausePanel"}}).size(), 4u);
    EXPECT_EQ(first.all("deactivate", {{"object", "PausePanel"}}).size(), 2u);
    EXPECT_EQ(first.all("deactivate", {{"object", "Ambience"}}).size(), 4u);

    GameRun second(dir, "second", runArgs("second_start", 4, prefs));
    ASSERT_EQ(second.exitCode, 0);
    EXPECT_THAT(second.lines("warning"), IsEmpty());
    EXPECT_THAT(second.all("consent"), IsEmpty());
    EXPECT_FALSE(second.has("sdk", {{"call", "reportConsent"}}));
    // The stored volume is back on the slider and applied in the first frame
    // (until the ad button's PlayGame sets full volume again).
    EXPECT_TRUE(second.has("ui", {{"slider", "VolumeSlider"}, {"value", 0.4}}));
    EXPECT_TRUE(second.has("volume", {{"volume", 0.4}, {"frame", 1}}));
    // No ad is ready now: none is shown.
    EXPECT_FALSE(second.has("sdk", {{"call", "show"}}));
    EXPECT_THAT(second.lines("info"),
                ElementsAre("Rewarded video is not ready at the moment! Please try again later!", "ShowPlexaInter"));
    EXPECT_TRUE(second.has("browser", {{"url", "https://makers.example/apps-privacy-policy/"}, {"opened", true}}));
    EXPECT_TRUE(second.has(
        "browser", {{"url", "https://store.example/store/apps/developer?id=Shiver+Games&hl=sr&gl=US"}, {"opened", true}}));
    EXPECT_TRUE(second.has("gui", {{"pass", "click"}, {"label", "Controls"}, {"missed", false}}));
    EXPECT_EQ(second.all("quit").size(), 1u);
}

TEST_F(MenusExampleTest, TheSelfDrawnPauseResumesAndLeavesForTheFirstScene) {
    GameRun yard(dir, "yard", runArgs("yard", 3, prefs, "Yard"));
    ASSERT_EQ(yard.exitCode, 0);
    EXPECT_THAT(yard.lines("warning"), IsEmpty());
    std::vector<double> scales;
    for (auto& e : yard.all("timescale")) scales.push_back(e["scale"]);
    // Escape, Return, Escape, then the main menu's creation step.
    EXPECT_THAT(scales, ElementsAre(0, 1, 0, 1));
    EXPECT_TRUE(yard.has("gui", {{"pass", "click"}, {"label", "Main Menu"}, {"missed", false}}));
    EXPECT_THAT(scenes(yard), ElementsAre("Yard", "level0"));
}

TEST_F(MenusExampleTest, TheGameAndEveryTimelineAreCheckedWithoutProblems) {
    for (const char* timeline : {"first_start", "second_start", "yard"}) {
        GameRun check(dir, "check", fmt::format("check '{}game.json' --inputs '{}inputs/{}.json'", kExample, kExample,
                                            timeline));
        EXPECT_EQ(check.exitCode, 0) << timeline;
    }
}

}  // namespace
}  // namespace shiver::testing
