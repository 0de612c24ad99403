// Character controllers: a capsule swept along its motion, sliding along what it meets.
#include "platform/services/capsule_cast.h"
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

// One leg of a move: the solids whose bounds meet the capsule's swept bounds,
// each cast in closed form where it allows (a box the capsule lies along) and
// by Bullet's convex sweep otherwise. The nearest hit that the capsule moves
// into counts; of equal ones the first found, in the broadphase's order.
struct PhysicsWorld::SweepQuery : btCollisionWorld::ClosestConvexResultCallback, btBroadphaseAabbCallback {
    SweepQuery(const PhysicsWorld& world, CharacterController& self, const btConvexShape& shape, const Vec3& start,
               const Vec3& leg)
        : ClosestConvexResultCallback(btVector3(0, 0, 0), btVector3(0, 0, 0)),
          world(world),
          self(self),
          shape(shape),
          from(toBt(self.state_->world.rotation), toBt(start)),
          to(toBt(self.state_->world.rotation), toBt(start + leg)),
          motion(leg) {
        const WorldShape& w = self.state_->world;
        Vec3 axis(0);
        axis[w.axis] = 1;
        capsule = {start, w.rotation * axis, w.halfSegment, w.radius};
    }

    /// Casts against everything near the leg; what it met is in `fraction` and `normal`.
    void run(Bullet& bullet) {
        btVector3 lo, hi, toLo, toHi;
        shape.getAabb(from, lo, hi);
        shape.getAabb(to, toLo, toHi);
        lo.setMin(toLo);
        hi.setMax(toHi);
        bullet.boundsTest(lo, hi, *this);
    }

    bool process(const btBroadphaseProxy* proxy) override {
        if (fraction == 0 || !needsCollision(const_cast<btBroadphaseProxy*>(proxy))) return true;
        auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
        const ColliderState& st = *colliderOf(object)->state_;
        if (st.world.kind == ShapeOutline::Kind::Box) {
            const SweptBox box{st.world.position, st.world.rotation, st.world.halfExtents, st.shape->getMargin()};
            if (CapsuleBoxCast cast(capsule, box); cast.applies()) {
                if (auto hit = cast.cast(motion)) offer(hit->fraction, hit->normal);
                return true;
            }
        }
        btCollisionWorld::objectQuerySingle(&shape, from, to, object, object->getCollisionShape(),
                                            object->getWorldTransform(), *this, 0);
        return true;
    }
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
        offer(result.m_hitFraction, glm::normalize(fromBt(n)));
        return m_closestHitFraction;
    }
    void offer(double at, const Vec3& n) {
        if (glm::dot(n, motion) >= 0 || at >= fraction) return;  // touching, moving away: free to go
        fraction = at;
        normal = n;
        m_closestHitFraction = btScalar(at);  // Bullet's casts report only what is nearer
    }

    const PhysicsWorld& world;
    CharacterController& self;
    const btConvexShape& shape;
    btTransform from, to;
    Vec3 motion;
    SweptCapsule capsule;
    double fraction = 1;  // 1: nothing met
    Vec3 normal{0};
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
        SweepQuery query(*this, c, *shape, position, remaining);
        query.run(*bullet_);
        if (query.fraction == 1) {
            position += remaining;
            break;
        }
        double travel = std::max(0.0, query.fraction * length - kSkinWidth);
        position += dir * travel;
        const Vec3& normal = query.normal;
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
