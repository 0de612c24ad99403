// The physics world: the scene data of colliders and bodies, which colliders are
// in Bullet's world, their shapes, ignored pairs and the step.
#include "platform/services/physics.h"

#include <cassert>
#include <limits>
#include <fmt/format.h>

#include "platform/services/physics_state.h"

namespace shiver {

namespace {

// Upper limit for the margin makeShape gives a box; thin boxes get a smaller one.
constexpr double kBoxMargin = 0.04;

double maxOf(const Vec3& v) { return std::max({v.x, v.y, v.z}); }

[[noreturn]] void refuseNegative(const Json& v) {
    throw FieldError(fmt::format("must not be negative (found {}); use 0 or more", v.dump()));
}

}  // namespace

// ---- field kinds ----------------------------------------------------------------

void FieldTraits<Length>::read(Length& out, const Json& v, LoadContext&) {
    // The limit is the largest float although Length holds a double, so the cast to float in
    // toJson stays in range.
    double length = readFiniteNumber(v, std::numeric_limits<float>::max());
    // Zero is accepted. The throw comes before the assignment, so a refused value leaves out as it
    // was.
    if (length < 0) refuseNegative(v);
    out = length;
}

void FieldTraits<Extent>::read(Extent& out, const Json& v, LoadContext& ctx) {
    Vec3 size;
    // Reads into a local first, so out keeps its old value if the vector is malformed or one
    // component is negative.
    FieldTraits<Vec3>::read(size, v, ctx);
    if (size.x < 0 || size.y < 0 || size.z < 0) refuseNegative(v);
    out = size;
}

void FieldTraits<Axis>::read(Axis& out, const Json& v, LoadContext&) {
    // The integer test comes first, so 1.0 is refused as well as 1.5. The range is checked at 64
    // bits because 4294967297 would narrow to a valid-looking 1.
    if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 2)
        throw FieldError(fmt::format("expected 0 (X), 1 (Y) or 2 (Z), found {}", v.dump()));
    out = v.get<int>();
}

// ---- shapes ------------------------------------------------------------------------

WorldShape placeShape(const ShapeOutline& outline, const Vec3& position, const Quat& rotation, const Vec3& lossyScale,
                      const Vec3& center) {
    // Sizes use the absolute scale, so a mirrored object still gets positive extents and radii.
    // The center below keeps the signed scale.
    Vec3 s = glm::abs(lossyScale);
    WorldShape w;
    w.kind = outline.kind;
    w.rotation = rotation;
    // The offset is scaled, then rotated, then added to the position. The signed scale mirrors it
    // too: with no rotation, position x 5, center x 1 and scale x -2 give 5 - 2 = 3.
    w.position = position + rotation * (center * lossyScale);
    w.axis = outline.axis;
    switch (outline.kind) {
        // The outline holds full sizes and Bullet wants halves: a size of 2 at scale 3 gives a
        // half extent of 3.
        case ShapeOutline::Kind::Box: w.halfExtents = outline.size * s * 0.5; break;
        // A sphere can't be stretched, so under uneven scale it takes the largest of the three:
        // radius 0.5 at scale (1, 4, 2) becomes 2.
        case ShapeOutline::Kind::Sphere: w.radius = outline.radius * maxOf(s); break;
        case ShapeOutline::Kind::Capsule: {
            double along = s[outline.axis];
            // The remainder picks the two axes the capsule does not lie along: axis 1 gives 2 and
            // 0. The larger of their scales keeps the cross-section round.
            double across = std::max(s[(outline.axis + 1) % 3], s[(outline.axis + 2) % 3]);
            w.radius = outline.radius * across;
            // The height includes both caps, so one radius comes off each half: height 2 and
            // radius 0.5 at scale 1 leave 1 - 0.5 = 0.5. A height below the diameter would go
            // negative; it is held at 0, which leaves a sphere.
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
            // Bullet takes the margin out of the box's half extents, so it must stay below the
            // smallest of them. Half of that is the limit: a slab with a half extent of 0.02 gets
            // 0.01, while one of 1 gets the full 0.04.
            box->setMargin(btScalar(std::min(kBoxMargin, 0.5 * std::min({w.halfExtents.x, w.halfExtents.y, w.halfExtents.z}))));
            return box;
        }
        case ShapeOutline::Kind::Sphere: return std::make_unique<btSphereShape>(btScalar(w.radius));
        case ShapeOutline::Kind::Capsule: {
            // Bullet measures a capsule's height between the centers of its caps, without the
            // caps, hence twice the half segment and not the outline's height.
            auto r = btScalar(w.radius), h = btScalar(2 * w.halfSegment);
            if (w.axis == 0) return std::make_unique<btCapsuleShapeX>(r, h);
            if (w.axis == 2) return std::make_unique<btCapsuleShapeZ>(r, h);
            // Bullet's plain capsule lies along Y, which is axis 1.
            return std::make_unique<btCapsuleShape>(r, h);
        }
    }
    return nullptr;
}

