#pragma once
// What the physics files share: Bullet's world, the state kept for each
// collider and body, the broadphase groups and the conversions to Bullet.
// Only the physics files include this.
#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/services/physics.h"

namespace shiver {

/// Broadphase groups. Only bodies form pairs in Bullet's pair cache: volumes,
/// rays and character sweeps query the world themselves.
enum Group : int {
    kSolidGroup = 1 << 6,     // colliders without a body, character controllers
    kBodyGroup = 1 << 7,      // rigid bodies (their shape is their object's colliders)
    kAttachedGroup = 1 << 8,  // colliders of an object with a body: queries only
    kVolumeGroup = 1 << 9,    // trigger volumes: queries only
};
inline int maskOf(int group) {
    switch (group) {
        case kSolidGroup: return kBodyGroup;
        case kBodyGroup: return kSolidGroup | kBodyGroup;
        default: return 0;
    }
}

enum UserKind : int { kColliderKind = 1, kBodyKind = 2 };

inline btVector3 toBt(const Vec3& v) { return btVector3(btScalar(v.x), btScalar(v.y), btScalar(v.z)); }
inline btQuaternion toBt(const Quat& q) { return btQuaternion(btScalar(q.x), btScalar(q.y), btScalar(q.z), btScalar(q.w)); }
inline Vec3 fromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline Quat fromBt(const btQuaternion& q) { return glm::normalize(Quat(q.w(), q.x(), q.y(), q.z())); }
/// Whether the box from `lo` to `hi` lies within the one from `outerLo` to `outerHi`.
inline bool boundsHold(const btVector3& outerLo, const btVector3& outerHi, const btVector3& lo, const btVector3& hi) {
    return outerLo.x() <= lo.x() && outerLo.y() <= lo.y() && outerLo.z() <= lo.z() && hi.x() <= outerHi.x() &&
           hi.y() <= outerHi.y() && hi.z() <= outerHi.z();
}

// ---- per-object state --------------------------------------------------------------

/// A shape placed in the world, in double precision, for exact rays.
struct WorldShape {
    ShapeOutline::Kind kind = ShapeOutline::Kind::Box;
    Vec3 position{0};  // centre of the shape
    Quat rotation{1, 0, 0, 0};
    Vec3 halfExtents{0};  // box
    double radius = 0;    // sphere, capsule
    double halfSegment = 0;  // capsule: half the distance between the cap centres
    int axis = 1;
};

struct Contact {
    uint64_t sequence;
    Collider* collider;
    bool operator<(const Contact& o) const { return sequence < o.sequence; }
    bool operator==(const Contact& o) const { return sequence == o.sequence; }
};

struct ColliderState {
    uint64_t sequence = 0;  // 0 until the world first needs it
    bool inWorld = false;
    bool attached = false;  // its object has a body in the world
    int group = 0;
    btCollisionObject object;
    std::unique_ptr<btCollisionShape> shape;
    /// What the Bullet copy was built from.
    uint64_t transformVersion = UINT64_MAX;  // the object's transform version when last read
    uint64_t fieldWritesSeen = UINT64_MAX;   // ShapeFieldWrites::count then
    Vec3 objectPosition{NAN};
    Quat objectRotation{NAN, NAN, NAN, NAN};
    Vec3 objectScale{NAN};
    Vec3 center{NAN};
    ShapeOutline outline;
    bool trigger = false;
    WorldShape world;
    std::vector<Contact> inside;  // volumes: colliders inside at the latest step, by sequence
    std::vector<Contact> found;   // volumes: scratch for the current step
    bool requery = true;          // volumes: something may have come in or gone out
    std::vector<Contact> recheck; // volumes, unless requery: the colliders that may have
    bool changed = false;         // listed in the world's changes
    btVector3 boundsMin{0, 0, 0}, boundsMax{0, 0, 0};  // as the latest step saw them
    bool hasBounds = false;
    /// A box around the bounds, grown, and the volumes whose bounds met it at
    /// Bullet's `volumeBoundsVersion` `nearAt`: a small move within it meets
    /// only these.
    btVector3 volumesNearMin{0, 0, 0}, volumesNearMax{0, 0, 0};
    std::vector<Collider*> nearVolumes;
    uint64_t nearAt = 0;
    int volumesContaining = 0;
    btDbvtNode* volumeLeaf = nullptr;  // volumes: in Bullet's volumeBounds
    /// Volumes: their object's scripts that hear reports, and the phases they
    /// hear, as found when `heardAt` was the engine's count of script changes.
    std::vector<Engine::TriggerHearer> hearers;
    unsigned heard = 0;
    uint64_t heardAt = UINT64_MAX;
    /// Character controllers: the latest move that left the capsule where it
    /// was (standing, pressed down by gravity), and the bounds that its sweeps
    /// could reach. The same motion ends the same way while nothing within
    /// those bounds changes, so it is not swept again.
    bool still = false;  // listed in the world's still moves
    Vec3 stillMotion{NAN};
    btVector3 stillMin{0, 0, 0}, stillMax{0, 0, 0};
    /// Character controllers: the solids whose leaves met the kept bounds when
    /// they were found, in the trees' order. Nothing else can come within
    /// reach of a sweep inside those bounds until a collider changes near them
    /// or one leaves the world, which forgets the list.
    bool nearKept = false;  // listed in Bullet's kept lists
    std::vector<struct NearSolid> near;
    btVector3 nearMin{0, 0, 0}, nearMax{0, 0, 0};
};

/// A solid that a character's move may meet.
struct NearSolid {
    btCollisionObject* object;
    Collider* collider;
};

struct BodyState {
    bool inWorld = false;
    btCompoundShape compound{false};
    btEmptyShape empty;
    std::unique_ptr<btRigidBody> body;
    /// What the body was configured with.
    bool kinematic = false, frozen = false, gravity = true;
    float mass = 1;
    Vec3 writtenPosition{NAN};  // the pose the latest step wrote to the object
    Quat writtenRotation{NAN, NAN, NAN, NAN};
};

// ---- Bullet's world ----------------------------------------------------------------

class IgnoringDispatcher : public btCollisionDispatcher {
public:
    IgnoringDispatcher(btCollisionConfiguration* config, const PhysicsWorld* world, bool (*ignored)(const PhysicsWorld*, const void*, const void*))
        : btCollisionDispatcher(config), world_(world), ignored_(ignored) {}
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
        return btCollisionDispatcher::needsCollision(a, b) && !ignored_(world_, a, b);
    }

private:
    const PhysicsWorld* world_;
    bool (*ignored_)(const PhysicsWorld*, const void*, const void*);
};

