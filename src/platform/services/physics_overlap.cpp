// The overlap test of two convex shapes: closed form where the answer is clear, Bullet near touching.
#include "platform/services/physics_overlap.h"

#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <glm/gtx/norm.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace shiver {

namespace {

/// A shape's core: a box (half extents without the margin) or a segment from
/// `from` to `to` (one point for a sphere).
struct Core {
    bool box = false;
    Vec3 center{0};
    Quat rotation{1, 0, 0, 0};
    Vec3 half{0};
    Vec3 from{0}, to{0};
};

Core coreOf(const WorldShape& w, double margin) {
    Core core;
    core.center = w.position;
    core.rotation = w.rotation;
    if (w.kind == ShapeOutline::Kind::Box) {
        core.box = true;
        core.half = w.halfExtents - Vec3(margin);
        return core;
    }
    Vec3 along(0);
    along[w.axis] = w.kind == ShapeOutline::Kind::Capsule ? w.halfSegment : 0.0;
    core.from = w.position - w.rotation * along;
    core.to = w.position + w.rotation * along;
    return core;
}

/// Bounds on the distance between the cores: `low` no more than it, `high` no less.
struct Bounds {
    double low, high;
};

Vec3 outside(const Vec3& p, const Vec3& half) { return glm::max(glm::abs(p) - half, Vec3(0)); }

/// A box and a segment, exactly: in the box's frame, the squared distance
/// from the box along the segment is a quadratic between the points where the
/// segment crosses a face's plane, smallest at one of its pieces' minima.
Bounds boxAndSegment(const Core& box, const Core& segment) {
    const Quat toBox = glm::conjugate(box.rotation);
    const Vec3 from = toBox * (segment.from - box.center);
    const Vec3 run = toBox * (segment.to - segment.from);
    double cuts[8] = {0, 1};  // in order
    int count = 2;
    for (int i = 0; i < 3; ++i)
        for (double face : {-box.half[i], box.half[i]})
            if (run[i] != 0)
                if (double t = (face - from[i]) / run[i]; t > 0 && t < 1) {
                    int at = count++;
                    for (; cuts[at - 1] > t; --at) cuts[at] = cuts[at - 1];
                    cuts[at] = t;
                }
    double nearest2 = std::numeric_limits<double>::infinity();
    for (int k = 0; k + 1 < count; ++k) {
        const double lo = cuts[k], hi = cuts[k + 1];
        const Vec3 middle = from + 0.5 * (lo + hi) * run;
        double a = 0, b = 0;  // the piece's squared distance is a t^2 + 2 b t + c
        for (int i = 0; i < 3; ++i) {
            if (std::abs(middle[i]) <= box.half[i]) continue;
            const double offset = from[i] - std::copysign(box.half[i], middle[i]);
            a += run[i] * run[i];
            b += offset * run[i];
        }
        const double t = a > 0 ? std::clamp(-b / a, lo, hi) : lo;
        nearest2 = std::min(nearest2, glm::length2(outside(from + t * run, box.half)));
    }
    const double d = std::sqrt(nearest2);
    return {d, d};
}

/// Two boxes. Below: the widest gap along a face normal of either; above: the
/// distance from the point of `a` nearest the centre of `b` to its nearest in `b`.
Bounds boxAndBox(const Core& a, const Core& b) {
    const Quat toA = glm::conjugate(a.rotation);
    const glm::dmat3 bInA = glm::mat3_cast(toA * b.rotation);  // b's axes, as columns, in a's frame
    const Vec3 offset = toA * (b.center - a.center);             // in a's frame
    double low = 0;
    for (int i = 0; i < 3; ++i) {
        const double reachOfB = glm::dot(glm::abs(glm::transpose(bInA)[i]), b.half);
        low = std::max(low, std::abs(offset[i]) - a.half[i] - reachOfB);  // along a's face normal
        const Vec3 axis = bInA[i];  // b's face normal
        const double reachOfA = glm::dot(glm::abs(axis), a.half);
        low = std::max(low, std::abs(glm::dot(offset, axis)) - b.half[i] - reachOfA);
    }
    const Vec3 inA = glm::clamp(offset, -a.half, a.half);
    const Vec3 inB = glm::transpose(bInA) * (inA - offset);  // that point in b's frame
    return {low, glm::length(outside(inB, b.half))};
}

/// A point and a segment, exactly.
Bounds pointAndSegment(const Vec3& point, const Core& segment) {
    const Vec3 run = segment.to - segment.from;
    const double length2 = glm::length2(run);
    const double t = length2 > 0 ? glm::clamp(glm::dot(point - segment.from, run) / length2, 0.0, 1.0) : 0.0;
    const double d = glm::distance(point, segment.from + t * run);
    return {d, d};
}

std::optional<Bounds> boundsOf(const Core& a, const Core& b) {
    if (a.box && b.box) return boxAndBox(a, b);
    if (a.box) return boxAndSegment(a, b);
    if (b.box) return boxAndSegment(b, a);
    if (a.from == a.to) return pointAndSegment(a.from, b);
    if (b.from == b.to) return pointAndSegment(b.from, a);
    return std::nullopt;
}

}  // namespace

bool bulletOverlap(const PlacedShape& a, const PlacedShape& b) {
    btGjkEpaSolver2::sResults result;
    bool apart = btGjkEpaSolver2::Distance(&a.shape, a.pose, &b.shape, b.pose, toBt(b.world.position - a.world.position), result);
    // The test runs on the cores: the margins come back in, summed as Bullet sums them.
    return apart ? result.distance < a.shape.getMargin() + b.shape.getMargin()
                 : result.status == btGjkEpaSolver2::sResults::Penetrating;
}

// Bullet's distance is within a ten-thousandth of itself of the true one, on
// poses rounded to single precision: a millimetre and a millionth of the
// distance from the origin cover both.
std::optional<bool> clearOverlap(const PlacedShape& a, const PlacedShape& b) {
    const double marginA = a.shape.getMargin(), marginB = b.shape.getMargin();
    const double margins = marginA + marginB;
    const double tolerance = 1e-3 + 1e-6 * (glm::length(a.world.position) + glm::length(b.world.position));
    if (margins < 2 * tolerance) return std::nullopt;
    std::optional<Bounds> d = boundsOf(coreOf(a.world, marginA), coreOf(b.world, marginB));
    if (!d) return std::nullopt;
    if (d->low > margins + tolerance) return false;
    if (d->high < margins - tolerance) return true;
    return std::nullopt;
}

}  // namespace shiver
