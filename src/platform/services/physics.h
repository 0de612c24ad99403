#pragma once
// Physics on Bullet: colliders that follow their objects, trigger volumes that
// report to their object's scripts, rays, character controllers and rigid bodies.
//
// What scripts may rely on:
// - Colliders take their pose from their object's world transform (position,
//   rotation, lossy scale) and their fields at the start of every physics step,
//   when they go live, and when a character controller moves; an object moved
//   between steps is seen there by rays from the next step on. A collider takes
//   part in trigger reports while it is live (enabled, object active) and its
//   object is not waiting to be destroyed. Rays and character sweeps still see
//   a collider whose object waits to be destroyed, until the frame ends: like
//   tag counts and find, every query sees the scene as it is until then.
// - Trigger volumes report, in each physics step, first the colliders that left
//   (Exit), then for every collider inside, oldest first, Enter if it has just
//   come in and Stay in every step it is inside (the step it came in too). The
//   oldest volume reports first, so runs repeat exactly. Any collider counts,
//   trigger or solid, with or without a rigid body, except the volume object's own
//   colliders and colliders whose collisions with the volume are ignored. Inside
//   means the shapes overlap, not merely their bounding boxes or their surfaces.
// - A collider (or volume) that stops taking part while inside a volume sends no
//   Exit: it leaves quietly, and if it comes back while still inside it enters
//   again. No report names a collider after it stopped taking part, not even a
//   later report of the same step.
// - Changes that trigger scripts make (switching colliders or objects on and off,
//   adding colliders) reach the physics world after the step's reports.
// - Rays see solid colliders only: trigger volumes are transparent to them, so a
//   pickup's volume never hides the door behind it. A ray that starts inside a
//   shape does not hit that shape (the look ray starts inside the player's own
//   capsule); it can still hit what lies beyond. Hits are computed exactly on the
//   shapes, so a face at 2.9 units is hit with a limit of 3 and one at 3.1 is not.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/field_traits.h"

class btVector3;

namespace shiver {

// ---- field kinds that refuse negative values --------------------------------

/// A length (radius, height) from scene data; negative values are refused.
struct Length {
    double value = 0;
    Length(double v = 0) : value(v) {}
    operator double() const { return value; }
};

/// A size along X, Y and Z from scene data; negative values are refused.
struct Extent : Vec3 {
    Extent(const Vec3& v = Vec3(0)) : Vec3(v) {}
    Extent(double x, double y, double z) : Vec3(x, y, z) {}
};

/// The axis a capsule lies along: 0 = X, 1 = Y, 2 = Z.
struct Axis {
    int value = 1;
    Axis(int v = 1) : value(v) {}
    operator int() const { return value; }
};

template <>
struct FieldTraits<Length> {
    static std::string kind() { return "length"; }
    static Json schema() { return {{"type", "number"}, {"minimum", 0}}; }
    static void read(Length& out, const Json& v, LoadContext&);
    static Json toJson(const Length& length) { return FieldTraits<float>::toJson(static_cast<float>(length.value)); }
};
template <>
struct FieldTraits<Extent> {
    static std::string kind() { return "size"; }
    static Json schema() {
        return {{"type", "array"}, {"items", {{"type", "number"}, {"minimum", 0}}}, {"minItems", 3}, {"maxItems", 3}};
    }
    static void read(Extent& out, const Json& v, LoadContext&);
    static Json toJson(const Extent& size) { return FieldTraits<Vec3>::toJson(size); }
};
template <>
struct FieldTraits<Axis> {
    static std::string kind() { return "axis"; }
    static Json schema() { return {{"type", "integer"}, {"enum", {0, 1, 2}}, {"description", "0 = X, 1 = Y, 2 = Z"}}; }
    static void read(Axis& out, const Json& v, LoadContext&);
    static Json toJson(const Axis& axis) { return axis.value; }
};

// ---- colliders --------------------------------------------------------------

/// A collider field that counts its writes, so a physics step compares the
/// fields of every collider only when some collider field was set since the
/// previous step; otherwise it syncs only the colliders whose objects moved.
/// Read it as its value; change it only by assigning a whole value.
struct ShapeFieldWrites {
    /// Writes of any collider field in the process; the worlds compare it between steps.
    static inline uint64_t count = 0;
};

template <class T>
class ShapeField {
public:
    ShapeField(const T& value = T()) : value_(value) {}
    ShapeField(const ShapeField& other) : value_(other.value_) {}
    ShapeField& operator=(const ShapeField& other) { return *this = other.value_; }
    ShapeField& operator=(const T& value) {
        value_ = value;
        ++ShapeFieldWrites::count;
        return *this;
    }
    operator const T&() const { return value_; }
    const T& get() const { return value_; }
    const T* operator->() const { return &value_; }

private:
    T value_;
};

template <class T>
struct FieldTraits<ShapeField<T>> {
    static std::string kind() { return FieldTraits<T>::kind(); }
    static Json schema() { return FieldTraits<T>::schema(); }
    static void read(ShapeField<T>& out, const Json& v, LoadContext& ctx) {
        T value = out.get();
        FieldTraits<T>::read(value, v, ctx);
        out = value;
    }
    static Json toJson(const ShapeField<T>& field)
        requires requires(const T& value) { FieldTraits<T>::toJson(value); }
    {
        return FieldTraits<T>::toJson(field.get());
    }
};

class PhysicsWorld;
struct ColliderState;
struct BodyState;

/// The shape a collider asks for, in its object's frame before scaling.
struct ShapeOutline {
    enum class Kind { Box, Sphere, Capsule } kind = Kind::Box;
    Vec3 size{1};        // box
    double radius = 0.5;  // sphere, capsule
    double height = 2;    // capsule, caps included
    int axis = 1;         // capsule
    bool operator==(const ShapeOutline&) const = default;
};

class Collider : public Component {
public:
    ShapeField<Vec3> center{Vec3(0)};  // offset in the object's frame, scaled with it
    ShapeField<bool> isTrigger = false;

