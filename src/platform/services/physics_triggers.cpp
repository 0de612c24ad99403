// Trigger volumes: which colliders are inside each volume, and the reports of
// each step, exits first.
#include <algorithm>
#include <iterator>

#include "platform/services/physics_overlap.h"
#include "platform/services/physics_state.h"

namespace shiver {

// ---- trigger volumes -------------------------------------------------------------------

// Finds the colliders that really overlap a volume: bounds from the broadphase,
// then the shapes' overlap test, which tells penetration from mere touching.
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
        const PlacedShape shapeA{a.world, *static_cast<const btConvexShape*>(a.shape.get()), a.object.getWorldTransform()};
        const PlacedShape shapeB{b.world, *static_cast<const btConvexShape*>(b.shape.get()), b.object.getWorldTransform()};
        if (shapesOverlap(shapeA, shapeB)) a.found.push_back({b.sequence, c});
        return true;
    }
    const PhysicsWorld& world;
    Collider& volume;
};

namespace {

template <class F>
struct VolumeMarker : btBroadphaseAabbCallback {
    explicit VolumeMarker(F mark) : mark(std::move(mark)) {}
    bool process(const btBroadphaseProxy* proxy) override {
        if (proxy->m_collisionFilterGroup == kVolumeGroup)
            if (Collider* v = colliderOf(static_cast<const btCollisionObject*>(proxy->m_clientObject))) mark(*v);
        return true;
    }
    F mark;
};

}  // namespace

void PhysicsWorld::requery(Collider& volume) {
    volume.state_->requery = true;
    volume.state_->recheck.clear();
    volumes_.markBusy(volume.state_->sequence);
}

void PhysicsWorld::recheck(Collider& volume, Collider& other) {
    ColliderState& st = *volume.state_;
    if (st.requery) return;  // it looks at everything anyway
    st.recheck.push_back({other.state_->sequence, &other});
    volumes_.markBusy(st.sequence);
}

// Only volumes near a change can gain or lose colliders, and only the colliders
// that changed: a volume that changed itself looks at everything in its bounds
// again, the others only at the colliders that changed near them. The rest keep
// their lists, which spares a narrow-phase query per pair per step.
void PhysicsWorld::markVolumesNearChanges() {
    for (Collider* c : changed_) {
        ColliderState& st = *c->state_;
        st.changed = false;
        if (st.group == kVolumeGroup) requery(*c);
        btVector3 lo, hi;
        st.object.getCollisionShape()->getAabb(st.object.getWorldTransform(), lo, hi);
        // A small move: one look at the bounds before and after together.
        const bool small = st.hasBounds && TestAabbAgainstAabb2(lo, hi, st.boundsMin, st.boundsMax);
        btVector3 bothLo = lo, bothHi = hi;
        if (st.hasBounds) {
            bothLo.setMin(st.boundsMin);
            bothHi.setMax(st.boundsMax);
        }
        if (!nearVolumesHold(st, bothLo, bothHi)) findNearVolumes(st, lo, hi);
        const btDbvtVolume now = btDbvtVolume::FromMM(small ? bothLo : lo, small ? bothHi : hi);
        const btDbvtVolume before = btDbvtVolume::FromMM(st.boundsMin, st.boundsMax);
        for (Collider* v : st.nearVolumes) {
            const btDbvtVolume& bounds = v->state_->volumeLeaf->volume;
            if (v != c && (Intersect(bounds, now) || (!small && st.hasBounds && Intersect(bounds, before)))) recheck(*v, *c);
        }
        st.boundsMin = lo;
        st.boundsMax = hi;
        st.hasBounds = true;
    }
    changed_.clear();
}

// The volumes near a collider are kept for a box around its bounds, grown by
// this much: a walk moves a capsule a few centimetres a step, and the volumes
// met are found again only when it leaves the box or a volume changes.
static constexpr btScalar kNearGrowth = 2;

bool PhysicsWorld::nearVolumesHold(const ColliderState& st, const btVector3& lo, const btVector3& hi) const {
    return st.nearAt == bullet_->volumeBoundsVersion && boundsHold(st.volumesNearMin, st.volumesNearMax, lo, hi);
}

