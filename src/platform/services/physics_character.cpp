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

// The solids near a character, found by one query of the broadphase trees and
// kept between its moves: every solid whose leaf met the kept bounds, in the
// trees' order. Every leg's swept bounds lie within the capsule's bounds at the
// start of its move grown by the motion's length (the slides only shorten what
// is left). While those, grown by a clearance, lie within the kept bounds and
// no collider has changed within them or left the world, a solid missing from
// the list is farther than the clearance from every leg, so no cast would meet
// it. A leg's own query of the trees would find the kept solids whose leaves
// meet its swept bounds (a leaf is reached only through parents whose bounds
// hold it); the trees are re-sorted between steps, so when two or more of them
// do, the leg asks the trees itself for their order.
struct PhysicsWorld::SweepQuery : btBroadphaseAabbCallback {
    SweepQuery(const PhysicsWorld& world, CharacterController& self) : world(world), self(self) {
        const WorldShape& w = self.state_->world;
        Vec3 axis(0);
        axis[w.axis] = 1;
        axisInWorld = w.rotation * axis;
        rotation = toBt(w.rotation);
        // A capsule's bounds are its centre less and plus a reach that only its turn sets.
        btVector3 lo;
        shape().getAabb(btTransform(rotation, btVector3(0, 0, 0)), lo, extent);
    }

    const btConvexShape& shape() const { return *static_cast<const btConvexShape*>(self.state_->shape.get()); }
    void boundsAt(const Vec3& center, btVector3& lo, btVector3& hi) const {
        const btVector3 c = toBt(center);
        lo = c - extent;
        hi = c + extent;
    }

    /// Makes sure the kept solids cover a move of `length` from `start`.
    void keepNear(Bullet& bullet, const Vec3& start, double length) {
        ColliderState& st = *self.state_;
        btVector3 lo, hi;
        boundsAt(start, lo, hi);
        const btVector3 one(1, 1, 1);
        const btScalar needed = btScalar(length + kRounding + kClearance);
        if (st.nearKept && boundsHold(st.nearMin, st.nearMax, lo - one * needed, hi + one * needed)) return;
        const btScalar kept = btScalar(length + kKeptReach);
        st.nearMin = lo - one * kept;
        st.nearMax = hi + one * kept;
        found = &st.near;
        found->clear();
        bullet.boundsTest(st.nearMin, st.nearMax, *this);
        if (!st.nearKept) bullet.nearKept.push_back(&self);
        st.nearKept = true;
    }
    bool process(const btBroadphaseProxy* proxy) override {
        auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
        Collider* c = colliderOf(object);
        if (c && &c->object() != &self.object()) found->push_back({object, c});
        return true;
    }
    /// The solid can be met now: a solid (not a volume) that queries see, not ignored with the capsule.
    bool meetable(const NearSolid& solid) const {
        const int group = solid.object->getBroadphaseHandle()->m_collisionFilterGroup;
        return (group == kSolidGroup || group == kAttachedGroup) && seenByQueries(*solid.collider) &&
               !world.ignored(solid.collider->state_->sequence, self.state_->sequence);
    }

    /// Casts one leg against the solids near it; what it met is in the leg's `fraction` and `normal`.
    struct Leg;
    void cast(Bullet& bullet, Leg& leg);

    const PhysicsWorld& world;
    CharacterController& self;
    std::vector<NearSolid>* found = nullptr;  // what the trees' query fills
    Vec3 axisInWorld;
    btQuaternion rotation;
    btVector3 extent;
    static constexpr double kRounding = 0.01;   // over the rounding of the legs' positions
    static constexpr double kClearance = 0.01;  // ten times the distance at which a cast counts as met
    static constexpr double kKeptReach = 0.25;  // what kept bounds add to the motion, for the moves to come
};

// One leg of a move: each solid cast in closed form where it allows (a box
// the capsule lies along) and by Bullet's convex sweep otherwise. The nearest
// hit that the capsule moves into counts; of equal ones the first found, in
// the broadphase's order.
struct PhysicsWorld::SweepQuery::Leg : btCollisionWorld::ClosestConvexResultCallback {
    Leg(const SweepQuery& query, const Vec3& start, const Vec3& leg)
        : ClosestConvexResultCallback(btVector3(0, 0, 0), btVector3(0, 0, 0)), rotation(query.rotation), motion(leg) {
        const WorldShape& w = query.self.state_->world;
        capsule = {start, query.axisInWorld, w.halfSegment, w.radius};
    }

