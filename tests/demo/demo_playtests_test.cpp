// The demo's goal playtests: one per level, each finishing its level from an
// empty store; after a level is edited a little the same playtest still
// finishes it, and when the level can no longer be finished the run says why.
#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "platform/cli_run.h"
#include "platform/test_scene.h"
#include "platform/account_outcome.h"

namespace shiver::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The example folder is only read from here. Tests that need a changed scene get a copy through
// editedDemo, so one test's edits never reach another's.
const fs::path kDemo = fs::path(SHIVER_EXAMPLES) / "demo";

// One row gives playLevel its whole command line except the game file. The scene doubles as the
// gtest parameter name, so it has to stay unique and free of spaces or punctuation.
struct Playtest {
    const char* scene;
    const char* file;  // under playtests/
    const char* next;  // the scene that the finished level loads
    int seconds;       // of game time the run needs, with a little to spare
};

// Read both by the parameterised suite and by playtestOf. The Supply row, for example, plays
// playtests/supply.json on the scene "Supply" for 7 seconds and expects the output to contain:
// then "Zones".
const Playtest kPlaytests[] = {
    {"Office", "office", "Storeroom", 21},       {"Storeroom", "storeroom", "Supply", 4},
    {"Supply", "supply", "Zones", 7},            {"Zones", "zones", "Briefing", 7},
    {"FuseRoom", "fuse_room", "MenuLevel", 12},  {"Rescue", "rescue", "Graveyard", 5},
    {"Graveyard", "graveyard", "level0", 2},     {"HauntedHouse", "haunted_house", "Gallery", 12},
    {"Gallery", "gallery", "level0", 27},        {"Courtyard", "courtyard", "LevelChooseScene", 5},
    {"Canvas", "canvas", "LevelChooseScene", 7}, {"Crypt", "crypt", "Slide1", 8}};

// The timeline comes from kDemo even when `game` is an edited copy, which is what lets the edit
// tests replay the very same inputs on a changed level. Error output goes to errors.txt in `dir`,
// so the caller has to keep that folder alive until it has read the file.
CommandResult playLevel(const fs::path& game, const Playtest& p, const TempDir& dir) {
    return runShiver(fmt::format("run {} --scene {} --inputs {} --seconds {} --memory-prefs", quoted(game.string()),
                                 p.scene, quoted((kDemo / "playtests" / (std::string(p.file) + ".json")).string()),
                                 p.seconds),
                     {.errorsFile = dir.path() / "errors.txt"});
}


class DemoPlaytest : public ::testing::TestWithParam<Playtest> {};

TEST_P(DemoPlaytest, FinishesItsLevelFromAnEmptyStore) {
    const Playtest& p = GetParam();
    TempDir dir;
    CommandResult r = playLevel(kDemo / "game.json", p, dir);
    // A failed run stops the test here and prints the error file as well, because the checks below
    // only make sense on the output of a run that succeeded.
    ASSERT_EQ(r.exitCode, 0) << r.output << readFile(dir.path() / "errors.txt");
    EXPECT_THAT(r.output, HasSubstr(fmt::format("then \"{}\"", p.next))) << r.output;
    EXPECT_THAT(r.output, HasSubstr("Warnings: none")) << r.output;
    // The back-reference \1 demands the same number twice: "5 of 5" matches, while "4 of 5" does
    // not. No row therefore needs to state how many events its timeline holds. Being static, the
    // pattern is compiled once for all the levels.
    static const std::regex kAllApplied(R"(Inputs: ([0-9]+) of \1 timeline events applied)");
    EXPECT_TRUE(std::regex_search(r.output, kAllApplied)) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Levels, DemoPlaytest, ::testing::ValuesIn(kPlaytests),
                         [](const auto& info) { return std::string(info.param.scene); });

// The demo game copied into `dir` with one scene file changed by `edit`.
fs::path editedDemo(const TempDir& dir, const std::string& sceneFile, const std::function<void(Json& objects)>& edit) {
    // The copy has to be recursive because the scenes lie in a subfolder, and the path returned at
    // the end is the copied game.json, not the original.
    fs::copy(kDemo, dir.path() / "demo", fs::copy_options::recursive);
    const fs::path scene = dir.path() / "demo" / "scenes" / sceneFile;
    Json level = readJsonFile(scene);
    // The edit works on a reference into `level`, so its changes are in the document by the time
    // it is dumped over the copied scene file.
    edit(level["objects"]);
    dir.write("demo/scenes/" + sceneFile, level.dump(2));
    return dir.path() / "demo" / "game.json";
}

