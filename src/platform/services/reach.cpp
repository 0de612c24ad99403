#include "platform/services/reach.h"

#include <algorithm>

#include "platform/services/camera.h"
#include "platform/services/character_kit.h"
#include "platform/services/physics.h"

namespace shiver {

namespace {

std::vector<ReachRoles>& registeredRoles() {
    static std::vector<ReachRoles> roles;
    return roles;
}

// The first collider of the object that is (or is not) a trigger.
const Collider* colliderOf(const SceneObject& o, bool trigger) {
    for (auto& c : o.components())
        if (auto* collider = dynamic_cast<const Collider*>(c.get()); collider && collider->isTrigger == trigger)
            return collider;
    return nullptr;
}

bool hearsTriggers(const SceneObject& o) {
    return std::any_of(o.components().begin(), o.components().end(),
                       [](auto& c) { return c->classInfo() && (c->classInfo()->hooks & kHookTrigger); });
}

bool isUseTarget(const SceneObject& o) {
    if (o.compareTag("Usable")) return true;
    return std::any_of(registeredRoles().begin(), registeredRoles().end(),
                       [&](const ReachRoles& r) { return !r.useTag.empty() && o.compareTag(r.useTag); });
}

// How far the capsule standing at `feet` is from overlapping the box by a
// tenth of a unit (or half its radius), which trigger reports are sure to see.
double capsuleGap(const NavConfig& config, const Vec3& feet, const SolidBox& box) {
    const double overlap = std::min(0.1, config.agentRadius / 2);
    const double low = feet.y + config.agentRadius, high = feet.y + config.agentHeight - config.agentRadius;
    Vec3 axis(feet.x, std::clamp(box.center.y, low, high), feet.z);
    Vec3 nearest = box.closestPoint(axis);
    axis.y = std::clamp(nearest.y, low, high);
    return std::max(0.0, glm::distance(box.closestPoint(axis), axis) - (config.agentRadius - overlap));
}

}  // namespace

std::vector<SceneObject*> standingObjects(const Engine& engine) {
    std::vector<SceneObject*> objects;
    for (auto& o : engine.objects())
        if (!o->isDestroyPending()) objects.push_back(o.get());
    return objects;
}

bool isWithin(const SceneObject* o, const SceneObject* ancestor) {
    for (; o; o = o->parent())
        if (o == ancestor) return true;
    return false;
}

ReachRoleRegistration::ReachRoleRegistration(ReachRoles roles) { registeredRoles().push_back(std::move(roles)); }

PlayerKit* walkingPlayer(const std::vector<SceneObject*>& objects) {
    for (SceneObject* o : objects)
        if (auto* kit = o->getComponent<PlayerKit>(); kit && switchedOnInTree(*o) && kit->walkingCapsule()) return kit;
    return nullptr;
}

std::optional<ReachLevel> ReachLevel::of(const std::vector<SceneObject*>& objects) {
    ReachLevel level;
    PlayerKit* player = walkingPlayer(objects);
    if (!player) return std::nullopt;
    level.config = navConfigFor(player);
    const Collider& capsule = *player->walkingCapsule();
    const Transform& t = player->object().transform();
    level.start = t.transformPoint(capsule.center) - Vec3(0, level.config.agentHeight / 2 * std::abs(t.lossyScale().y), 0);
    level.eyes = Vec3(0, level.config.agentHeight * 0.8, 0);
    level.keysHeld = player->keys();
    for (SceneObject* o : objects) {
        if (auto* camera = o->getComponent<KitCamera>(); camera && camera->player.get() == &player->object())
            level.eyes = o->transform().position() - level.start;
        if (auto* use = o->getComponent<KitUseAction>()) level.useReach = use->reach;
    }
    for (SceneObject* o : objects) {
        if (!switchedOnInTree(*o) || isWithin(o, &player->object())) continue;
        for (auto& c : o->components())
            for (auto& roles : registeredRoles()) {
                if (roles.door)
                    if (auto state = roles.door(*c)) level.doors.push_back({o, *state});
                if (roles.key)
                    if (auto key = roles.key(*c)) level.keys.emplace_back(o, *key);
            }
        if (const Collider* solid = colliderOf(*o, false); solid && isUseTarget(*o))
            level.targets.push_back({ReachTarget::Kind::Use, o, solidBoxOf(*solid)});
        else if (const Collider* volume = colliderOf(*o, true); volume && hearsTriggers(*o))
            level.targets.push_back({ReachTarget::Kind::Volume, o, solidBoxOf(*volume)});
    }
    return level;
}

SolidFilter reachFilter(const std::vector<SceneObject*>& openDoors) {
    return [openDoors](const SceneObject& o) {
        if (o.compareTag("Usable")) return true;
        return std::any_of(openDoors.begin(), openDoors.end(), [&](SceneObject* door) { return isWithin(&o, door); });
    };
}

double shortfall(const NavGeometry& geometry, const ReachLevel& level, const ReachTarget& target, const Vec3& feet) {
    if (target.kind == ReachTarget::Kind::Volume) return capsuleGap(level.config, feet, target.box);
    const Vec3 eyes = feet + level.eyes;
    const Vec3 aim = target.box.closestPoint(eyes);
    const double distance = glm::distance(eyes, aim);
    // The ray stops a hair short of the face, so a shelf the thing rests on does not count as in the way.
    const Vec3 shortOfFace = aim + (eyes - aim) * (std::min(0.01, distance) / std::max(distance, 1e-9));
    const double beyondReach = std::max(0.0, distance - level.useReach);
    // Seen through a wall it is not reached, however near.
    if (beyondReach == 0 && geometry.firstHit(eyes, shortOfFace, target.object)) return distance;
    return beyondReach;
}

std::optional<Approach> approach(const NavMesh& mesh, const NavRegion& region, const ReachLevel& level,
                                 const ReachTarget& target) {
    auto feet = mesh.closestPointIn(region, target.box.center);
    if (!feet) return std::nullopt;
    return Approach{*feet, shortfall(mesh.geometry(), level, target, *feet)};
}

ReachOutcome exploreReach(const std::vector<SceneObject*>& objects, const ReachLevel& level) {
    ReachOutcome outcome;
    outcome.keysHeld = level.keysHeld;
    for (auto& door : level.doors)
        if (door.state.open) outcome.opened.push_back(door.object);
    auto held = [&](const std::string& key) {
        return std::find(outcome.keysHeld.begin(), outcome.keysHeld.end(), key) != outcome.keysHeld.end();
    };
    auto reaches = [&](SceneObject* object) {
        const Collider* solid = colliderOf(*object, false);
        if (!solid) return false;
        auto a = approach(outcome.mesh, outcome.region, level, {ReachTarget::Kind::Use, object, solidBoxOf(*solid)});
        return a && a->reached();
    };
    for (bool changed = true; changed;) {
        outcome.mesh = NavMesh::build(gatherSolids(objects, reachFilter(outcome.opened)), level.config);
        outcome.region = outcome.mesh.regionFrom(level.start);
        changed = false;
        for (auto& [pickup, key] : level.keys)
            if (!held(key) && reaches(pickup)) outcome.keysHeld.push_back(key);
        for (auto& door : level.doors) {
            if (std::find(outcome.opened.begin(), outcome.opened.end(), door.object) != outcome.opened.end()) continue;
            if ((!door.state.locked || held(door.state.keyName)) && reaches(door.object)) {
                outcome.opened.push_back(door.object);
                changed = true;
            }
        }
    }
    return outcome;
}

}  // namespace shiver