    void against(const btConvexShape& shape, const NearSolid& solid) {
        const ColliderState& st = *solid.collider->state_;
        if (st.world.kind == ShapeOutline::Kind::Box) {
            const SweptBox box{st.world.position, st.world.rotation, st.world.halfExtents, st.shape->getMargin()};
            if (CapsuleBoxCast cast(capsule, box); cast.applies()) {
                if (auto hit = cast.cast(motion)) offer(hit->fraction, hit->normal);
                return;
            }
        }
        const btTransform from(rotation, toBt(capsule.center)), to(rotation, toBt(capsule.center + motion));
        btCollisionWorld::objectQuerySingle(&shape, from, to, solid.object, solid.object->getCollisionShape(),
                                            solid.object->getWorldTransform(), *this, 0);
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

    btQuaternion rotation;
    Vec3 motion;
    SweptCapsule capsule;
    double fraction = 1;  // 1: nothing met
    Vec3 normal{0};
};

void PhysicsWorld::SweepQuery::cast(Bullet& bullet, Leg& leg) {
    btVector3 lo, hi, toLo, toHi;
    boundsAt(leg.capsule.center, lo, hi);
    boundsAt(leg.capsule.center + leg.motion, toLo, toHi);
    lo.setMin(toLo);
    hi.setMax(toHi);
    const ColliderState& st = *self.state_;
    const NearSolid* met = nullptr;
    const btVector3 clearance = btVector3(1, 1, 1) * btScalar(kClearance);
    bool alone = boundsHold(st.nearMin, st.nearMax, lo - clearance, hi + clearance);
    if (alone) {
        const btDbvtVolume bounds = btDbvtVolume::FromMM(lo, hi);
        for (const NearSolid& solid : st.near) {
            const auto* proxy = static_cast<const btDbvtProxy*>(solid.object->getBroadphaseHandle());
            if (!Intersect(proxy->leaf->volume, bounds) || !meetable(solid)) continue;
            if (met) {
                alone = false;
                break;
            }
            met = &solid;
        }
    }
    if (alone) {
        if (met) leg.against(shape(), *met);
        return;
    }
    found = &bullet.sweepNear;
    found->clear();
    bullet.boundsTest(lo, hi, *this);
    for (const NearSolid& solid : *found) {
        if (leg.fraction == 0) break;
        if (meetable(solid)) leg.against(shape(), solid);
    }
}

void PhysicsWorld::moveCharacter(CharacterController& c, const Vec3& motion) {
    ColliderState& st = *c.state_;
    if (!st.inWorld || !takesPart(c)) return;
    sync(c);
    if (st.still && st.stillMotion == motion) return;  // grounded_ stands
    Vec3 position = st.world.position;
    Vec3 remaining = motion;
    c.grounded_ = false;
    SweepQuery query(*this, c);
    for (int slide = 0; slide < kMaxSlides; ++slide) {
        double length = glm::length(remaining);
        if (length < kLeastMotion) break;
        if (slide == 0) query.keepNear(*bullet_, position, length);
        Vec3 dir = remaining / length;
        SweepQuery::Leg leg(query, position, remaining);
        query.cast(*bullet_, leg);
        if (leg.fraction == 1) {
            position += remaining;
            break;
        }
        double travel = std::max(0.0, leg.fraction * length - kSkinWidth);
        position += dir * travel;
        const Vec3& normal = leg.normal;
        if (normal.y > kGroundNormalY) c.grounded_ = true;
        remaining -= dir * travel;
        remaining -= normal * glm::dot(remaining, normal);  // slide along what was met
    }
    c.transform().setPosition(position - st.world.rotation * (c.center.get() * st.objectScale));
    if (sync(c)) return;  // it moved: sync forgot its still move
    // Every sweep of the move stays within the capsule's bounds grown by the motion's length.
    btVector3 lo, hi;
    query.boundsAt(position, lo, hi);
    const btVector3 reach(1, 1, 1);
    const btScalar grown = btScalar(glm::length(motion) + kStillMargin);
    st.stillMin = lo - reach * grown;
    st.stillMax = hi + reach * grown;
    st.stillMotion = motion;
    if (!st.still) stillMoves_.push_back(&c);
    st.still = true;
}

}  // namespace shiver
