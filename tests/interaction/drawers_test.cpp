/*
 * Loads a drawer, a radio or an animated lid and checks how it answers a use. The drawer moves at
 * constant speed between two positions that follow from where it was placed and which way it
 * faces. The radio plays its clip over itself, and the lid scripts flip a flag that they pass on
 * to an animator. Drawer tests call the script directly, radio tests press use, and lid tests send
 * the operation by name.
 */
#include "interaction/drawers.h"

#include "interaction/interaction_scene.h"
#include "platform/registry_checks.h"

namespace shiver::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class DrawerTest : public InteractionTest {
protected:
    void loadDrawer(Json fields, double yaw = 0) {
        Json script = {{"type", "Drawer"}, {"openDistance", 0.4}, {"openSpeed", 1}};
        // Fields given by a test replace the defaults of 0.4 units and speed 1.
        script.update(fields);
        Json drawer = usableObject("Drawer", "Drawer", script, 2);
        drawer["rotation"] = {0, yaw, 0};
        load({drawer});
    }
    Vec3 at() { return object("Drawer").transform().position(); }
    Drawer& drawer() { return script<Drawer>("Drawer"); }
};

// At yaw 0 forward is +z, so opening leads from z 2 to 2 - 0.4 = 1.6. At speed 1 the drawer is at
// 1.8 after 0.2 s, and the 0.5 s in all exceed the 0.4 s that the whole way takes.
TEST_F(DrawerTest, ATogglePullsItAgainstItsForwardAtConstantSpeedAndASecondPushesItBack) {
    loadDrawer(Json::object());
    engine.step();
    drawer().changeState();
    engine.runSeconds(0.2);
    EXPECT_NEAR(at().z, 1.8, 0.02 + 1e-9);  // one physics step of 0.02 units either way
    engine.runSeconds(0.3);
    EXPECT_NEAR(at().z, 1.6, 0.01);
    EXPECT_NEAR(glm::distance(drawer().positionOpen, Vec3(0, kEyeHeight, 1.6)), 0, 1e-6);
    EXPECT_EQ(drawer().positionClosed, Vec3(0, kEyeHeight, 2));

    drawer().changeState();
    engine.runSeconds(0.5);
    EXPECT_NEAR(at().z, 2, 0.01);
    EXPECT_NEAR(at().x, 0, 1e-9);
}

// A drawer placed open takes its placed position as the open end. The closed end lies 0.4 further
// along forward, so x goes from 0 to 0.4 and back to 0.
TEST_F(DrawerTest, ADrawerPlacedOpenClosesAlongItsForward) {
    loadDrawer({{"isOpen", true}}, 90);  // forward is +X
    engine.step();
    EXPECT_NEAR(glm::distance(drawer().openDirection, Vec3(1, 0, 0)), 0, 1e-9);
    drawer().closeDrawer();
    engine.runSeconds(0.5);
    EXPECT_NEAR(at().x, 0.4, 0.01);
    drawer().openDrawer();
    engine.runSeconds(0.5);
    EXPECT_NEAR(at().x, 0, 0.01);
}

TEST_F(DrawerTest, AToggleHalfwayTurnsItBackAtOnceAtTheSameSpeed) {
    loadDrawer(Json::object());
    engine.step();
    drawer().changeState();
    engine.runSeconds(0.2);
    double turnedAt = at().z;
    drawer().changeState();
    engine.runSeconds(0.1);
    EXPECT_NEAR(at().z - turnedAt, 0.1, 0.02 + 1e-9);
}

// At 2.008 the drawer is 0.008 from its target of 2, inside the 0.01 margin, so its position must
// stay exactly as set. At 2.3 it is outside and needs about 0.3 s at speed 1 to return.
TEST_F(DrawerTest, WithinAHundredthOfItsTargetItTakesNoStep) {
    loadDrawer(Json::object());
    engine.runSeconds(0.1);
    object("Drawer").transform().setPosition({0, kEyeHeight, 2.008});
    engine.runSeconds(0.5);
    EXPECT_DOUBLE_EQ(at().z, 2.008);

    object("Drawer").transform().setPosition({0, kEyeHeight, 2.3});  // pushed away: it comes back
    engine.runSeconds(0.5);
    EXPECT_NEAR(at().z, 2, 0.01);
}

TEST_F(DrawerTest, PausedItStandsStillAndWithoutSpeedItNeverMoves) {
    loadDrawer({{"openSpeed", 0}});
    engine.step();
    drawer().changeState();
    engine.runSeconds(1);
    EXPECT_DOUBLE_EQ(at().z, 2);

    // The speed is restored together with the pause, before another frame runs, so the drawer,
    // still due to open, is now held back by the time scale alone.
    drawer().openSpeed = 1;
    engine.setTimeScale(0);
    engine.runSeconds(1);
    EXPECT_DOUBLE_EQ(at().z, 2);
}

