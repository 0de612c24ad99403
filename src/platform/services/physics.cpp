#include "platform/services/physics.h"

#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <fmt/format.h>

namespace shiver {

namespace {

// Broadphase groups. Only bodies form pairs in Bullet's pair cache: volumes,
// rays and character sweeps query the world themselves.
enum Group : int {
    kSolidGroup = 1 << 6,     // colliders without a body, character controllers
    kBodyGroup = 1 << 7,      // rigid bodies (their shape is their object's colliders)
    kAttachedGroup = 1 << 8,  // colliders of an object with a body: queries only
    kVolumeGroup = 1 << 9,    // trigger volumes: queries only
};
int maskOf(int group) {
    switch (group) {
        case kSolidGroup: return kBodyGroup;
        case kBodyGroup: return kSolidGroup | kBodyGroup;
        default: return 0;
    }
}

enum UserKind : int { kColliderKind = 1, kBodyKind = 2 };

constexpr double kBoxMargin = 0.04;
constexpr double kSkinWidth = 0.01;         // a moved character stops this short of what it meets
constexpr double kGroundNormalY = 0.7;      // about 45 degrees
constexpr int kMaxSlides = 4;
constexpr double kRayReach = 1e6;           // rays longer than this are cut here
constexpr double kBroadphaseSlack = 0.01;   // the broadphase ray is float: reach a little further

btVector3 toBt(const Vec3& v) { return btVector3(btScalar(v.x), btScalar(v.y), btScalar(v.z)); }
btQuaternion toBt(const Quat& q) { return btQuaternion(btScalar(q.x), btScalar(q.y), btScalar(q.z), btScalar(q.w)); }
Vec3 fromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
Quat fromBt(const btQuaternion& q) { return glm::normalize(Quat(q.w(), q.x(), q.y(), q.z())); }

double maxOf(const Vec3& v) { return std::max({v.x, v.y, v.z}); }

[[noreturn]] void refuseNegative(const Json& v) {
    throw FieldError(fmt::format("must not be negative (found {}); use 0 or more", v.dump()));
}

}  // namespace

// ---- field kinds ----------------------------------------------------------------

void FieldTraits<Length>::read(Length& out, const Json& v, LoadContext&) {
    if (!v.is_number()) wrongKind(v, "a number");
    if (v.get<double>() < 0) refuseNegative(v);
    out = v.get<double>();
}

void FieldTraits<Extent>::read(Extent& out, const Json& v, LoadContext& ctx) {
    Vec3 size;
    FieldTraits<Vec3>::read(size, v, ctx);
    if (size.x < 0 || size.y < 0 || size.z < 0) refuseNegative(v);
    out = size;
}

void FieldTraits<Axis>::read(Axis& out, const Json& v, LoadContext&) {
    if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 2)
        throw FieldError(fmt::format("expected 0 (X), 1 (Y) or 2 (Z), found {}", v.dump()));
    out = v.get<int>();
}

// ---- per-object state --------------------------------------------------------------

// A shape placed in the world, in double precision, for exact rays.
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
    // What the Bullet copy was built from.
    uint64_t transformVersion = UINT64_MAX;  // the object's transform version when last read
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
    bool changed = false;         // listed in the world's changes
    btVector3 boundsMin{0, 0, 0}, boundsMax{0, 0, 0};  // as the latest step saw them
    bool hasBounds = false;
    int volumesContaining = 0;
};

struct BodyState {
    bool inWorld = false;
    btCompoundShape compound{false};
    btEmptyShape empty;
    std::unique_ptr<btRigidBody> body;
    // What the body was configured with.
    bool kinematic = false, frozen = false, gravity = true;
    float mass = 1;
    Vec3 writtenPosition{NAN};  // the pose the latest step wrote to the object
    Quat writtenRotation{NAN, NAN, NAN, NAN};
};

// ---- Bullet's world ----------------------------------------------------------------

namespace {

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

}  // namespace

struct PhysicsWorld::Bullet {
    explicit Bullet(const PhysicsWorld* owner)
        : dispatcher(&config, owner, [](const PhysicsWorld* w, const void* a, const void* b) { return w->pairIgnored(a, b); }),
          world(&dispatcher, &broadphase, &solver, &config) {
        world.setGravity(btVector3(0, btScalar(kGravity), 0));
        // Colliders update their own bounds when they move; only bodies need it every step.
        world.setForceUpdateAllAabbs(false);
    }
    btDefaultCollisionConfiguration config;
    IgnoringDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    btNodeStack stack;  // kept between queries, so bounds queries allocate nothing