// Looks at the given array only, not at children, and returns the first object of that name. The
// reference points into the array, so a later push_back on `objects` may invalidate it.
Json& objectIn(Json& objects, const std::string& name) {
    for (Json& o : objects)
        if (o["name"] == name) return o;
    // Throwing makes a renamed object fail the test at once, where an edit that silently did
    // nothing would leave the level unchanged and let the test pass for the wrong reason.
    throw std::out_of_range(name);
}

// Shifts x (index 0) and z (index 2) and leaves the height at index 1 alone. The object must
// already have a numeric position, since get<double> throws on anything else.
void moveBy(Json& object, double dx, double dz) {
    object["position"][0] = object["position"][0].get<double>() + dx;
    object["position"][2] = object["position"][2].get<double>() + dz;
}

// Compares text, not pointers, because `scene` is a std::string. The result refers to the static
// table and stays valid for the whole program.
const Playtest& playtestOf(const std::string& scene) {
    for (const Playtest& p : kPlaytests)
        if (p.scene == scene) return p;
    throw std::out_of_range(scene);
}

TEST(DemoPlaytestEdits, TheSupplyRunStillFinishesWithItsItemsMovedAndTheCorridorWidened) {
    const Playtest& supply = playtestOf("Supply");
    TempDir asItStands;
    // The untouched level is played first, so the expected outcome is measured in the same test
    // instead of being written down.
    CommandResult played = playLevel(kDemo / "game.json", supply, asItStands);
    ASSERT_EQ(played.exitCode, 0) << played.output;

    TempDir dir;
    fs::path game = editedDemo(dir, "supply.json", [](Json& objects) {
        const std::tuple<const char*, double, double> moves[] = {
            {"Ammo1", 1.2, 0.5}, {"Ammo2", -1.3, -0.4}, {"Food1", 0.9, 0.8}, {"Gas1", -1.0, 0.3}, {"Briefcase1", 1.4, -0.6}};
        for (auto& [name, dx, dz] : moves) moveBy(objectIn(objects, name), dx, dz);
        // The corridor widened from 6.5 to 9.5 units.
        moveBy(objectIn(objects, "WallEast"), 1.5, 0);
        // Each side wall moves 1.5 outwards, which gives 6.5 + 2 * 1.5 = 9.5, the floor's new
        // width.
        moveBy(objectIn(objects, "WallWest"), -1.5, 0);
        objectIn(objects, "Floor")["components"][0]["size"][0] = 9.5;
        // The end walls are made 0.6 wider than the floor so that they still span the distance
        // between the moved side walls.
        for (const char* wall : {"WallNorth", "WallSouth"}) objectIn(objects, wall)["components"][0]["size"][0] = 10.1;
    });
    CommandResult replayed = playLevel(game, supply, dir);
    ASSERT_EQ(replayed.exitCode, 0) << replayed.output << readFile(dir.path() / "errors.txt");
    // Only what outcome() draws from the two outputs has to agree, not the full texts.
    EXPECT_EQ(outcome(replayed.output), outcome(played.output)) << replayed.output;
}

// Four walls round the storeroom's key on its shelf at (2, 1.6, 0).
void wallInTheKey(Json& objects) {
    // Each row is x, z, width and depth. Taking a box as centred on its position, the first two
    // walls cover x from 1.25 to 2.75 and the other two z from -0.7 to 0.7, so the corners overlap
    // and leave no gap. With y 1.5 and height 3 they reach from 0 to 3, well past the key at 1.6.
    const double walls[][4] = {{2, -0.6, 1.5, 0.2}, {2, 0.6, 1.5, 0.2}, {1.35, 0, 0.2, 1.4}, {2.65, 0, 0.2, 1.4}};
    // The array grows with each push, so the size read before it gives every wall its own name.
    for (auto& [x, z, width, depth] : walls)
        objects.push_back({{"name", fmt::format("Pen{}", objects.size())}, {"position", {x, 1.5, z}},
                           {"components", {{{"type", "BoxCollider"}, {"size", {width, 3, depth}}}}}});
}

