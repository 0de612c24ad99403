// Goal timelines on the playtest example: they finish the level as it stands,
// after small edits of it, and fail with a reason when it cannot be finished.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>

#include "platform/cli_run.h"
#include "platform/core/timeline.h"
#include "platform/test_scene.h"
#include "platform/account_outcome.h"

namespace shiver::testing {
namespace {

using ::testing::HasSubstr;

// Edited games are copies of this folder's files, but the goals are read from here for every run.
const std::filesystem::path kGame = std::filesystem::path(SHIVER_EXAMPLES) / "playtest";


// The example game copied into `dir` with its cellar changed by `edit`.
std::filesystem::path editedGame(const TempDir& dir, const std::function<void(Json& objects)>& edit) {
    // Copying a file does not create its parent folder, so this must come first.
    std::filesystem::create_directories(dir.path() / "scenes");
    for (const char* file : {"game.json", "scenes/yard.json"}) std::filesystem::copy(kGame / file, dir.path() / file);
    Json cellar = readJsonFile(kGame / "scenes/cellar.json");
    // The edit works on the array inside the loaded cellar, so its changes are in place when the
    // scene is written out.
    edit(cellar["objects"]);
    dir.write("scenes/cellar.json", cellar.dump(2));
    return dir.path() / "game.json";
}

// Returns a reference into the array, so assigning through it edits the scene. It must not be kept
// while objects are added, since that may move them. An unknown name throws, so a renamed object
// fails the test instead of leaving the edit undone.
Json& objectIn(Json& objects, const std::string& name) {
    for (Json& o : objects)
        if (o["name"] == name) return o;
    throw std::out_of_range(name);
}

CommandResult playGoals(const std::filesystem::path& game, const TempDir& dir) {
    // The goals are the same whichever game is played, so a pass on an edited game shows that they
    // adapt. Errors go to a file in `dir`, where the caller can read them afterwards.
    return runShiver(fmt::format("run {} --inputs {} --seconds 15 --memory-prefs", quoted(game.string()),
                                 quoted((kGame / "inputs/goals.json").string())),
                     {.errorsFile = dir.path() / "errors.txt"});
}

TEST(GoalTimelines, FinishTheLevelAsItStandsAndAfterSmallEdits) {
    TempDir asItStands;
    CommandResult played = playGoals(kGame / "game.json", asItStands);
    ASSERT_EQ(played.exitCode, 0) << played.output << played.errors;
    // Both runs are held to this one list: the edits may change the path walked but not what is
    // achieved.
    const std::vector<std::string> expected = {"Scene \"cellar\"", "DefendTruckTimer on \"TruckBed\": zone held",
                                               "EndLevel on \"Exit\": exit reached", "Scene \"yard\""};
    EXPECT_EQ(outcome(played.output), expected) << played.output;
    EXPECT_THAT(played.output, HasSubstr("Inputs: 9 of 9 timeline events applied"));

    TempDir edited;
    std::filesystem::path game = editedGame(edited, [](Json& objects) {
        const std::pair<const char*, Json> moves[] = {
            {"Table", {0.6, 0, -0.5}}, {"Key", {0.6, 0, -0.5}}, {"TruckBed", {-0.5, 0, 0.7}}, {"Exit", {0.4, 0, -0.6}}};
        // The values are offsets, not new positions. Table and Key share one offset, so the key
        // keeps its place relative to the table.
        for (auto& [name, by] : moves) {
            Json& position = objectIn(objects, name)["position"];
            for (int axis = 0; axis < 3; ++axis) position[axis] = position[axis].get<double>() + by[axis].get<double>();
        }
        objectIn(objects, "CorridorSouth")["position"][2] = -1.8;  // the corridor widened from 2 to 3.2 units
        objectIn(objects, "CorridorNorth")["position"][2] = 1.8;
    });
    CommandResult replayed = playGoals(game, edited);
    ASSERT_EQ(replayed.exitCode, 0) << replayed.output << replayed.errors;
    EXPECT_EQ(outcome(replayed.output), expected) << replayed.output;
}

TEST(GoalTimelines, AWalledInKeyEndsTheRunWithStatusThreeAndTheReason) {
    TempDir dir;
    std::filesystem::path game = editedGame(dir, [](Json& objects) {
        // Four walls round the table.
        const double walls[][4] = {{-5, 3.2, 2.4, 0.3}, {-5, 4.8, 2.4, 0.3}, {-6.1, 4, 0.3, 1.9}, {-3.9, 4, 0.3, 1.9}};
        // Each wall is centred at height 1.5 and is 3 high, so it stands from 0 to 3. The ends
        // overlap to leave no gap: the long walls span x from -6.2 to -3.8, the short ones z from
        // 3.05 to 4.95. The growing object count gives each wall its own name.
        for (auto& [x, z, width, depth] : walls)
            objects.push_back({{"name", fmt::format("Pen{}", objects.size())}, {"position", {x, 1.5, z}},
                               {"components", {{{"type", "BoxCollider"}, {"size", {width, 3, depth}}}}}});
    });
    CommandResult r = playGoals(game, dir);
    ASSERT_EQ(r.exitCode, 3) << r.output;
    std::ifstream in(dir.path() / "errors.txt");
    std::string errors((std::istreambuf_iterator<char>(in)), {});
    EXPECT_THAT(errors, HasSubstr("goals.json: /events/0: walkTo \"Key\": \"Key\" cannot be reached: the nearest place the "
                                  "player can walk to is"));
    EXPECT_THAT(errors, HasSubstr("the player last saw: in scene \"cellar\" at (-6.0, 1.1, 0.0)"));
    // The very first goal fails, and a failed goal neither counts as applied nor lets the later
    // ones run.
    EXPECT_THAT(r.output, HasSubstr("Inputs: 0 of 9 timeline events applied"));
}

// A small scene of its own for the waits and the order of untimed events.
const char* kRoom = R"({"objects": [
  {"name": "Lamp", "active": false},
  {"name": "Sign", "components": [{"type": "UiText", "text": "Welcome to the cellar"}]}
]})";