    // Every proxy whose bounds meet the box, from both of the broadphase's trees.
    void boundsTest(const btVector3& lo, const btVector3& hi, btBroadphaseAabbCallback& callback) {
        struct Leaves : btDbvt::ICollide {
            explicit Leaves(btBroadphaseAabbCallback& callback) : callback(callback) {}
            void Process(const btDbvtNode* leaf) override { callback.process(static_cast<btBroadphaseProxy*>(leaf->data)); }
            btBroadphaseAabbCallback& callback;
        } leaves(callback);
        btDbvtVolume bounds = btDbvtVolume::FromMM(lo, hi);
        for (btDbvt& tree : broadphase.m_sets) tree.collideTVNoStackAlloc(tree.m_root, bounds, stack, leaves);
    }
};

namespace {

Collider* colliderOf(const btCollisionObject* o) {
    return o->getUserIndex() == kColliderKind ? static_cast<Collider*>(o->getUserPointer()) : nullptr;
}

WorldShape placeShape(const ShapeOutline& outline, const Vec3& position, const Quat& rotation, const Vec3& lossyScale,
                      const Vec3& center) {
    Vec3 s = glm::abs(lossyScale);
    WorldShape w;
    w.kind = outline.kind;
    w.rotation = rotation;
    w.position = position + rotation * (center * lossyScale);
    w.axis = outline.axis;
    switch (outline.kind) {
        case ShapeOutline::Kind::Box: w.halfExtents = outline.size * s * 0.5; break;
        case ShapeOutline::Kind::Sphere: w.radius = outline.radius * maxOf(s); break;
        case ShapeOutline::Kind::Capsule: {
            double along = s[outline.axis];
            double across = std::max(s[(outline.axis + 1) % 3], s[(outline.axis + 2) % 3]);
            w.radius = outline.radius * across;
            w.halfSegment = std::max(0.0, outline.height * along * 0.5 - w.radius);
            break;
        }
    }
    return w;
}

std::unique_ptr<btCollisionShape> makeShape(const WorldShape& w) {
    switch (w.kind) {
        case ShapeOutline::Kind::Box: {
            auto box = std::make_unique<btBoxShape>(toBt(w.halfExtents));
            box->setMargin(btScalar(std::min(kBoxMargin, 0.5 * std::min({w.halfExtents.x, w.halfExtents.y, w.halfExtents.z}))));
            return box;
        }
        case ShapeOutline::Kind::Sphere: return std::make_unique<btSphereShape>(btScalar(w.radius));
        case ShapeOutline::Kind::Capsule: {
            auto r = btScalar(w.radius), h = btScalar(2 * w.halfSegment);
            if (w.axis == 0) return std::make_unique<btCapsuleShapeX>(r, h);
            if (w.axis == 2) return std::make_unique<btCapsuleShapeZ>(r, h);
            return std::make_unique<btCapsuleShape>(r, h);
        }
    }
    return nullptr;
}

// ---- exact rays, in the shape's own frame --------------------------------------------

struct LocalHit {
    double distance;
    Vec3 normal;
};

std::optional<LocalHit> rayBox(const Vec3& o, const Vec3& d, const Vec3& h, double maxDistance) {
    double tNear = -INFINITY, tFar = INFINITY;
    int nearAxis = -1;
    for (int i = 0; i < 3; ++i) {
        if (d[i] == 0) {
            if (std::abs(o[i]) > h[i]) return std::nullopt;
            continue;
        }
        double t1 = (-h[i] - o[i]) / d[i], t2 = (h[i] - o[i]) / d[i];
        if (t1 > t2) std::swap(t1, t2);
        if (t1 > tNear) tNear = t1, nearAxis = i;
        tFar = std::min(tFar, t2);
    }
    // tNear < 0: the ray starts inside (or leaves from the surface).
    if (nearAxis < 0 || tNear < 0 || tNear > tFar || tNear > maxDistance) return std::nullopt;
    Vec3 n(0);
    n[nearAxis] = d[nearAxis] > 0 ? -1 : 1;
    return LocalHit{tNear, n};
}

// Entry distance into a sphere of radius r at c, for an origin outside it.
std::optional<double> raySphereEntry(const Vec3& o, const Vec3& d, const Vec3& c, double r) {
    Vec3 oc = o - c;
    double b = glm::dot(oc, d), k = glm::dot(oc, oc) - r * r;
    double disc = b * b - k;
    if (disc < 0) return std::nullopt;
    double t = -b - std::sqrt(disc);
    if (t < 0) return std::nullopt;
    return t;
}

std::optional<LocalHit> raySphere(const Vec3& o, const Vec3& d, double r, double maxDistance) {
    if (glm::dot(o, o) < r * r) return std::nullopt;  // starts inside
    auto t = raySphereEntry(o, d, Vec3(0), r);
    if (!t || *t > maxDistance) return std::nullopt;
    Vec3 p = o + d * *t;
    return LocalHit{*t, r > 0 ? p / r : -d};
}

std::optional<LocalHit> rayCapsule(const Vec3& o, const Vec3& d, double r, double h, int axis, double maxDistance) {
    auto closestOnSegment = [&](const Vec3& p) {
        Vec3 q(0);
        q[axis] = std::clamp(p[axis], -h, h);
        return q;
    };
    Vec3 oq = o - closestOnSegment(o);
    if (glm::dot(oq, oq) < r * r) return std::nullopt;  // starts inside
    double best = INFINITY;
    // The side: an infinite cylinder, kept where it lies between the caps.
    Vec3 oPerp = o, dPerp = d;
    oPerp[axis] = 0;
    dPerp[axis] = 0;
    double a = glm::dot(dPerp, dPerp);
    if (a > 1e-18) {
        double b = glm::dot(oPerp, dPerp), k = glm::dot(oPerp, oPerp) - r * r;
        double disc = b * b - a * k;
        if (disc >= 0) {
            double t = (-b - std::sqrt(disc)) / a;
            if (t >= 0 && std::abs(o[axis] + t * d[axis]) <= h) best = t;
        }
    }
    for (double end : {-h, h}) {
        Vec3 c(0);
        c[axis] = end;
        if (auto t = raySphereEntry(o, d, c, r)) best = std::min(best, *t);
    }
    if (!(best <= maxDistance)) return std::nullopt;
    Vec3 p = o + d * best;
    Vec3 n = p - closestOnSegment(p);
    double len = glm::length(n);
    return LocalHit{best, len > 0 ? n / len : -d};
}

std::optional<LocalHit> rayShape(const WorldShape& w, const Vec3& origin, const Vec3& dir, double maxDistance) {
    Quat inverse = glm::conjugate(w.rotation);
    Vec3 o = inverse * (origin - w.position), d = inverse * dir;
    std::optional<LocalHit> hit;
    switch (w.kind) {
        case ShapeOutline::Kind::Box: hit = rayBox(o, d, w.halfExtents, maxDistance); break;
        case ShapeOutline::Kind::Sphere: hit = raySphere(o, d, w.radius, maxDistance); break;
        case ShapeOutline::Kind::Capsule: hit = rayCapsule(o, d, w.radius, w.halfSegment, w.axis, maxDistance); break;
    }
    if (hit) hit->normal = w.rotation * hit->normal;
    return hit;
}

}  // namespace

