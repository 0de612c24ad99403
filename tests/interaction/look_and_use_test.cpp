/*
 * Turns the eyes and presses Use in small levels, then reads back the hand, the crosshair and the
 * state of the object looked at. The look ray and the object's tag decide what the screen shows,
 * and a fresh press while looking is passed to the component that the tag stands for. The tests
 * cover the reach, held buttons, each usable tag, tags that must not count and references left
 * unset. A second group moves the player through trigger volumes that switch an icon without any
 * looking.
 */
#include "interaction/look_and_use.h"

#include "interaction/doors.h"
#include "interaction/drawers.h"
#include "interaction/interaction_scene.h"
#include "platform/registry_checks.h"

namespace shiver::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Adds doors that stand on the view line and make their sound through their own audio source.
class LookAndUseTest : public InteractionTest {
protected:
    Json door(const std::string& name, double z) { return usableObject(name, "Door", doorScript("DoorScript", name), z); }
    bool doorOpen(std::string_view name) { return script<DoorScript>(name).open; }
};

// A distance from the eye to the door's near face, and whether the door can be used from there.
struct Reach {
    double distance;
    bool usable;
};

void PrintTo(const Reach& r, std::ostream* os) { *os << r.distance; }

class LookReachTest : public LookAndUseTest, public ::testing::WithParamInterface<Reach> {};

TEST_P(LookReachTest, ADoorWithinThreeUnitsShowsTheHandAndAPressTogglesIt) {
    // The box is 0.02 thick, so its centre goes 0.01 behind the wanted face: for 2.9 the centre is
    // at 2.91 and the ray meets the box at 2.90.
    load({door("Door", GetParam().distance + 0.01)});  // the near face of the thin box
    pressUse();
    EXPECT_EQ(isOn("Hand"), GetParam().usable);
    EXPECT_EQ(isOn("Crosshair"), !GetParam().usable);
    EXPECT_EQ(script<InteractionScript>("Eyes").looking, GetParam().usable);
    EXPECT_EQ(doorOpen("Door"), GetParam().usable);  // the press acts in the frame the ray first reaches it
    EXPECT_EQ(sounds("door"), GetParam().usable ? 1u : 0u);
}

// One distance on each side of the limit of 3 units.
INSTANTIATE_TEST_SUITE_P(Distances, LookReachTest, ::testing::Values(Reach{2.9, true}, Reach{3.1, false}),
                         [](const auto& info) { return info.param.usable ? "Within" : "Beyond"; });

TEST_F(LookAndUseTest, HoldingUseGivesOneCallAndASecondDoorNeedsItsOwnPress) {
    Json right = door("Right", 0);
    // Moves the door to the player's right. The box is not turned, so a ray along +X enters its
    // narrow edge at 2 - 0.5 = 1.5 units, well within reach.
    right["position"] = {2, kEyeHeight, 0};
    load({door("Ahead", 2), right});
    engine.input().holdButton("Use");
    // A call in each of these ten frames would toggle the door an even number of times and leave
    // it closed, so an open door shows that holding doesn't repeat the call.
    engine.runFrames(10);
    EXPECT_TRUE(doorOpen("Ahead"));

    // The hand follows the look at once, but the button went down on the other door, so this one
    // must stay closed.
    turnEyes(90);  // still holding
    engine.runFrames(10);
    EXPECT_TRUE(isOn("Hand"));
    EXPECT_FALSE(doorOpen("Right"));
    EXPECT_TRUE(doorOpen("Ahead"));

    engine.input().releaseButton("Use");
    // A frame with the button up is run so that the next press counts as a new one.
    engine.step();
    pressUse();
    EXPECT_TRUE(doorOpen("Right"));
    EXPECT_TRUE(doorOpen("Ahead"));
    EXPECT_EQ(sounds("door"), 2u);
}

// A tag, the script that belongs to it, and a function reading the flag which that script flips on
// use.
struct Dispatch {
    const char* tag;
    Json script;
    bool (*used)(SceneObject&);
};

void PrintTo(const Dispatch& d, std::ostream* os) { *os << d.tag; }

