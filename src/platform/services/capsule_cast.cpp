#include "platform/services/capsule_cast.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace shiver {

namespace {
// The advancement's rules, those of Bullet's sweep, so that both casts agree.
constexpr double kContactDistance = 0.001;  // close enough to count as met
constexpr double kLeastClosing = FLT_EPSILON;  // a slower approach along the normal is moving away
constexpr int kMaxSteps = 64;                  // a cast still short of the box then is a miss
// How far off a box axis the capsule's axis may lie and still count as along it.
constexpr double kAlongTolerance = 1e-9;
}  // namespace

CapsuleBoxCast::CapsuleBoxCast(const SweptCapsule& capsule, const SweptBox& box)
    : rotation_(box.rotation),
      from_(glm::conjugate(box.rotation) * (capsule.center - box.center)),
      core_(glm::max(box.halfExtents - Vec3(box.margin), Vec3(0))),
      round_(capsule.radius + box.margin) {
    // Along a box axis, the box's core widened by the capsule's segment is a
    // box again: the capsule's centre meets it rounded by the two radii.
    const Vec3 axis = glm::conjugate(box.rotation) * capsule.axis;
    for (int i = 0; i < 3; ++i) {
        if (std::abs(axis[(i + 1) % 3]) > kAlongTolerance || std::abs(axis[(i + 2) % 3]) > kAlongTolerance) continue;
        core_[i] += capsule.halfSegment * std::abs(axis[i]);
        applies_ = true;
        return;
    }
}

double CapsuleBoxCast::distance(const Vec3& local, Vec3& normal) const {
    const Vec3 beyond = glm::abs(local) - core_;
    const Vec3 outside = glm::max(beyond, Vec3(0));
    const double out = glm::length(outside);
    auto side = [&](int i) { return local[i] < 0 ? -1.0 : 1.0; };
    if (out > 0) {
        for (int i = 0; i < 3; ++i) normal[i] = side(i) * outside[i] / out;
        return out - round_;
    }
    // Inside the core: out through the nearest face.
    int nearest = 0;
    for (int i = 1; i < 3; ++i)
        if (beyond[i] > beyond[nearest]) nearest = i;
    normal = Vec3(0);
    normal[nearest] = side(nearest);
    return beyond[nearest] - round_;
}

std::optional<CastHit> CapsuleBoxCast::cast(const Vec3& motion) const {
    const Vec3 move = glm::conjugate(rotation_) * motion;
    Vec3 normal;
    double gap = distance(from_, normal);
    if (-glm::dot(move, normal) <= kLeastClosing) return std::nullopt;
    double fraction = 0;
    for (int step = 0; gap > kContactDistance; ++step) {
        const double closing = -glm::dot(move, normal);
        if (closing <= kLeastClosing || step == kMaxSteps) return std::nullopt;
        const double next = fraction + gap / closing;
        if (next > 1 || next <= fraction) return std::nullopt;
        fraction = next;
        gap = distance(from_ + move * fraction, normal);
    }
    return CastHit{fraction, rotation_ * normal};
}

}  // namespace shiver
