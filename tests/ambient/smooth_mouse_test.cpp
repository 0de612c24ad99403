/*
 * Feeds mouse axis values to a look script frame by frame and compares the object's rotation with
 * one computed by hand. Each frame adds axis times sensitivity to a running angle, puts that angle
 * in a history, averages the history, then wraps and clamps the average. The object's rotation is
 * the original rotation, times the horizontal turn, times the vertical one. The history keeps one
 * entry fewer than frameCounter, but at least one, and many expected numbers here rest on that.
 */
#include "ambient/smooth_mouse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "ambient/ambient_checks.h"
#include "platform/registry_checks.h"
#include "platform/services/physics.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

class SmoothMouseTest : public ::testing::Test {
protected:
    // Runs no frame, so a test can still change the script's fields before its first one. The
    // first argument goes into the script, the second into the object that carries it, and the
    // third adds further objects to the scene.
    void load(Json fields = Json::object(), Json object = Json::object(), std::vector<Json> others = {}) {
        Json script = {{"type", "SmoothMouse"}};
        script.update(fields);
        SceneLoader(engine).load(oneScriptScene("View", script, object, others), "look.json");
    }
    SmoothMouse& look() { return *objectNamed(engine, "View").getComponent<SmoothMouse>(); }
    Quat localRotation() { return objectNamed(engine, "View").transform().localRotation(); }
    // The values stay set until the next call, so several frames after one call each add the same
    // amount.
    void axes(float x, float y) {
        engine.input().setAxis("Mouse X", x);
        engine.input().setAxis("Mouse Y", y);
    }

    Engine engine;
};

// The list is compared in order, so moving, renaming or retyping a registered field fails here as
// much as removing one.
TEST_F(SmoothMouseTest, DeclaresItsFieldsInOrderWithTheirDefaults) {
    EXPECT_THAT(registeredFields("SmoothMouse"),
                ElementsAre(Pair("axes", "rotation axes"), Pair("sensitivityX", "float"),
                            Pair("sensitivityY", "float"), Pair("smoothSpeed", "float"), Pair("minimumX", "float"),
                            Pair("maximumX", "float"), Pair("minimumY", "float"), Pair("maximumY", "float"),
                            Pair("rotationX", "float"), Pair("rotationY", "float"), Pair("rotArrayX", "list of float"),
                            Pair("rotAverageX", "float"), Pair("rotArrayY", "list of float"),
                            Pair("rotAverageY", "float"), Pair("frameCounter", "float"),
                            Pair("originalRotation", "rotation")));
    SmoothMouse fresh;
    EXPECT_EQ(fresh.axes, SmoothMouse::MouseXAndY);
    EXPECT_EQ(fresh.sensitivityX, 15);
    EXPECT_EQ(fresh.minimumY, -60);
    EXPECT_EQ(fresh.maximumX, 360);
    EXPECT_EQ(fresh.frameCounter, 20);
    EXPECT_FLOAT_EQ(fresh.smoothSpeed, 0.35f);
    EXPECT_TRUE(fresh.rotArrayX.empty());
}

TEST(ClampAngleTest, WrapsWithTheSignOfTheAngleThenClamps) {
    // The sign matters: -370 becomes -10, where a wrap into 0 to 360 would give 350. With limits
    // of 60 either way, 400 wraps to 40 and passes unclamped, while 100 has nothing to wrap and is
    // cut to 60.
    const struct {
        float angle, min, max, expected;
    } cases[] = {
        {370, -360, 360, 10}, {-370, -360, 360, -10}, {720, -360, 360, 0}, {359, -360, 360, 359},
        {400, -60, 60, 40},   {100, -60, 60, 60},     {-100, -60, 60, -60}, {-420, -60, 60, -60},
        {30, -60, 60, 30},
    };
    for (auto& c : cases)
        EXPECT_FLOAT_EQ(SmoothMouse::ClampAngle(c.angle, c.min, c.max), c.expected)
            << c.angle << " in [" << c.min << ", " << c.max << "]";
}

