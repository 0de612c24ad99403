#include "platform/core/transform_math.h"

#include <algorithm>
#include <cmath>

namespace shiver {

Quat lookRotation(const Vec3& forward, const Vec3& up) {
    double length = glm::length(forward);
    if (length < 1e-12) return Quat(1, 0, 0, 0);
    Vec3 z = forward / length;
    Vec3 x = glm::cross(up, z);
    if (glm::length(x) < 1e-9) x = glm::cross(Vec3(0, 0, 1), z);  // looking straight along `up`
    if (glm::length(x) < 1e-9) x = Vec3(1, 0, 0);
    x = glm::normalize(x);
    Vec3 y = glm::cross(z, x);
    return glm::normalize(glm::quat_cast(glm::dmat3(x, y, z)));
}

Vec3 moveTowards(const Vec3& current, const Vec3& target, double maxDistance) {
    Vec3 delta = target - current;
    double distance = glm::length(delta);
    if (distance <= maxDistance || distance == 0) return target;
    return current + delta / distance * maxDistance;
}

double clamp01(double t) { return std::clamp(t, 0.0, 1.0); }

double lerpClamped(double from, double to, double t) { return from + (to - from) * clamp01(t); }

Vec3 lerpClamped(const Vec3& from, const Vec3& to, double t) { return from + (to - from) * clamp01(t); }

Quat slerpClamped(const Quat& from, const Quat& to, double t) {
    Quat target = glm::dot(from, to) < 0 ? -to : to;
    return glm::normalize(glm::slerp(from, target, clamp01(t)));
}

float wrapAndClampAngle(float angle, float min, float max) {
    // Not std::clamp: scene data may give min > max, and then min wins. The
    // remainder of an angle within a turn is the angle itself, exactly.
    const float wrapped = std::abs(angle) < 360.0f ? angle : std::fmod(angle, 360.0f);
    if (wrapped < min) return min;
    if (wrapped > max) return max;
    return wrapped;
}

}  // namespace shiver
