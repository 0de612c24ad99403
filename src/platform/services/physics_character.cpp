// Character controllers: a capsule swept along its motion, sliding along what it meets.
#include "platform/services/physics_state.h"

namespace shiver {

namespace {
constexpr double kSkinWidth = 0.01;     // a moved character stops this short of what it meets
constexpr double kGroundNormalY = 0.7;  // about 45 degrees
constexpr int kMaxSlides = 4;
// Motion left shorter than this is dropped: what the slide along a floor leaves
// of the fall, from a normal a little off the vertical, would make a standing
// capsule creep by nanometres every step.
constexpr double kLeastMotion = 1e-6;
constexpr double kStillMargin = 0.1;  // what a still move's bounds add to Bullet's margins
}  // namespace

// ---- character controllers -----------------------------------------------------------------

struct PhysicsWorld::SweepQuery : btCollisionWorld::ClosestConvexResultCallback {
    SweepQuery(const PhysicsWorld& world, Collider& self, const Vec3& direction)
        : ClosestConvexResultCallback(btVector3(0, 0, 0), btVector3(0, 0, 0)),
          world(world),
          self(self),
          direction(toBt(direction)) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        int group = proxy->m_collisionFilterGroup;
        if (group != kSolidGroup && group != kAttachedGroup) return false;
        Collider* c = colliderOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return c && &c->object() != &self.object() && seenByQueries(*c) &&
               !world.ignored(c->state_->sequence, self.state_->sequence);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
        btVector3 n = normalInWorldSpace ? result.m_hitNormalLocal
                                         : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        if (n.dot(direction) >= 0) return m_closestHitFraction;  // touching, moving away: free to go
        return ClosestConvexResultCallback::addSingleResult(result, normalInWorldSpace);
    }
    const PhysicsWorld& world;
    Collider& self;
    btVector3 direction;
};

void PhysicsWorld::moveCharacter(CharacterController& c, const Vec3& motion) {
    ColliderState& st = *c.state_;
    if (!st.inWorld || !takesPart(c)) return;
    sync(c);
    if (st.still && st.stillMotion == motion) return;  // grounded_ stands
    auto* shape = static_cast<btConvexShape*>(st.shape.get());
    btQuaternion rotation = toBt(st.world.rotation);
    Vec3 position = st.world.position;
    Vec3 remaining = motion;
    c.grounded_ = false;
    for (int slide = 0; slide < kMaxSlides; ++slide) {
        double length = glm::length(remaining);
        if (length < kLeastMotion) break;
        Vec3 dir = remaining / length;
        SweepQuery query(*this, c, dir);
        bullet_->world.convexSweepTest(shape, btTransform(rotation, toBt(position)),
                                       btTransform(rotation, toBt(position + remaining)), query);
        if (!query.hasHit()) {
            position += remaining;
            break;
        }
        double travel = std::max(0.0, query.m_closestHitFraction * length - kSkinWidth);
        position += dir * travel;
        Vec3 normal = glm::normalize(fromBt(query.m_hitNormalWorld));
        if (normal.y > kGroundNormalY) c.grounded_ = true;
        remaining -= dir * travel;
        remaining -= normal * glm::dot(remaining, normal);  // slide along what was met
    }
    c.transform().setPosition(position - st.world.rotation * (c.center.get() * st.objectScale));
    if (sync(c)) return;  // it moved: sync forgot its still move
    // Every sweep of the move stays within the capsule's bounds grown by the motion's length.
    btVector3 lo, hi;
    shape->getAabb(btTransform(rotation, toBt(position)), lo, hi);
    const btVector3 reach(1, 1, 1);
    const btScalar grown = btScalar(glm::length(motion) + kStillMargin);
    st.stillMin = lo - reach * grown;
    st.stillMax = hi + reach * grown;
    st.stillMotion = motion;
    if (!st.still) stillMoves_.push_back(&c);
    st.still = true;
}

}  // namespace shiver