TEST_F(SmoothMouseTest, TheFirstFrameTurnsToTheAccumulatedAngleAtOnce) {
    load();
    axes(2, 1);
    engine.step();
    EXPECT_FLOAT_EQ(look().rotAverageX, 30);
    EXPECT_FLOAT_EQ(look().rotAverageY, 15);
    // With a single entry the mean is that entry, so smoothing delays nothing on the first frame.
    EXPECT_THAT(look().rotArrayX, ElementsAre(30));
    EXPECT_NEAR(degreesBetween(localRotation(), angleAxis(30, {0, 1, 0}) * angleAxis(15, {-1, 0, 0})), 0, 1e-9);
}

// A look that has come to rest leaves its transform alone, yet turns it back
// when something else turned it meanwhile.
TEST_F(SmoothMouseTest, ALookAtRestLeavesTheTransformUntilSomethingElseTurnsIt) {
    // A frameCounter of 3 keeps two entries, so the three idle frames below are enough to fill the
    // history with 30 and 15.
    load({{"frameCounter", 3}});
    axes(2, 1);
    engine.step();
    axes(0, 0);
    for (int i = 0; i < 3; ++i) engine.step();  // the history fills with the same angle
    const Transform& view = objectNamed(engine, "View").transform();
    const uint64_t resting = view.version();
    engine.step();
    EXPECT_EQ(view.version(), resting);
    const Quat looked = localRotation();
    // The angles don't change in the next frame, so the script has to compare with the transform
    // itself, not just with its own last result, to notice this turn.
    objectNamed(engine, "View").transform().setLocalRotation(angleAxis(90, {0, 0, 1}));
    engine.step();
    EXPECT_NEAR(degreesBetween(localRotation(), looked), 0, 1e-9);
    // Once the first frame has run, a new original rotation is kept and takes effect in the next
    // frame, even with the mouse still.
    look().originalRotation = angleAxis(10, {0, 1, 0});
    engine.step();
    EXPECT_NEAR(degreesBetween(localRotation(), look().originalRotation * angleAxis(30, {0, 1, 0}) * angleAxis(15, {-1, 0, 0})), 0, 1e-6);
}

TEST_F(SmoothMouseTest, HeldInputTurnsAtTheMeanOfTheLastNineteenFrames) {
    load();
    axes(1, 0);
    for (int n = 1; n <= 60; ++n) {
        engine.step();
        // 15 n accumulated; the mean of 15 (n - 18) .. 15 n once 19 frames have passed.
        float mean = n < 19 ? 15.f * (n + 1) / 2 : 15.f * (n - 9);
        // At frame 33 the mean is 360 and wraps to 0; at frame 60 it is 765 and wraps to 45.
        float expected = std::fmod(mean, 360.f);
        ASSERT_FLOAT_EQ(look().rotAverageX, expected) << "frame " << n;
        ASSERT_EQ(look().rotArrayX.size(), std::min(n, 19)) << "frame " << n;
        ASSERT_NEAR(degreesBetween(localRotation(), angleAxis(expected, {0, 1, 0})), 0, 1e-6) << "frame " << n;
    }
    // The running angle itself is never wrapped: 60 frames of 15 degrees. Wrapping it before
    // averaging would mix values such as 350 and 5 in one mean and swing the view round.
    EXPECT_FLOAT_EQ(look().rotationX, 900);
}

TEST_F(SmoothMouseTest, TheHorizontalTurnPassesThreeSixtyWithoutAJump) {
    load({{"sensitivityX", 5}});
    axes(1, 0);
    // While the history fills, the mean grows by only 2.5 degrees a frame, so the even steps are
    // measured from the frame where it is full.
    engine.runFrames(19);
    // From here the mean grows 5 degrees a frame, through every wrap.
    for (int frame = 19; frame < 200; ++frame) {
        Quat before = localRotation();
        engine.step();
        ASSERT_NEAR(degreesBetween(before, localRotation()), 5, 1e-3) << "frame " << frame;
    }
    EXPECT_GT(look().rotationX, 720);
}

