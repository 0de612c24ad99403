/*
 * Gathers what a walking player could use, enter, pick up or open in a level, and works out which
 * of it can be reached. The scene's objects become a ReachLevel, either complete for one call or,
 * through the cache, with just the player's part kept up to date. Targets are then measured from a
 * standing point, found on the navigation mesh or at the end of a straight walk. The exploration
 * repeats mesh building and measuring as doors open. Doors and keys are recognised through a
 * shared list of roles, which has to be filled before a level is gathered.
 */
#include "platform/services/reach.h"

#include <algorithm>

#include "platform/services/camera.h"
#include "platform/services/character_kit.h"
#include "platform/services/physics.h"

namespace shiver {

namespace {

// Built on the first call, so a registration made by a static object in another source file finds
// the list ready whatever the order of initialisation.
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
    // With a radius of 0.4 the overlap is 0.1, so the gap is 0 once the box is within 0.3 of the
    // capsule's axis. With a radius of 0.1 the overlap drops to 0.05.
    const double overlap = std::min(0.1, config.agentRadius / 2);
    // The ends of the capsule's inner segment. The clamps below need low <= high, so the height
    // must be at least twice the radius.
    const double low = feet.y + config.agentRadius, high = feet.y + config.agentHeight - config.agentRadius;
    Vec3 axis(feet.x, std::clamp(box.center.y, low, high), feet.z);
    Vec3 nearest = box.closestPoint(axis);
    axis.y = std::clamp(nearest.y, low, high);
    return std::max(0.0, glm::distance(box.closestPoint(axis), axis) - (config.agentRadius - overlap));
}

// The world heights of the box's lowest and highest points.
std::pair<double, double> heightsOf(const SolidBox& box) {
    // Adds up how far each half side rises once rotated. Half sizes (1, 2, 1) turned a quarter
    // about z give 1, not 2, because the long side then lies flat.
    double up = 0;
    for (int axis = 0; axis < 3; ++axis) {
        Vec3 unit(0);
        unit[axis] = 1;
        up += std::abs((box.rotation * unit).y) * box.halfSize[axis];
    }
    return {box.center.y - up, box.center.y + up};
}

// How far short of a use target's nearest face a straight walk stops.
constexpr double kStandOff = 0.1;

}  // namespace

std::vector<SceneObject*> standingObjects(const Engine& engine) {
    std::vector<SceneObject*> objects;
    for (auto& o : engine.objects())
        if (!o->isDestroyPending()) objects.push_back(o.get());
    return objects;
}

// An object counts as within itself. A null object or a null ancestor gives false.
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

namespace {

// Writes the player's share of a level: its capsule (whose config is given), its eyes and its reach.
void writePlayerPart(ReachLevel& level, const PlayerKit& player, const Collider& capsule, const NavConfig& config,
                     const KitCamera* camera, const KitUseAction* use) {
    level.config = config;
    const Transform& t = player.object().transform();
    level.start = t.transformPoint(capsule.center) - Vec3(0, level.config.agentHeight / 2 * std::abs(t.lossyScale().y), 0);
    // Kept as an offset from the feet, so that shortfall can place the eyes above any standing
    // point. Without a camera, a height of 1.8 puts them at 1.44.
    level.eyes = camera ? camera->object().transform().position() - level.start : Vec3(0, level.config.agentHeight * 0.8, 0);
    level.useReach = use ? use->reach : ReachLevel::kDefaultUseReach;
    level.keysHeld = player.keys();
}

// The player's camera and the use action, the last of each in the scene.
std::pair<KitCamera*, KitUseAction*> playersKit(const std::vector<SceneObject*>& objects, const PlayerKit& player) {
    std::pair<KitCamera*, KitUseAction*> found{nullptr, nullptr};
    for (SceneObject* o : objects) {
        if (auto* camera = o->getComponent<KitCamera>(); camera && camera->player.get() == &player.object())
            found.first = camera;
        if (auto* use = o->getComponent<KitUseAction>()) found.second = use;
    }
    return found;
}

}  // namespace