TEST_F(InteractionTest, TheRadioPlaysItsClipOnceMoreOnEachUse) {
    load({usableObject("Radio", "Radio", {{"type", "Radio"}, {"myFx", "Radio"}, {"radioSound", "radio"}}, 2)});
    pressUse();
    engine.runSeconds(1);
    pressUse();
    EXPECT_EQ(engine.trace().count("sound", {{"clip", "radio"}, {"source", "Radio"}, {"mode", "oneShot"}}), 2u);
    // The flag flips on each use, so two uses bring it back to false even while the sound is still
    // running.
    EXPECT_FALSE(script<Radio>("Radio").play);
    engine.runSeconds(2.5);  // the second play outlasts the first
    EXPECT_TRUE(script<AudioSource>("Radio").isPlaying());
}

TEST_F(InteractionTest, ARadioWithoutASourceWarnsOfTheField) {
    load({usableObject("Radio", "Radio", {{"type", "Radio"}, {"radioSound", "radio"}}, 2)});
    pressUse();
    // The flag flips even though there is no source to play the clip.
    EXPECT_TRUE(script<Radio>("Radio").play);
    EXPECT_THAT(warnings(engine), Contains(HasSubstr("field \"myFx\" of Radio on \"Radio\" is not set")));
}

struct Lid {
    const char* type;
    const char* useOperation;
    const char* soundField;
};

void PrintTo(const Lid& l, std::ostream* os) { *os << l.type; }

class AnimatedLidTest : public InteractionTest, public ::testing::WithParamInterface<Lid> {
protected:
    // The script's JSON sets no newAnimator: the script picks up the animator on its own object,
    // so leaving that component out is enough to leave the field unset.
    void loadLid(bool withAnimator = true) {
        Json script = {{"type", GetParam().type}, {"myFx", "Lid"}, {GetParam().soundField, "door"}};
        Json animator = {{"type", "Animator"},
                         {"parameters", {{{"name", "isOpen"}, {"kind", "bool"}}}},
                         {"states", {{{"name", "Shut"}}, {{"name", "Opened"}, {"length", 1}}}},
                         {"transitions",
                          {{{"from", "Shut"}, {"to", "Opened"}, {"bool", "isOpen"}, {"value", true}},
                           {{"from", "Opened"}, {"to", "Shut"}, {"bool", "isOpen"}, {"value", false}}}}};
        Json lid = {{"name", "Lid"}, {"components", {{{"type", "AudioSource"}}, script}}};
        if (withAnimator) lid["components"].push_back(animator);
        load({lid});
    }
    Animator& animator() { return script<Animator>("Lid"); }
    void use() { engine.sendMessage(object("Lid"), GetParam().useOperation); }
};

TEST_P(AnimatedLidTest, AUseFlipsTheStateSoundsAndDrivesTheAnimator) {
    loadLid();
    engine.step();
    use();
    // Two frames leave room for both the script's write to the parameter and the animator's
    // transition, whichever of them updates first.
    engine.runFrames(2);
    EXPECT_TRUE(animator().getBool("isOpen"));
    EXPECT_EQ(animator().currentState(), "Opened");
    EXPECT_EQ(sounds("door"), 1u);

    use();
    engine.runFrames(2);
    EXPECT_FALSE(animator().getBool("isOpen"));
    EXPECT_EQ(animator().currentState(), "Shut");
    EXPECT_EQ(sounds("door"), 2u);
}

// The script writes its own flag to the parameter every frame, so while the lid is shut a true set
// from elsewhere is false again after one step.
TEST_P(AnimatedLidTest, AValueSetOnTheAnimatorByAnythingElseLastsOneFrame) {
    loadLid();
    engine.step();
    animator().setBool("isOpen", true);
    engine.step();
    EXPECT_FALSE(animator().getBool("isOpen"));
}

TEST_P(AnimatedLidTest, WithoutAnAnimatorTheParameterUpdateWarnsOfTheField) {
    loadLid(false);
    engine.step();
    use();
    // No frame runs after the use, so the sound comes from the use itself and does not depend on
    // the animator.
    EXPECT_EQ(sounds("door"), 1u);
    EXPECT_THAT(warnings(engine),
                Contains(fmt::format("Missing reference: field \"newAnimator\" of {} on \"Lid\" is not set; the step was skipped.",
                                     GetParam().type)));
}

TEST_P(AnimatedLidTest, RegistersItsFieldsAndUseOperation) {
    EXPECT_THAT(registeredFields(GetParam().type),
                ElementsAre(std::pair{"newAnimator", "component reference"}, std::pair{"open", "bool"},
                            std::pair{"myFx", "component reference"}, std::pair{GetParam().soundField, "audio clip"}));
    EXPECT_NE(Registry::instance().find(GetParam().type)->operation(GetParam().useOperation), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Members, AnimatedLidTest,
                         ::testing::Values(Lid{"DrawerScript", "ChangeDrawerState", "doorSound"},
                                           Lid{"SarcScript", "ChangeSarcState", "sarcSound"}),
                         [](const auto& info) { return std::string(info.param.type); });

}  // namespace
}  // namespace shiver::testing
