/*
 * Tests the missions that count: each shows a static counter raised by an operation, and
 * separately counts the active objects that carry its tag. When none of those is left it switches
 * its end objects, whatever the counter says. One test plays a level with real pickups, a table
 * then runs the same checks for each mission class, and the rest cover edge cases such as reloads,
 * shared counters and unset references. Because an object leaves at the end of a frame, a mission
 * notices it one frame later, and the step counts here depend on that.
 */
#include "missions/counting_missions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/registry_checks.h"
#include "missions/pickups.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Keeps one engine per test. Tests that need a scene loadable by name replace the manifest set up
// here.
class CountingMissionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counters are static members and outlive the engine, so each test starts by restoring
        // them; otherwise increments from one test could show in the next.
        Registry::instance().restoreStatics();
        // Gives the clip named by the pickups' ammoSound a length of half a second, with no audio
        // file needed.
        engine.setManifest({.assets = {{"clips", {{"pickup", {{"length", 0.5}}}}}}});
    }

    void load(const std::string& json) { loadScene(engine, json, "missions.json"); }

    SceneObject& object(std::string_view name) { return objectNamed(engine, name); }
    // Returns the text itself, not a copy, so read it again after a scene load. The object must
    // hold a UiText, as the result of getComponent is dereferenced unchecked.
    const std::string& shown(std::string_view display = "Display") {
        return object(display).getComponent<UiText>()->text;
    }

    Engine engine;
};

// The road of a level: the player holds Use in each pickup's volume; the
// pickup raises the mission at once and leaves after its delay; the way out
// opens in the first frame with no ammo left.
TEST_F(CountingMissionTest, PickupsRaiseTheMissionWhichOpensTheEndWhenTheLastIsGone) {
    // The player starts at z = -10, clear of both volumes, which reach from -1 to 1 and from 9 to
    // 11. Each pickup's onDie calls SaveCivilian on the display; this is what links a pickup to
    // the counter.
    load(R"({"objects": [
        {"name": "Player", "tag": "Player", "position": [0, 0, -10],
         "components": [{"type": "CharacterController", "radius": 0.4, "height": 1.8}]},
        {"name": "Ammo1", "tag": "Ammo", "position": [0, 0, 0], "components": [
            {"type": "BoxCollider", "isTrigger": true, "size": [2, 2, 2]},
            {"type": "AmmoCollect", "ammoSound": "pickup", "onDie": [{"target": "Display", "operation": "SaveCivilian"}]}]},
        {"name": "Ammo2", "tag": "Ammo", "position": [0, 0, 10], "components": [
            {"type": "BoxCollider", "isTrigger": true, "size": [2, 2, 2]},
            {"type": "AmmoCollect", "ammoSound": "pickup", "onDie": [{"target": "Display", "operation": "SaveCivilian"}]}]},
        {"name": "Display", "components": [{"type": "UiText", "text": "-"}, {"type": "AmmoMission", "ObjTrigger": "End"}]},
        {"name": "End", "active": false}]})");
    auto& mission = *object("Display").getComponent<AmmoMission>();
    // Held for the rest of the test, so moving the player into a volume is enough to collect the
    // pickup.
    engine.input().holdButton("Use");
    engine.step();
    // The first frame has already replaced the placeholder "-" with the counter.
    EXPECT_EQ(shown(), "0");
    EXPECT_EQ(mission.briefcase, 2);

    object("Player").transform().setPosition({0, 0, 0});
    engine.runFrames(2);
    EXPECT_EQ(AmmoMission::ammoCount, 1);
    EXPECT_EQ(shown(), "1");
    EXPECT_EQ(mission.briefcase, 2);  // the collected pickup counts until it leaves
    // Long enough for the first pickup's delay to run out and for the mission to count again
    // afterwards.
    engine.runSeconds(1.05);
    EXPECT_EQ(mission.briefcase, 1);

    object("Player").transform().setPosition({0, 0, 10});
    engine.runFrames(2);
    EXPECT_EQ(shown(), "2");
    // The end opens in the first frame after the last pickup has left, not before.
    while (engine.find("Ammo2")) {
        // In the last pass Ammo2 leaves at the end of the step, after the mission has counted it.
        // The end is therefore still closed although find no longer returns the pickup.
        engine.step();
        EXPECT_FALSE(object("End").activeSelf());
    }
    engine.step();
    EXPECT_TRUE(object("End").activeSelf());
    EXPECT_EQ(mission.briefcase, 0);
    // Checks that the new text also reached the trace as a "ui" event, not just the component.
    EXPECT_NE(engine.trace().find("ui", {{"object", "Display"}, {"text", "2"}}), nullptr);
}