// The result points into the cache and is overwritten by the next call. Doors, keys and targets
// are not gathered here; ReachLevel::of does that. Null means that no player walks.
ReachLevel* WalkingPlayerCache::level(Engine& engine) {
    PlayerKit* kit = kit_.get();
    const Collider* capsule = kit ? kit->walkingCapsule() : nullptr;
    if (!capsule || !switchedOnInTree(kit->object())) {
        const uint64_t joined = engine.service<CharacterKit>().playersJoined();
        // After a search that found nobody, the scene is not walked again until the count of
        // joined players changes.
        if (!kit && searchedAt_ == joined) return nullptr;
        const std::vector<SceneObject*> objects = standingObjects(engine);
        kit = walkingPlayer(objects);
        if (!kit) return kit_.reset(), searchedAt_ = joined, nullptr;
        capsule = kit->walkingCapsule();
        auto [camera, use] = playersKit(objects, *kit);
        // Forgets the failed search, so that if this player later goes away the next call searches
        // at once, even with the count unchanged.
        searchedAt_.reset();
        kit_ = kit;
        camera_ = camera;
        use_ = use;
    }
    // The capsule's config, read again once another capsule walks or a collider field was set.
    const ConfigStamp stamp{capsule, ShapeFieldWrites::count, engine.service<PhysicsWorld>().colliderChanges()};
    if (stamp != configOf_) config_ = navConfigFor(kit), configOf_ = stamp;
    // Done on every call, even when the config is kept, since the position, eyes and held keys may
    // change without changing the stamp.
    writePlayerPart(level_, *kit, *capsule, config_, camera_.get(), use_.get());
    return &level_;
}

// The player found by the latest call of level, not checked again here; it may be null.
PlayerKit* WalkingPlayerCache::player() const { return kit_.get(); }

std::optional<ReachLevel> ReachLevel::of(const std::vector<SceneObject*>& objects) {
    PlayerKit* player = walkingPlayer(objects);
    if (!player) return std::nullopt;
    auto [camera, use] = playersKit(objects, *player);
    ReachLevel level;
    writePlayerPart(level, *player, *player->walkingCapsule(), navConfigFor(player), camera, use);
    for (SceneObject* o : objects) {
        // The player's own tree is left out, so its capsule and whatever it carries never become
        // targets.
        if (!switchedOnInTree(*o) || isWithin(o, &player->object())) continue;
        for (auto& c : o->components())
            for (auto& roles : registeredRoles()) {
                // A role may lack either function. A component recognised by several roles gives
                // an entry for each of them.
                if (roles.door)
                    if (auto state = roles.door(*c)) level.doors.push_back({o, *state});
                if (roles.key)
                    if (auto key = roles.key(*c)) level.keys.emplace_back(o, *key);
            }
        // Use comes first: a use target with a solid collider gets no volume target as well, even
        // if it also has a trigger that it listens to.
        if (const Collider* solid = colliderOf(*o, false); solid && isUseTarget(*o))
            level.targets.push_back({ReachTarget::Kind::Use, o, solidBoxOf(*solid)});
        else if (const Collider* volume = colliderOf(*o, true); volume && hearsTriggers(*o))
            level.targets.push_back({ReachTarget::Kind::Volume, o, solidBoxOf(*volume)});
    }
    return level;
}

SolidFilter reachFilter(const std::vector<SceneObject*>& openDoors) {
    // The doors are copied into the filter, so doors opened later need a new filter.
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
    // Only this one point, the region's closest to the target's centre, is measured. No such point
    // gives no approach.
    auto feet = mesh.closestPointIn(region, target.box.center);
    if (!feet) return std::nullopt;
    return Approach{*feet, shortfall(mesh.geometry(), level, target, *feet)};
}