// Only the average is limited. The running angle goes past 60 and has to be brought back by the
// same amount of mouse movement.
TEST_F(SmoothMouseTest, TheVerticalAngleStaysAtItsLimitUntilTheMeanComesBackInside) {
    load({{"frameCounter", 5}});
    axes(0, 100.f / 15);  // 100 degrees in one frame
    engine.step();
    EXPECT_FLOAT_EQ(look().rotationY, 100);
    EXPECT_FLOAT_EQ(look().rotAverageY, 60);

    // Coming back 10 degrees a frame: the mean of the last four falls below 60
    // only once enough of them are.
    axes(0, -10.f / 15);
    // The running angle goes 90, 80, 70, 60, 50, 40. At 50 the last four still average 65, so the
    // view stays at 60; at 40 they average 55 and it starts to move.
    for (int frame = 0; frame < 8; ++frame) {
        engine.step();
        const auto& h = look().rotArrayY;
        float mean = 0;
        for (float v : h) mean += v;
        mean /= h.size();
        EXPECT_FLOAT_EQ(look().rotAverageY, std::min(mean, 60.f)) << "frame " << frame;
    }
    EXPECT_LT(look().rotAverageY, 60);
}

TEST_F(SmoothMouseTest, TheWrapComesBeforeTheClamp) {
    // One entry of history, so the average is the angle just added.
    load({{"frameCounter", 2}});
    // 400 degrees wraps to 40, which lies inside the limits. Clamping first would give 60.
    axes(0, 400.f / 15);
    engine.step();
    EXPECT_FLOAT_EQ(look().rotAverageY, 40);
}

TEST_F(SmoothMouseTest, TheVerticalTurnIsTakenInTheFrameTurnedHorizontallyFromTheOriginalRotation) {
    load(Json::object(), {{"rotation", {0, 0, 20}}});
    axes(90.f / 15, 30.f / 15);
    engine.step();
    Quat expected = quatFromEuler({0, 0, 20}) * angleAxis(90, {0, 1, 0}) * angleAxis(30, {-1, 0, 0});
    EXPECT_NEAR(degreesBetween(look().originalRotation, quatFromEuler({0, 0, 20})), 0, 1e-9);
    EXPECT_NEAR(degreesBetween(localRotation(), expected), 0, 1e-6);
    // Turned right to face +X, then 30 degrees up from there, all within the original roll.
    Vec3 upRight(std::cos(glm::radians(30.0)), std::sin(glm::radians(30.0)), 0);
    // This expected direction comes from a sine and a cosine, so it also checks the order and
    // signs of the quaternion product above.
    Vec3 forward = objectNamed(engine, "View").transform().forward();
    EXPECT_NEAR(glm::length(forward - quatFromEuler({0, 0, 20}) * upRight), 0, 1e-6);
}

// One axis mode with the axis its angle turns about; the vertical one is -X, so that a positive
// angle looks up.
struct SingleAxis {
    SmoothMouse::RotationAxes axes;
    Vec3 turnAxis;
};

class SingleAxisTest : public SmoothMouseTest, public ::testing::WithParamInterface<SingleAxis> {};

TEST_P(SingleAxisTest, DrivesOnlyItsAngleAndLeavesTheOtherUntouched) {
    const bool horizontal = GetParam().axes == SmoothMouse::MouseX;
    load({{"axes", enumName(GetParam().axes)}});
    // 7 is a value the input can't produce here, so finding it afterwards shows that the unused
    // average was never written.
    look().rotAverageX = look().rotAverageY = 7;
    axes(2, 2);
    engine.runFrames(3);
    const SmoothMouse& m = look();
    EXPECT_FLOAT_EQ(horizontal ? m.rotAverageY : m.rotAverageX, 7);
    EXPECT_TRUE((horizontal ? m.rotArrayY : m.rotArrayX).empty());
    EXPECT_FLOAT_EQ(horizontal ? m.rotationY : m.rotationX, 0);
    float driven = horizontal ? m.rotAverageX : m.rotAverageY;
    EXPECT_FLOAT_EQ(driven, 60);  // the mean of 30, 60, 90
    EXPECT_NEAR(degreesBetween(localRotation(), angleAxis(driven, GetParam().turnAxis)), 0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Axes, SingleAxisTest,
                         ::testing::Values(SingleAxis{SmoothMouse::MouseX, {0, 1, 0}},
                                           SingleAxis{SmoothMouse::MouseY, {-1, 0, 0}}),
                         [](const auto& info) { return std::string(enumName(info.param.axes)); });

// The history must not be emptied under these limits, since the mean of no values would be zero
// divided by zero. Three frames add up to 15, 30 and 45, and only 45 is left.
TEST_F(SmoothMouseTest, AHistoryLimitOfOneOrLessKeepsTheNewestValueAndNoSmoothing) {
    for (float limit : {1.f, 0.f, -5.f}) {
        SCOPED_TRACE(limit);
        // The fixture's engine lasts for the whole test, so each limit gets its own, with running
        // angles that start from zero.
        Engine fresh;
        SceneLoader(fresh).load(oneScriptScene("View", {{"type", "SmoothMouse"}, {"frameCounter", limit}}), "l.json");
        fresh.input().setAxis("Mouse X", 1);
        fresh.input().setAxis("Mouse Y", 1);
        fresh.runFrames(3);
        const SmoothMouse& m = *fresh.find("View")->getComponent<SmoothMouse>();
        EXPECT_THAT(m.rotArrayX, ElementsAre(45));
        EXPECT_FLOAT_EQ(m.rotAverageX, 45);
        EXPECT_FLOAT_EQ(m.rotAverageY, 45);
        Quat q = fresh.find("View")->transform().localRotation();
        EXPECT_FALSE(std::isnan(q.w) || std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z));
    }
}

