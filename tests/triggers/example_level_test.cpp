// Plays the levels of examples/triggers through the `shiver` command line and
// checks the trace for the moments each level is about.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cli_run.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

const std::string kGame = std::string(SHIVER_EXAMPLES) + "/triggers/game.json";

// The input timeline has the same name as its scene, so a new level needs a file of that name.
std::string timelineOf(const std::string& scene) {
    return std::string(SHIVER_EXAMPLES) + "/triggers/inputs/" + scene + ".json";
}

// The trace file is named after the scene, so levels played into one directory keep separate
// traces.
RunTrace play(const TempDir& dir, const std::string& scene, double seconds) {
    return playLevel(kGame, scene, timelineOf(scene), seconds, dir.path() / (scene + ".jsonl"));
}

Json object(const std::string& name) { return {{"object", name}}; }

// Gives only the fields that matter to the level: the whisper names clip, mode and source, the
// scream just clip and source.
struct Moment {
    std::string kind;
    Json fields;
};

Moment on(const std::string& object) { return {"activate", {{"object", object}}}; }
Moment off(const std::string& object) { return {"deactivate", {{"object", object}}}; }
Moment gone(const std::string& object) { return {"destroy", {{"object", object}}}; }

// The play time must reach past the last moment listed, or that moment is missing from the trace.
struct Level {
    std::string scene;
    double seconds;
    std::vector<Moment> moments;
};

// Failures then name the scene instead of dumping the struct's bytes.
void PrintTo(const Level& l, std::ostream* os) { *os << l.scene; }

// The rows follow the story, but the test looks up each moment by itself, so their order is for
// the reader and is not checked.
const Level kLevels[] = {
    {"haunted_house", 13,
     {{"sound", {{"clip", "whisper"}, {"mode", "oneShot"}, {"source", "Whisper"}}},
      {"animation", {{"object", "StudyDoor"}, {"clip", "Creak"}}}, {"create", {{"object", "Crow"}}}, on("HallLight"),
      on("Ghost"), on("BloodWriting"), gone("Reveal"), on("DiaryMessage"), off("DiaryMessage"), gone("Diary"),
      on("Exit"), gone("Clock"), {"sound", {{"clip", "scream"}, {"source", "ScareSpeaker"}}}, on("ScareCam"),
      off("Player"), on("ScareFace"), off("ScareCam"), off("ScareFace"), gone("Scare"),
      {"store", {{"key", "Level"}, {"value", 2}}}, {"scene", {{"name", "yard"}}}}},
    {"gallery", 36,
     {on("KeyGlow"), on("KeyDoor"), on("Bat1"), on("Bat2"), on("Bat3"), on("SkullFace"), off("SkullFace"), gone("Skull"),
      off("Cobweb"), on("Candle"), off("Darkness"), on("Lantern"), off("Shadow"), on("Chest"), on("Coins"),
      on("Portrait"), off("Wallpaper"), gone("PortraitWall"), off("Fog"), gone("FogBank"), off("Statue"),
      on("Plinth4"), off("Rubble"), on("Railing"), off("Soldier"), on("SoldierCorpse"), off("Sergeant"), on("Helmet"),
      gone("Barracks"), on("GalleryExit"), off("Sign"), on("Sign"), on("Note1"), gone("Note1"), gone("FirstNote"),
      on("Note2"), off("Note2"), on("Note3"), gone("ThirdNote"), {"sound", {{"clip", "static"}, {"source", "Radio"}}},
      on("RadioGlow"), off("RadioDust"), gone("RadioDesk"), off("Photo"), on("PhotoFrame"), gone("PhotoBooth"),
      off("PhotoWall"), on("PhotoExit"), off("PhotoCaption"), gone("PhotoDesk"), off("Guard6"), on("Alarm"),
      on("Completed"), on("LateScare"), gone("LastRoom")}},
};

class TriggerLevelTest : public ::testing::TestWithParam<Level> {
protected:
    TempDir dir;
};

TEST_P(TriggerLevelTest, PlaysItsKeyMomentsWithoutWarnings) {
    RunTrace trace = play(dir, GetParam().scene, GetParam().seconds);
    // EXPECT lets the loop go on, so one run reports all the missing moments and not just the
    // first.
    for (auto& m : GetParam().moments) EXPECT_NE(trace.find(m.kind, m.fields), nullptr) << m.kind << " " << m.fields;
    // A level can show all its moments and still fail here, for instance on a field left unset.
    EXPECT_THAT(trace.all("log", {{"level", "warning"}}), ::testing::IsEmpty());
}

