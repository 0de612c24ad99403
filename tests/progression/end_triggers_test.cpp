/*
 * Loads small scenes with one level exit and checks what setting it off does to the stored "Level"
 * counter, the fade and the active scene. A test describes its scene as JSON, loads it with the
 * fixture's play(), then moves objects or holds buttons and steps the engine before checking.
 * Results are read from the store, the trace and the exit classes' static fields. Those statics
 * outlive a scene load, so the fixture restores them before a test starts.
 */
#include "progression/end_triggers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "missions/counting_missions.h"
#include "progression/level_flow_test.h"

namespace shiver::testing {
namespace {

using ::testing::HasSubstr;

// The exit at the origin with its volume, its script and the fade; the player
// starts 10 units away.
Json exitLevel(const std::string& type, int releasedLevel, Json extra = Json::object()) {
    Json script = {{"type", type}, {"releasedLevel", releasedLevel}, {"nextLevel", "next"}, {"animator", "Exit"}};
    script.update(extra);
    // The walker has to stay the first element, because the contact test replaces objects[0] to
    // change its tag.
    return {playerAt({0, 0, -10}),
            {{"name", "Exit"},
             {"components", {{{"type", "BoxCollider"}, {"isTrigger", true}, {"size", {2, 2, 2}}}, script, fadeAnimator()}}}};
}

class EndTriggerTest : public LevelFlowTest {
protected:
    // Teleports the player into the trigger box around the origin, then runs three frames so that
    // the contact is noticed before the caller checks its effects.
    void walkIn() {
        object("Player").transform().setPosition({0, 0, 0});
        engine.runFrames(3);
    }
};

// The road out of a level: the player walks in holding Use, the fade starts,
// "Level" rises to the exit's number, and the fade's end loads the next scene.
TEST_F(EndTriggerTest, HoldingUseInsideFadesRaisesTheCounterAndLoadsTheNextScene) {
    play(exitLevel("EndUnlockLevel", 2));
    engine.runFrames(2);
    walkIn();
    EXPECT_FALSE(fadeStarted());
    EXPECT_EQ(stored("Level"), std::nullopt);

    engine.input().holdButton("Use");
    engine.runFrames(2);
    EXPECT_TRUE(fadeStarted());
    EXPECT_EQ(stored("Level"), 2);
    EXPECT_EQ(EndUnlockLevel::releasedLevelStatic, 2);
    // Counted after the first raise, so the comparison below sees just the writes of the three
    // further frames.
    size_t writes = writesOf("Level");
    engine.runFrames(3);
    EXPECT_GT(writesOf("Level"), writes);  // every passing contact writes again
    EXPECT_EQ(scene(), "level");
    engine.runSeconds(1.1);
    EXPECT_EQ(scene(), "next");
}

struct ContactCase {
    const char* type;
    const char* button;     // held while inside; nullptr: none
    const char* playerTag;  // the tag of the object that walks in
    bool ends;
};

void PrintTo(const ContactCase& c, std::ostream* os) {
    *os << c.type << " " << (c.button ? c.button : "no button") << " " << c.playerTag;
}

const ContactCase kContacts[] = {
    {"EndUnlockLevel", "Use", "Player", true},      {"EndUnlockLevel", "Fire", "Player", false},
    {"EndUnlockLevel", nullptr, "Player", false},   {"EndUnlockLevel", "Use", "Enemy", false},
    {"EndUnlockLevelNew", "Fire", "Player", true},  {"EndUnlockLevelNew", "Use", "Player", false},
    {"EndUnlockLevelNew", "Fire", "Enemy", false},  {"EnterUnlockLevel", nullptr, "Player", true},
    {"EnterUnlockLevel", "Use", "Enemy", false},
};

class EndTriggerContactTest : public EndTriggerTest, public ::testing::WithParamInterface<ContactCase> {};

// Holding the button while walking in is enough: no fresh press is needed.
TEST_P(EndTriggerContactTest, EndsOnlyForThePlayerWithItsButtonHeld) {
    const ContactCase& c = GetParam();
    Json objects = exitLevel(c.type, 2);
    // playerAt uses the tag as the object's name too, so the lookup by c.playerTag further down
    // finds this walker.
    objects[0] = playerAt({0, 0, -10}, c.playerTag);
    play(objects);
    // Pressed two frames before the walker moves, so the press itself is over by the time of
    // contact and just the held state can count.
    if (c.button) engine.input().holdButton(c.button);
    engine.runFrames(2);
    object(c.playerTag).transform().setPosition({0, 0, 0});
    engine.runFrames(3);
    EXPECT_EQ(fadeStarted(), c.ends);
    EXPECT_EQ(stored("Level"), c.ends ? std::optional(2) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Members, EndTriggerContactTest, ::testing::ValuesIn(kContacts));

TEST_F(EndTriggerTest, EnterUnlockLevelFiresOncePerEntry) {
    play(exitLevel("EnterUnlockLevel", 2));
    engine.runFrames(2);
    walkIn();
    // The player has now been inside for 13 frames; an exit that reacted to staying instead of
    // entering would have written more than once.
    engine.runFrames(10);
    EXPECT_EQ(writesOf("Level"), 1u);
    object("Player").transform().setPosition({0, 0, -10});
    engine.runFrames(3);
    walkIn();
    EXPECT_EQ(writesOf("Level"), 2u);
}

// One case of the raise rule: the exit writes its number when it is at least the stored one. With
// 7 stored, exit 3 writes nothing; with 4 stored, exit 4 writes 4 again.
struct RaiseCase {
    const char* name;
    std::optional<int> storedBefore;
    int releasedLevel;
    std::optional<int> storedAfter;
    size_t writes;
};

void PrintTo(const RaiseCase& c, std::ostream* os) { *os << c.name; }

const RaiseCase kRaises[] = {
    {"FirstStartWritesTheExitsNumber", std::nullopt, 2, 2, 1},
    {"AnEqualNumberIsWrittenAgain", 4, 4, 4, 1},
    {"ReplayingAnEarlierLevelKeepsTheCounter", 7, 3, 7, 0},
    {"AHigherNumberRaisesTheCounter", 3, 5, 5, 1},
};

class RaiseRuleTest : public EndTriggerTest, public ::testing::WithParamInterface<RaiseCase> {};

TEST_P(RaiseRuleTest, AutomaticExitAppliesTheRaiseRuleInItsFirstFrame) {
    const RaiseCase& c = GetParam();
    if (c.storedBefore) engine.prefs().setInt("Level", *c.storedBefore);
    size_t before = writesOf("Level");
    play(exitLevel("EndAutoUnlockLevel", c.releasedLevel));
    // The player is still 10 units away, so a fade after this single step shows that the exit
    // needs no contact.
    engine.step();
    EXPECT_TRUE(fadeStarted());
    EXPECT_EQ(stored("Level"), c.storedAfter);
    EXPECT_EQ(writesOf("Level") - before, c.writes);
}

INSTANTIATE_TEST_SUITE_P(Cases, RaiseRuleTest, ::testing::ValuesIn(kRaises),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndTriggerTest, AutomaticExitSwitchedOnByACountingMissionEndsTheLevelAtOnce) {
    play({{{"name", "Mission"}, {"components", {{{"type", "UiText"}}, {{"type", "AmmoMission"}, {"ObjTrigger", "Exit"}}}}},
          {{"name", "Ammo"}, {"tag", "Ammo"}},
          {{"name", "Exit"},
           {"active", false},
           {"components",
            {{{"type", "EndAutoUnlockLevel"}, {"releasedLevel", 3}, {"nextLevel", "next"}, {"animator", "Exit"}},
             fadeAnimator(0.5)}}}});
    engine.runFrames(5);
    EXPECT_FALSE(fadeStarted());
    engine.destroy(object("Ammo"));
    while (!object("Exit").activeSelf()) engine.step();  // the mission sees no ammo and switches the exit on
    // The loop stops in the frame that activates the exit, before its script has acted; the next
    // step brings the fade and the write together.
    EXPECT_EQ(stored("Level"), std::nullopt);
    engine.step();
    EXPECT_TRUE(fadeStarted());
    EXPECT_EQ(stored("Level"), 3);
    engine.runSeconds(0.6);
    EXPECT_EQ(scene(), "next");
}

// Each class keeps its own copy; a copy is reloaded only when an instance is created.
TEST_F(EndTriggerTest, ClassLevelCopiesAreIndependentAndOutliveAClearedStore) {
    // Exit 4 is below the stored 6, so the instance takes 6 into its class copy. EndUnlockLevel
    // has no instance here and keeps its starting value of 1.
    engine.prefs().setInt("Level", 6);
    play(exitLevel("EndAutoUnlockLevel", 4));
    engine.step();
    EXPECT_EQ(EndAutoUnlockLevel::releasedLevelStatic, 6);
    EXPECT_EQ(EndUnlockLevel::releasedLevelStatic, 1);

    engine.prefs().deleteAll();
    // The new instance finds no stored key and keeps the 6 in its class copy, so 4 still does not
    // count as a raise and the store stays empty.
    engine.loadSceneNow("level");
    engine.runFrames(3);
    EXPECT_EQ(EndAutoUnlockLevel::releasedLevelStatic, 6);
    EXPECT_EQ(stored("Level"), std::nullopt);

    Registry::instance().restoreStatics();  // a restart
    engine.loadSceneNow("level");
    engine.step();
    EXPECT_EQ(stored("Level"), 4);
}

TEST_F(EndTriggerTest, ButtonMenuLoadsTheLevelMenu) {
    play(exitLevel("EndUnlockLevel", 2));
    engine.sendMessage(object("Exit"), "ButtonMenu");
    engine.step();
    EXPECT_EQ(scene(), "MenuLevel");
}

TEST_F(EndTriggerTest, AnUnsetAnimatorIsWarnedAboutAndTheGameGoesOn) {
    Json objects = exitLevel("EndAutoUnlockLevel", 2, {{"animator", nullptr}});
    play(objects);
    engine.runFrames(3);
    ASSERT_FALSE(warnings(engine).empty());
    EXPECT_THAT(warnings(engine)[0], HasSubstr("field \"animator\" of EndAutoUnlockLevel on \"Exit\" is not set"));
    EXPECT_EQ(scene(), "level");
}

}  // namespace
}  // namespace shiver::testing
