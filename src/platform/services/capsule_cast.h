#pragma once
// The character sweep's cast of a capsule against a box, on the exact distance
// between the two shapes, for a capsule that lies along one of the box's axes
// (an upright capsule against boxes turned about the vertical only).
//
// It advances as Bullet's convex sweep does (conservative advancement: step by
// the distance over the closing speed until within a millimetre), so both
// casts stop at the same place; only the distance is computed in closed form
// instead of by GJK on the shapes' support points.
#include <optional>

#include "platform/core/transform.h"

namespace shiver {

/// A capsule about its centre: its segment runs `halfSegment` either way along
/// the unit `axis` (in the world), rounded by `radius`.
struct SweptCapsule {
    Vec3 center{0};
    Vec3 axis{0, 1, 0};
    double halfSegment = 0;
    double radius = 0;
};

/// A box placed in the world, its edges rounded by `margin` within its half
/// sizes (as Bullet's boxes are for sweeps).
struct SweptBox {
    Vec3 center{0};
    Quat rotation{1, 0, 0, 0};
    Vec3 halfExtents{0};
    double margin = 0;
};

struct CastHit {
    double fraction;  // of the motion, at which the capsule is within a millimetre of the box
    Vec3 normal;      // of the box where it is met, pointing out of it (unit)
};

class CapsuleBoxCast {
public:
    CapsuleBoxCast(const SweptCapsule& capsule, const SweptBox& box);

    /// The capsule lies along one of the box's axes: the cast is exact. Otherwise
    /// the caller casts the shapes some other way.
    bool applies() const { return applies_; }
    /// Where the capsule, moved by `motion`, first comes within a millimetre of
    /// the box; none if it does not within the motion or moves away from it.
    std::optional<CastHit> cast(const Vec3& motion) const;

private:
    /// The distance from a point of the box's frame to the rounded box that the
    /// capsule's centre cannot enter (negative inside), and its outward normal.
    double distance(const Vec3& local, Vec3& normal) const;

    bool applies_ = false;
    Quat rotation_;
    Vec3 from_;      // the capsule's centre in the box's frame
    Vec3 core_;      // half sizes of the box less its margin, grown by the segment along its axis
    double round_;   // the capsule's radius and the box's margin
};

}  // namespace shiver