// ---- components ---------------------------------------------------------------------

Collider::Collider() : state_(std::make_unique<ColliderState>()) {}
Collider::Collider(const Collider& other)
    : Component(other), center(other.center), isTrigger(other.isTrigger), state_(std::make_unique<ColliderState>()) {}
Collider::~Collider() { assert(!state_->inWorld); }

void Collider::onLive() { engine().service<PhysicsWorld>().colliderChanged(*this); }
void Collider::onDead() { engine().service<PhysicsWorld>().colliderChanged(*this); }
void Collider::onRemoved() { engine().service<PhysicsWorld>().colliderRemoved(*this); }

void CharacterController::move(const Vec3& motion) { engine().service<PhysicsWorld>().moveCharacter(*this, motion); }

RigidBody::RigidBody() : state_(std::make_unique<BodyState>()) {}
RigidBody::RigidBody(const RigidBody& other)
    : Component(other),
      isKinematic(other.isKinematic),
      freezeRotation(other.freezeRotation),
      useGravity(other.useGravity),
      mass(other.mass),
      state_(std::make_unique<BodyState>()),
      velocity_(other.velocity()) {}
RigidBody::~RigidBody() { assert(!state_->inWorld); }

Vec3 RigidBody::velocity() const {
    return state_->inWorld ? fromBt(state_->body->getLinearVelocity()) : velocity_;
}
void RigidBody::setVelocity(const Vec3& v) {
    velocity_ = v;
    if (state_->inWorld) state_->body->setLinearVelocity(toBt(v));
}