// Describes one mission class by its names. countField holds the number of tagged objects left and
// counter names the static that is shown; whenNoneRemain lists the end object fields with the
// active state each must get, in the order in which the mission sets them.
struct MissionRowCase {
    const char* type;
    const char* tag;
    const char* countField;
    const char* counter;
    const char* increment;
    std::vector<std::pair<const char*, bool>> whenNoneRemain;
    int (*counterValue)();
};

void PrintTo(const MissionRowCase& c, std::ostream* os) { *os << c.type; }

// Gives each class a plain function of the same type, so the table can hold it. The counter is
// read through its pointer at the time of the call, not when the table is built.
template <class M>
int counterOf() {
    return *M::kRow.counter;
}

// The order inside whenNoneRemain is checked twice, against the switches in the trace and against
// the field registration. The two bomb missions share a tag and a counter name but have separate
// counters. The increment operation also varies: the two kill missions use CountingKills and
// PageMission uses PagePickup.
const MissionRowCase kRows[] = {
    {"AmmoMission", "Ammo", "briefcase", "ammoCount", "SaveCivilian", {{"ObjTrigger", true}}, counterOf<AmmoMission>},
    {"BriefcaseMission", "Briefcase", "briefcase", "briefcaseCount", "SaveCivilian", {{"ObjTrigger", true}},
     counterOf<BriefcaseMission>},
    {"CivilianSaveMission", "Civilian", "civilian", "saveCount", "SaveCivilian", {{"ObjTrigger", true}},
     counterOf<CivilianSaveMission>},
    {"DefuseBombMission", "Bomb", "bomb", "bombCount", "SaveCivilian", {{"ObjTrigger", true}},
     counterOf<DefuseBombMission>},
    {"DefuseBombMission2", "Bomb", "bomb", "bombCount", "SaveCivilian",
     {{"ObjTrigger", true}, {"ObjTrigger1", true}, {"ObjTrigger2", false}}, counterOf<DefuseBombMission2>},
    {"EnemyKillMission", "Flesh", "enemy", "killCount", "CountingKills", {{"ObjTrigger", true}},
     counterOf<EnemyKillMission>},
    {"BossKillMission", "BossZombie", "enemy", "killCount", "CountingKills", {{"ObjTrigger", true}},
     counterOf<BossKillMission>},
    {"FoodMission", "Food", "briefcase", "foodCount", "SaveCivilian", {{"ObjTrigger", true}}, counterOf<FoodMission>},
    {"GasMission", "Gasoline", "briefcase", "gasCount", "SaveCivilian", {{"ObjTrigger", true}}, counterOf<GasMission>},
    {"PageMission", "Page", "page", "pageCount", "PagePickup",
     {{"ObjTrigger", true}, {"ObjTrigger1", true}, {"ObjTrigger2", false}, {"ObjTrigger3", false}, {"ObjTrigger4", true}},
     counterOf<PageMission>},
};

class MissionMemberTest : public CountingMissionTest, public ::testing::WithParamInterface<MissionRowCase> {
protected:
    // One tagged object, the display with the mission, and each end object in the
    // state opposite to the one the mission sets.
    void loadRow() {
        // Starting each end object in the opposite state makes every expected switch a real
        // change. An object that already had the final state would pass even if the mission never
        // touched it.
        const MissionRowCase& row = GetParam();
        Json mission = {{"type", row.type}};
        Json objects = {{{"name", "Item"}, {"tag", row.tag}}};
        for (auto& [field, active] : row.whenNoneRemain) {
            // The object is named after its field, so ObjTrigger2 refers to "EndObjTrigger2" and a
            // failure shows which field went wrong.
            mission[field] = std::string("End") + field;
            objects.push_back({{"name", std::string("End") + field}, {"active", !active}});
        }
        // The mission has to stay the second component, because count() picks it by index.
        objects.push_back({{"name", "Display"}, {"components", {{{"type", "UiText"}}, mission}}});
        SceneLoader(engine).load(Json{{"objects", objects}}, "row.json");
    }
    int count() {
        const ClassInfo* info = Registry::instance().find(GetParam().type);
        // The class is known only by name here, so the field is read through its registered
        // address. The cast to int relies on the field being an int, which the registration test
        // confirms for each row.
        Component& c = *object("Display").components()[1];
        return *static_cast<const int*>(info->field(GetParam().countField)->address(c));
    }
    // With false the objects must still be in their starting state, the opposite of the table's;
    // with true they must match the table.
    void expectEndObjects(bool switched) {
        for (auto& [field, active] : GetParam().whenNoneRemain)
            EXPECT_EQ(object(std::string("End") + field).activeSelf(), switched ? active : !active) << field;
    }
    // The switches of the row's end objects, in the row's order.
    std::vector<std::string> rowSwitches() {
        // For DefuseBombMission2 this gives "+EndObjTrigger", "+EndObjTrigger1",
        // "-EndObjTrigger2".
        std::vector<std::string> expected;
        for (auto& [field, active] : GetParam().whenNoneRemain)
            expected.push_back((active ? "+End" : "-End") + std::string(field));
        return expected;
    }
};

