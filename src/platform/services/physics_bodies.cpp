// Rigid bodies: a body's shape is made of its object's solid colliders; Bullet moves
// the bodies and the step writes their poses back.
#include "platform/services/physics_state.h"

namespace shiver {

// ---- bodies -------------------------------------------------------------------------

void PhysicsWorld::setAttached(SceneObject& object, bool attached) {
    for (auto& comp : object.components())
        if (auto* c = dynamic_cast<Collider*>(comp.get()); c && c->state_->inWorld) {
            c->state_->attached = attached;
            sync(*c);
        }
}

// Order matters here: rebuildBodyOf returns early unless inWorld is set, and it dereferences the
// body. The mass of 1 given at construction is only a placeholder; the rebuild sets the real mass,
// flags and pose, and joins the body to Bullet.
void PhysicsWorld::addToWorld(RigidBody& r) {
    BodyState& st = *r.state_;
    st.inWorld = true;
    bodies_.push_back(&r);
    st.body = std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(1, nullptr, &st.compound));
    st.body->setUserIndex(kBodyKind);
    st.body->setUserPointer(&r);
    st.body->setLinearVelocity(toBt(r.velocity_));
    setAttached(r.object(), true);
    rebuildBodyOf(r.object());
}

void PhysicsWorld::removeFromWorld(RigidBody& r) {
    BodyState& st = *r.state_;
    // The velocity is saved in the component before the body is destroyed, so a later addToWorld
    // hands it back to the new body.
    r.velocity_ = fromBt(st.body->getLinearVelocity());
    // Bullet holds a raw pointer to the body, so it has to leave the world before the reset frees
    // it.
    bullet_->world.removeRigidBody(st.body.get());
    st.body.reset();
    st.inWorld = false;
    std::erase(bodies_, &r);
    setAttached(r.object(), false);
}

// Rebuilds the body's shape from its object's solid colliders and its settings
// from its fields; it leaves and rejoins Bullet, which clears its cached pairs.
void PhysicsWorld::rebuildBodyOf(SceneObject& object) {
    auto* r = object.getComponent<RigidBody>();
    if (!r || !r->state_->inWorld) return;
    BodyState& st = *r->state_;
    btRigidBody& body = *st.body;
    if (body.isInWorld()) bullet_->world.removeRigidBody(&body);
    while (st.compound.getNumChildShapes() > 0) st.compound.removeChildShapeByIndex(st.compound.getNumChildShapes() - 1);
    // The body's pose carries position and rotation but no scale, so the scale goes into each
    // child's offset: a centre of (0, 1, 0) under a scale of 2 sits 2 units up.
    Vec3 scale = object.transform().lossyScale();
    for (auto& comp : object.components())
        if (auto* c = dynamic_cast<Collider*>(comp.get()); c && c->state_->inWorld && !c->isTrigger && c->state_->shape)
            st.compound.addChildShape(btTransform(btQuaternion::getIdentity(), toBt(c->center.get() * scale)), c->state_->shape.get());
    bool solid = st.compound.getNumChildShapes() > 0;
    // A body without solid colliders still needs a child shape; the mask of 0 given to
    // addRigidBody below then keeps it from colliding with anything.
    if (!solid) st.compound.addChildShape(btTransform::getIdentity(), &st.empty);

    st.kinematic = r->isKinematic;
    st.frozen = r->freezeRotation;
    st.gravity = r->useGravity;
    // The raw field is kept, not the clamped mass, because syncBodies compares it with the field;
    // a mass of 0 would otherwise force a rebuild on every sync.
    st.mass = r->mass;
    // Bullet takes a mass of 0 as immovable, so a dynamic body gets at least 1e-4.
    btScalar mass = st.kinematic ? 0 : btScalar(std::max(r->mass, 1e-4f));
    btVector3 inertia(0, 0, 0);
    // Inertia left at zero gives a zero inverse inertia, so torques cannot turn a frozen body.
    if (!st.kinematic && !st.frozen) st.compound.calculateLocalInertia(mass, inertia);
    body.setMassProps(mass, inertia);
    body.setAngularFactor(st.frozen ? 0 : 1);
    if (st.frozen) body.setAngularVelocity(btVector3(0, 0, 0));
    // This follows setMassProps, which marks a body of zero mass as static; the assignment
    // replaces that flag.
    body.setCollisionFlags(st.kinematic ? btCollisionObject::CF_KINEMATIC_OBJECT : 0);
    body.setFlags(st.gravity ? 0 : BT_DISABLE_WORLD_GRAVITY);
    // With world gravity disabled, addRigidBody leaves the body's gravity alone, so a value from
    // an earlier stay would persist.
    if (!st.gravity) body.setGravity(btVector3(0, 0, 0));
    body.forceActivationState(DISABLE_DEACTIVATION);
    const Transform& t = object.transform();
    btTransform pose(toBt(t.rotation()), toBt(t.position()));
    body.setWorldTransform(pose);
    body.setInterpolationWorldTransform(pose);
    st.writtenPosition = t.position();
    st.writtenRotation = t.rotation();
    // The world inertia depends on the rotation, so it is updated after the pose is set.
    body.updateInertiaTensor();
    // A kinematic body only pushes bodies: static colliders cannot move it.
    bullet_->world.addRigidBody(&body, kBodyGroup, !solid ? 0 : st.kinematic ? int(kBodyGroup) : maskOf(kBodyGroup));
}

void PhysicsWorld::syncBodies() {
    for (RigidBody* r : bodies_) {
        BodyState& st = *r->state_;
        if (r->isKinematic != st.kinematic || r->freezeRotation != st.frozen || r->useGravity != st.gravity ||
            r->mass != st.mass) {
            // The rebuild also takes over the transform's current pose, so nothing is left to do
            // for this body.
            rebuildBodyOf(r->object());
            continue;
        }
        const Transform& t = r->transform();
        Vec3 position = t.position();
        Quat rotation = t.rotation();
        btTransform pose(toBt(rotation), toBt(position));
        if (st.kinematic) {
            // The previous pose stays the interpolation pose, so Bullet sees the kinematic velocity.
            st.body->setWorldTransform(pose);
        } else if (position != st.writtenPosition || rotation != st.writtenRotation) {
            // Moved by a script since the last step: a teleport.
            st.body->setWorldTransform(pose);
            st.body->setInterpolationWorldTransform(pose);
            st.writtenPosition = position;
            st.writtenRotation = rotation;
        }
    }
}

void PhysicsWorld::writeBackBodies() {
    for (RigidBody* r : bodies_) {
        BodyState& st = *r->state_;
        if (st.kinematic) continue;
        Transform& t = r->transform();
        const btTransform& pose = st.body->getWorldTransform();
        t.setPosition(fromBt(pose.getOrigin()));
        if (!st.frozen) t.setRotation(fromBt(pose.getRotation()));
        // Read back from the transform, not taken from Bullet's pose: syncBodies compares exactly,
        // and any rounding in the setters would look like a teleport.
        st.writtenPosition = t.position();
        st.writtenRotation = t.rotation();
        for (auto& comp : r->object().components())
            if (auto* c = dynamic_cast<Collider*>(comp.get()); c && c->state_->inWorld) sync(*c);
    }
}

}  // namespace shiver