void RigidBody::onLive() { engine().service<PhysicsWorld>().bodyChanged(*this); }
void RigidBody::onDead() { engine().service<PhysicsWorld>().bodyChanged(*this); }
void RigidBody::onRemoved() { engine().service<PhysicsWorld>().bodyRemoved(*this); }

SHIVER_REGISTER(BoxCollider);
SHIVER_REGISTER(SphereCollider);
SHIVER_REGISTER(CapsuleCollider);
SHIVER_REGISTER(CharacterController);
SHIVER_REGISTER(RigidBody);

static ServiceRegistration<PhysicsWorld> physicsRegistration(ServiceOrder::Physics);

// ---- membership ---------------------------------------------------------------------

PhysicsWorld::PhysicsWorld(Engine& engine) : Service(engine), bullet_(std::make_unique<Bullet>(this)) {}

PhysicsWorld::~PhysicsWorld() {
    // The scene is gone before the services; anything left was never removed.
    for (RigidBody* r : std::vector<RigidBody*>(bodies_)) removeFromWorld(*r);
    for (Collider* c : std::vector<Collider*>(colliders_)) removeFromWorld(*c);
}

bool PhysicsWorld::takesPart(const Component& c) { return c.isLive() && !c.object().isDestroyPending(); }
// Until the frame ends, an object waiting to be destroyed is still in the scene
// for every query, as it is for tag counts and find.
bool PhysicsWorld::seenByQueries(const Collider& c) { return c.isLive() && c.state_->inWorld; }

uint64_t PhysicsWorld::sequenceOf(const Collider& c) {
    if (!c.state_->sequence) c.state_->sequence = nextSequence_++;
    return c.state_->sequence;
}

void PhysicsWorld::colliderChanged(Collider& c) {
    if (stepping_) {
        if (std::find(deferredColliders_.begin(), deferredColliders_.end(), &c) == deferredColliders_.end())
            deferredColliders_.push_back(&c);
        return;
    }
    reconcile(c);
}

void PhysicsWorld::bodyChanged(RigidBody& r) {
    if (stepping_) {
        if (std::find(deferredBodies_.begin(), deferredBodies_.end(), &r) == deferredBodies_.end())
            deferredBodies_.push_back(&r);
        return;
    }
    reconcile(r);
}

void PhysicsWorld::colliderRemoved(Collider& c) {
    std::erase(deferredColliders_, &c);
    for (auto& r : reports_)
        if (r.volume == &c || r.other == &c) r.volume = r.other = nullptr;
    if (c.state_->inWorld) removeFromWorld(c);
    uint64_t seq = c.state_->sequence;
    std::erase_if(ignoredPairs_, [seq](auto& p) { return p.first == seq || p.second == seq; });
}

void PhysicsWorld::bodyRemoved(RigidBody& r) {
    std::erase(deferredBodies_, &r);
    if (r.state_->inWorld) removeFromWorld(r);
}

void PhysicsWorld::reconcile(Collider& c) {
    bool want = takesPart(c);
    if (want && !c.state_->inWorld) addToWorld(c);
    else if (!want && c.state_->inWorld) removeFromWorld(c);
}

void PhysicsWorld::reconcile(RigidBody& r) {
    bool want = takesPart(r);
    if (want && !r.state_->inWorld) addToWorld(r);
    else if (!want && r.state_->inWorld) removeFromWorld(r);
}

void PhysicsWorld::addToWorld(Collider& c) {
    ColliderState& st = *c.state_;
    uint64_t seq = sequenceOf(c);
    auto* body = c.object().getComponent<RigidBody>();
    st.attached = body && body->state_->inWorld;
    st.inWorld = true;
    st.object.setUserIndex(kColliderKind);
    st.object.setUserPointer(&c);
    st.object.setActivationState(ISLAND_SLEEPING);  // bounds are updated on moves, not every step
    st.objectScale = Vec3(NAN);                     // force a full build
    auto at = std::lower_bound(colliders_.begin(), colliders_.end(), seq,
                               [](Collider* x, uint64_t s) { return x->state_->sequence < s; });
    colliders_.insert(at, &c);
    sync(c);  // builds the shape, and the body's shape if it has one
}