// Scripts that need an audio source name "Thing", the object that DispatchTest loads; a different
// name there would leave myFx pointing at nothing.
const Dispatch kDispatches[] = {
    {"Door", doorScript("DoorScript", "Thing"), [](SceneObject& o) { return o.getComponent<DoorScript>()->open; }},
    {"DoorZ", doorScript("DoorZScript", "Thing"), [](SceneObject& o) { return o.getComponent<DoorZScript>()->open; }},
    {"Drawer", {{"type", "Drawer"}, {"openDistance", 0.4}, {"openSpeed", 1}},
     [](SceneObject& o) { return o.getComponent<Drawer>()->isOpen; }},
    {"Radio", {{"type", "Radio"}, {"myFx", "Thing"}, {"radioSound", "radio"}},
     [](SceneObject& o) { return o.getComponent<Radio>()->play; }},
    {"DoorUp", doorScript("DoorUpScript", "Thing"), [](SceneObject& o) { return o.getComponent<DoorUpScript>()->open; }},
};

class DispatchTest : public LookAndUseTest, public ::testing::WithParamInterface<Dispatch> {};

TEST_P(DispatchTest, EachPressUsesTheComponentThatTheTagNames) {
    load({usableObject("Thing", GetParam().tag, GetParam().script, 2)});
    pressUse();
    EXPECT_TRUE(isOn("Hand"));
    EXPECT_TRUE(GetParam().used(object("Thing")));
    // The second press must undo the first, which also shows that one press makes one call.
    pressUse();
    EXPECT_FALSE(GetParam().used(object("Thing")));
}

INSTANTIATE_TEST_SUITE_P(Tags, DispatchTest, ::testing::ValuesIn(kDispatches),
                         [](const auto& info) { return std::string(info.param.tag); });

TEST_F(LookAndUseTest, AnObjectiveShowsTheHandButAPressCallsNothing) {
    // The object carries a working DoorScript, so a door that stays closed shows that the tag
    // decides about the call, not the component found.
    Json objective = usableObject("Laptop", "Objective", doorScript("DoorScript", "Laptop"), 2);
    load({objective});
    pressUse();
    EXPECT_TRUE(isOn("Hand"));
    EXPECT_FALSE(isOn("Crosshair"));
    EXPECT_FALSE(script<DoorScript>("Laptop").open);
    EXPECT_EQ(sounds("door"), 0u);
}

class UnusableTagTest : public LookAndUseTest, public ::testing::WithParamInterface<const char*> {};

// The wall has a door script and stands within reach; only its tag keeps it from being used.
TEST_P(UnusableTagTest, HidesTheHandAsAMissDoes) {
    Json wall = usableObject("Wall", GetParam(), doorScript("DoorScript", "Wall"), 2);
    wall["position"] = {2, kEyeHeight, 0};
    load({door("Door", 2), wall});
    engine.step();
    // The hand has to be on before the turn, or finding it off afterwards would prove nothing.
    ASSERT_TRUE(isOn("Hand"));

    turnEyes(90);
    pressUse();
    EXPECT_FALSE(isOn("Hand"));
    EXPECT_TRUE(isOn("Crosshair"));
    EXPECT_FALSE(script<InteractionScript>("Eyes").looking);
    EXPECT_FALSE(script<DoorScript>("Wall").open);
}

// Tags are compared exactly: other case and a longer word don't match "Door". "Usable" belongs to
// the kit's own use action and gets no hand from this script.
INSTANTIATE_TEST_SUITE_P(Tags, UnusableTagTest, ::testing::Values("door", "DOOR", "Untagged", "Usable", "Doors"));

TEST_F(LookAndUseTest, LookingAwaySwitchesTheCrosshairBackOnAndIgnoresThePress) {
    load({door("Door", 2)});
    engine.step();
    turnEyes(180);
    pressUse();
    // The first frame gives the first pair and the turn gives the second. The full list also shows
    // that nothing is switched again while the look stays the same.
    EXPECT_THAT(switches(engine), ElementsAre("+Hand", "-Crosshair", "-Hand", "+Crosshair"));
    EXPECT_FALSE(doorOpen("Door"));
}

TEST_F(LookAndUseTest, AUsableTagWithoutItsComponentIsReported) {
    // The tag says Drawer while the only script is a Radio. The hand depends on the tag alone and
    // still appears; the press then finds no Drawer to call.
    Json bare = usableObject("Cupboard", "Drawer", {{"type", "Radio"}}, 2);
    load({bare});
    pressUse();
    EXPECT_TRUE(isOn("Hand"));
    EXPECT_THAT(warnings(engine), Contains(HasSubstr("\"Cupboard\" is tagged \"Drawer\" but has no Drawer")));
}

TEST_F(LookAndUseTest, UnsetScreenObjectsWarnOfTheFieldWithoutACrash) {
    load({door("Door", 2)}, {{"handIconObject", nullptr}});
    // Several frames are run because the script meets the unset field again while it keeps looking
    // at the door.
    engine.runFrames(3);
    EXPECT_THAT(warnings(engine),
                Contains("Missing reference: field \"handIconObject\" of InteractionScript on \"Eyes\" is not set; "
                         "the step was skipped."));
}

