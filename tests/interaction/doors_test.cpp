/*
 * Drives the three door scripts in a small scene and checks what a use does to their pose, sounds,
 * locked message and warnings. The fixture describes a door as JSON, loads it and reads the result
 * back as one number, so one test body can serve several door types. Input goes through pressUse
 * or, in some sliding tests, straight to the script's operation. The order of presses, key grants
 * and engine frames is part of what is tested.
 */
#include "interaction/doors.h"

#include <cmath>

#include "interaction/interaction_scene.h"
#include "platform/registry_checks.h"

namespace shiver::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The fraction of a turn left after `frames` frames of the default smoothing.
double leftAfter(int frames, double smooth = 2) { return std::pow(1 - smooth * kFrame, frames); }

// The angle of a door about its turning axis, in (-180, 180].
double signedAngle(double degrees) { return degrees > 180 ? degrees - 360 : degrees; }

struct Member {
    const char* type;
    const char* tag;
};

void PrintTo(const Member& m, std::ostream* os) { *os << m.type; }

class DoorTest : public InteractionTest {
protected:
    // The door 2 units ahead; a lifting door slides its child "Panel".
    void loadDoor(const std::string& type, Json fields = Json::object(), Json keys = Json::array()) {
        std::string tag = type == "DoorScript" ? "Door" : type == "DoorZScript" ? "DoorZ" : "DoorUp";
        Json door = usableObject("Door", tag, doorScript(type, "Door", fields), 2);
        if (type == "DoorUpScript") {
            door["children"] = {{{"name", "Panel"}, {"position", {0, 0, 0.5}}}};
            // The panel is the default body only if the caller left the field out: contains is
            // also true for a null value, so a test can pass nullptr and get a door without a
            // body. The index relies on the script being the object's third component.
            if (!fields.contains("doorBody")) door["components"][2]["doorBody"] = "Panel";
        }
        load({door}, Json::object(), keys);
    }
    // How far the door stands from shut: its angle, or how far the panel slid.
    double pose(const std::string& type) {
        // The panel is placed at local y 0, so its y is the distance slid, provided the slide runs
        // along y.
        if (type == "DoorUpScript") return object("Panel").transform().localPosition().y;
        Vec3 e = object("Door").transform().localEulerAngles();
        // An open angle of -70 can read back as 290; signedAngle makes it -70 again.
        return signedAngle(type == "DoorScript" ? e.y : e.z);
    }
    PlayerKit& kit() { return script<PlayerKit>("Player"); }
};

class LockTest : public DoorTest, public ::testing::WithParamInterface<Member> {};

TEST_P(LockTest, ALockedDoorRefusesUntilTheKeyIsHeldAndKeepsTheKey) {
    const std::string type = GetParam().type;
    loadDoor(type, {{"isLocked", true}, {"doorName", "Cellar"}});
    pressUse();
    engine.runSeconds(1);
    EXPECT_EQ(sounds("locked"), 1u);
    EXPECT_EQ(sounds("door"), 0u);
    EXPECT_TRUE(isOn("Locked"));
    EXPECT_DOUBLE_EQ(pose(type), 0);
    // With the second above, 2.05 s have passed since the refusal, just beyond the two seconds the
    // message stays.
    engine.runSeconds(1.05);
    EXPECT_FALSE(isOn("Locked"));

    kit().addKey("cellar");  // another name
    pressUse();
    // Names are compared with case, so "cellar" does not open a door named "Cellar".
    EXPECT_EQ(sounds("locked"), 2u);

    kit().addKey("Cellar");
    pressUse();
    engine.runSeconds(1);
    EXPECT_EQ(sounds("door"), 1u);
    EXPECT_GT(pose(type), 0);
    // Three more uses after the first make four door sounds; they go through because a use leaves
    // the key in the kit.
    for (int use = 0; use < 3; ++use) pressUse();
    EXPECT_EQ(sounds("door"), 4u);
    EXPECT_TRUE(kit().hasKey("Cellar"));
    EXPECT_EQ(sounds("locked"), 2u);
}

