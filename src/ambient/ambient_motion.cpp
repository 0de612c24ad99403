#include "ambient/ambient_motion.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "platform/core/field_traits.h"
#include "platform/core/transform_math.h"

namespace shiver {

// ---- Rotator ------------------------------------------------------------------

void Rotator::onStart() {
    if (worldPivote) spacePivot = RotationSpace::World;
}

void Rotator::onUpdate() {
    const Vec3 degrees = Vec3(xForceDirection, yForceDirection, zForceDirection) * double(speedMultiplier);
    transform().rotateEuler(degrees, spacePivot == RotationSpace::World);
}

// ---- LeftRight ----------------------------------------------------------------

void LeftRight::onStart() {
    maxSpeed = kSwingSpeed;
    startPosition = transform().position();
}

void LeftRight::MoveVertical() {
    Vec3 position = transform().position();
    position.z = startPosition.z + std::sin(engine().time().time * maxSpeed);
    transform().setPosition(position);
}

// ---- PoliceLight --------------------------------------------------------------

namespace {
// The editor offers 1 to 50 draws; larger queues grow as they fill.
constexpr int kReservedDraws = 50;
}  // namespace

void PoliceLight::onStart() {
    smoothQueue.reserve(std::clamp(smoothing, 1, kReservedDraws));
    if (!light) light = object().getComponent<Light>();
}

void PoliceLight::onUpdate() {
    Light* target = light.get();
    if (!target) return;
    // At least the newest draw stays: a smoothing of 0 or less would otherwise
    // take from an empty queue.
    const size_t kept = static_cast<size_t>(std::max(smoothing, 1));
    while (smoothQueue.size() >= kept) {
        lastSum -= smoothQueue.front();
        smoothQueue.erase(smoothQueue.begin());
    }
    // Either bound may be the larger one in scene data.
    const float draw = engine().random().range(std::min(minIntensity, maxIntensity), std::max(minIntensity, maxIntensity));
    smoothQueue.push_back(draw);
    lastSum += draw;
    target->setIntensity(lastSum / static_cast<float>(smoothQueue.size()));
}

void PoliceLight::Reset() {
    smoothQueue.clear();
    lastSum = 0;
}

// ---- WPWalk -------------------------------------------------------------------

void WPWalk::onStart() { character = object().getComponent<CharacterController>(); }

void WPWalk::onUpdate() {
    // An index outside the list, past the end or below 0, counts as done.
    if (currentWaypoint >= 0 && currentWaypoint < std::ssize(waypoint)) return patrol();
    if (loop) currentWaypoint = 0;
}

void WPWalk::patrol() {
    if (currentWaypoint < 0 || currentWaypoint >= std::ssize(waypoint)) return;
    const ObjectRef& next = waypoint[currentWaypoint];
    SceneObject* stop = next.get();
    // Reported as the list field, which is what the scene data has to mend.
    if (!stop) return reportMissingReference(*this, &waypoint, next.isSet());

    const Vec3 here = transform().position();
    Vec3 goal = stop->transform().position();
    goal.y = here.y;
    const Vec3 direction = goal - here;

    if (glm::length(direction) < kArrivalDistance) {
        // In single precision like curTime, so a pause of 0 is over at once.
        const float now = static_cast<float>(engine().time().time);
        if (curTime == 0) curTime = now;
        if (now - curTime >= pauseDuration) {
            curTime = 0;
            ++currentWaypoint;
        }
        return;
    }
    const double dt = engine().time().frameTime;
    transform().setRotation(slerpClamped(transform().rotation(), lookRotation(direction), dt * dampingLook));
    if (CharacterController* walker = character.use(*this)) walker->move(glm::normalize(direction) * (double(patrolSpeed) * dt));
}

// ---- CameraFollow -------------------------------------------------------------

void CameraFollow::onAfterUpdate() {
    SceneObject* followed = Target.use(*this);
    if (!followed) return;
    const Vec3 target = followed->transform().position();
    transform().setPosition({target.x, transform().position().y, target.z});
}

// ---- PlayAnim -----------------------------------------------------------------

void PlayAnim::onStart() { engine().setTimeScale(1); }

SHIVER_REGISTER(Rotator);
SHIVER_REGISTER(LeftRight);
SHIVER_REGISTER(PoliceLight);
SHIVER_REGISTER(WPWalk);
SHIVER_REGISTER(CameraFollow);
SHIVER_REGISTER(PlayAnim);

}  // namespace shiver
