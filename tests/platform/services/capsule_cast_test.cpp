/*
 * Compares the closed-form capsule-against-box cast with Bullet's general convex sweep on the same
 * shapes. Each case builds one capsule and one box, runs both casts over the same motion and
 * requires the same answer on whether they hit, then the same distance and normal. The cast may be
 * used only when it says it applies, which the last test checks by turning the box.
 */
#include "platform/services/capsule_cast.h"

#include <btBulletCollisionCommon.h>
#include <gtest/gtest.h>

#include <optional>

namespace shiver {
namespace {

btVector3 bt(const Vec3& v) { return btVector3(btScalar(v.x), btScalar(v.y), btScalar(v.z)); }
// Bullet takes w last, while the Quat constructor used below takes it first, so Quat(1, 0, 0, 0)
// is no rotation.
btQuaternion bt(const Quat& q) { return btQuaternion(btScalar(q.x), btScalar(q.y), btScalar(q.z), btScalar(q.w)); }

Quat turn(double degrees, const Vec3& axis) { return glm::angleAxis(glm::radians(degrees), axis); }

// The walking capsule of the demo's players: radius 0.4, 2 units tall.
SweptCapsule player(const Vec3& center) { return {center, Vec3(0, 1, 0), 0.6, 0.4}; }

SweptBox box(const Vec3& center, const Vec3& halfExtents, const Quat& rotation = Quat(1, 0, 0, 0)) {
    // The margin is at most half the thinnest half extent, so it always fits inside the box: the
    // floor gets 0.04, the board with half extent 0.01 gets 0.005.
    return {center, rotation, halfExtents, std::min(0.04, 0.5 * std::min({halfExtents.x, halfExtents.y, halfExtents.z}))};
}

// Bullet's own convex sweep of the same shapes against the one box.
std::optional<CastHit> bulletSweep(const SweptCapsule& capsule, const Vec3& motion, const SweptBox& b) {
    // Bullet's capsule height is the distance between the two cap centres, without the caps: 1.2
    // for the player, whose full height is 2.
    btCapsuleShape capsuleShape(btScalar(capsule.radius), btScalar(2 * capsule.halfSegment));
    btBoxShape boxShape(bt(b.halfExtents));
    boxShape.setMargin(btScalar(b.margin));
    btCollisionObject object;
    object.setCollisionShape(&boxShape);
    object.setWorldTransform(btTransform(bt(b.rotation), bt(b.center)));
    // Bullet's capsule stands along Y and gets no rotation here, and the capsule's own axis is not
    // read. The helper therefore holds only for upright capsules.
    const btQuaternion upright(0, 0, 0, 1);
    const btTransform from(upright, bt(capsule.center)), to(upright, bt(capsule.center + motion));
    btCollisionWorld::ClosestConvexResultCallback result(from.getOrigin(), to.getOrigin());
    // Sweeps against this one object directly, so no collision world has to be built.
    btCollisionWorld::objectQuerySingle(&capsuleShape, from, to, &object, &boxShape, object.getWorldTransform(), result, 0);
    if (!result.hasHit()) return std::nullopt;
    const btVector3& n = result.m_hitNormalWorld;
    return CastHit{result.m_closestHitFraction, glm::normalize(Vec3(n.x(), n.y(), n.z()))};
}

struct Move {
    const char* name;
    SweptBox box;
    Vec3 from;
    Vec3 motion;
    bool hits;
};

// Floors using this are centred at y -0.5, which puts their top at 0. A player centred at y 1 then
// just touches it, and one at 1.01 has a gap of 0.01.
const Vec3 kFloorHalf(15, 0.5, 15);

// Face, edge and corner contacts, misses and starts in contact, on boxes the
// capsule lies along: the closed-form cast stops where Bullet's sweep does.
TEST(CapsuleCastTest, StopsWhereBulletsSweepStopsWithItsNormal) {
    // Near misses pair with hits. The wall's edge is at x 5 and the radius is 0.4, so a start at
    // 5.3 hits and 5.45 passes. From a gap of 0.01, sinking 0.02 hits and sinking 0.004 does not.
    // The wall's face is at z 1.5, so a move of 1 brings the capsule's front only to 1.4.
    const Move moves[] = {
        {"falls onto a floor", box(Vec3(0, -0.5, 0), kFloorHalf), Vec3(0, 1.5, 0), Vec3(0, -1, 0), true},
        {"walks into a wall", box(Vec3(0, 1, 2), Vec3(5, 2, 0.5)), Vec3(0, 1, 0), Vec3(0, 0, 2), true},
        {"walks into a wall at a slant", box(Vec3(0, 1, 2), Vec3(5, 2, 0.5)), Vec3(0, 1, 0), Vec3(1.5, 0, 2), true},
        {"grazes a wall's upright edge", box(Vec3(0, 1, 2), Vec3(5, 2, 0.5)), Vec3(5.3, 1, 0), Vec3(0, 0, 3), true},
        {"meets a step's top edge with its foot", box(Vec3(0, 0.1, 2), Vec3(2, 0.1, 0.5)), Vec3(0, 1.05, 0),
         Vec3(0, -0.1, 2), true},
        {"falls onto a box's corner", box(Vec3(0, 0, 0), Vec3(1, 0.5, 1)), Vec3(1.6, 2.2, 1.7), Vec3(-0.5, -2, -0.4), true},
        {"walks into a wall turned 45 degrees", box(Vec3(0, 1, 3), Vec3(2, 2, 0.25), turn(45, Vec3(0, 1, 0))),
         Vec3(0.3, 1, 0), Vec3(0, 0, 4), true},
        {"walks under a lying hatch's edge", box(Vec3(0, 2.2, 2), Vec3(1, 0.05, 1), turn(90, Vec3(1, 0, 0))),
         Vec3(0, 1, 0), Vec3(0, 0, 2), true},
        {"falls onto a thin board", box(Vec3(0, 0, 0), Vec3(2, 0.01, 2)), Vec3(0.5, 1.5, 0), Vec3(0, -1, 0), true},
        {"presses into the floor from its skin", box(Vec3(0, -0.5, 0), kFloorHalf), Vec3(0, 1.01, 0),
         Vec3(0.08, -0.02, 0), true},
        {"starts within a millimetre", box(Vec3(0, -0.5, 0), kFloorHalf), Vec3(0, 1.0005, 0), Vec3(0.1, -0.1, 0), true},
        {"starts sunk into the floor", box(Vec3(0, -0.5, 0), kFloorHalf), Vec3(0, 0.9, 0), Vec3(0.1, -0.1, 0), true},
        {"slides along the floor it stands on", box(Vec3(0, -0.5, 0), kFloorHalf), Vec3(0, 1.01, 0), Vec3(1, 0, 0), false},
        {"presses less than its skin", box(Vec3(0, -0.5, 0), kFloorHalf), Vec3(0, 1.01, 0), Vec3(0.08, -0.004, 0), false},
        {"rises off the floor it touches", box(Vec3(0, -0.5, 0), kFloorHalf), Vec3(0, 1.0005, 0), Vec3(0, 1, 0), false},
        {"stops short of a wall", box(Vec3(0, 1, 2), Vec3(5, 2, 0.5)), Vec3(0, 1, 0), Vec3(0, 0, 1), false},
        {"passes beside a wall's edge", box(Vec3(0, 1, 2), Vec3(5, 2, 0.5)), Vec3(5.45, 1, 0), Vec3(0, 0, 3), false},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        const SweptCapsule capsule = player(m.from);
        CapsuleBoxCast cast(capsule, m.box);
        ASSERT_TRUE(cast.applies());
        const auto ours = cast.cast(m.motion);
        const auto bullets = bulletSweep(capsule, m.motion, m.box);
        // Bullet is checked against the table first, so a wrong expectation shows up apart from a
        // fault in the cast.
        ASSERT_EQ(bullets.has_value(), m.hits);
        ASSERT_EQ(ours.has_value(), m.hits);
        if (!m.hits) continue;
        // Bullet sweeps in single precision: within a micrometre along the motion.
        EXPECT_NEAR(ours->fraction * glm::length(m.motion), bullets->fraction * glm::length(m.motion), 1e-6);
        // Both normals have unit length, so a dot product of 1 means they point the same way, not
        // merely along the same line.
        EXPECT_NEAR(glm::dot(ours->normal, bullets->normal), 1, 1e-6);
    }
}

// One of the box's axes must be parallel to the capsule. A turn about Y keeps the box's Y upright,
// a quarter turn about Z stands its X upright, and 20 degrees about X leaves none of them
// parallel.
TEST(CapsuleCastTest, AppliesOnlyToBoxesTheCapsuleLiesAlong) {
    const Vec3 half(1, 0.5, 2);
    EXPECT_TRUE(CapsuleBoxCast(player(Vec3(0, 3, 0)), box(Vec3(0), half, turn(30, Vec3(0, 1, 0)))).applies());
    EXPECT_TRUE(CapsuleBoxCast(player(Vec3(0, 3, 0)), box(Vec3(0), half, turn(-90, Vec3(0, 0, 1)))).applies());
    EXPECT_FALSE(CapsuleBoxCast(player(Vec3(0, 3, 0)), box(Vec3(0), half, turn(20, Vec3(1, 0, 0)))).applies());
}

}  // namespace
}  // namespace shiver