// Each refusal starts its own TextActive routine without cancelling the earlier one. The first
// routine switches the message off two seconds after the first press, although the second refusal
// is then only about one second old.
TEST_P(LockTest, TheFirstOfTwoRefusalsOneSecondApartEndsTheMessage) {
    loadDoor(GetParam().type, {{"isLocked", true}, {"doorName", "Cellar"}});
    pressUse();
    double first = engine.time().time;
    engine.runSeconds(1 - kFrame);
    pressUse();
    EXPECT_EQ(sounds("locked"), 2u);
    auto& door = script<ScriptComponent>("Door");
    EXPECT_EQ(door.runningRoutines("TextActive"), 2u);
    while (isOn("Locked")) engine.step();
    EXPECT_NEAR(engine.time().time - first, 2, kFrame + 1e-9);
    EXPECT_EQ(door.runningRoutines("TextActive"), 1u);
    engine.runSeconds(1.5);
    EXPECT_EQ(door.runningRoutines("TextActive"), 0u);
    // Two refusals leave one "+Locked" and one "-Locked": switching the message to the state it
    // already has adds no entry.
    EXPECT_THAT(switches(engine), ElementsAre("+Hand", "-Crosshair", "+Locked", "-Locked"));
}

TEST_P(LockTest, ASuccessfulUseSwitchesTheMessageOffAtOnce) {
    loadDoor(GetParam().type, {{"isLocked", true}, {"doorName", "Cellar"}});
    pressUse();
    ASSERT_TRUE(isOn("Locked"));
    kit().addKey("Cellar");
    pressUse();
    // No further time is run after the press, so the message goes off with the use and not through
    // the two-second routine.
    EXPECT_FALSE(isOn("Locked"));
}

TEST_P(LockTest, PausedTheUseFlipsAndSoundsButNothingMovesAndTheMessageStays) {
    const std::string type = GetParam().type;
    loadDoor(type, {{"isLocked", true}, {"doorName", "Cellar"}});
    engine.step();
    engine.setTimeScale(0);
    pressUse();
    kit().addKey("Cellar");
    // At time scale 0 these frames add no game time, so the routine's two-second wait does not
    // end. For the same reason the door below flips and sounds but stays at 0 until the scale is
    // back at 1.
    engine.runSeconds(3);
    EXPECT_TRUE(isOn("Locked"));
    pressUse();
    engine.runSeconds(1);
    EXPECT_EQ(sounds("door"), 1u);
    EXPECT_DOUBLE_EQ(pose(type), 0);

    engine.setTimeScale(1);
    engine.runSeconds(0.5);
    EXPECT_GT(pose(type), 0);
}

TEST_P(LockTest, ARefusalWithoutTheLockedMessageWarnsOfTheField) {
    loadDoor(GetParam().type, {{"isLocked", true}, {"doorName", "Cellar"}, {"lockedText", nullptr}});
    pressUse();
    // The sound plays without the message object; the null field matters only to the routine,
    // which ends with the warning.
    EXPECT_EQ(sounds("locked"), 1u);
    EXPECT_THAT(warnings(engine), Contains(fmt::format("Missing reference: field \"lockedText\" of {} on \"Door\" is not "
                                                       "set; the routine \"TextActive\" ended.", GetParam().type)));
}

// GoogleTest appends the lambda's result to the test name, so it must be unique within the list
// and a valid name part, which the script types are.
INSTANTIATE_TEST_SUITE_P(Members, LockTest,
                         ::testing::Values(Member{"DoorScript", "Door"}, Member{"DoorZScript", "DoorZ"},
                                           Member{"DoorUpScript", "DoorUp"}),
                         [](const auto& info) { return std::string(info.param.type); });

class HingedTest : public DoorTest, public ::testing::WithParamInterface<Member> {};