TEST_F(LookAndUseTest, AReferenceTheDoorMissesIsReportedAgainstTheDoor) {
    Json broken = door("Door", 2);
    // Index 2 is the door script, after the box collider and the audio source.
    broken["components"][2]["myFx"] = nullptr;
    load({broken});
    pressUse();
    EXPECT_TRUE(doorOpen("Door"));  // flipped before the sound
    // The warning names the door as the owner of the empty field and the InteractionScript only as
    // the caller, so the level's author is sent to the right object.
    EXPECT_THAT(warnings(engine), Contains("Missing reference: field \"myFx\" of DoorScript on \"Door\" is not set (used in a call from "
                                          "InteractionScript on \"Eyes\"); the step was skipped."));
    EXPECT_TRUE(isOn("Hand"));
}

class ShowUseIconTest : public InteractionTest {
protected:
    // A cube with sides of 3, so it reaches 1.5 units to each side of `z`; at 6 it covers 4.5 to
    // 7.5.
    Json volume(const std::string& name, double z) {
        return {{"name", name},
                {"position", {0, 1, z}},
                {"components",
                 {{{"type", "BoxCollider"}, {"isTrigger", true}, {"size", {3, 3, 3}}},
                  {{"type", "ShowUseIcon"}, {"handIconObject", "Icon"}}}}};
    }
    Json icon() { return {{"name", "Icon"}}; }
    Json crate() {
        return {{"name", "Crate"},
                {"position", {10, 1, 0}},
                {"components", {{{"type", "BoxCollider"}, {"size", {0.5, 0.5, 0.5}}}}}};
    }
};

TEST_F(ShowUseIconTest, ShowsTheIconWhileThePlayerStandsInsideOnly) {
    load({icon(), volume("Zone", 6), crate()});
    engine.step();
    EXPECT_FALSE(isOn("Icon"));  // switched off before the first frame

    object("Crate").transform().setPosition({0, 1, 6});  // not the player
    engine.runFrames(3);
    object("Crate").transform().setPosition({10, 1, 0});
    engine.runFrames(3);
    // The only switch so far is the one at the start, so the crate's entry and exit both went
    // unnoticed.
    EXPECT_THAT(switches(engine), ElementsAre("-Icon"));

    object("Player").transform().setPosition({0, 1.05, 6});
    engine.runFrames(3);
    EXPECT_TRUE(isOn("Icon"));
    object("Player").transform().setPosition({0, 1.05, -6});
    engine.runFrames(3);
    EXPECT_FALSE(isOn("Icon"));
}

TEST_F(ShowUseIconTest, LeavingOneOfTwoOverlappingVolumesSwitchesTheSharedIconOff) {
    // Near covers 3.5 to 6.5 and Far 5.5 to 8.5. The player is inside both at 6 and only inside
    // Far at 8.
    load({icon(), volume("Near", 5), volume("Far", 7)});
    object("Player").transform().setPosition({0, 1.05, 6});  // inside both
    engine.runFrames(3);
    EXPECT_TRUE(isOn("Icon"));
    object("Player").transform().setPosition({0, 1.05, 8});  // still inside Far
    engine.runFrames(3);
    // The volumes don't count each other: the exit from Near switches the icon off although Far
    // still holds the player.
    EXPECT_FALSE(isOn("Icon"));
}

TEST_F(ShowUseIconTest, AnUnsetIconWarnsOfTheField) {
    Json zone = volume("Zone", 6);
    zone["components"][1]["handIconObject"] = nullptr;
    load({zone});
    engine.step();
    EXPECT_THAT(warnings(engine), Contains(HasSubstr("field \"handIconObject\" of ShowUseIcon on \"Zone\" is not set")));
}

TEST(InteractionRegistration, FieldsAreRegisteredInDeclarationOrder) {
    // ElementsAre compares position by position, so a reordered field fails here as well as a
    // missing one.
    EXPECT_THAT(registeredFields("InteractionScript"),
                ElementsAre(std::pair{"looking", "bool"}, std::pair{"handIconObject", "object reference"},
                            std::pair{"Crosshair", "object reference"}));
    EXPECT_THAT(registeredFields("ShowUseIcon"), ElementsAre(std::pair{"handIconObject", "object reference"}));
}

}  // namespace
}  // namespace shiver::testing
