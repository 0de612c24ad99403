#include "platform/core/transform_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/core/engine.h"

namespace shiver::testing {
namespace {

void expectNear(const Vec3& actual, const Vec3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
    EXPECT_NEAR(actual.z, expected.z, 1e-9);
}

TEST(TransformMathTest, LookRotationFacesTheDirectionWithUpKept) {
    // A walker heading right (+X) has turned +90 degrees about Y.
    Quat right = lookRotation({3, 0, 0});
    expectNear(right * Vec3(0, 0, 1), {1, 0, 0});
    expectNear(right * Vec3(0, 1, 0), {0, 1, 0});
    EXPECT_NEAR(eulerFromQuat(right).y, 90, 1e-9);
    // Looking up and ahead tilts about -X, as a camera looking up does.
    Quat upAhead = lookRotation({0, 1, 1});
    EXPECT_NEAR(eulerFromQuat(upAhead).x, 315, 1e-9);
    // Degenerate directions give a valid rotation, never NaN.
    for (const Vec3& forward : {Vec3(0), Vec3(0, 5, 0), Vec3(0, -1, 0)}) {
        Quat q = lookRotation(forward);
        EXPECT_NEAR(glm::length(q), 1, 1e-9);
        if (glm::length(forward) > 0) expectNear(q * Vec3(0, 0, 1), glm::normalize(forward));
    }
}

TEST(TransformMathTest, MoveTowardsStopsAtTheTarget) {
    expectNear(moveTowards({0, 0, 0}, {0, 0, 10}, 2), {0, 0, 2});
    expectNear(moveTowards({0, 0, 9}, {0, 0, 10}, 2), {0, 0, 10});
    expectNear(moveTowards({1, 1, 1}, {1, 1, 1}, 2), {1, 1, 1});
}

TEST(TransformMathTest, InterpolationFactorsAreLimitedToZeroAndOne) {
    struct Case { double t, expected; };
    for (auto [t, expected] : {Case{-1, 0}, Case{0, 0}, Case{0.25, 2.5}, Case{1, 10}, Case{7, 10}})
        EXPECT_DOUBLE_EQ(lerpClamped(0.0, 10.0, t), expected) << "t=" << t;
    expectNear(lerpClamped(Vec3(0), Vec3(2, 4, 6), 0.5), {1, 2, 3});

    Quat shut = quatFromEuler({0, 0, 0}), open = quatFromEuler({0, 90, 0});
    EXPECT_NEAR(eulerFromQuat(slerpClamped(shut, open, 0.5)).y, 45, 1e-9);
    EXPECT_NEAR(std::abs(glm::dot(slerpClamped(shut, open, 3), open)), 1, 1e-12);
    // The shorter arc: from 350 to 10 degrees passes 0, not 180.
    Quat mid = slerpClamped(quatFromEuler({0, 350, 0}), -quatFromEuler({0, 10, 0}), 0.5);
    EXPECT_NEAR(eulerFromQuat(mid).y, 0, 1e-6);
}

TEST(TransformMathTest, AnglesWrapWithTheirSignThenClamp) {
    struct Case { float angle, min, max, expected; };
    for (auto c : {Case{370, -360, 360, 10}, Case{-370, -360, 360, -10}, Case{720, -360, 360, 0},
                   Case{400, -60, 60, 40}, Case{80, -60, 60, 60}, Case{-80, -60, 60, -60}, Case{5, 10, -10, 10}})
        EXPECT_FLOAT_EQ(wrapAndClampAngle(c.angle, c.min, c.max), c.expected) << c.angle;
    // Unclamped, the result is the remainder to the bit, at a turn's edges and for zeros of either sign.
    const float belowTurn = std::nextafter(360.0f, 0.0f);
    for (float angle : {belowTurn, -belowTurn, 360.0f, -360.0f, 0.0f, -0.0f, 1e-30f, -1e-30f, 1234.5f, -98765.25f})
        EXPECT_EQ(std::bit_cast<uint32_t>(wrapAndClampAngle(angle, -1e9f, 1e9f)),
                  std::bit_cast<uint32_t>(std::fmod(angle, 360.0f)))
            << angle;
}

TEST(TransformMathTest, EulerTurnsInTheObjectsFrameOrTheWorlds) {
    Engine engine;
    auto& spinner = engine.createObject("Spinner");
    spinner.transform().setEulerAngles({0, 90, 0});  // facing +X
    // About its own X (which points along world -Z after the turn), pitching its forward down.
    spinner.transform().rotateEuler({30, 0, 0});
    EXPECT_NEAR(spinner.transform().forward().y, -0.5, 1e-9);
    spinner.transform().setEulerAngles({0, 90, 0});
    // About the world's X: the forward (+X) lies on the axis and does not move.
    spinner.transform().rotateEuler({30, 0, 0}, true);
    expectNear(spinner.transform().forward(), {1, 0, 0});
    expectNear(spinner.transform().up(), {0, std::cos(glm::radians(30.0)), std::sin(glm::radians(30.0))});
}

}  // namespace
}  // namespace shiver::testing