// The door covers a fixed share of the remaining angle per frame, so n steps bring it to 90 * (1 -
// leftAfter(n)) degrees. With frames of 1/60 s that is about 56.3 after 29 steps and 57.5 after
// 30, and the pose must lie between the two.
TEST_P(HingedTest, EachFrameCoversItsShareOfWhatIsLeftAboutTheDoorsOwnAxis) {
    const std::string type = GetParam().type;
    loadDoor(type);
    pressUse();  // the door may step in the frame of the press or from the next one
    engine.runFrames(29);
    EXPECT_GE(pose(type), 90 * (1 - leftAfter(29)) - 1e-6);
    EXPECT_LE(pose(type), 90 * (1 - leftAfter(30)) + 1e-6);
    Vec3 e = object("Door").transform().localEulerAngles();
    EXPECT_NEAR(signedAngle(e.x), 0, 1e-9);
    EXPECT_NEAR(signedAngle(type == "DoorScript" ? e.z : e.y), 0, 1e-9);

    double midSwing = pose(type);
    pressUse();  // turns back from where it stands
    engine.step();
    EXPECT_LT(pose(type), midSwing);
    // Six seconds at 1/60 s are 360 frames, which leave about 0.000005 of the swing, far below the
    // 0.01 degrees allowed.
    engine.runSeconds(6);
    EXPECT_NEAR(pose(type), 0, 0.01);
}

// The door is not used here: it swings to its open angle by itself, and the sound belongs to the
// use, not to the movement.
TEST_P(HingedTest, ADoorPlacedOpenTurnsToItsOpenAngleSilently) {
    const std::string type = GetParam().type;
    loadDoor(type, {{"open", true}, {"doorOpenAngle", -70}});
    engine.runSeconds(6);
    EXPECT_NEAR(pose(type), -70, 0.01);
    EXPECT_EQ(sounds("door"), 0u);
}

