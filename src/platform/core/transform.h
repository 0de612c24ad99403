#pragma once
// Position, rotation and scale of a scene object relative to its parent.
//
// Axes: Y up, Z forward, X right. Positive angles turn by the left-hand rule
// about their axis: a positive turn about +Y turns right, a positive turn about
// -X looks up. Euler angles are degrees, applied about Z, then X, then Y.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>

namespace shiver {

class SceneObject;

using Vec3 = glm::dvec3;
using Quat = glm::dquat;

Quat quatFromEuler(const Vec3& degrees);
/// Angles in [0, 360), as an editor shows them.
Vec3 eulerFromQuat(const Quat& q);
Quat angleAxis(double degrees, const Vec3& axis);

class Transform {
public:
    explicit Transform(SceneObject& owner) : owner_(&owner) {}
    Transform& operator=(const Transform& other);  // copies the pose, keeps the owner
    SceneObject& object() const { return *owner_; }

    const Vec3& localPosition() const { return localPosition_; }
    const Quat& localRotation() const { return localRotation_; }
    const Vec3& localScale() const { return localScale_; }
    Vec3 localEulerAngles() const { return eulerFromQuat(localRotation_); }
    void setLocalPosition(const Vec3& p) {
        localPosition_ = p;
        touch();
    }
    void setLocalRotation(const Quat& q) {
        localRotation_ = glm::normalize(q);
        touch();
    }
    void setLocalEulerAngles(const Vec3& degrees) { setLocalRotation(quatFromEuler(degrees)); }
    void setLocalScale(const Vec3& s) {
        localScale_ = s;
        touch();
    }

    Vec3 position() const;
    Quat rotation() const;
    Vec3 eulerAngles() const { return eulerFromQuat(rotation()); }
    Vec3 lossyScale() const;
    void setPosition(const Vec3& world);
    void setRotation(const Quat& world);
    void setEulerAngles(const Vec3& degrees) { setRotation(quatFromEuler(degrees)); }

    Vec3 forward() const { return rotation() * Vec3(0, 0, 1); }
    Vec3 right() const { return rotation() * Vec3(1, 0, 0); }
    Vec3 up() const { return rotation() * Vec3(0, 1, 0); }

    /// Turns by `degrees` about `axis`, given in the object's own frame (local)
    /// or in world space.
    void rotate(const Vec3& axis, double degrees, bool inWorldSpace = false);
    /// Turns by the Euler triple `degrees` (about Z, then X, then Y) in the
    /// object's own frame or in world space.
    void rotateEuler(const Vec3& degrees, bool inWorldSpace = false);
    void turn(const Quat& turn, bool inWorldSpace = false);
    void translate(const Vec3& offset, bool inWorldSpace = false);

    Vec3 transformPoint(const Vec3& local) const;
    Vec3 inverseTransformPoint(const Vec3& world) const;
    Vec3 transformDirection(const Vec3& local) const { return rotation() * local; }

    /// Changes whenever the world pose may have changed (this transform, an
    /// ancestor's, or the parent itself), so services can skip what did not move.
    uint64_t version() const { return version_; }
    void touch();  // marks this transform and its descendants changed
    /// The engine's list of moved objects holds this object until it is next taken.
    void clearMovedMark() { movedListed_ = false; }

private:
    /// The pose in world space, composed from the parent's as `position()`,
    /// `rotation()` and `lossyScale()` compose it.
    struct WorldPose {
        Vec3 position;
        Quat rotation;
        Vec3 scale;
    };
    const Transform* parent() const;
    /// The world pose of a transform with a parent, kept until its version or its parent changes.
    const WorldPose& worldPose(const Transform& parent) const;
    SceneObject* owner_;
    Vec3 localPosition_{0};
    Quat localRotation_{1, 0, 0, 0};
    Vec3 localScale_{1};
    uint64_t version_ = 0;
    bool movedListed_ = false;
    mutable WorldPose world_;
    mutable const Transform* worldParent_ = nullptr;  // the parent world_ was composed under; none when not kept
    mutable uint64_t worldVersion_ = 0;
};

}  // namespace shiver