// ---- components ---------------------------------------------------------------------

Collider::Collider() : state_(std::make_unique<ColliderState>()) {}
// The copy gets a state of its own. Sharing it would tie two colliders to one Bullet object and
// one sequence number.
Collider::Collider(const Collider& other)
    : Component(other), center(other.center), isTrigger(other.isTrigger), state_(std::make_unique<ColliderState>()) {}
// While in the world, Bullet's object and the world's lists hold a plain pointer to this collider,
// so it must have left before it is destroyed.
Collider::~Collider() { assert(!state_->inWorld); }

// Going live and going dead make the same call: the world compares what the collider should be
// with what it is, and needs no direction.
void Collider::onLive() { engine().service<PhysicsWorld>().colliderChanged(*this); }
void Collider::onDead() { engine().service<PhysicsWorld>().colliderChanged(*this); }
void Collider::onRemoved() { engine().service<PhysicsWorld>().colliderRemoved(*this); }

void CharacterController::move(const Vec3& motion) { engine().service<PhysicsWorld>().moveCharacter(*this, motion); }

RigidBody::RigidBody() : state_(std::make_unique<BodyState>()) {}
// The velocity is taken through velocity(), not from the field, because Bullet holds the current
// value while the other body is in the world.
RigidBody::RigidBody(const RigidBody& other)
    : Component(other),
      isKinematic(other.isKinematic),
      freezeRotation(other.freezeRotation),
      useGravity(other.useGravity),
      mass(other.mass),
      state_(std::make_unique<BodyState>()),
      velocity_(other.velocity()) {}
RigidBody::~RigidBody() { assert(!state_->inWorld); }

// Bullet's value counts while the body is in the world, since the step changes it there; otherwise
// the stored one does.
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

void ColliderList::insert(Collider& c, uint64_t sequence) {
    // The place is searched for, not assumed to be the end: a collider keeps its number for life,
    // so one that comes back belongs among older members.
    auto at = std::lower_bound(members_.begin(), members_.end(), sequence,
                               [](const Member& m, uint64_t s) { return m.sequence < s; });
    if (at != members_.end() && at->sequence == sequence) {  // its own hole: it left and is back
        // Only filling a hole lowers the count; inserting a member that is already present leaves
        // it alone.
        if (!at->collider) --holes_;
        at->collider = &c;
        at->busy = true;
        return;
    }
    members_.insert(at, {sequence, &c});
}

// A hole counts as not found, so callers never get a member without a collider. The pointer lasts
// only until the list next grows or closes its holes.
ColliderList::Member* ColliderList::findMember(uint64_t sequence) {
    auto at = std::lower_bound(members_.begin(), members_.end(), sequence,
                               [](const Member& m, uint64_t s) { return m.sequence < s; });
    return at != members_.end() && at->sequence == sequence && at->collider ? &*at : nullptr;
}

void ColliderList::markBusy(uint64_t sequence) {
    if (Member* m = findMember(sequence)) m->busy = true;
}

bool ColliderList::erase(uint64_t sequence) {
    Member* at = findMember(sequence);
    if (!at) return false;
    at->collider = nullptr;
    // The holes close once they outnumber the members left: of 5 entries the third to leave
    // triggers it (6 > 5), of 4 the second does not (4 > 4). Closing them keeps the order, which
    // the binary searches need.
    if (++holes_ * 2 > members_.size()) {
        std::erase_if(members_, [](const Member& m) { return !m.collider; });
        holes_ = 0;
    }
    return true;
}