TEST_P(HingedTest, EqualAnglesStandStillButEachUseSounds) {
    const std::string type = GetParam().type;
    loadDoor(type, {{"doorOpenAngle", 0}, {"doorCloseAngle", 0}});
    pressUse();
    engine.runSeconds(1);
    pressUse();
    engine.runSeconds(1);
    EXPECT_EQ(sounds("door"), 2u);
    EXPECT_NEAR(pose(type), 0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Members, HingedTest,
                         ::testing::Values(Member{"DoorScript", "Door"}, Member{"DoorZScript", "DoorZ"}),
                         [](const auto& info) { return std::string(info.param.type); });

struct Slide {
    const char* name;
    // Index of the local axis: 0 is x, 1 is y, 2 is z. Another value, such as 3, moves nothing,
    // though the uses still sound.
    int direction;
    double openDistance;
    Vec3 openOffset;  // from the panel's placed local position (0, 0, 0.5)
};

void PrintTo(const Slide& s, std::ostream* os) { *os << s.name; }

class SlideTest : public DoorTest, public ::testing::WithParamInterface<Slide> {};

// The offsets are expected in the parent's axes. The quarter turn about z points the parent's x
// along the world's y, so a slide of 3 along the world's y would show up as local x 3 and fail.
TEST_P(SlideTest, TheBodySlidesAlongItsParentsAxisAndBack) {
    const Slide& s = GetParam();
    loadDoor("DoorUpScript", {{"direction", s.direction}, {"openDistance", s.openDistance}});
    // The parent is turned, so its axes are not the world's.
    object("Door").transform().setLocalEulerAngles({0, 0, 90});
    const Vec3 placed(0, 0, 0.5);
    script<DoorUpScript>("Door").ChangeDoorUpState();
    engine.runSeconds(6);
    Vec3 opened = object("Panel").transform().localPosition();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(opened[i], placed[i] + s.openOffset[i], 1e-3) << "axis " << i;

    script<DoorUpScript>("Door").ChangeDoorUpState();
    engine.runSeconds(6);
    Vec3 shut = object("Panel").transform().localPosition();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(shut[i], placed[i], 1e-3) << "axis " << i;
    EXPECT_EQ(sounds("door"), 2u);
}

INSTANTIATE_TEST_SUITE_P(Directions, SlideTest,
                         ::testing::Values(Slide{"UpByDefault", 1, 3, {0, 3, 0}}, Slide{"Down", 1, -2, {0, -2, 0}},
                                           Slide{"Sideways", 0, 1.5, {1.5, 0, 0}}, Slide{"Forward", 2, 1, {0, 0, 1}},
                                           Slide{"NoSuchAxis", 3, 3, {0, 0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The direct call falls between frames, so exactly 30 steps follow and one value with a tight
// tolerance is enough: about 1.915 of the default 3 units with frames of 1/60 s.
TEST_F(DoorTest, TheSlideCoversItsShareOfWhatIsLeftEachFrame) {
    loadDoor("DoorUpScript");
    engine.step();
    script<DoorUpScript>("Door").ChangeDoorUpState();
    engine.runFrames(30);
    EXPECT_NEAR(pose("DoorUpScript"), 3 * (1 - leftAfter(30)), 1e-9);
}

TEST_F(DoorTest, ALiftingDoorWithoutABodyStillFlipsAndSounds) {
    loadDoor("DoorUpScript", {{"doorBody", nullptr}});
    pressUse();
    engine.runSeconds(1);
    pressUse();
    // Two uses bring the flag back to false, so the state flips even with no body to move.
    EXPECT_FALSE(script<DoorUpScript>("Door").open);
    EXPECT_EQ(sounds("door"), 2u);
    EXPECT_EQ(object("Panel").transform().localPosition(), Vec3(0, 0, 0.5));
    EXPECT_THAT(warnings(engine), ::testing::IsEmpty());
}

TEST_F(DoorTest, ALockedDoorWithoutAKitWarnsOfTheField) {
    loadDoor("DoorScript", {{"isLocked", true}});
    // The door reaches the kit through the camera's player reference; with that cleared it has no
    // kit to ask for a key and stays shut.
    object("Eyes").getComponent<KitCamera>()->player.reset();
    pressUse();
    EXPECT_THAT(warnings(engine), Contains(HasSubstr("field \"PlayerKitComponent\" of DoorScript on \"Door\" is not set")));
    EXPECT_FALSE(script<DoorScript>("Door").open);
}

// Comparing whole lists pins the order along with names and kinds, so adding, renaming or moving a
// field needs a matching change here.
TEST(DoorRegistration, FieldsAreRegisteredInDeclarationOrder) {
    const std::vector<std::pair<std::string, std::string>> hinged = {
        {"open", "bool"},           {"doorOpenAngle", "float"},      {"doorCloseAngle", "float"},
        {"smooth", "float"},        {"myFx", "component reference"}, {"doorSound", "audio clip"},
        {"lockedDoorSound", "audio clip"}, {"isLocked", "bool"},     {"doorName", "string"},
        {"lockedText", "object reference"}, {"PlayerKitComponent", "component reference"}};
    EXPECT_EQ(registeredFields("DoorScript"), hinged);
    EXPECT_EQ(registeredFields("DoorZScript"), hinged);
    std::vector<std::string> names;
    for (auto& [name, kind] : registeredFields("DoorUpScript")) names.push_back(name);
    EXPECT_THAT(names, ElementsAre("myFx", "doorUpSound", "lockedDoorSound", "isLocked", "doorName", "lockedText",
                                   "direction", "openDistance", "openSpeed", "doorBody", "open", "defaultDoorPosition",
                                   "PlayerKitComponent"));
    EXPECT_EQ(Registry::instance().find("DoorUpScript")->field("doorBody")->kind, "transform reference");
    const ClassInfo* z = Registry::instance().find("DoorZScript");
    EXPECT_NE(z->operation("ChangeDoorZState"), nullptr);
    EXPECT_EQ(z->operation("ChangeDoorState"), nullptr);
    EXPECT_NE(z->routine("TextActive"), nullptr);
}

}  // namespace
}  // namespace shiver::testing