TEST_P(MissionMemberTest, ShowsItsCounterAndSetsItsEndObjectsWhenNoTaggedObjectRemains) {
    const MissionRowCase& row = GetParam();
    loadRow();
    engine.step();
    EXPECT_EQ(shown(), "0");
    EXPECT_EQ(count(), 1);

    // Increments on any path raise the number shown; the end does not depend on it.
    ASSERT_TRUE(engine.sendMessage(object("Display"), row.increment));
    // Two increments for a single tagged object: the counter passes the number of items, and still
    // nothing ends.
    engine.sendMessage(object("Display"), row.increment);
    engine.step();
    EXPECT_EQ(row.counterValue(), 2);
    EXPECT_EQ(shown(), "2");
    expectEndObjects(false);

    engine.destroy(object("Item"));
    engine.step();  // the item leaves at the end of this frame
    expectEndObjects(false);
    // Taken after the item has left, so the switches compared below all belong to the next frame,
    // the first in which the mission counts zero.
    const size_t before = engine.trace().events().size();
    engine.step();
    EXPECT_EQ(count(), 0);
    expectEndObjects(true);
    EXPECT_THAT(switches(engine, before), ElementsAreArray(rowSwitches()));
    EXPECT_EQ(shown(), "2");
}

TEST_P(MissionMemberTest, RegistersItsNamesInDeclarationOrder) {
    const MissionRowCase& row = GetParam();
    const ClassInfo* info = Registry::instance().find(row.type);
    // Expected order: the count, then the end objects as in the table, then the text reference.
    std::vector<std::pair<std::string, std::string>> expected = {{row.countField, "int"}};
    for (auto& [field, active] : row.whenNoneRemain) expected.emplace_back(field, "object reference");
    expected.emplace_back("text", "component reference");
    EXPECT_THAT(registeredFields(row.type), ElementsAreArray(expected));
    // An ASSERT, because the next line reads the first element. One static per class also means
    // that the shown counter is the only one registered.
    ASSERT_EQ(info->statics.size(), 1u);
    EXPECT_EQ(info->statics[0].name, row.counter);
    EXPECT_NE(info->operation(row.increment), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Members, MissionMemberTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.type); });

TEST_F(CountingMissionTest, CompletesInTheFirstFrameWhenNoTaggedObjectIsActive) {
    // Either no item at all or an inactive one. The second string ends in a comma so that it fits
    // in front of the display in the scene text.
    for (const char* items : {"", R"({"name": "Hidden", "tag": "Food", "active": false},)"}) {
        SCOPED_TRACE(items);
        // A new engine for each round, so that an end opened in the first cannot make the second
        // pass.
        Engine level;
        loadScene(level, std::string(R"({"objects": [)") + items + R"(
            {"name": "Display", "components": [{"type": "UiText"}, {"type": "FoodMission", "ObjTrigger": "End"}]},
            {"name": "End", "active": false}]})");
        level.step();
        EXPECT_NE(level.find("End"), nullptr);
    }
}