TEST(GoalTimelines, WaitsHoldBackWhatFollowsAndTimeOutWithTheirEvent) {
    Engine engine;
    loadScene(engine, kRoom);
    InputTimeline timeline = InputTimeline::parse(Json::parse(R"([
      {"action": "waitFor", "text": "Welcome"},
      {"action": "timeScale", "value": 0.5},
      {"action": "waitFor", "on": "Lamp", "timeout": 0.5},
      {"action": "timeScale", "value": 2}
    ])"), "waits.json");
    // The first wait holds at once, since "Welcome" is part of the sign's text. The lamp stays
    // off, so the second wait runs out and the last event is never reached; 120 is only the upper
    // limit of frames.
    timeline.run(engine, 120);
    EXPECT_EQ(engine.time().timeScale, 0.5);
    // The first wait and the first timeScale; a wait that came true counts as applied.
    EXPECT_EQ(timeline.applied(), 2u);
    // Half a second is 30 frames at 60 per second. Were the timeout measured in scaled time, the
    // scale of 0.5 would stretch it to 60.
    EXPECT_LT(engine.time().frameCount, 35);  // stopped once the wait ran out
    EXPECT_THAT(timeline.failure(),
                HasSubstr("waits.json: /2: waitFor: \"on\": \"Lamp\" did not come true in 0.5 s; the player last saw: in scene"));
    EXPECT_THAT(timeline.failure(), HasSubstr("texts shown: \"Welcome to the cellar\""));

    // A skipped event is not an applied one.
    InputTimeline misspelt = InputTimeline::parse(
        Json::parse(R"([{"at": 0, "action": "message", "object": "Lamp", "operation": "StopBlinkin"}])"), "misspelt.json");
    misspelt.run(engine, 2);
    EXPECT_EQ(misspelt.applied(), 0u);

    // Two conditions in one wait are refused while parsing, before any frame runs.
    EXPECT_THROW(InputTimeline::parse(Json::parse(R"([{"action": "waitFor", "on": "Lamp", "off": "Lamp"}])"), "two.json"),
                 SceneLoadError);
}