bool straightWalkClear(const NavGeometry& geometry, const NavConfig& config, const Vec3& from, const Vec3& to,
                       const SceneObject* except, const std::vector<SolidBox>& cleared) {
    const double stepTop = from.y + config.stepHeight, head = from.y + config.agentHeight;
    // Three lines stand in for the body. With a step of 0.4, a cell of 0.1 and a height of 1.8
    // they run at 0.5, 0.9 and 1.7, a cell clear of the step's top and of the head.
    const Vec3 lifts[] = {Vec3(0, config.stepHeight + config.cellHeight, 0), Vec3(0, config.agentHeight / 2, 0),
                          Vec3(0, config.agentHeight - config.cellHeight, 0)};
    for (size_t i = 0; i < geometry.boxes.size(); ++i) {
        const SolidBox& box = geometry.boxes[i];
        // The target's whole tree is no obstacle, since the walk may end at or inside it.
        if (except && isWithin(box.object, except)) continue;
        // The same box is most often found in the same place of the list.
        auto clearedSo = [&](const SolidBox& c) { return c.object == box.object && sameSolid(c, box); };
        if ((i < cleared.size() && clearedSo(cleared[i])) || std::any_of(cleared.begin(), cleared.end(), clearedSo))
            continue;
        const auto [bottom, top] = heightsOf(box);
        if (top <= stepTop || bottom >= head) continue;  // stepped onto or passed under
        SolidBox grown = box;
        // Growing the box by the radius lets a plain segment stand for the capsule's width. The
        // grown corners stay square, so a walk close past a corner may be refused though a round
        // capsule would fit.
        grown.halfSize += Vec3(config.agentRadius);
        for (const Vec3& lift : lifts)
            if (grown.segmentHit(from + lift, to + lift)) return false;
    }
    // Ground at every half radius of the way, no further than a step from the start's height.
    const Vec3 above(0, config.stepHeight, 0), below(0, config.stepHeight + config.cellHeight, 0);
    // A radius of 0.5 over a distance of 1 gives 5 stretches, so 6 points 0.2 apart. The added 1
    // also keeps the division below valid when both ends coincide.
    const int stretches = 1 + static_cast<int>(std::ceil(glm::distance(from, to) / (config.agentRadius / 2)));
    for (int i = 0; i <= stretches; ++i) {
        const Vec3 p = glm::mix(from, to, static_cast<double>(i) / stretches);
        // Any box may be the ground here, including the excepted and cleared ones that the first
        // pass skipped.
        if (std::none_of(geometry.boxes.begin(), geometry.boxes.end(),
                         [&](const SolidBox& box) { return box.segmentHit(p + above, p - below).has_value(); }))
            return false;
    }
    return true;
}

// Tries to do without a mesh. An empty result only means that this one straight walk does not
// settle it, not that the target is out of reach.
std::optional<Vec3> straightApproach(const NavGeometry& geometry, const ReachLevel& level, const ReachTarget& target) {
    const Vec3& feet = level.start;
    const bool volume = target.kind == ReachTarget::Kind::Volume;
    const Vec3 aim = volume ? target.box.center : target.box.closestPoint(feet + level.eyes);
    const Vec3 flat(aim.x - feet.x, 0, aim.z - feet.z);
    const double distance = glm::length(flat);
    // A use target whose nearest point is 3 away is walked 2.5 towards with a radius of 0.4; a
    // volume is walked right to its centre.
    const double walk = volume ? distance : distance - level.config.agentRadius - kStandOff;
    // Also keeps the division by distance below from meeting zero, as a positive walk needs a
    // positive distance.
    if (walk <= 0) return std::nullopt;
    const Vec3 standAt = feet + flat * (walk / distance);
    if (!reachedFrom(geometry, level, target, standAt) ||
        !straightWalkClear(geometry, level.config, feet, standAt, target.object))
        return std::nullopt;
    return standAt;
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
        // A key or door without a solid collider is never reached, so it is neither picked up nor
        // opened.
        const Collider* solid = colliderOf(*object, false);
        if (!solid) return false;
        auto a = approach(outcome.mesh, outcome.region, level, {ReachTarget::Kind::Use, object, solidBoxOf(*solid)});
        return a && a->reached();
    };
    // Each further round needs a newly opened door, so the loop ends. With door B behind door A,
    // the first round opens A, the second B, and the third opens none, which leaves the mesh and
    // region matching the final list of open doors.
    for (bool changed = true; changed;) {
        outcome.mesh = NavMesh::build(gatherSolids(objects, reachFilter(outcome.opened)), level.config);
        outcome.region = outcome.mesh.regionFrom(level.start);
        changed = false;
        // Keys come before doors, so one picked up now can unlock a door in the same round. A key
        // alone asks for no new round, as it changes no solids.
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
