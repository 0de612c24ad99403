/*
 * Puts a player and one or more pickup objects into a small scene, holds Use and checks when the
 * pickup is collected and when it leaves. Each pickup's `onDie` goes to a TestProbe on "Counter",
 * which counts the firing in TestProbe::fired and switches "Flag" off, so both the number of
 * collections and their place in the trace can be read. The fixture owns the engine and adds those
 * two objects to each scene it loads. One table of scripts drives the shared tests, while the
 * remaining tests use single scripts for entry, overlap, pausing and unset fields.
 */
#include "missions/pickups.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/registry_checks.h"
#include "platform/probe.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;


// A pickup object tagged "Ammo" with its trigger volume, its script wired to the
// counter (which also switches "Flag" off, so the trace shows when `onDie` ran),
// and an animator for the civilian.
Json pickupObject(const std::string& name, const std::string& type, const std::string& soundField,
                  Vec3 at = {0, 0, 0}) {
    // The entries run in this order, so by the time "Flag" goes off in the trace the firing has
    // already been counted.
    Json onDie = {{{"target", "Counter"}, {"operation", "Fire"}},
                  {{"target", "Counter"}, {"operation", "SwitchTargetOff"}}};
    Json script = {{"type", type}, {soundField, "pickup"}, {"onDie", onDie}};
    // The order matters to tests that edit the result by index: the collider is 0, the script 1,
    // and a civilian's Animator 2.
    Json components = {{{"type", "BoxCollider"}, {"isTrigger", true}, {"size", {2, 2, 2}}}, script};
    if (type == "SaveCivilian")
        components.push_back({{"type", "Animator"},
                              {"parameters", {{{"name", "IsHappy"}, {"kind", "trigger"}}}},
                              {"states", {{{"name", "Idle"}}, {{"name", "Happy"}, {"length", 3}}}},
                              {"transitions", {{{"from", "any"}, {"to", "Happy"}, {"trigger", "IsHappy"}}}}});
    return {{"name", name}, {"tag", "Ammo"}, {"position", {at.x, at.y, at.z}}, {"components", components}};
}

Json playerObject(Vec3 at, const std::string& tag = "Player") {
    return {{"name", "Player"},
            {"tag", tag},
            {"position", {at.x, at.y, at.z}},
            {"components", {{{"type", "CharacterController"}, {"radius", 0.4}, {"height", 1.8}}}}};
}

class PickupTest : public ::testing::Test {
protected:
    // Class-level values outlive the engine of one test, and the tests count TestProbe::fired from
    // zero, so they are restored before each one.
    void SetUp() override {
        Registry::instance().restoreStatics();
        engine.setManifest({.assets = {{"clips", {{"pickup", {{"length", 0.5}}}}}}});
    }

    // Takes the list by value because it appends "Counter" and "Flag", which the pickups' `onDie`
    // entries depend on.
    void load(std::vector<Json> objects) {
        objects.push_back({{"name", "Counter"}, {"components", {{{"type", "TestProbe"}, {"target", "Flag"}}}}});
        objects.push_back({{"name", "Flag"}});
        SceneLoader(engine).load(Json{{"objects", objects}}, "pickups.json");
    }

    // For objects that are known to be active; the result of `find` is dereferenced without a
    // check.
    SceneObject& object(std::string_view name) { return *engine.find(name); }

    // Steps until the counter fires or a second of frames has passed.
    void stepUntilCollected() {
        // Stops right after the frame of the first firing, so a test can time the removal from
        // there. Running out of frames is not reported here, so callers check the count
        // themselves.
        for (int i = 0; i < 60 && TestProbe::fired == 0; ++i) engine.step();
    }

    Engine engine;
};

struct Member {
    const char* type;
    const char* soundField;
    // Scaled seconds from the pickup sound to the object's destruction.
    double removalDelay;
};

void PrintTo(const Member& c, std::ostream* os) { *os << c.type; }

const Member kMembers[] = {
    {"AmmoCollect", "ammoSound", 1},       {"BombDefuse", "bombSound", 0.5},   {"BriefcaseCollect", "briefcaseSound", 1},
    {"FoodCollect", "foodSound", 1},       {"FuseCollect", "fuseSound", 0.1},  {"GasCollect", "gasSound", 1},
    {"MissionCollect", "ammoSound", 0.1},  {"PageCollect", "PageSound", 0.1},  {"TeddyCollect", "teddySound", 0.1},
    {"SaveCivilian", "saveSound", 3},
};

class PickupMemberTest : public PickupTest, public ::testing::WithParamInterface<Member> {};

