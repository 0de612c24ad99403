#include "platform/core/transform.h"

#include <cmath>
#include <glm/gtc/constants.hpp>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"

namespace shiver {

Quat angleAxis(double degrees, const Vec3& axis) {
    return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

namespace {
// As angleAxis, for an axis of unit length, which normalizing leaves as it is;
// a turn of zero (either sign) is its own sine, and its cosine is 1.
Quat turnAboutUnitAxis(double degrees, const Vec3& axis) {
    const double half = glm::radians(degrees) * 0.5;
    if (half == 0) return Quat(1, axis * half);
    return Quat(std::cos(half), axis * std::sin(half));
}
}  // namespace

Quat quatFromEuler(const Vec3& d) {
    return turnAboutUnitAxis(d.y, {0, 1, 0}) * turnAboutUnitAxis(d.x, {1, 0, 0}) * turnAboutUnitAxis(d.z, {0, 0, 1});
}

static double wrapDegrees(double a) {
    a = std::fmod(a, 360.0);
    if (a < 0) a += 360.0;
    return std::abs(a - 360.0) < 1e-9 || std::abs(a) < 1e-9 ? 0.0 : a;
}

Vec3 eulerFromQuat(const Quat& q) {
    // R = Ry * Rx * Rz; m[col][row] in glm.
    glm::dmat3 m = glm::mat3_cast(glm::normalize(q));
    double sinX = -m[2][1];
    sinX = glm::clamp(sinX, -1.0, 1.0);
    double x = std::asin(sinX);
    double y, z;
    if (std::abs(sinX) < 0.9999999) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {  // looking straight up or down: put the whole turn on Y
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0;
    }
    return {wrapDegrees(glm::degrees(x)), wrapDegrees(glm::degrees(y)), wrapDegrees(glm::degrees(z))};
}

Transform& Transform::operator=(const Transform& other) {
    localPosition_ = other.localPosition_;
    localRotation_ = other.localRotation_;
    localScale_ = other.localScale_;
    touch();
    return *this;
}

void Transform::touch() {
    ++version_;
    if (!movedListed_) {
        movedListed_ = true;
        owner_->engine().noteMoved(*owner_);
    }
    for (SceneObject* child : owner_->children()) child->transform().touch();
}

const Transform* Transform::parent() const {
    SceneObject* p = owner_->parent();
    return p ? &p->transform() : nullptr;
}

// Every change of a pose touches the transform and its descendants, and a
// parent set without a touch (an object adopted as it is made) changes the
// parent kept beside the pose: either way the pose is composed again.
const Transform::WorldPose& Transform::worldPose(const Transform& p) const {
    if (worldParent_ == &p && worldVersion_ == version_) return world_;
    const Vec3 scale = p.lossyScale();
    const Quat rotation = p.rotation();
    world_ = {p.position() + rotation * (scale * localPosition_), rotation * localRotation_, scale * localScale_};
    worldParent_ = &p;
    worldVersion_ = version_;
    return world_;
}

Vec3 Transform::position() const {
    const Transform* p = parent();
    return p ? worldPose(*p).position : localPosition_;
}

Quat Transform::rotation() const {
    const Transform* p = parent();
    return p ? worldPose(*p).rotation : localRotation_;
}

Vec3 Transform::lossyScale() const {
    const Transform* p = parent();
    return p ? worldPose(*p).scale : localScale_;
}

void Transform::setPosition(const Vec3& world) {
    const Transform* p = parent();
    localPosition_ = p ? p->inverseTransformPoint(world) : world;
    touch();
}

void Transform::setRotation(const Quat& world) {
    const Transform* p = parent();
    localRotation_ = glm::normalize(p ? glm::inverse(p->rotation()) * world : world);
    touch();
}

void Transform::turn(const Quat& turn, bool inWorldSpace) {
    if (inWorldSpace) setRotation(turn * rotation());
    else setLocalRotation(localRotation_ * turn);
}

void Transform::rotate(const Vec3& axis, double degrees, bool inWorldSpace) {
    turn(angleAxis(degrees, axis), inWorldSpace);
}

void Transform::rotateEuler(const Vec3& degrees, bool inWorldSpace) { turn(quatFromEuler(degrees), inWorldSpace); }

void Transform::translate(const Vec3& offset, bool inWorldSpace) {
    setPosition(position() + (inWorldSpace ? offset : transformDirection(offset)));
}

Vec3 Transform::transformPoint(const Vec3& local) const {
    return position() + rotation() * (lossyScale() * local);
}

Vec3 Transform::inverseTransformPoint(const Vec3& world) const {
    return (glm::inverse(rotation()) * (world - position())) / lossyScale();
}

}  // namespace shiver
