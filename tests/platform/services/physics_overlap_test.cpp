#include "platform/services/physics_overlap.h"

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <string>
#include <vector>

namespace shiver {
namespace {

// A shape placed as a collider places it: its exact form, Bullet's copy and pose.
struct Placed {
    Placed(const ShapeOutline& outline, const Vec3& at, const Quat& rotation)
        : world(placeShape(outline, at, rotation, Vec3(1), Vec3(0))),
          shape(makeShape(world)),
          pose(toBt(world.rotation), toBt(world.position)) {}
    PlacedShape placed() const { return {world, *static_cast<const btConvexShape*>(shape.get()), pose}; }
    WorldShape world;
    std::unique_ptr<btCollisionShape> shape;
    btTransform pose;
};

ShapeOutline box(const Vec3& size) { return {ShapeOutline::Kind::Box, size}; }
ShapeOutline sphere(double radius) { return {ShapeOutline::Kind::Sphere, Vec3(1), radius}; }
ShapeOutline capsule(double radius, double height, int axis = 1) {
    return {ShapeOutline::Kind::Capsule, Vec3(1), radius, height, axis};
}

const Quat kUpright{1, 0, 0, 0};
const Quat kTurned = glm::angleAxis(0.52, Vec3(0, 1, 0));                // about the vertical only
const Quat kTilted = glm::angleAxis(0.7, glm::normalize(Vec3(1, 1, 0)));  // every axis

struct OverlapCase {
    const char* name;
    ShapeOutline first;
    Quat firstRotation;
    ShapeOutline second;
    Quat secondRotation;
    double band = 0.004;  // the bounds are exact: Bullet answers within the tolerance alone
};

// Boxes turned against each other have loose bounds (the gaps along face
// normals, a point clamped into each box): Bullet answers more of the walk.
constexpr double kLooseBand = 0.25;

class ClearOverlapTest : public testing::TestWithParam<OverlapCase> {};

// The second shape walks away from the first along several directions, in
// steps finer near where Bullet's answer changes. Wherever the closed form
// answers, it is Bullet's answer; it leaves Bullet only the steps within the
// case's band of touching.
TEST_P(ClearOverlapTest, AnswersAsBulletDoesAndLeavesItOnlyTheNearCases) {
    const OverlapCase& c = GetParam();
    const Vec3 origin(12.5, 1.25, -30);  // away from the origin, as scenes place volumes
    const Placed first(c.first, origin, c.firstRotation);
    for (Vec3 direction : {Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(1, 1, 1), Vec3(0.3, -1, 0.5), Vec3(0, 0, -1)}) {
        direction = glm::normalize(direction);
        SCOPED_TRACE(testing::Message() << "along " << direction.x << " " << direction.y << " " << direction.z);
        std::vector<double> changes, near;  // where Bullet's answer changes; where it alone answers
        bool before = true;
        auto walk = [&](double from, double to, double step) {
            for (double along = from; along < to; along += step) {
                const Placed second(c.second, origin + along * direction, c.secondRotation);
                const bool bullet = bulletOverlap(first.placed(), second.placed());
                const std::optional<bool> clear = clearOverlap(first.placed(), second.placed());
                if (clear) EXPECT_EQ(*clear, bullet) << "at " << along;
                if (!clear) near.push_back(along);
                if (bullet != before) changes.push_back(along);
                before = bullet;
            }
        };
        walk(0, 4, 0.0071);
        ASSERT_EQ(changes.size(), 1u) << "the shapes start overlapping and end apart";
        before = true;
        walk(changes[0] - 0.02, changes[0] + 0.01, 0.0001);
        ASSERT_EQ(changes.size(), 2u);
        for (double along : near) EXPECT_LT(std::abs(along - changes[1]), c.band) << "Bullet alone answers at " << along;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, ClearOverlapTest,
    testing::Values(OverlapCase{"BoxAndUprightCapsule", box(Vec3(2)), kUpright, capsule(0.3, 1.8), kUpright},
                    OverlapCase{"TurnedBoxAndUprightCapsule", box(Vec3(3, 2, 1)), kTurned, capsule(0.3, 1.8), kUpright},
                    OverlapCase{"TiltedBoxAndCapsule", box(Vec3(2, 1, 1)), kTilted, capsule(0.25, 1, 0), kTurned},
                    OverlapCase{"CapsuleAndBox", capsule(0.5, 3, 2), kUpright, box(Vec3(0.5)), kTurned},
                    OverlapCase{"BoxAndSphere", box(Vec3(2, 0.5, 1)), kTilted, sphere(0.25), kUpright},
                    OverlapCase{"FlatBoxAndSphere", box(Vec3(2, 0.02, 2)), kUpright, sphere(0.1), kUpright},
                    OverlapCase{"AlignedBoxes", box(Vec3(2)), kUpright, box(Vec3(0.5, 1, 0.25)), kUpright},
                    OverlapCase{"TurnedBoxes", box(Vec3(2)), kTurned, box(Vec3(0.5)), kUpright, kLooseBand},
                    OverlapCase{"TiltedBoxes", box(Vec3(1, 2, 1)), kTilted, box(Vec3(0.5)), kTurned, kLooseBand},
                    OverlapCase{"SphereAndCapsule", sphere(1), kUpright, capsule(0.3, 1.8, 0), kTilted},
                    OverlapCase{"Spheres", sphere(1), kUpright, sphere(0.25), kUpright}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClearOverlap, LeavesTwoCapsulesToBullet) {
    const Placed a(capsule(0.3, 1.8), Vec3(0), kUpright), b(capsule(0.3, 1.8, 0), Vec3(0.2, 0, 0), kUpright);
    EXPECT_FALSE(clearOverlap(a.placed(), b.placed()));
    EXPECT_TRUE(shapesOverlap(a.placed(), b.placed()));
}

}  // namespace
}  // namespace shiver