void PhysicsWorld::removeFromWorld(Collider& c) {
    ColliderState& st = *c.state_;
    if (st.group) bullet_->world.removeCollisionObject(&st.object);
    st.group = 0;
    st.inWorld = false;
    std::erase(colliders_, &c);
    if (st.changed) std::erase(changed_, &c);
    st.changed = false;
    st.hasBounds = false;
    if (std::erase(volumes_, &c)) {
        for (auto& inside : st.inside) --inside.collider->state_->volumesContaining;
        st.inside.clear();
    }
    // It leaves quietly: no volume reports an exit for it.
    if (st.volumesContaining > 0) {
        for (Collider* v : volumes_) std::erase_if(v->state_->inside, [&](const Contact& x) { return x.collider == &c; });
        st.volumesContaining = 0;
    }
    if (st.attached) rebuildBodyOf(c.object());
    st.attached = false;
}

// The group follows the collider's role; moving between groups means leaving and rejoining Bullet.
bool PhysicsWorld::sync(Collider& c) {
    ColliderState& st = *c.state_;
    const Transform& t = c.transform();
    ShapeOutline outline = c.shape();
    int group = c.isTrigger ? kVolumeGroup : st.attached ? kAttachedGroup : kSolidGroup;
    if (t.version() == st.transformVersion && c.center == st.center && outline == st.outline && group == st.group)
        return false;  // nothing it is built from has changed
    st.transformVersion = t.version();
    Vec3 position = t.position(), scale = t.lossyScale();
    Quat rotation = t.rotation();
    bool moved = position != st.objectPosition || rotation != st.objectRotation || c.center != st.center;
    bool reshaped = scale != st.objectScale || !(outline == st.outline);
    if (!moved && !reshaped && group == st.group) return false;
    if (!st.changed) {
        st.changed = true;
        changed_.push_back(&c);
    }

    st.objectPosition = position;
    st.objectRotation = rotation;
    st.objectScale = scale;
    st.center = c.center;
    st.outline = outline;
    st.world = placeShape(outline, position, rotation, scale, c.center);
    btTransform pose(toBt(st.world.rotation), toBt(st.world.position));
    if (reshaped || group != st.group) {
        if (st.group) bullet_->world.removeCollisionObject(&st.object);
        if (st.group == kVolumeGroup && group != kVolumeGroup && std::erase(volumes_, &c)) {
            for (auto& inside : st.inside) --inside.collider->state_->volumesContaining;
            st.inside.clear();
        }
        if (reshaped) {
            st.shape = makeShape(st.world);
            st.object.setCollisionShape(st.shape.get());
        }
        st.object.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT |
                                    (group == kVolumeGroup ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0));
        st.object.setWorldTransform(pose);
        bullet_->world.addCollisionObject(&st.object, group, maskOf(group));
        ++insertsSinceOptimize_;
        if (group == kVolumeGroup && st.group != kVolumeGroup) {
            auto at = std::lower_bound(volumes_.begin(), volumes_.end(), st.sequence,
                                       [](Collider* x, uint64_t s) { return x->state_->sequence < s; });
            volumes_.insert(at, &c);
        }
        st.group = group;
        if (st.attached) rebuildBodyOf(c.object());  // its shape or its part in the body changed
    } else {
        st.object.setWorldTransform(pose);
        bullet_->world.updateSingleAabb(&st.object);
    }
    return true;
}

// ---- bodies -------------------------------------------------------------------------