    Collider();
    Collider(const Collider& other);  // configuration only; a copy joins the world on its own
    ~Collider() override;

    virtual ShapeOutline shape() const = 0;

    template <class B>
    static void describe(B& b) {
        b.field("center", &Collider::center).field("isTrigger", &Collider::isTrigger);
    }

protected:
    void onLive() override;
    void onDead() override;
    void onRemoved() override;

private:
    friend class PhysicsWorld;
    friend ColliderState& physicsState(const Collider& c) { return *c.state_; }
    std::unique_ptr<ColliderState> state_;
};

using ColliderRef = ComponentRef<Collider>;

class BoxCollider : public Collider {
public:
    ShapeField<Extent> size{Extent(1, 1, 1)};
    ShapeOutline shape() const override { return {ShapeOutline::Kind::Box, size.get()}; }
    template <class B>
    static void describe(B& b) {
        b.summary("A box collider: a solid, or with isTrigger a trigger volume, of its size about its center.");
        Collider::describe(b);
        b.field("size", &BoxCollider::size);
    }
};

class SphereCollider : public Collider {
public:
    ShapeField<Length> radius{0.5};
    ShapeOutline shape() const override { return {ShapeOutline::Kind::Sphere, Vec3(0), radius.get()}; }
    template <class B>
    static void describe(B& b) {
        b.summary("A sphere collider: a solid, or with isTrigger a trigger volume, of its radius about its center.");
        Collider::describe(b);
        b.field("radius", &SphereCollider::radius);
    }
};

class CapsuleCollider : public Collider {
public:
    ShapeField<Length> radius{0.5};
    ShapeField<Length> height{2};  // end to end, caps included
    ShapeField<Axis> direction{1};
    ShapeOutline shape() const override {
        return {ShapeOutline::Kind::Capsule, Vec3(0), radius.get(), height.get(), direction.get()};
    }
    template <class B>
    static void describe(B& b) {
        b.summary("A capsule collider: a solid, or with isTrigger a trigger volume, lying along its direction.");
        Collider::describe(b);
        b.field("radius", &CapsuleCollider::radius)
            .field("height", &CapsuleCollider::height)
            .field("direction", &CapsuleCollider::direction);
    }
};

/// An upright capsule moved by its owner's code, stopped and deflected by solid
/// colliders. Gravity is the caller's: fold it into the motion.
class CharacterController : public Collider {
public:
    ShapeField<Length> radius{0.5};
    ShapeField<Length> height{2};
    ShapeOutline shape() const override { return {ShapeOutline::Kind::Capsule, Vec3(0), radius.get(), height.get(), 1}; }

