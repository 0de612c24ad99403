#pragma once
// Whether two placed shapes overlap, as Bullet's distance test decides it:
// in closed form where the answer is clear, by the test itself near touching.
#include <optional>

#include "platform/services/physics_state.h"

namespace shiver {

/// A collider's shape as the overlap test takes it: the exact form, and
/// Bullet's copy at its pose.
struct PlacedShape {
    const WorldShape& world;
    const btConvexShape& shape;
    const btTransform& pose;
};

/// Bullet's test measures the distance between the shapes' cores (a box shrunk
/// by its margin, a capsule's segment, a sphere's centre) and calls them
/// overlapping when it is less than their margins together.
bool bulletOverlap(const PlacedShape& a, const PlacedShape& b);

/// The same answer from the shapes alone, when the distance is clearly short of
/// or clearly past the margins; nothing when it is within the test's tolerance
/// of them, or for two capsules (neither of them a sphere).
std::optional<bool> clearOverlap(const PlacedShape& a, const PlacedShape& b);

inline bool shapesOverlap(const PlacedShape& a, const PlacedShape& b) {
    std::optional<bool> clear = clearOverlap(a, b);
    return clear ? *clear : bulletOverlap(a, b);
}

}  // namespace shiver