// A separate copy lets the caller remove colliders as it goes, which forEach does not allow.
std::vector<Collider*> ColliderList::toVector() const {
    std::vector<Collider*> out;
    forEach([&](Collider& c) { out.push_back(&c); });
    return out;
}

PhysicsWorld::PhysicsWorld(Engine& engine) : Service(engine) {}

PhysicsWorld::LazyBullet::LazyBullet(const PhysicsWorld& owner) : owner_(owner) {}
PhysicsWorld::LazyBullet::~LazyBullet() = default;

PhysicsWorld::Bullet* PhysicsWorld::LazyBullet::build() const {
    built_ = std::make_unique<Bullet>(&owner_, owner_.engine_.config().maxPhysicsPairs);
    return built_.get();
}

PhysicsWorld::~PhysicsWorld() {
    // The scene is gone before the services; anything left was never removed.
    for (RigidBody* r : std::vector<RigidBody*>(bodies_)) removeFromWorld(*r);
    // Walks a copy because removeFromWorld erases from colliders_.
    for (Collider* c : colliders_.toVector()) removeFromWorld(*c);
}

bool PhysicsWorld::takesPart(const Component& c) { return c.isLive() && !c.object().isDestroyPending(); }
// Until the frame ends, an object waiting to be destroyed is still in the scene
// for every query, as it is for tag counts and find.
bool PhysicsWorld::seenByQueries(const Collider& c) { return c.isLive() && c.state_->inWorld; }

uint64_t PhysicsWorld::sequenceOf(const Collider& c) {
    // Zero means no number yet. A number is given once and kept when the collider leaves, so its
    // place in the order and its ignored pairs survive switching it off and on.
    if (!c.state_->sequence) c.state_->sequence = nextSequence_++;
    return c.state_->sequence;
}

