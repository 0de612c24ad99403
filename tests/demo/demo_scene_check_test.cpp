// The scene checker on the demo game: nothing to report as it stands, and the
// right finding for a copy of each scene with one fault put in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "review/scene_check.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

namespace fs = std::filesystem;

// DemoFaultTest copies this folder before it changes anything, so the example files stay as they
// are.
const fs::path kDemo = fs::path(SHIVER_EXAMPLES) / "demo";

// Puts one finding on each line for failure messages; an empty list gives an empty text.
std::string describeAll(const std::vector<Finding>& findings) {
    std::string text;
    for (auto& f : findings) text += f.describe() + "\n";
    return text;
}

// The fault cases below lean on this result: since the untouched demo yields no finding, the
// single one in a broken copy must come from the change made there.
TEST(DemoSceneCheck, TheDemoGameHasNothingToReport) {
    std::vector<Finding> findings = checkGame(kDemo / "game.json");
    EXPECT_TRUE(findings.empty()) << describeAll(findings);
}

// The test resolves `pointer` and hands the value found there to `change`, which alters it in
// place. The key to alter is not passed along: it is held by the function that setTo, removeKey or
// renameKey returns.
struct DemoFault {
    const char* scene;                  // file under scenes/
    const char* pointer;                // the value changed
    std::function<void(Json&)> change;  // given the value's parent and the last key
    const char* message;                // part of the one finding
};

// The key is captured as a bare pointer, so it has to outlive the table, as string literals do.
// The value may be anything Json can be built from: with nullptr the field stays present but holds
// null, unlike removeKey, which drops it altogether.
auto setTo(const char* key, Json value) { return [key, value](Json& parent) { parent[key] = value; }; }
auto removeKey(const char* key) { return [key](Json& parent) { parent.erase(key); }; }
// The value is kept under the misspelt name, so the name is the only thing wrong with it.
auto renameKey(const char* from, const char* to) {
    return [from, to](Json& parent) {
        parent[to] = parent[from];
        parent.erase(from);
    };
}

// The pointers count from zero through the scene's arrays, so adding or reordering objects in a
// demo scene can make a row point at a different object. Each fault must cause exactly one
// finding, and `message` needs to be only a part of its text.
const DemoFault kFaults[] = {
    {"level0.json", "/objects/9/components/1", setTo("nextLevel", "Campain1"),
     "names the scene \"Campain1\", which the game does not have; did you mean \"Campaign1\"?"},
    {"campaign1.json", "/objects/3/children/0/components/1", setTo("Level", 0),
     "has level number 0, below its campaign's first level 1"},
    {"campaign2.json", "/objects/2/components/1", setTo("LevelNew", 15), "below its campaign's first level 16"},
    {"campaign3.json", "/objects/2/components/1", setTo("LevelNew2", 3), "below its campaign's first level 21"},
    {"menu_level.json", "/objects/3/components/1", removeKey("nextLevel"),
     "field \"nextLevel\" of BackButton on \"TitleButton\" is not set"},
    {"level_choose.json", "/objects/0/components/0",
     [](Json& c) { c["levelStrings"][0] = "Courtyrd"; }, "did you mean \"Courtyard\"?"},
    {"slide1.json", "/objects/0/components/0", setTo("type", "MenuManger"),
     "unknown class \"MenuManger\"; did you mean \"MenuManager\"?"},
    {"briefing.json", "/objects/2/components/1", setTo("nextLevel", "Nowhere"),
     "names the scene \"Nowhere\", which the game does not have"},
    {"office.json", "/objects/5/components/1", setTo("nextLevel", "Storeroon"), "did you mean \"Storeroom\"?"},
    {"storeroom.json", "/objects/11", setTo("tag", "Drawer"),
     "\"Radio\" is tagged \"Drawer\", so the look-and-use press calls its Drawer, but it has none"},
    {"supply.json", "/objects/3", setTo("tag", "Untagged"),
     "FoodMission on \"FoodCounter\" counts objects tagged \"Food\", but none in this scene bears the tag"},
    {"zones.json", "/objects/5/components/0", setTo("isTrigger", false),
     "DefendTruckTimer on \"TruckBed\" acts on trigger reports, but \"TruckBed\" has no trigger collider"},
    {"rescue.json", "/objects/5/children/0/components/1", setTo("ObjTrigger", nullptr),
     "field \"ObjTrigger\" of CivilianSaveMission on \"CivilianCounter\" is not set"},
    {"graveyard.json", "/objects/0/components/0/onDeath/0", setTo("operation", "CountingKill"),
     "has an operation \"CountingKill\"; did you mean \"CountingKills\"?"},
    {"gallery.json", "/objects/20/components/1", setTo("ObjTrigger", "Cobwbe"),
     "no object with id \"Cobwbe\" in this scene; did you mean \"Cobweb\"?"},
    {"haunted_house.json", "/objects/17/components/0", setTo("nextLevel2", "Slide1"),
     "LevelEndNextMM2 on \"CompletePanel\" stops time and may then load \"Slide1\", which holds no script that sets the "
     "time scale back to 1"},
    {"fuse_room.json", "/objects/3/components/1", removeKey("DoorLocked"),
     "field \"DoorLocked\" of EndObjectiveTrigger on \"Switchboard\" is not set"},
    {"canvas.json", "/objects/4/components/0", setTo("isTrigger", false),
     "EndLevel2 on \"ExitOpen\" acts on trigger reports"},
    {"courtyard.json", "/objects/14/components/1", removeKey("Target"),
     "field \"Target\" of CameraFollow on \"GuardCam\" is not set"},
    {"crypt.json", "/objects/2/components/0", renameKey("levelNumber", "levelNumbr"),
     "unknown field \"levelNumbr\" of LevelManager; did you mean \"levelNumber\"?"},
};

class DemoFaultTest : public ::testing::TestWithParam<DemoFault> {};

TEST_P(DemoFaultTest, ABrokenCopyOfTheSceneGetsTheRightFinding) {
    TempDir dir;
    fs::copy(kDemo, dir.path(), fs::copy_options::recursive);
    const fs::path scene = dir.path() / "scenes" / GetParam().scene;
    Json document = readJsonFile(scene);
    // Unlike operator[], at() throws when the pointer leads nowhere, so a row that no longer fits
    // its scene fails here instead of adding a new value.
    GetParam().change(document.at(Json::json_pointer(GetParam().pointer)));
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // checkGame reads the file.
    std::ofstream(scene) << document.dump(2);

    std::vector<Finding> findings = checkGame(dir.path() / "game.json");
    // Exactly one finding also proves that the fault sets off no follow-up complaints, and it
    // makes the access to findings[0] below valid.
    ASSERT_EQ(findings.size(), 1u) << describeAll(findings);
    EXPECT_EQ(findings[0].file, scene.string());
    EXPECT_THAT(findings[0].message, ::testing::HasSubstr(GetParam().message)) << findings[0].describe();
}

// Tests are named after the scene file, as in "level0" for level0.json. A second row for the same
// scene would produce a duplicate name, which gtest rejects.
INSTANTIATE_TEST_SUITE_P(Demo, DemoFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return testName(fs::path(info.param.scene).stem().string()); });

}  // namespace
}  // namespace shiver::testing