/// Bullet's test of which proxies pair, with a bound on the pairs kept: bodies
/// heaped at one point would otherwise pair with each other without limit.
class BoundedPairs : public btOverlapFilterCallback {
public:
    BoundedPairs(btOverlappingPairCache& cache, size_t bound) : cache_(cache), bound_(bound) {}
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
        bool collides = (a->m_collisionFilterGroup & b->m_collisionFilterMask) != 0 &&
                        (b->m_collisionFilterGroup & a->m_collisionFilterMask) != 0;
        if (!collides || static_cast<size_t>(cache_.getNumOverlappingPairs()) < bound_) return collides;
        passed_ = true;
        return false;
    }
    bool passed() const { return passed_; }
    size_t bound() const { return bound_; }

private:
    btOverlappingPairCache& cache_;
    size_t bound_;
    mutable bool passed_ = false;
};

/// Bullet's pools of contacts and collision algorithms start small: Bullet
/// clears the whole of its pools when it builds them (4,096 of each by
/// default, some 4 MB), page by page. Past them it allocates each one on its
/// own, when a pair of bounds first overlaps.
inline btDefaultCollisionConstructionInfo smallPools() {
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 32;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 32;
    return info;
}

struct PhysicsWorld::Bullet {
    Bullet(const PhysicsWorld* owner, size_t maxPairs)
        : config(smallPools()),
          dispatcher(&config, owner, [](const PhysicsWorld* w, const void* a, const void* b) { return w->pairIgnored(a, b); }),
          pairs(*broadphase.getOverlappingPairCache(), maxPairs),
          world(&dispatcher, &broadphase, &solver, &config) {
        broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&pairs);
        world.setGravity(btVector3(0, btScalar(kGravity), 0));
        /// Colliders update their own bounds when they move; only bodies need it every step.
        world.setForceUpdateAllAabbs(false);
    }
    btDefaultCollisionConfiguration config;
    IgnoringDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    BoundedPairs pairs;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    btNodeStack stack;  // kept between queries, so bounds queries allocate nothing
    std::vector<NearSolid> sweepNear;  // a character's leg's own solids, kept as the stack is
    std::vector<Collider*> nearKept;   // the character controllers that keep their near solids
    /// The trigger volumes' proxies again, with their bounds: what a change may
    /// have come into or gone out of is found without the scene's other proxies.
    btDbvt volumeBounds;
    uint64_t volumeBoundsVersion = 1;  // counts the changes of volumeBounds

    /// Every proxy whose bounds meet the box, from both of the broadphase's trees.
    void boundsTest(const btVector3& lo, const btVector3& hi, btBroadphaseAabbCallback& callback) {
        for (btDbvt& tree : broadphase.m_sets) leavesMeeting(tree, lo, hi, callback);
    }
    /// Bullet's update of a moved collider's bounds. The broadphase then looks
    /// for the moved proxy's new pairs at once, through both trees; only bodies
    /// form pairs, so with no body in the world that search (which would find
    /// none, and whose count only tunes the cleaning of an empty pair cache) is
    /// left out.
    void updateBounds(btCollisionObject& object, bool bodiesInWorld) {
        broadphase.m_deferedcollide = !bodiesInWorld;
        world.updateSingleAabb(&object);
        broadphase.m_deferedcollide = false;
    }
    /// Every trigger volume's proxy whose bounds meet the box.
    void volumesTest(const btVector3& lo, const btVector3& hi, btBroadphaseAabbCallback& callback) {
        leavesMeeting(volumeBounds, lo, hi, callback);
    }

private:
    void leavesMeeting(btDbvt& tree, const btVector3& lo, const btVector3& hi, btBroadphaseAabbCallback& callback) {
        struct Leaves : btDbvt::ICollide {
            explicit Leaves(btBroadphaseAabbCallback& callback) : callback(callback) {}
            void Process(const btDbvtNode* leaf) override { callback.process(static_cast<btBroadphaseProxy*>(leaf->data)); }
            btBroadphaseAabbCallback& callback;
        } leaves(callback);
        tree.collideTVNoStackAlloc(tree.m_root, btDbvtVolume::FromMM(lo, hi), stack, leaves);
    }
};

inline Collider* colliderOf(const btCollisionObject* o) {
    return o->getUserIndex() == kColliderKind ? static_cast<Collider*>(o->getUserPointer()) : nullptr;
}

/// The exact shape of a collider placed in the world, and Bullet's copy of it.
WorldShape placeShape(const ShapeOutline& outline, const Vec3& position, const Quat& rotation, const Vec3& lossyScale,
                      const Vec3& center);
std::unique_ptr<btCollisionShape> makeShape(const WorldShape& w);

}  // namespace shiver