TEST(DemoPlaytestEdits, AWalledInKeyEndsTheStoreroomRunWithStatusThreeAndTheReason) {
    TempDir dir;
    fs::path game = editedDemo(dir, "storeroom.json", wallInTheKey);
    CommandResult r = playLevel(game, playtestOf("Storeroom"), dir);
    ASSERT_EQ(r.exitCode, 3) << r.output;
    const std::string errors = readFile(dir.path() / "errors.txt");
    // Here storeroom.json is the timeline under playtests/, not the scene file of the same name:
    // /events/0 points at its first event. The text stops before the coordinates of the nearest
    // place, so the test does not depend on them.
    EXPECT_THAT(errors, HasSubstr("storeroom.json: /events/0: walkTo \"Key\": \"Key\" cannot be reached: the nearest "
                                  "place the player can walk to is"));
    EXPECT_THAT(errors, HasSubstr("the player last saw: in scene \"Storeroom\" at (0.0, 1.1, 0.0), looking at"));
    EXPECT_THAT(r.output, ::testing::Not(HasSubstr("then \"Supply\""))) << r.output;
}

TEST(DemoPlaytestEdits, AWalkToTheExitBeforeTheKeyNamesTheLockedDoor) {
    TempDir dir;
    // The game is unedited; only the order is wrong, as the walk to the exit comes with no key
    // picked up first.
    const fs::path timeline = dir.write("early.json", R"({"events": [{"action": "walkTo", "object": "StoreroomExit"}]})");
    CommandResult r = runShiver(fmt::format("run {} --scene Storeroom --inputs {} --seconds 2 --memory-prefs",
                                            quoted((kDemo / "game.json").string()), quoted(timeline.string())),
                                {.errorsFile = dir.path() / "errors.txt"});
    ASSERT_EQ(r.exitCode, 3) << r.output;
    EXPECT_THAT(readFile(dir.path() / "errors.txt"),
                HasSubstr("early.json: /events/0: walkTo \"StoreroomExit\": the locked door \"CellarDoor\" stands in the "
                          "way and the player holds no key \"Cellar\""));
}

// `shiver check` on the storeroom broken two ways: each finding names what the player cannot reach.
struct BrokenStoreroom {
    // Used as the gtest parameter name, so it may hold letters, digits and underscores only.
    const char* fault;
    std::function<void(Json& objects)> edit;
    const char* finding;
};

const BrokenStoreroom kBrokenStorerooms[] = {
    {"KeyWalledIn", wallInTheKey, "\"Key\" cannot be used from the player's start"},
    {"KeyOnAHighShelf",
     [](Json& objects) {
         // The reference from objectIn is used up before the push_back below, which may move the
         // array's elements. The shelf is 0.1 thick around y 5.1, so its top at 5.15 lies just
         // under the key at 5.2.
         objectIn(objects, "Key")["position"] = {2, 5.2, 0};
         objects.push_back({{"name", "HighShelf"}, {"position", {2, 5.1, 0}},
                            {"components", {{{"type", "BoxCollider"}, {"size", {1, 0.1, 1}}}}}});
     },
     "\"Key\" cannot be used from the player's start"},
};

class BrokenStoreroomCheck : public ::testing::TestWithParam<BrokenStoreroom> {};

TEST_P(BrokenStoreroomCheck, NamesWhatThePlayerCannotReach) {
    TempDir dir;
    fs::path game = editedDemo(dir, "storeroom.json", GetParam().edit);
    // No timeline is passed, so the finding has to come from the scene itself and not from a walk
    // that failed.
    CommandResult r = runShiver(fmt::format("check {}", quoted(game.string())));
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("storeroom.json")) << r.output;
    EXPECT_THAT(r.output, HasSubstr(GetParam().finding)) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Reach, BrokenStoreroomCheck, ::testing::ValuesIn(kBrokenStorerooms),
                         [](const auto& info) { return std::string(info.param.fault); });

}  // namespace
}  // namespace shiver::testing