void PhysicsWorld::colliderChanged(Collider& c) {
    // Counted at once, even when the change itself is put off to the end of the step.
    ++colliderChanges_;
    if (stepping_) {
        // One entry per collider is enough: applyDeferred looks at its state at that time, so
        // switching off and on again within one step comes to nothing.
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

// Unlike colliderChanged this acts at once, even during a step, because no pointer to the collider
// may be left behind.
void PhysicsWorld::colliderRemoved(Collider& c) {
    ++colliderChanges_;
    std::erase(deferredColliders_, &c);
    // Pending reports are blanked, not erased, so the others keep their places in the list.
    for (auto& r : reports_)
        if (r.volume == &c || r.other == &c) r.volume = r.other = nullptr;
    if (c.state_->inWorld) removeFromWorld(c);
    // A collider that never got a number has 0 here and matches no pair, as numbers start at 1.
    uint64_t seq = c.state_->sequence;
    std::erase_if(ignoredPairs_, [seq](auto& p) { return p.first == seq || p.second == seq; });
}

void PhysicsWorld::bodyRemoved(RigidBody& r) {
    std::erase(deferredBodies_, &r);
    if (r.state_->inWorld) removeFromWorld(r);
}

// Acts only when the wanted and the actual membership differ, so repeated calls are harmless.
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
    // Depends on the body already being in the world, which is why applyDeferred takes bodies
    // before colliders.
    st.attached = body && body->state_->inWorld;
    st.inWorld = true;
    st.object.setUserIndex(kColliderKind);
    st.object.setUserPointer(&c);
    st.object.setActivationState(ISLAND_SLEEPING);  // bounds are updated on moves, not every step
    // NaN is unequal to every scale, itself included, so sync finds the collider reshaped and
    // makes its shape.
    st.objectScale = Vec3(NAN);                     // force a full build
    colliders_.insert(c, seq);
    sync(c);  // builds the shape, and the body's shape if it has one
}

void PhysicsWorld::removeFromWorld(Collider& c) {
    ColliderState& st = *c.state_;
    // A group of 0 means Bullet does not hold the object.
    if (st.group) bullet_->world.removeCollisionObject(&st.object);
    st.group = 0;
    st.inWorld = false;
    colliders_.erase(st.sequence);
    // Given no bounds, this drops every kept still move, not only those near the collider.
    forgetStillMoves(&c);
    if (st.changed) std::erase(changed_, &c);
    st.changed = false;
    st.hasBounds = false;
    if (volumes_.erase(st.sequence)) {
        dropVolumeBounds(st);
        // volumesContaining counts the volumes whose inside list names a collider, so each entry
        // dropped must be taken off its count.
        for (auto& inside : st.inside) --inside.collider->state_->volumesContaining;
        st.inside.clear();
    }
    // It leaves quietly: no volume reports an exit for it.
    if (st.volumesContaining > 0) {
        volumes_.forEach(
            [&](Collider& v) { std::erase_if(v.state_->inside, [&](const Contact& x) { return x.collider == &c; }); });
        st.volumesContaining = 0;
    }
    if (st.attached) rebuildBodyOf(c.object());
    st.attached = false;
}

// The group follows the collider's role; moving between groups means leaving and rejoining Bullet.
bool PhysicsWorld::sync(Collider& c) {
    ColliderState& st = *c.state_;
    const Transform& t = c.transform();
    // The trigger flag wins: a trigger on an object with a body is still a volume, not part of the
    // body.
    int group = c.isTrigger ? kVolumeGroup : st.attached ? kAttachedGroup : kSolidGroup;
    // No collider's field written since this one was last synced: its shape is as it was.
    if (t.version() == st.transformVersion && ShapeFieldWrites::count == st.fieldWritesSeen && group == st.group)
        return false;
    // Noted before the comparison below can return. Otherwise one write to some other collider's
    // field would make this one compare its outline on every later sync.
    st.fieldWritesSeen = ShapeFieldWrites::count;
    ShapeOutline outline = c.shape();
    const Vec3& center = c.center.get();
    if (t.version() == st.transformVersion && center == st.center && outline == st.outline && group == st.group)
        return false;  // nothing it is built from has changed
    st.transformVersion = t.version();
    Vec3 position = t.position(), scale = t.lossyScale();
    Quat rotation = t.rotation();
    // A new center only shifts the pose, so it counts as a move and the Bullet shape is kept.
    bool moved = position != st.objectPosition || rotation != st.objectRotation || center != st.center;
    bool reshaped = scale != st.objectScale || !(outline == st.outline);
    // The transform's version can change while the pose does not, as when an object is moved and
    // put back between syncs.
    if (!moved && !reshaped && group == st.group) return false;
    btVector3 lo(0, 0, 0), hi(0, 0, 0);  // the bounds before the change and after it
    const bool inBullet = st.group != 0;
    // The old bounds must be read now: the update below overwrites them, and rejoining Bullet
    // replaces the proxy that holds them.
    if (inBullet) bullet_->world.getBroadphase()->getAabb(st.object.getBroadphaseHandle(), lo, hi);
    // The flag keeps a collider in changed_ at most once, however often it is synced before the
    // list is used.
    if (!st.changed) {
        st.changed = true;
        changed_.push_back(&c);
    }

    st.objectPosition = position;
    st.objectRotation = rotation;
    st.objectScale = scale;
    st.center = center;
    st.outline = outline;
    st.world = placeShape(outline, position, rotation, scale, center);
    btTransform pose(toBt(st.world.rotation), toBt(st.world.position));
    if (reshaped || group != st.group) {
        // The object leaves Bullet before its shape is replaced, because assigning the new shape
        // frees the old one.
        if (st.group) bullet_->world.removeCollisionObject(&st.object);
        // Only a collider that stops being a volume forgets its contents. A volume that is merely
        // reshaped keeps them, so what stays inside does not enter again.
        if (st.group == kVolumeGroup && group != kVolumeGroup && volumes_.erase(st.sequence)) {
            dropVolumeBounds(st);
            for (auto& inside : st.inside) --inside.collider->state_->volumesContaining;
            st.inside.clear();
        }
        if (reshaped) {
            st.shape = makeShape(st.world);
            st.object.setCollisionShape(st.shape.get());
        }
        st.object.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT |
                                    (group == kVolumeGroup ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0));
        // The pose is set before the object joins, since Bullet computes its first bounds from it.
        st.object.setWorldTransform(pose);
        bullet_->world.addCollisionObject(&st.object, group, maskOf(group));
        ++insertsSinceOptimize_;
        // st.group still holds the old group here, which tells a new volume from one that is only
        // reshaped; it is updated after this test.
        if (group == kVolumeGroup && st.group != kVolumeGroup) {
            volumes_.insert(c, st.sequence);
        }
        st.group = group;
        if (st.attached) rebuildBodyOf(c.object());  // its shape or its part in the body changed
    } else {
        st.object.setWorldTransform(pose);
        bullet_->updateBounds(st.object, !bodies_.empty());
    }
    btVector3 newLo, newHi;
    bullet_->world.getBroadphase()->getAabb(st.object.getBroadphaseHandle(), newLo, newHi);
    // Joins the old and new bounds, because leaving a place matters as much as arriving: a wall
    // going from x 0..1 to 5..6 affects moves anywhere in 0..6.
    if (inBullet) {
        lo.setMin(newLo);
        hi.setMax(newHi);
    } else {
        lo = newLo;
        hi = newHi;
    }
    forgetStillMoves(&c, &lo, &hi);
    if (group == kVolumeGroup) placeVolumeBounds(st);
    return true;
}