TEST_P(PickupMemberTest, CollectsOnceThenStaysTaggedForItsDelayAndIsRemoved) {
    const Member& m = GetParam();
    // Both stand at z = 3 rather than at the origin, so a sound played at the default position
    // would fail the check below.
    load({playerObject({0, 0, 3}), pickupObject("Item", m.type, m.soundField, {0, 0, 3})});
    engine.input().holdButton("Use");
    stepUntilCollected();
    ASSERT_EQ(TestProbe::fired, 1);

    const TraceEvent* sound = engine.trace().find("sound", {{"clip", "pickup"}, {"mode", "point"}});
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->data["position"], Json({0, 0, 3}));
    EXPECT_EQ(sound->data["volume"], 1.0);
    EXPECT_THAT(traced(engine, {"sound", "deactivate"}), ElementsAre("sound", "deactivate Flag"));  // then `onDie`
    // The collider goes off in the frame of collection, although the object itself stays in the
    // scene until its delay is over.
    EXPECT_FALSE(object("Item").getComponent<Collider>()->enabled());
    if (std::string_view(m.type) == "SaveCivilian") {
        // The animator gets one more frame to act on the trigger. That uses up one of the two
        // spare frames left before the removal, so a second extra step here would leave no margin.
        engine.step();
        EXPECT_EQ(object("Item").getComponent<Animator>()->currentState(), "Happy");
    }

    // Collected: still in the scene, active and tagged, for the whole delay; collected only once.
    engine.runSeconds(m.removalDelay - 2 * kFrame);
    EXPECT_EQ(engine.countActiveWithTag("Ammo"), 1);
    EXPECT_EQ(TestProbe::fired, 1);
    // Carries the run past the delay. With 0.1 s at 60 frames a second the delay lasts about 6
    // frames: the run above covers about 4, and these bring it to 7.
    engine.runFrames(3);
    const TraceEvent* removed = engine.trace().find("destroy", {{"object", "Item"}});
    ASSERT_NE(removed, nullptr);
    // Removal happens on a frame, so it may come up to one frame late but not early; the tiny
    // allowance covers floating-point rounding.
    EXPECT_GE(removed->time - sound->time, m.removalDelay - 1e-9);
    EXPECT_LT(removed->time - sound->time, m.removalDelay + kFrame);
    EXPECT_EQ(engine.countActiveWithTag("Ammo"), 0);
    EXPECT_EQ(engine.trace().count("sound"), 1u);
}

