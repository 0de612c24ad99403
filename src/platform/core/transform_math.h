#pragma once
// The pose maths that scripts share, in the engine's left-handed, Y-up,
// Z-forward frame (see transform.h). Scripts call these instead of composing
// quaternions themselves, so the handedness is decided here once.
#include "platform/core/transform.h"

namespace shiver {

/// The rotation whose forward (+Z) points along `forward` and whose up is as
/// close to `up` as the forward allows. A zero `forward` gives no turn; a
/// forward parallel to `up` keeps the turn about `up` undefined and picks +Z up.
Quat lookRotation(const Vec3& forward, const Vec3& up = {0, 1, 0});

/// `current` moved towards `target` by at most `maxDistance`, never past it.
Vec3 moveTowards(const Vec3& current, const Vec3& target, double maxDistance);

/// Interpolation with the factor limited to [0, 1]: 0 gives `from`, 1 or more gives `to`.
double clamp01(double t);
double lerpClamped(double from, double to, double t);
Vec3 lerpClamped(const Vec3& from, const Vec3& to, double t);
/// Spherical, along the shorter arc.
Quat slerpClamped(const Quat& from, const Quat& to, double t);

/// The remainder of `angle` / 360 with the sign of `angle` (370 gives 10, -370
/// gives -10), then limited to [min, max]. Single precision, as look angles are.
float wrapAndClampAngle(float angle, float min, float max);

}  // namespace shiver
