// Plays every level of examples/missions through the `shiver` command line and
// checks the trace for the moments each level is about.
#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cli_run.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

// SHIVER_EXAMPLES must expand to the path of the examples directory. Converting it to std::string
// first is what lets + join the parts.
const std::string kGame = std::string(SHIVER_EXAMPLES) + "/missions/game.json";

// The input file is found by the scene's name: "rescue" leads to missions/inputs/rescue.json. A
// new level therefore needs a file of the same name.
std::string timelineOf(const std::string& scene) {
    return std::string(SHIVER_EXAMPLES) + "/missions/inputs/" + scene + ".json";
}

// The output path also carries the scene's name, so different scenes played into one directory do
// not share a file. The caller owns the directory.
RunTrace play(const TempDir& dir, const std::string& scene, double seconds) {
    return playLevel(kGame, scene, timelineOf(scene), seconds, dir.path() / (scene + ".jsonl"));
}

// An event to look for in a trace. The fields hold just what has to match; the event itself can
// carry more, such as its time and frame.
struct Moment {
    std::string kind;
    Json fields;
};

struct Level {
    std::string scene;
    // How long to play. It has to cover the last moment in the list, or that moment is reported as
    // not found.
    double seconds;
    // Each moment is looked up on its own, so the list says nothing about order or about how often
    // something happens.
    std::vector<Moment> moments;
};

// GoogleTest finds this by argument-dependent lookup and prints the scene name for a parameter
// instead of its raw bytes. It has to stay in the namespace of Level.
void PrintTo(const Level& c, std::ostream* os) { *os << c.scene; }

// The position tells apart sounds that share a clip: supply_run plays "pickup" at six places, from
// z = 4 to z = 24.
Moment sound(const std::string& clip, Json position) { return {"sound", {{"clip", clip}, {"position", position}}}; }
Moment destroyed(const std::string& object) { return {"destroy", {{"object", object}}}; }
Moment switchedOn(const std::string& object) { return {"activate", {{"object", object}}}; }
Moment switchedOff(const std::string& object) { return {"deactivate", {{"object", object}}}; }
Moment shows(const std::string& object, const std::string& text) { return {"ui", {{"object", object}, {"text", text}}}; }

// A row gives two tests, one that plays the level and one that checks its files. An object may be
// listed as switched on and off, as ObjectiveMessage is, because these are separate events.
const Level kLevels[] = {
    {"supply_run", 8,
     {sound("pickup", {0, 1, 4}), sound("pickup", {0, 1, 8}), sound("pickup", {0, 1, 12}), sound("pickup", {0, 1, 16}),
      sound("pickup", {0, 1, 20}), sound("pickup", {0, 1, 24}), destroyed("Ammo1"), destroyed("Ammo2"),
      destroyed("Food1"), destroyed("Gas1"), destroyed("Briefcase1"), destroyed("Teddy"), shows("AmmoCounter", "2"),
      shows("FoodCounter", "1"), shows("GasCounter", "1"), shows("BriefcaseCounter", "1"), switchedOn("AmmoDone"),
      switchedOn("FoodDone"), switchedOn("GasDone"), switchedOn("BriefcaseDone")}},
    {"rescue", 7,
     {sound("rescue", {0, 1, 4}), sound("rescue", {0, 1, 8}), sound("defuse", {0, 1, 12}), sound("page", {0, 1, 16}),
      {"animation", {{"object", "Civilian1"}, {"state", "Happy"}}},
      {"animation", {{"object", "Civilian2"}, {"state", "Happy"}}}, destroyed("Civilian1"), destroyed("Civilian2"),
      destroyed("Bomb1"), destroyed("Page1"), shows("CivilianCounter", "2"), shows("BombCounter", "1"),
      shows("BombCounter2", "1"), shows("PageCounter", "1"), switchedOn("CiviliansSafe"), switchedOn("BombsSafe"),
      switchedOn("BombExit"), switchedOn("BombLights"), switchedOff("BombAlarm"), switchedOn("PageExit"),
      switchedOn("PageNote"), switchedOff("PageHint"), switchedOff("PageLock"), switchedOn("PageLight")}},
    {"kill_count", 5,
     {destroyed("Zombie1"), destroyed("Zombie2"), destroyed("Boss"), shows("KillCounter", "2"),
      shows("BossCounter", "1"), switchedOn("ZombiesCleared"), switchedOn("BossCleared")}},
    {"fuse_box", 10,
     {sound("pickup", {0, 1, 3}), destroyed("FloorFuse"), destroyed("ShelfFuse"), switchedOn("FuseHand"),
      shows("FuseCounter", "2"), switchedOn("FusesMessage"), switchedOff("PowerOff"), switchedOn("Switchboard"),
      destroyed("FuseCounter"), switchedOn("SwitchMessage"), switchedOff("FindSwitchHint"), switchedOn("Generator"),
      {"sound", {{"clip", "generator"}, {"source", "Generator"}}}, switchedOn("DoorOpen"), switchedOff("DoorLocked"),
      switchedOn("LeverUp"), switchedOff("LeverDown"), destroyed("Switchboard")}},
    {"objective_canvas", 4,
     {sound("page", {0, 1, 3}), destroyed("Papers"), destroyed("Laptop"), switchedOn("ObjectiveHand"),
      shows("ObjectiveCounter", "2"), switchedOn("ObjectiveMessage"), switchedOff("ObjectiveMessage"),
      switchedOn("NextObjective"), switchedOn("ExitOpen"), switchedOff("ExitBlocked")}},
    {"defend_zones", 16,
     {shows("AmmoWarning", "Get back to the Ammo Supply = 6"), shows("AmmoWarning", "Get back to the Ammo Supply = 0"),
      shows("CiviliansWarning", "Get back to the Civilians = 6"), switchedOff("CiviliansWarning"),
      shows("FoodWarning", "Get back to the Food Supply = 6"), shows("TruckWarning", "Get back to the truck = 6"),
      shows("HoldTimer", "Time Left = 3"), shows("HoldTimer", "Time Left = 0"), switchedOn("AmmoLost"),
      switchedOn("TruckHeld"), switchedOn("CiviliansLost"), switchedOn("FoodLost"), switchedOn("TruckLost")}},
    {"office_keys", 19,
     {destroyed("Key1"), destroyed("Key2"), destroyed("Report"), destroyed("GasCan"), switchedOn("Documents"),
      switchedOn("Cans"), switchedOn("OfficeExit")}},
};