void PhysicsWorld::placeVolumeBounds(ColliderState& st) {
    btBroadphaseProxy* proxy = st.object.getBroadphaseHandle();
    btDbvtVolume bounds = btDbvtVolume::FromMM(proxy->m_aabbMin, proxy->m_aabbMax);
    // The volume's leaf is made at its first placement and then moved along, so a volume has one
    // leaf at most.
    if (!st.volumeLeaf) {
        st.volumeLeaf = bullet_->volumeBounds.insert(bounds, proxy);
        return;
    }
    st.volumeLeaf->data = proxy;  // a reshaped volume rejoined Bullet with a new proxy
    bullet_->volumeBounds.update(st.volumeLeaf, bounds);
}

void PhysicsWorld::dropVolumeBounds(ColliderState& st) {
    if (!st.volumeLeaf) return;
    bullet_->volumeBounds.remove(st.volumeLeaf);
    // Cleared so that placeVolumeBounds makes a new leaf if the collider becomes a volume again.
    st.volumeLeaf = nullptr;
}

// Trims two lists, the still moves and the kept sets of near colliders. In each, the flag in the
// collider's state is cleared together with its entry, so the two agree.
void PhysicsWorld::forgetStillMoves(const Collider* changed, const btVector3* lo, const btVector3* hi) {
    std::erase_if(stillMoves_, [&](Collider* mover) {
        ColliderState& ms = *mover->state_;
        bool near = mover == changed || !lo || TestAabbAgainstAabb2(*lo, *hi, ms.stillMin, ms.stillMax);
        if (near) ms.still = false;
        return near;
    });
    // Asked first because using bullet_ would build Bullet's world just to find nothing kept.
    if (!bullet_.built()) return;
    // A mover's own move does not change what is near it.
    std::erase_if(bullet_->nearKept, [&](Collider* mover) {
        ColliderState& ms = *mover->state_;
        bool near = !lo || (mover != changed && TestAabbAgainstAabb2(*lo, *hi, ms.nearMin, ms.nearMax));
        if (near) ms.nearKept = false;
        return near;
    });
}

// Every collider when a collider field was set since the previous step (fields
// are public, so which one is not known); otherwise only those whose objects
// moved, in the order of their sequence as a full pass would take them.
void PhysicsWorld::syncChanged() {
    engine_.takeMovedObjects(movedScratch_);
    if (ShapeFieldWrites::count != fieldWritesSeen_) {
        fieldWritesSeen_ = ShapeFieldWrites::count;
        // sync may change volumes_ and changed_ but not colliders_, so it may run inside this
        // walk.
        colliders_.forEach([&](Collider& c) { sync(c); });
        return;
    }
    movedColliders_.clear();
    for (Handle h : movedScratch_) {
        auto* object = static_cast<SceneObject*>(Tracked::resolve(h));
        // An object may be gone by now; its handle then resolves to null.
        if (!object) continue;
        for (auto& comp : object->components())
            if (auto* c = componentAs<Collider>(comp.get()); c && c->state_->inWorld) movedColliders_.push_back(c);
    }
    std::sort(movedColliders_.begin(), movedColliders_.end(),
              [](Collider* a, Collider* b) { return a->state_->sequence < b->state_->sequence; });
    for (Collider* c : movedColliders_) sync(*c);
}

// ---- ignoring --------------------------------------------------------------------------