TEST_F(CountingMissionTest, SwitchesTheEndObjectOnAgainEveryFrameWhileNoneRemain) {
    load(R"({"objects": [
        {"name": "Display", "components": [{"type": "UiText"}, {"type": "GasMission", "ObjTrigger": "End"}]},
        {"name": "End", "active": false}]})");
    engine.step();
    // Undoes what the mission did in the first frame. It is switched on again in the next one, so
    // other code cannot keep the end object off while no tagged object remains.
    object("End").setActive(false);
    engine.step();
    EXPECT_TRUE(object("End").activeSelf());
}

TEST_F(CountingMissionTest, InstancesOfAClassShareOneCounterAndClassesNeverShare) {
    // The bomb keeps all three missions unfinished, so the end object does not interfere.
    // "Display" and "Second" get one increment each and both show 2; "Other" belongs to the second
    // class and stays at 0.
    load(R"({"objects": [
        {"name": "Bomb", "tag": "Bomb"},
        {"name": "Display", "components": [{"type": "UiText"}, {"type": "DefuseBombMission", "ObjTrigger": "End"}]},
        {"name": "Second", "components": [{"type": "UiText"}, {"type": "DefuseBombMission", "ObjTrigger": "End"}]},
        {"name": "Other", "components": [{"type": "UiText"}, {"type": "DefuseBombMission2",
            "ObjTrigger": "End", "ObjTrigger1": "End", "ObjTrigger2": "End"}]},
        {"name": "End", "active": false}]})");
    engine.step();
    engine.sendMessage(object("Display"), "SaveCivilian");
    engine.sendMessage(object("Second"), "SaveCivilian");
    engine.step();
    EXPECT_EQ(shown("Display"), "2");
    EXPECT_EQ(shown("Second"), "2");
    EXPECT_EQ(shown("Other"), "0");
}

TEST_F(CountingMissionTest, CounterOutlivesASceneReloadUntilTheMissionsFirstFrame) {
    TempDir dir;
    // "Late" starts inactive, so its first frame can be put off until the test activates it.
    const std::string level = R"({"objects": [
        {"name": "Page", "tag": "Page"},
        {"name": "Display", "components": [{"type": "UiText"}, {"type": "PageMission",
            "ObjTrigger": "End", "ObjTrigger1": "End", "ObjTrigger2": "End", "ObjTrigger3": "End", "ObjTrigger4": "End"}]},
        {"name": "Late", "active": false, "components": [{"type": "UiText"}, {"type": "PageMission",
            "ObjTrigger": "End", "ObjTrigger1": "End", "ObjTrigger2": "End", "ObjTrigger3": "End", "ObjTrigger4": "End"}]},
        {"name": "End", "active": false}]})";
    // Reloading by name needs the scene in the game's list, so the level is written out instead of
    // being loaded from text.
    engine.setManifest(writeGame(dir, {{"level1", level}}));
    engine.loadSceneNow("level1");
    engine.step();
    engine.sendMessage(object("Display"), "PagePickup");
    engine.sendMessage(object("Display"), "PagePickup");

    engine.loadScene("level1");
    engine.step();  // the reload happens at the end of this frame
    EXPECT_EQ(PageMission::pageCount, 2);
    // The new mission's first frame sets the counter back; the load itself had left it at 2.
    engine.step();
    EXPECT_EQ(PageMission::pageCount, 0);

    // An increment that reaches a mission before its first frame is lost to the reset.
    engine.sendMessage(object("Late"), "PagePickup");
    EXPECT_EQ(PageMission::pageCount, 1);
    // Starts the late mission's first frame. The counter is shared by the class, so a mission
    // activated during play also clears whatever the others have counted.
    object("Late").setActive(true);
    engine.step();
    EXPECT_EQ(PageMission::pageCount, 0);
    EXPECT_EQ(shown("Late"), "0");
}

TEST_F(CountingMissionTest, UnsetEndObjectWarnsEachFrameAndDoesNotCrash) {
    load(R"({"objects": [
        {"name": "Display", "components": [{"type": "UiText"}, {"type": "BriefcaseMission"}]}]})");
    // No object has the tag, so the mission reaches its end at once and meets the unset
    // ObjTrigger. The text must still show the counter, and the warning has to name the field, the
    // class and the object.
    engine.runFrames(3);
    EXPECT_EQ(shown(), "0");
    auto lines = warnings(engine);
    EXPECT_THAT(lines, Contains(HasSubstr("field \"ObjTrigger\" of BriefcaseMission on \"Display\" is not set")));
}

}  // namespace
}  // namespace shiver::testing