// A wait for an object follows whatever object carries the name as objects are
// renamed, created, switched and destroyed while it waits.
TEST(GoalTimelines, AWaitForAnObjectSeesObjectsComeAndGoUnderItsName) {
    // `condition` is pasted into the wait's JSON, and `change` is what makes it come true halfway
    // through the wait.
    struct Case {
        const char* condition;
        std::function<void(Engine&)> change;
    };
    const std::vector<Case> cases = {
        {R"("on": "Ghost")", [](Engine& e) { e.findAny("Sign")->setName("Ghost"); }},
        {R"("on": "Ghost")", [](Engine& e) { e.createObject("Ghost"); }},
        {R"("on": "Lamp")", [](Engine& e) { e.createObject("Lamp"); }},  // a live one goes before the one switched off
        {R"("on": "Lamp")", [](Engine& e) { e.findAny("Lamp")->setActive(true); }},
        {R"("off": "Sign")", [](Engine& e) { e.destroy(*e.findAny("Sign")); }},
        {R"("off": "Sign")", [](Engine& e) { e.findAny("Sign")->setName("Board"); }},
    };
    for (const Case& c : cases) {
        // A new engine for each case, as the changes rename, create and destroy objects that other
        // cases depend on.
        Engine engine;
        loadScene(engine, kRoom);
        // Doubled braces are fmt's escape for literal ones; the single pair takes the condition.
        InputTimeline timeline = InputTimeline::parse(
            Json::parse(fmt::format(R"([{{"action": "waitFor", {}}}, {{"action": "timeScale", "value": 2}}])", c.condition)),
            "wait.json");
        timeline.run(engine, 3);
        // Still the starting scale, which proves the wait was not already true before the change.
        EXPECT_EQ(engine.time().timeScale, 1) << c.condition;
        c.change(engine);
        // The same timeline goes on from the event it was waiting at, in the same engine.
        timeline.run(engine, 3);
        EXPECT_EQ(engine.time().timeScale, 2) << c.condition;
        EXPECT_TRUE(timeline.failure().empty()) << timeline.failure();
    }
}