bool PhysicsWorld::ignored(uint64_t a, uint64_t b) const {
    if (ignoredPairs_.empty()) return false;
    // The pairs are stored smaller number first, so the order of the arguments does not matter.
    return std::binary_search(ignoredPairs_.begin(), ignoredPairs_.end(), std::pair(std::min(a, b), std::max(a, b)));
}

void PhysicsWorld::ignoreCollision(Collider& a, Collider& b, bool ignore) {
    // Gives numbers to colliders that have none, so a pair can be set before either has joined the
    // world.
    uint64_t sa = sequenceOf(a), sb = sequenceOf(b);
    std::pair key(std::min(sa, sb), std::max(sa, sb));
    auto at = std::lower_bound(ignoredPairs_.begin(), ignoredPairs_.end(), key);
    bool present = at != ignoredPairs_.end() && *at == key;
    if (ignore && !present) ignoredPairs_.insert(at, key);
    if (!ignore && present) ignoredPairs_.erase(at);
    // A pair that starts or stops blocking can change a move anywhere, so all still moves go. The
    // volumes are queried again for the same reason: a contact may start or stop counting.
    forgetStillMoves(nullptr);
    volumes_.forEach([&](Collider& v) { requery(v); });
}

bool PhysicsWorld::isIgnoringCollision(const Collider& a, const Collider& b) const {
    // A collider without a number can't be in a pair, and asking does not give it one.
    return a.state_->sequence && b.state_->sequence && ignored(a.state_->sequence, b.state_->sequence);
}

// A body stands for its object's solid colliders: a pair is ignored when every
// collider on one side is ignored with every collider on the other.
bool PhysicsWorld::pairIgnored(const void* a, const void* b) const {
    if (ignoredPairs_.empty()) return false;
    auto collidersOf = [](const btCollisionObject* o, Collider** out, int capacity) {
        // A collider's own Bullet object stands for that collider alone; the user pointer of the
        // others is their RigidBody.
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
    // With no solid collider on one side nothing was ignored, though the loops below would run
    // empty and answer true.
    if (nl == 0 || nr == 0) return false;
    for (int i = 0; i < nl; ++i)
        for (int j = 0; j < nr; ++j)
            if (!ignored(left[i]->state_->sequence, right[j]->state_->sequence)) return false;
    return true;
}

// ---- the step ----------------------------------------------------------------------

void PhysicsWorld::applyDeferred() {
    // Bodies come first: a collider joining the world looks at whether its object's body is in it
    // to choose its group.
    for (size_t i = 0; i < deferredBodies_.size(); ++i) reconcile(*deferredBodies_[i]);
    deferredBodies_.clear();
    for (size_t i = 0; i < deferredColliders_.size(); ++i) reconcile(*deferredColliders_[i]);
    deferredColliders_.clear();
}

void PhysicsWorld::physicsStep(double dt) {
    // From here until it is cleared, membership changes are queued, so the lists hold still while
    // the step works on them.
    stepping_ = true;
    // Many colliders joined (a scene load): rebuild the broadphase trees once.
    if (insertsSinceOptimize_ > 64 && insertsSinceOptimize_ > colliders_.size() / 8) {
        bullet_->broadphase.optimize();
        insertsSinceOptimize_ = 0;
    }
    syncChanged();
    syncBodies();
    if (!bodies_.empty()) {
        // With 0 substeps Bullet advances once by exactly dt, without splitting it into fixed
        // steps or carrying a rest over.
        bullet_->world.stepSimulation(btScalar(dt), 0);
        writeBackBodies();
    } else if (bullet_.built()) {
        bullet_->broadphase.calculateOverlappingPairs(&bullet_->dispatcher);  // keeps the trees in shape
    }
    markVolumesNearChanges();
    // All reports are gathered before the first is sent, so what a script does in one can't change
    // which are gathered.
    gatherReports();
    dispatchReports();
    // Cleared before the queues are applied, so a change raised meanwhile is handled at once and
    // not added to a list being walked.
    stepping_ = false;
    applyDeferred();
    // Checked last, with the queued changes applied and stepping_ off, so the error does not leave
    // the world in the middle of a step.
    if (bullet_.built() && bullet_->pairs.passed())
        throw engine_.boundPassed("the pairs of physics bodies whose bounds overlap", bullet_->pairs.bound(),
                                  "bodies heaped at one point?");
}

}  // namespace shiver