void PhysicsWorld::setAttached(SceneObject& object, bool attached) {
    for (auto& comp : object.components())
        if (auto* c = dynamic_cast<Collider*>(comp.get()); c && c->state_->inWorld) {
            c->state_->attached = attached;
            sync(*c);
        }
}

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
    r.velocity_ = fromBt(st.body->getLinearVelocity());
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
    Vec3 scale = object.transform().lossyScale();
    for (auto& comp : object.components())
        if (auto* c = dynamic_cast<Collider*>(comp.get()); c && c->state_->inWorld && !c->isTrigger && c->state_->shape)
            st.compound.addChildShape(btTransform(btQuaternion::getIdentity(), toBt(c->center * scale)), c->state_->shape.get());
    bool solid = st.compound.getNumChildShapes() > 0;
    if (!solid) st.compound.addChildShape(btTransform::getIdentity(), &st.empty);

    st.kinematic = r->isKinematic;
    st.frozen = r->freezeRotation;
    st.gravity = r->useGravity;
    st.mass = r->mass;
    btScalar mass = st.kinematic ? 0 : btScalar(std::max(r->mass, 1e-4f));
    btVector3 inertia(0, 0, 0);
    if (!st.kinematic && !st.frozen) st.compound.calculateLocalInertia(mass, inertia);
    body.setMassProps(mass, inertia);
    body.setAngularFactor(st.frozen ? 0 : 1);
    if (st.frozen) body.setAngularVelocity(btVector3(0, 0, 0));
    body.setCollisionFlags(st.kinematic ? btCollisionObject::CF_KINEMATIC_OBJECT : 0);
    body.setFlags(st.gravity ? 0 : BT_DISABLE_WORLD_GRAVITY);
    if (!st.gravity) body.setGravity(btVector3(0, 0, 0));
    body.forceActivationState(DISABLE_DEACTIVATION);
    const Transform& t = object.transform();
    btTransform pose(toBt(t.rotation()), toBt(t.position()));
    body.setWorldTransform(pose);
    body.setInterpolationWorldTransform(pose);
    st.writtenPosition = t.position();
    st.writtenRotation = t.rotation();
    body.updateInertiaTensor();
    // A kinematic body only pushes bodies: static colliders cannot move it.
    bullet_->world.addRigidBody(&body, kBodyGroup, !solid ? 0 : st.kinematic ? int(kBodyGroup) : maskOf(kBodyGroup));
}