    /// Sweeps the capsule along `motion`, sliding along what it meets and
    /// stopping a hundredth of a unit short of it, and moves the object to where
    /// it ends. Does nothing while the controller does not take part.
    void move(const Vec3& motion);
    /// The latest move met ground (a surface facing up, slope within 45 degrees).
    bool onGround() const { return grounded_; }

    template <class B>
    static void describe(B& b) {
        b.summary("The walking capsule of a character: moves by its walking, sliding along solids.");
        Collider::describe(b);
        b.field("radius", &CharacterController::radius).field("height", &CharacterController::height);
    }

private:
    friend class PhysicsWorld;
    bool grounded_ = false;
};

/// Makes its object a body: kinematic bodies follow the transform and push
/// others; the others fall under gravity and write their pose back to the
/// transform after each step. Its shape is made of the object's solid colliders.
class RigidBody : public Component {
public:
    bool isKinematic = false;
    bool freezeRotation = false;
    bool useGravity = true;
    float mass = 1;

    RigidBody();
    RigidBody(const RigidBody& other);
    ~RigidBody() override;

    Vec3 velocity() const;
    void setVelocity(const Vec3& v);

    template <class B>
    static void describe(B& b) {
        b.summary("Makes its object's collider a body that physics moves, unless kinematic.");
        b.field("isKinematic", &RigidBody::isKinematic)
            .field("freezeRotation", &RigidBody::freezeRotation)
            .field("useGravity", &RigidBody::useGravity)
            .field("mass", &RigidBody::mass);
    }

protected:
    void onLive() override;
    void onDead() override;
    void onRemoved() override;

private:
    friend class PhysicsWorld;
    std::unique_ptr<BodyState> state_;
    Vec3 velocity_{0};  // kept while the body is out of the world
};

// ---- the world ----------------------------------------------------------------

struct RayHit {
    Collider* collider;
    SceneObject* object;
    double distance;
    Vec3 point;
    Vec3 normal;
};

/// Colliders in the order of their sequence numbers. Leaving leaves a hole,
/// found by binary search on the sequence, so a scene of n colliders unloads in
/// n log n rather than n squared; holes close once they are half the list.
/// Nothing may join or leave while the list is walked.
class ColliderList {
public:
    void insert(Collider& c, uint64_t sequence);
    bool erase(uint64_t sequence);  // false if it was not in the list
    template <class F>
    void forEach(F&& visit) const {
        for (const Member& m : members_)
            if (m.collider) visit(*m.collider);
    }
    size_t size() const { return members_.size() - holes_; }
    std::vector<Collider*> toVector() const;

    /// Volumes: those with something inside or something to look at. A step
    /// visits only these; `visit` says whether the member stays busy.
    void markBusy(uint64_t sequence);
    template <class F>
    void forEachBusy(F&& visit) {
        for (Member& m : members_)
            if (m.collider && m.busy) m.busy = visit(*m.collider);
    }

private:
    struct Member {
        uint64_t sequence;
        Collider* collider;  // null: a hole
        bool busy = true;
    };
    Member* findMember(uint64_t sequence);
    std::vector<Member> members_;
    size_t holes_ = 0;
};

class PhysicsWorld : public Service {
public:
    static constexpr double kGravity = -9.81;

    explicit PhysicsWorld(Engine& engine);
    ~PhysicsWorld() override;

    /// The nearest solid collider along the ray within maxDistance (inclusive);
    /// `direction` need not be unit length. Allocates nothing.
    std::optional<RayHit> raycast(const Vec3& origin, const Vec3& direction, double maxDistance);
    /// Ignored pairs neither collide, nor block each other's moves, nor report
    /// to each other's trigger volumes.
    void ignoreCollision(Collider& a, Collider& b, bool ignore = true);
    bool isIgnoringCollision(const Collider& a, const Collider& b) const;

    void physicsStep(double dt) override;