class ExampleLevelTest : public ::testing::TestWithParam<Level> {
protected:
    TempDir dir;
};

TEST_P(ExampleLevelTest, PlaysItsKeyMomentsWithoutWarnings) {
    RunTrace trace = play(dir, GetParam().scene, GetParam().seconds);
    // Uses EXPECT so that one run names all the moments that did not happen, not just the first.
    for (auto& m : GetParam().moments) EXPECT_NE(trace.find(m.kind, m.fields), nullptr) << m.kind << " " << m.fields;
    // A single warning fails the level even when its moments are all there.
    EXPECT_EQ(trace.count("log", {{"level", "warning"}}), 0u);
}

TEST_P(ExampleLevelTest, IsCheckedWithoutProblems) {
    // Runs the check command on the game and the input file without playing the level. The paths
    // are quoted so that a space in a directory name does not split the argument.
    CommandResult check =
        runShiver(fmt::format("check {} --inputs {}", quoted(kGame), quoted(timelineOf(GetParam().scene))));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_THAT(check.output, ::testing::HasSubstr("no problems"));
}

// The scene name becomes part of the test name, so scene names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Missions, ExampleLevelTest, ::testing::ValuesIn(kLevels),
                         [](const auto& info) { return info.param.scene; });

// The timing the levels are built to show, beyond the moments being there.
class ExampleTimingTest : public ::testing::Test {
protected:
    // This member hides the free function of the same name, so the call is qualified. Inside this
    // namespace testing means shiver::testing; GoogleTest's own is written ::testing.
    RunTrace play(const std::string& scene, double seconds) { return testing::play(dir, scene, seconds); }
    static double timeOf(const Json* event) { return event ? (*event)["time"].get<double>() : -1; }
    // -1 stands for an event that was not found, which avoids reading through null. If both events
    // are absent in the frame comparison below, -1 is compared with -1 + 1 = 0 and the test still
    // fails.
    static int64_t frameOf(const Json* event) { return event ? (*event)["frame"].get<int64_t>() : -1; }
    TempDir dir;
};

TEST_F(ExampleTimingTest, MissionsOpenTheWayOutInTheFrameAfterTheirLastItemLeft) {
    RunTrace trace = play("supply_run", 8);
    // The first pair names its type because the element type of the list cannot be deduced from
    // bare braces.
    for (auto [last, done] : {std::pair{"Ammo2", "AmmoDone"}, {"Food1", "FoodDone"}, {"Briefcase1", "BriefcaseDone"}})
        EXPECT_EQ(frameOf(trace.find("activate", {{"object", done}})),
                  frameOf(trace.find("destroy", {{"object", last}})) + 1)
            << done;
}

TEST_F(ExampleTimingTest, ARescuedCivilianLeavesThreeSecondsAfterTheRescue) {
    RunTrace trace = play("rescue", 7);
    // Two civilians are rescued with the same clip; the position z = 4 picks the first, to go with
    // Civilian1.
    double rescued = timeOf(trace.find("sound", {{"clip", "rescue"}, {"position", {0, 1, 4}}}));
    double removed = timeOf(trace.find("destroy", {{"object", "Civilian1"}}));
    // Allows one frame at 60 per second, about 0.0167 s, plus a little for rounding.
    EXPECT_NEAR(removed - rescued, 3.0, 1.0 / 60 + 1e-6);
}

TEST_F(ExampleTimingTest, TheMissionCanvasCompletesOnce) {
    RunTrace trace = play("objective_canvas", 4);
    // The level test is content with one match or more; the counts here also rule out a second
    // completion.
    EXPECT_EQ(trace.count("activate", {{"object", "ObjectiveMessage"}}), 1u);
    EXPECT_EQ(trace.count("deactivate", {{"object", "ObjectiveMessage"}}), 1u);
}

TEST_F(ExampleTimingTest, ObjectiveCountersDrawTheirLabelsAtTheirRectangles) {
    RunTrace trace = play("office_keys", 19);
    // Left, top, width and height for a 1280 x 720 screen: the top is 720 / 10 = 72, and the
    // message uses the same distance as a negative value.
    const Json count = {12.0, 72.0, 1280.0, 720.0};
    const Json message = {12.0, -72.0, 1280.0, 720.0};
    for (auto& [text, rect] : std::vector<std::pair<std::string, Json>>{
             {"Collected 1/2 Keys", count},
             {"Collected 2/2 Keys", count},
             {"All Keys Collected. Get Out Of The Office!", message},
             {"Collected 1/1 Documents", count},
             {"All Documents Collected. Get Out Of The Office!", message},
             {"Collected 1/1 Gasoline Cans", count},
             {"All Gasoline Cans Collected. You still have to find a key!", message}})
        EXPECT_THAT(trace.labelTimes(text, rect), ::testing::Not(::testing::IsEmpty())) << text;
}

}  // namespace
}  // namespace shiver::testing