void PhysicsWorld::syncBodies() {
    for (RigidBody* r : bodies_) {
        BodyState& st = *r->state_;
        if (r->isKinematic != st.kinematic || r->freezeRotation != st.frozen || r->useGravity != st.gravity ||
            r->mass != st.mass) {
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
        st.writtenPosition = t.position();
        st.writtenRotation = t.rotation();
        for (auto& comp : r->object().components())
            if (auto* c = dynamic_cast<Collider*>(comp.get()); c && c->state_->inWorld) sync(*c);
    }
}

// ---- ignoring --------------------------------------------------------------------------

bool PhysicsWorld::ignored(uint64_t a, uint64_t b) const {
    if (ignoredPairs_.empty()) return false;
    return std::binary_search(ignoredPairs_.begin(), ignoredPairs_.end(), std::pair(std::min(a, b), std::max(a, b)));
}

void PhysicsWorld::ignoreCollision(Collider& a, Collider& b, bool ignore) {
    uint64_t sa = sequenceOf(a), sb = sequenceOf(b);
    std::pair key(std::min(sa, sb), std::max(sa, sb));
    auto at = std::lower_bound(ignoredPairs_.begin(), ignoredPairs_.end(), key);
    bool present = at != ignoredPairs_.end() && *at == key;
    if (ignore && !present) ignoredPairs_.insert(at, key);
    if (!ignore && present) ignoredPairs_.erase(at);
    for (Collider* v : volumes_) v->state_->requery = true;
}

bool PhysicsWorld::isIgnoringCollision(const Collider& a, const Collider& b) const {
    return a.state_->sequence && b.state_->sequence && ignored(a.state_->sequence, b.state_->sequence);
}

// A body stands for its object's solid colliders: a pair is ignored when every
// collider on one side is ignored with every collider on the other.
bool PhysicsWorld::pairIgnored(const void* a, const void* b) const {
    if (ignoredPairs_.empty()) return false;
    auto collidersOf = [](const btCollisionObject* o, Collider** out, int capacity) {
        if (Collider* c = colliderOf(o)) {
            out[0] = c;
            return 1;
        }
        int n = 0;
        auto* r = static_cast<RigidBody*>(o->getUserPointer());
        for (auto& comp : r->object().components())
            if (auto* c = dynamic_cast<Collider*>(comp.get()); c && c->state_->inWorld && !c->isTrigger && n < capacity)
                out[n++] = c;
        return n;
    };
    Collider* left[8];
    Collider* right[8];
    int nl = collidersOf(static_cast<const btCollisionObject*>(a), left, 8);
    int nr = collidersOf(static_cast<const btCollisionObject*>(b), right, 8);
    if (nl == 0 || nr == 0) return false;
    for (int i = 0; i < nl; ++i)
        for (int j = 0; j < nr; ++j)
            if (!ignored(left[i]->state_->sequence, right[j]->state_->sequence)) return false;
    return true;
}

// ---- rays ------------------------------------------------------------------------------

struct PhysicsWorld::RayQuery : btBroadphaseRayCallback {
    RayQuery(const btVector3& from, const btVector3& to, const Vec3& origin, const Vec3& dir, double maxDistance)
        : origin(origin), dir(dir), best(maxDistance) {
        btVector3 d = to - from;
        btVector3 unit = d.normalized();
        for (int i = 0; i < 3; ++i) {
            m_rayDirectionInverse[i] = unit[i] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / unit[i];
            m_signs[i] = m_rayDirectionInverse[i] < 0;
        }
        m_lambda_max = unit.dot(d);
    }
    bool process(const btBroadphaseProxy* proxy) override {
        int group = proxy->m_collisionFilterGroup;
        if (group != kSolidGroup && group != kAttachedGroup) return true;
        Collider* c = colliderOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (!c || !seenByQueries(*c)) return true;
        auto h = rayShape(physicsState(*c).world, origin, dir, best);
        // Equal distances go to the older collider, whatever order the tree gives.
        if (h && (!hit || h->distance < best || physicsState(*c).sequence < physicsState(*hit->collider).sequence)) {
            best = h->distance;
            hit = RayHit{c, &c->object(), h->distance, origin + dir * h->distance, h->normal};
        }
        return true;
    }
    Vec3 origin, dir;
    double best;
    std::optional<RayHit> hit;
};

std::optional<RayHit> PhysicsWorld::raycast(const Vec3& origin, const Vec3& direction, double maxDistance) {
    double length = glm::length(direction);
    if (!(length > 0) || !(maxDistance >= 0)) return std::nullopt;
    Vec3 dir = direction / length;
    double reach = std::min(maxDistance, kRayReach);
    btVector3 from = toBt(origin), to = toBt(origin + dir * (reach + kBroadphaseSlack));
    RayQuery query(from, to, origin, dir, reach);
    bullet_->broadphase.rayTest(from, to, query);
    return query.hit;
}

// ---- trigger volumes -------------------------------------------------------------------

// Finds the colliders that really overlap a volume: bounds from the broadphase,
// then a GJK distance test on the shapes, which tells penetration from mere touching.
struct PhysicsWorld::VolumeQuery : btBroadphaseAabbCallback {
    VolumeQuery(const PhysicsWorld& world, Collider& volume) : world(world), volume(volume) {}
    bool process(const btBroadphaseProxy* proxy) override {
        if (proxy->m_collisionFilterGroup == kBodyGroup) return true;
        Collider* c = colliderOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (!c || &c->object() == &volume.object() || !takesPart(*c) ||
            world.ignored(c->state_->sequence, volume.state_->sequence))
            return true;
        ColliderState& a = *volume.state_;
        ColliderState& b = *c->state_;
        btGjkEpaSolver2::sResults result;
        bool apart = btGjkEpaSolver2::Distance(static_cast<const btConvexShape*>(a.shape.get()), a.object.getWorldTransform(),
                                               static_cast<const btConvexShape*>(b.shape.get()), b.object.getWorldTransform(),
                                               toBt(b.world.position - a.world.position), result);
        // The test runs on the shapes without their margins (a sphere is a point): add them back.
        bool overlap = apart ? result.distance < a.shape->getMargin() + b.shape->getMargin()
                             : result.status == btGjkEpaSolver2::sResults::Penetrating;
        if (overlap) a.found.push_back({b.sequence, c});
        return true;
    }
    const PhysicsWorld& world;
    Collider& volume;
};

namespace {

struct VolumeMarker : btBroadphaseAabbCallback {
    bool process(const btBroadphaseProxy* proxy) override {
        if (proxy->m_collisionFilterGroup == kVolumeGroup)
            if (Collider* v = colliderOf(static_cast<const btCollisionObject*>(proxy->m_clientObject)))
                physicsState(*v).requery = true;
        return true;
    }
};

}  // namespace

// Only volumes near a change can gain or lose colliders: the others keep their
// list, which spares a narrow-phase query per volume per step.
void PhysicsWorld::markVolumesNearChanges() {
    VolumeMarker marker;
    for (Collider* c : changed_) {
        ColliderState& st = *c->state_;
        st.changed = false;
        if (st.group == kVolumeGroup) st.requery = true;
        btVector3 lo, hi;
        st.object.getCollisionShape()->getAabb(st.object.getWorldTransform(), lo, hi);
        bullet_->boundsTest(lo, hi, marker);
        if (st.hasBounds) bullet_->boundsTest(st.boundsMin, st.boundsMax, marker);
        st.boundsMin = lo;
        st.boundsMax = hi;
        st.hasBounds = true;
    }
    changed_.clear();
}

void PhysicsWorld::gatherReports() {
    reports_.clear();
    for (Collider* v : volumes_) {
        ColliderState& st = *v->state_;
        bool live = takesPart(*v);
        if (live && !st.requery) {
            for (const Contact& inside : st.inside) reports_.push_back({v, inside.collider, Engine::TriggerPhase::Stay});
            continue;
        }
        st.requery = false;
        st.found.clear();
        if (live) {
            VolumeQuery query(*this, *v);
            btVector3 lo, hi;
            st.object.getCollisionShape()->getAabb(st.object.getWorldTransform(), lo, hi);
            bullet_->boundsTest(lo, hi, query);
            std::sort(st.found.begin(), st.found.end());
            st.found.erase(std::unique(st.found.begin(), st.found.end()), st.found.end());
        }
        // Both lists are sorted by sequence: walk them together, exits first.
        auto was = st.inside.begin();
        for (auto now = st.found.begin(); was != st.inside.end(); ++was) {
            while (now != st.found.end() && now->sequence < was->sequence) ++now;
            if (now != st.found.end() && now->sequence == was->sequence) continue;
            --was->collider->state_->volumesContaining;
            if (live && takesPart(*was->collider)) reports_.push_back({v, was->collider, Engine::TriggerPhase::Exit});
        }
        was = st.inside.begin();
        for (const Contact& now : st.found) {
            while (was != st.inside.end() && was->sequence < now.sequence) ++was;
            if (was == st.inside.end() || was->sequence != now.sequence) {
                ++now.collider->state_->volumesContaining;
                reports_.push_back({v, now.collider, Engine::TriggerPhase::Enter});
            }
            reports_.push_back({v, now.collider, Engine::TriggerPhase::Stay});
        }
        std::swap(st.inside, st.found);
    }
}

void PhysicsWorld::dispatchReports() {
    // Scripts may switch colliders off as they go: a report naming one that
    // stopped taking part is dropped.
    for (size_t i = 0; i < reports_.size(); ++i) {
        Report r = reports_[i];
        if (!r.volume || !r.other || !takesPart(*r.volume) || !takesPart(*r.other)) continue;
        engine_.dispatchTrigger(r.volume->object(), r.phase, *r.other);
    }
    reports_.clear();
}

void PhysicsWorld::applyDeferred() {
    for (size_t i = 0; i < deferredBodies_.size(); ++i) reconcile(*deferredBodies_[i]);
    deferredBodies_.clear();
    for (size_t i = 0; i < deferredColliders_.size(); ++i) reconcile(*deferredColliders_[i]);
    deferredColliders_.clear();
}

void PhysicsWorld::physicsStep(double dt) {
    stepping_ = true;
    // Many colliders joined (a scene load): rebuild the broadphase trees once.
    if (insertsSinceOptimize_ > 64 && insertsSinceOptimize_ > colliders_.size() / 8) {
        bullet_->broadphase.optimize();
        insertsSinceOptimize_ = 0;
    }
    for (Collider* c : colliders_) sync(*c);
    syncBodies();
    if (!bodies_.empty()) {
        bullet_->world.stepSimulation(btScalar(dt), 0);
        writeBackBodies();
    } else {
        bullet_->broadphase.calculateOverlappingPairs(&bullet_->dispatcher);  // keeps the trees in shape
    }
    markVolumesNearChanges();
    gatherReports();
    dispatchReports();
    stepping_ = false;
    applyDeferred();
}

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
    auto* shape = static_cast<btConvexShape*>(st.shape.get());
    btQuaternion rotation = toBt(st.world.rotation);
    Vec3 position = st.world.position;
    Vec3 remaining = motion;
    c.grounded_ = false;
    for (int slide = 0; slide < kMaxSlides; ++slide) {
        double length = glm::length(remaining);
        if (length < 1e-9) break;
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
    c.transform().setPosition(position - st.world.rotation * (c.center * st.objectScale));
    sync(c);
}

}  // namespace shiver