TEST_F(SmoothMouseTest, ARigidBodyOnTheObjectHasItsRotationFrozen) {
    // A box dropped onto a slope would tumble.
    load({{"axes", "MouseX"}}, {{"position", {0, 2, 0}},
         {"components", {{{"type", "BoxCollider"}}, {{"type", "RigidBody"}}}}},
         {{{"name", "Slope"}, {"position", {0, 0, 0}}, {"rotation", {0, 0, 30}},
           {"components", {{{"type", "BoxCollider"}, {"size", {10, 0.2, 10}}}}}}});
    RigidBody& body = *objectNamed(engine, "View").getComponent<RigidBody>();
    // Loading leaves the body as it was; the script freezes it in its first frame.
    EXPECT_FALSE(body.freezeRotation);
    engine.step();
    EXPECT_TRUE(body.freezeRotation);
    axes(1, 0);
    for (int frame = 0; frame < 120; ++frame) {
        engine.step();
        ASSERT_NEAR(degreesBetween(localRotation(), angleAxis(look().rotAverageX, {0, 1, 0})), 0, 1e-6);
    }
    // Without this, the loop above would also pass for a body that physics never moved.
    EXPECT_LT(objectNamed(engine, "View").transform().position().y, 1.5);  // it did fall
}

// The first frame takes the object's own pose, here no rotation, over whatever the field held.
// Code that wants another original rotation has to set it after that frame.
TEST_F(SmoothMouseTest, AnOriginalRotationIsReplacedByThePoseBeforeTheFirstFrame) {
    load();
    look().originalRotation = angleAxis(45, {0, 1, 0});
    EXPECT_NEAR(degreesBetween(look().originalRotation, angleAxis(45, {0, 1, 0})), 0, 1e-9);
    engine.step();
    EXPECT_NEAR(degreesBetween(look().originalRotation, Quat(1, 0, 0, 0)), 0, 1e-9);
}

TEST_F(SmoothMouseTest, BadValuesAreRefusedAtTheirPath) {
    const struct {
        const char* field;
        Json value;
        const char* message;
    } cases[] = {
        {"originalRotation", {0, 45, 0}, "is run-time state that SmoothMouse sets itself"},
        {"axes", "MouseZ", "unknown rotation axes \"MouseZ\"; expected one of MouseXAndY, MouseX, MouseY"},
        {"axes", 1, "the name of a rotation axes"},
    };
    TempDir dir;
    for (auto& c : cases) {
        SCOPED_TRACE(c.field);
        // The checker reads a file, so each case is written out first. Exactly one problem is
        // expected, at the path of the bad field, so one wrong value must not bring further
        // reports with it.
        auto problems = SceneLoader::check(
            engine, dir.write("bad.json", oneScriptScene("View", {{"type", "SmoothMouse"}, {c.field, c.value}}).dump()));
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].path, std::string("/objects/0/components/0/") + c.field);
        EXPECT_THAT(problems[0].message, ::testing::HasSubstr(c.message));
    }
}

}  // namespace
}  // namespace shiver::testing