    /// Counts colliders coming live or dead and leaving: with ShapeFieldWrites and
    /// the transforms' versions, whether the solids of a scene may have changed.
    uint64_t colliderChanges() const { return colliderChanges_; }

private:
    friend class Collider;
    friend class CharacterController;
    friend class RigidBody;
    struct Bullet;
    struct RayQuery;
    struct VolumeQuery;
    struct SweepQuery;
    struct Report {
        Collider* volume;
        Collider* other;
        Engine::TriggerPhase phase;
    };

    uint64_t sequenceOf(const Collider& c);
    bool ignored(uint64_t a, uint64_t b) const;
    /// In the world and in trigger reports; asked for every report, so inline.
    static bool takesPart(const Component& c) { return c.isLive() && !c.object().isDestroyPending(); }
    static bool seenByQueries(const Collider& c);  // by rays and character sweeps

    /// Membership follows takesPart; while a step runs, changes wait for its end.
    void colliderChanged(Collider& c);
    void colliderRemoved(Collider& c);
    void bodyChanged(RigidBody& r);
    void bodyRemoved(RigidBody& r);
    void reconcile(Collider& c);
    void reconcile(RigidBody& r);
    void addToWorld(Collider& c);
    void removeFromWorld(Collider& c);
    void addToWorld(RigidBody& r);
    void removeFromWorld(RigidBody& r);
    void rebuildBodyOf(SceneObject& object);
    void setAttached(SceneObject& object, bool attached);
    bool pairIgnored(const void* a, const void* b) const;  // Bullet objects, for the dispatcher
    void moveCharacter(CharacterController& c, const Vec3& motion);

    /// Brings Bullet's copy of the collider up to date with its object; true if it moved.
    bool sync(Collider& c);
    /// Drops the still moves that a change within these bounds (of Bullet's proxies) may alter; all without bounds.
    void forgetStillMoves(const Collider* changed, const btVector3* lo = nullptr, const btVector3* hi = nullptr);
    void syncChanged();
    void syncBodies();
    void writeBackBodies();
    void markVolumesNearChanges();
    bool nearVolumesHold(const ColliderState& st, const btVector3& lo, const btVector3& hi) const;
    void findNearVolumes(ColliderState& st, const btVector3& lo, const btVector3& hi);
    void requery(Collider& volume);  // everything in its bounds may have come in or gone out
    void recheck(Collider& volume, Collider& other);  // only `other` may have
    void findInside(Collider& volume);
    void placeVolumeBounds(ColliderState& st);
    void dropVolumeBounds(ColliderState& st);
    unsigned phasesHeard(Collider& volume);
    void gatherReports();
    void dispatchReports();
    void applyDeferred();

    /// Bullet's world, built at its first use: a game without colliders,
    /// bodies or queries never builds it (its pools are most of a start).
    class LazyBullet {
    public:
        explicit LazyBullet(const PhysicsWorld& owner);
        ~LazyBullet();
        Bullet* operator->() const { return built_ ? built_.get() : build(); }
        Bullet& operator*() const { return *operator->(); }
        bool built() const { return built_ != nullptr; }

    private:
        Bullet* build() const;
        const PhysicsWorld& owner_;
        mutable std::unique_ptr<Bullet> built_;
    };
    LazyBullet bullet_{*this};
    uint64_t nextSequence_ = 1;
    bool stepping_ = false;
    ColliderList colliders_;  // in the world
    ColliderList volumes_;    // the triggers among them
    std::vector<Collider*> changed_;    // moved, reshaped or added since the latest step
    uint64_t fieldWritesSeen_ = 0;      // ShapeFieldWrites::count at the latest full sync
    uint64_t colliderChanges_ = 0;
    std::vector<Collider*> stillMoves_;  // character controllers whose latest move left them where they were
    std::vector<Handle> movedScratch_;
    std::vector<Collider*> movedColliders_;
    size_t insertsSinceOptimize_ = 0;
    std::vector<RigidBody*> bodies_;    // in the world
    std::vector<Collider*> deferredColliders_;  // membership changes made during a step
    std::vector<RigidBody*> deferredBodies_;
    std::vector<Report> reports_;
    std::vector<std::pair<uint64_t, uint64_t>> ignoredPairs_;  // sorted, smaller sequence first
};

}  // namespace shiver
