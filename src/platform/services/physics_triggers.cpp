// Trigger volumes: which colliders are inside each volume, and the reports of
// each step, exits first.
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

#include <functional>

#include "platform/services/physics_state.h"

namespace shiver {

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
    explicit VolumeMarker(std::function<void(Collider&)> mark) : mark(std::move(mark)) {}
    bool process(const btBroadphaseProxy* proxy) override {
        if (proxy->m_collisionFilterGroup == kVolumeGroup)
            if (Collider* v = colliderOf(static_cast<const btCollisionObject*>(proxy->m_clientObject))) mark(*v);
        return true;
    }
    std::function<void(Collider&)> mark;
};

}  // namespace

void PhysicsWorld::requery(Collider& volume) {
    volume.state_->requery = true;
    volumes_.markBusy(volume.state_->sequence);
}

// Only volumes near a change can gain or lose colliders: the others keep their
// list, which spares a narrow-phase query per volume per step.
void PhysicsWorld::markVolumesNearChanges() {
    VolumeMarker marker([this](Collider& v) { requery(v); });
    for (Collider* c : changed_) {
        ColliderState& st = *c->state_;
        st.changed = false;
        if (st.group == kVolumeGroup) requery(*c);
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
    // A volume with nothing inside and nothing near a change has nothing to report.
    volumes_.forEachBusy([&](Collider& volume) {
        Collider* v = &volume;
        ColliderState& st = *v->state_;
        bool live = takesPart(*v);
        if (live && !st.requery) {
            for (const Contact& inside : st.inside) reports_.push_back({v, inside.collider, Engine::TriggerPhase::Stay});
            return !st.inside.empty();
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
        return !st.inside.empty();
    });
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

}  // namespace shiver