TEST_P(TriggerLevelTest, IsCheckedWithoutProblems) {
    // Uses the same game and timeline as the played test, so both tests speak about the same
    // input.
    CommandResult check =
        runShiver(fmt::format("check {} --inputs {}", quoted(kGame), quoted(timelineOf(GetParam().scene))));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_THAT(check.output, ::testing::HasSubstr("no problems"));
}

// The scene name becomes the test's name, so it has to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Triggers, TriggerLevelTest, ::testing::ValuesIn(kLevels),
                         [](const auto& info) { return info.param.scene; });

// One frame at 60 a second, since a wait can end only on a frame, plus a little for rounding.
constexpr double kSlack = 1.0 / 60 + 1e-6;

TEST(TriggerLevelTiming, TheHauntedHallShowsEachStoryBeatForItsTime) {
    TempDir dir;
    RunTrace trace = play(dir, "haunted_house", 13);

    std::vector<double> subtitle = trace.labelTimes("Did you hear that?", {540.0, 620.0, 200.0, 100.0});
    ASSERT_FALSE(subtitle.empty());
    // A label drawn for 3 seconds covers 180 frames, and from the first to the last of them is 179
    // frames, hence 3 less one frame.
    EXPECT_NEAR(subtitle.back() - subtitle.front(), 3 - 1.0 / 60, kSlack);

    EXPECT_NEAR(trace.timeOf("deactivate", object("DiaryMessage")) - trace.timeOf("activate", object("DiaryMessage")),
                3, kSlack);
    // Compared exactly, because the exit must appear in the very step in which the clock goes.
    EXPECT_EQ(trace.timeOf("activate", object("Exit")), trace.timeOf("destroy", object("Clock")));
    // The player is off while the scare holds the view, so the time from off to on is the length
    // of the scare.
    EXPECT_NEAR(trace.timeOf("activate", object("Player")) - trace.timeOf("deactivate", object("Player")), 1, kSlack);
    EXPECT_NEAR(trace.timeOf("destroy", object("Scare")) - trace.timeOf("activate", object("Player")), 0.1, kSlack);
    // The way out is walked into only once it is there, and the fade takes a second.
    double raised = (*trace.find("store", {{"key", "Level"}}))["time"];
    EXPECT_GT(raised, trace.timeOf("activate", object("Exit")));
    // Measured from the stored level to the new scene, which is the length of the fade.
    EXPECT_NEAR((*trace.find("scene", {{"name", "yard"}}))["time"].get<double>() - raised, 1, kSlack);
}

// Follows just the three objects that make up the view and demands their complete sequence, so a
// scare that left one of them switched, or a fifth scare, would break the match.
TEST(TriggerLevelTiming, EveryScareOfTheGalleryGivesTheViewBack) {
    TempDir dir;
    RunTrace trace = play(dir, "gallery", 36);
    std::vector<std::string> view = trace.switchesOf({"Player", "ScareCam", "ScareFace"});
    // The scare camera comes on before the player goes off, and the player is back before the
    // image is hidden.
    std::vector<std::string> scare = {"+ScareCam", "-Player", "+ScareFace", "-ScareCam", "+Player", "-ScareFace"};
    std::vector<std::string> fourScares;
    // Four rounds of six switches make 24 entries.
    for (int i = 0; i < 4; ++i) fourScares.insert(fourScares.end(), scare.begin(), scare.end());
    EXPECT_EQ(view, fourScares);  // three from the welcome sequence, one from the late scare
    EXPECT_EQ(trace.all("sound", {{"source", "SkullSpeaker"}}).size(), 1u);
    EXPECT_NEAR(trace.timeOf("deactivate", object("SkullFace")) - trace.timeOf("activate", object("SkullFace")), 2,
                kSlack);
    // Ten seconds pass between the alarm and the completed message.
    EXPECT_NEAR(trace.timeOf("activate", object("Completed")) - trace.timeOf("activate", object("Alarm")), 10, kSlack);
}

}  // namespace
}  // namespace shiver::testing