// Every volume meeting the grown box around the bounds, and around those of
// the latest step too, so that the step's marks come from the list.
void PhysicsWorld::findNearVolumes(ColliderState& st, const btVector3& lo, const btVector3& hi) {
    const btVector3 growth(kNearGrowth, kNearGrowth, kNearGrowth);
    st.volumesNearMin = lo - growth;
    st.volumesNearMax = hi + growth;
    if (st.hasBounds) {
        st.volumesNearMin.setMin(st.boundsMin);
        st.volumesNearMax.setMax(st.boundsMax);
    }
    st.nearAt = bullet_->volumeBoundsVersion;
    st.nearVolumes.clear();
    VolumeMarker marker([&](Collider& v) { st.nearVolumes.push_back(&v); });
    bullet_->volumesTest(st.volumesNearMin, st.volumesNearMax, marker);
}

// The colliders inside a volume, into its `found` list, sorted by sequence:
// everything within its bounds, or its inside list with the changed ones looked at again.
void PhysicsWorld::findInside(Collider& volume) {
    ColliderState& st = *volume.state_;
    VolumeQuery query(*this, volume);
    btVector3 lo, hi;
    st.object.getCollisionShape()->getAabb(st.object.getWorldTransform(), lo, hi);
    st.found.clear();
    if (st.requery) {
        bullet_->boundsTest(lo, hi, query);
    } else {
        std::sort(st.recheck.begin(), st.recheck.end());
        st.recheck.erase(std::unique(st.recheck.begin(), st.recheck.end()), st.recheck.end());
        std::set_difference(st.inside.begin(), st.inside.end(), st.recheck.begin(), st.recheck.end(),
                            std::back_inserter(st.found));
        for (const Contact& other : st.recheck) {
            const btBroadphaseProxy* proxy = other.collider->state_->object.getBroadphaseHandle();
            if (proxy && TestAabbAgainstAabb2(lo, hi, proxy->m_aabbMin, proxy->m_aabbMax)) query.process(proxy);
        }
    }
    std::sort(st.found.begin(), st.found.end());
    st.found.erase(std::unique(st.found.begin(), st.found.end()), st.found.end());
}

unsigned PhysicsWorld::phasesHeard(Collider& volume) {
    ColliderState& st = *volume.state_;
    if (st.heardAt != engine_.scriptChanges()) {
        st.heard = engine_.triggerHearers(volume.object(), st.hearers);
        st.heardAt = engine_.scriptChanges();
    }
    return st.heard;
}

// Reports of a phase that no script of the volume's object hears are not made,
// and those made go to its hearers: no script starts and no component leaves
// while the step runs, so the hearers are those of the dispatch.
void PhysicsWorld::gatherReports() {
    reports_.clear();
    // A volume with nothing inside and nothing near a change has nothing to report.
    volumes_.forEachBusy([&](Collider& volume) {
        Collider* v = &volume;
        ColliderState& st = *v->state_;
        bool live = takesPart(*v);
        const unsigned heard = live ? phasesHeard(*v) : 0;
        auto report = [&](Collider* other, Engine::TriggerPhase phase) {
            if (heard & Engine::bitOf(phase)) reports_.push_back({v, other, phase});
        };
        if (live && !st.requery && st.recheck.empty()) {
            if (heard & Engine::bitOf(Engine::TriggerPhase::Stay))
                for (const Contact& inside : st.inside) reports_.push_back({v, inside.collider, Engine::TriggerPhase::Stay});
            return !st.inside.empty();
        }
        if (live)
            findInside(*v);
        else
            st.found.clear();
        st.requery = false;
        st.recheck.clear();
        // Both lists are sorted by sequence: walk them together, exits first.
        auto was = st.inside.begin();
        for (auto now = st.found.begin(); was != st.inside.end(); ++was) {
            while (now != st.found.end() && now->sequence < was->sequence) ++now;
            if (now != st.found.end() && now->sequence == was->sequence) continue;
            --was->collider->state_->volumesContaining;
            if (live && takesPart(*was->collider)) report(was->collider, Engine::TriggerPhase::Exit);
        }
        was = st.inside.begin();
        for (const Contact& now : st.found) {
            while (was != st.inside.end() && was->sequence < now.sequence) ++was;
            if (was == st.inside.end() || was->sequence != now.sequence) {
                ++now.collider->state_->volumesContaining;
                report(now.collider, Engine::TriggerPhase::Enter);
            }
            report(now.collider, Engine::TriggerPhase::Stay);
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
        engine_.dispatchTrigger(r.volume->state_->hearers, r.phase, *r.other);
    }
    reports_.clear();
}

}  // namespace shiver