TEST_P(PickupMemberTest, RegistersItsFieldsInDeclarationOrder) {
    const Member& m = GetParam();
    std::vector<std::pair<std::string, std::string>> expected = {
        {"onDie", "event list"}, {m.soundField, "audio clip"}, {"m_Collider", "component reference"}};
    if (std::string_view(m.type) == "SaveCivilian")
        expected.insert(expected.begin() + 2, {"animator", "component reference"});
    // Order counts as well as content: the civilian's animator is expected between the sound field
    // and m_Collider.
    EXPECT_THAT(registeredFields(m.type), ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(Members, PickupMemberTest, ::testing::ValuesIn(kMembers),
                         [](const auto& info) { return std::string(info.param.type); });

TEST_F(PickupTest, StandingInsideWithoutUseDoesNothingUntilUseIsHeld) {
    load({playerObject({0, 0, 0}), pickupObject("Ammo", "AmmoCollect", "ammoSound")});
    // Half a second inside the volume shows that touching alone does not collect.
    engine.runFrames(30);
    EXPECT_EQ(TestProbe::fired, 0);
    EXPECT_TRUE(object("Ammo").getComponent<Collider>()->enabled());

    engine.input().holdButton("Use");
    engine.runFrames(2);  // the next physics step
    EXPECT_EQ(TestProbe::fired, 1);
}

TEST_F(PickupTest, UseHeldWhileWalkingInCollectsOnEntry) {
    // The volume reaches 1 unit from the origin, so a player at z = -6 with radius 0.4 starts well
    // outside it.
    load({playerObject({0, 0, -6}), pickupObject("Ammo", "AmmoCollect", "ammoSound")});
    engine.input().holdButton("Use");
    engine.runFrames(10);
    EXPECT_EQ(TestProbe::fired, 0);

    // Use has been down since before the move, so no fresh press is needed on entry.
    object("Player").transform().setPosition({0, 0, 0});
    engine.runFrames(2);
    EXPECT_EQ(TestProbe::fired, 1);
}

struct Visitor {
    const char* tag;
    int collected;
};

class PickupVisitorTest : public PickupTest, public ::testing::WithParamInterface<Visitor> {};

TEST_P(PickupVisitorTest, OnlyTheExactPlayerTagCollects) {
    // The visitor stands inside the volume with Use held, which leaves the tag as the one thing
    // that differs. "player" checks that letter case matters.
    load({playerObject({0, 0, 0}, GetParam().tag), pickupObject("Ammo", "AmmoCollect", "ammoSound")});
    engine.input().holdButton("Use");
    engine.runFrames(20);
    EXPECT_EQ(TestProbe::fired, GetParam().collected);
}

// The index is added to the tag, giving Player0, Enemy1, player2 and Untagged3.
INSTANTIATE_TEST_SUITE_P(Tags, PickupVisitorTest,
                         ::testing::Values(Visitor{"Player", 1}, Visitor{"Enemy", 0}, Visitor{"player", 0},
                                           Visitor{"Untagged", 0}),
                         [](const auto& info) { return std::string(info.param.tag) + std::to_string(info.index); });

TEST_F(PickupTest, OverlappingPickupsAreBothCollectedInOneStep) {
    // The boxes cover z from -0.5 to 1.5 and from -1.5 to 0.5, so the player at 0 is inside both.
    load({playerObject({0, 0, 0}), pickupObject("Near", "AmmoCollect", "ammoSound", {0, 0, 0.5}),
          pickupObject("Far", "AmmoCollect", "ammoSound", {0, 0, -0.5})});
    engine.input().holdButton("Use");
    stepUntilCollected();
    // The stepping stops after the first frame with a firing, so a count of 2 means both were
    // collected in that frame.
    EXPECT_EQ(TestProbe::fired, 2);
    auto sounds = engine.trace().ofKind("sound");
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[0]->frame, sounds[1]->frame);
}

TEST_F(PickupTest, APlayerWithTwoCollidersInsideCollectsOnce) {
    Json player = playerObject({0, 0, 0});
    // A second collider on the same player also lies inside the volume, and must not lead to a
    // second collection.
    player["components"].push_back({{"type", "SphereCollider"}, {"radius", 0.3}});
    load({player, pickupObject("Ammo", "AmmoCollect", "ammoSound")});
    engine.input().holdButton("Use");
    engine.runFrames(20);
    EXPECT_EQ(TestProbe::fired, 1);
    EXPECT_EQ(engine.trace().count("sound"), 1u);
}

TEST_F(PickupTest, PausedTimeHoldsTheRemoval) {
    load({playerObject({0, 0, 0}), pickupObject("Fuse", "FuseCollect", "fuseSound")});
    engine.input().holdButton("Use");
    stepUntilCollected();
    engine.setTimeScale(0);
    // Twenty times the 0.1 s delay of FuseCollect, yet with time scale 0 the delay does not
    // advance.
    engine.runSeconds(2);
    EXPECT_NE(engine.find("Fuse"), nullptr);

    engine.setTimeScale(1);
    engine.runSeconds(0.2);
    EXPECT_EQ(engine.find("Fuse"), nullptr);
}

TEST_F(PickupTest, PickupSwitchedOnLaterIsLookedUpThenAndCollectable) {
    Json late = pickupObject("Late", "PageCollect", "PageSound");
    late["active"] = false;
    load({playerObject({0, 0, 0}), late});
    engine.input().holdButton("Use");
    engine.runFrames(10);
    EXPECT_EQ(TestProbe::fired, 0);

    // Searches the object list because `find` does not return an object that is switched off.
    for (auto& o : engine.objects())
        if (o->name() == "Late") o->setActive(true);
    stepUntilCollected();
    EXPECT_EQ(TestProbe::fired, 1);
    // The collider was switched off through the script's own reference, so that reference was
    // found although the object started inactive.
    EXPECT_FALSE(engine.find("Late")->getComponent<Collider>()->enabled());
}

TEST_F(PickupTest, WithoutAClipTheCollectionStillHappens) {
    Json silent = pickupObject("Ammo", "AmmoCollect", "ammoSound");
    // Index 1 is the pickup script, after the collider.
    silent["components"][1]["ammoSound"] = nullptr;
    load({playerObject({0, 0, 0}), silent});
    engine.input().holdButton("Use");
    stepUntilCollected();
    EXPECT_EQ(TestProbe::fired, 1);
    EXPECT_EQ(engine.trace().count("sound"), 0u);
    EXPECT_THAT(warnings(engine), ::testing::Contains(HasSubstr("field \"ammoSound\"")));
    // Just past the one-second delay of AmmoCollect: the removal does not depend on a clip being
    // set.
    engine.runSeconds(1.1);
    EXPECT_EQ(engine.find("Ammo"), nullptr);
}

TEST_F(PickupTest, CivilianWithoutAnimatorWarnsOfTheFieldAndDoesNotCrash) {
    Json civilian = pickupObject("Civilian", "SaveCivilian", "saveSound");
    // Removes the Animator, which pickupObject adds last for this type.
    civilian["components"].erase(2);
    load({playerObject({0, 0, 0}), civilian});
    engine.input().holdButton("Use");
    engine.runFrames(10);
    EXPECT_THAT(warnings(engine), ::testing::Contains(HasSubstr("field \"animator\" of SaveCivilian on \"Civilian\"")));
}

}  // namespace
}  // namespace shiver::testing