TEST(GoalTimelines, ExpectationsAreCheckedWhenReachedAndEveryFailureIsKeptWithWhatWasSeen) {
    Engine engine;
    loadScene(engine, kRoom);
    // Gives the two "Level" expectations something to read: 3 holds and 4 fails.
    engine.prefs().setInt("Level", 3);
    // The message to "Lamp" finds no script for it and so leaves a warning. That is why
    // "noWarnings" holds as the first event and fails as the seventh.
    InputTimeline timeline = InputTimeline::parse(Json::parse(R"({"events": [
      {"action": "expect", "noWarnings": true},
      {"action": "expect", "text": "Welcome"},
      {"action": "expect", "off": "Lamp"},
      {"action": "expect", "key": "Level", "value": 3},
      {"action": "message", "object": "Lamp", "operation": "Blink"},
      {"action": "expect", "log": "has an operation \"Blink\""},
      {"action": "expect", "noWarnings": true},
      {"action": "expect", "on": "Lamp"},
      {"action": "expect", "key": "Level", "value": 4},
      {"action": "expect", "scene": "yard"},
      {"action": "expect", "objective": "won"},
      {"action": "expect", "text": "Goodbye"},
      {"action": "expect", "on": "Ghost"},
      {"action": "timeScale", "value": 2}
    ]})"), "expect.json");
    // Three frames are enough for all fourteen events, because untimed ones do not each wait for a
    // frame of their own.
    timeline.run(engine, 3);
    // The run goes on past every failure.
    EXPECT_EQ(engine.time().timeScale, 2);
    // Failed expectations go to their own list; failure() is for what stops the timeline, such as
    // a wait that ran out.
    EXPECT_TRUE(timeline.failure().empty());
    // Fourteen events less the message and the timeScale: five hold and seven, /events/6 to
    // /events/12, fail.
    EXPECT_EQ(timeline.expectationsChecked(), 12u);
    EXPECT_EQ(engine.trace().count("expect", {{"held", false}}), 7u);
    struct Failed {
        const char* path;
        const char* seen;
    };
    const std::vector<Failed> expected = {
        {"/events/6", "1 warning, the first: expect.json: /events/4/operation: no script of \"Lamp\""},
        {"/events/7", "\"Lamp\" is off"},
        {"/events/8", "\"Level\" holds 3"},
        {"/events/9", "is loaded"},
        {"/events/10", "no objective was recorded"},
        {"/events/11", "texts shown: \"Welcome to the cellar\""},
        {"/events/12", "there is no object \"Ghost\""},
    };
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(timeline.expectationFailures().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& failure = timeline.expectationFailures()[i];
        EXPECT_EQ(failure.path, expected[i].path);
        EXPECT_THAT(failure.seen, HasSubstr(expected[i].seen)) << failure.path;
        EXPECT_THAT(failure.message, HasSubstr(fmt::format("expect.json: {}: expected ", expected[i].path)));
    }
    // Index 2 is /events/8, the third to fail.
    EXPECT_EQ(timeline.expectationFailures()[2].condition, "\"key\": \"Level\", \"value\": 4");

    // Each takes exactly one condition; "noWarnings" is expect's alone.
    for (const char* wrong : {R"({"action": "expect"})", R"({"action": "expect", "noWarnings": false})",
                              R"({"action": "expect", "on": "Lamp", "off": "Lamp"})",
                              R"({"action": "expect", "on": "Lamp", "timeout": 1})",
                              R"({"action": "waitFor", "noWarnings": true})"}) {
        // The parser takes a list of events, so the single one is wrapped in an array.
        const Json events = Json::array({Json::parse(wrong)});
        EXPECT_THROW(InputTimeline::parse(events, "wrong.json"), SceneLoadError) << wrong;
    }
}

// A camera whose turn a look script holds: the look axes steer it onto the statue.
const char* kWatcher = R"({"objects": [
  {"name": "Watcher", "tag": "MainCamera", "position": [0, 1.6, 0],
   "components": [{"type": "Camera"}, {"type": "SmoothMouse", "sensitivityX": 1.5, "sensitivityY": 1.5}]},
  {"name": "Statue", "position": [6, 2.5, 6], "components": [{"type": "BoxCollider", "size": [0.5, 0.5, 0.5]}]}
]})";

TEST(GoalTimelines, LookAtSteersByTheLookAxesWhereALookScriptHoldsTheCamera) {
    Engine engine;
    loadScene(engine, kWatcher);
    for (int frame = 0; frame < 10; ++frame) engine.step();  // the look script has taken its first turn
    InputTimeline timeline = InputTimeline::parse(Json::parse(R"([{"action": "lookAt", "object": "Statue", "timeout": 5}])"),
                                                  "look.json");
    // 300 frames are 5 seconds, as long as the event's own timeout.
    timeline.run(engine, 300);
    EXPECT_EQ(timeline.failure(), "");
    EXPECT_EQ(timeline.applied(), 1u);
    // The axes are left at rest, and the watcher turned right and up towards the statue.
    EXPECT_EQ(engine.input().axis("Mouse X"), 0);
    EXPECT_EQ(engine.input().axis("Mouse Y"), 0);
    const Vec3 along = engine.findAny("Watcher")->transform().forward();
    // From the camera at height 1.6 the statue lies along (6, 0.9, 6), which is about (0.70, 0.11,
    // 0.70) at unit length. An unturned camera has 0 for x and y, so passing roughly half of each
    // shows a real turn towards it.
    EXPECT_GT(along.x, 0.3);
    EXPECT_GT(along.y, 0.05);
}

}  // namespace
}  // namespace shiver::testing
