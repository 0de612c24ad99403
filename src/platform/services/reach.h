#pragma once
// What the player can reach from its start, on the navigation mesh: the things
// a level asks the player to use or enter, and the doors that stand between.
//
// The platform knows the kit's own use targets (tagged "Usable") and every
// trigger volume whose object carries a script that hears trigger reports. The
// gameplay families tell it the rest where they are defined:
//   static const ReachRoleRegistration doorRole({.door = [](const Component& c) -> std::optional<DoorState> {...}});
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/navigation.h"

namespace shiver {

class PlayerKit;
class KitCamera;
class KitUseAction;

struct DoorState {
    bool open = false;
    bool locked = false;
    std::string keyName;  // the key that unlocks it
};

/// One family's part: each function answers for a component, or gives nothing
/// when the component is not of its family.
struct ReachRoles {
    std::function<std::optional<DoorState>(const Component&)> door = {};
    std::function<std::optional<std::string>(const Component&)> key = {};  // the key a use of it gives
    std::string useTag = {};  // objects of this tag are used through the look ray
};

struct ReachRoleRegistration {
    explicit ReachRoleRegistration(ReachRoles roles);
};

/// What the player must reach, and how.
struct ReachTarget {
    enum class Kind { Use, Volume } kind;
    SceneObject* object;
    SolidBox box;  // its solid (use) or trigger (volume) collider
};

struct ReachDoor {
    SceneObject* object;
    DoorState state;
};

/// The first switched-on PlayerKit with a capsule to walk: the player the reach
/// check and the timeline's goals move, whatever camera or look scripts it has.
PlayerKit* walkingPlayer(const std::vector<SceneObject*>& objects);

/// A level as the reach check sees it: the player's capsule and eyes, the
/// targets, the doors and the keys.
struct ReachLevel {
    NavConfig config;
    Vec3 start{0};      // under the capsule's feet
    Vec3 eyes{0, 1.6, 0};  // above the feet
    static constexpr double kDefaultUseReach = 3;  // with no use action
    double useReach = kDefaultUseReach;
    std::vector<std::string> keysHeld;  // at the start
    std::vector<ReachTarget> targets;
    std::vector<ReachDoor> doors;
    std::vector<std::pair<SceneObject*, std::string>> keys;  // pickups and the key each gives

    /// Nothing when the scene has no walking player.
    static std::optional<ReachLevel> of(const std::vector<SceneObject*>& objects);
};

/// The walking player and what the reach reads of it (its camera, its use
/// action), found once and again only once the player is gone or walks no more:
/// for goals that ask every frame for the player's own pieces of the level. While
/// none is found, the scene is searched again only after a player came live.
class WalkingPlayerCache {
public:
    /// The player's part of ReachLevel::of (no targets, doors or keys), kept
    /// here and written whole again by the next call (the caller may change it
    /// meanwhile); null while no player walks.
    ReachLevel* level(Engine& engine);
    /// The player of the latest level.
    PlayerKit* player() const;

private:
    Ref<PlayerKit> kit_;
    Ref<KitCamera> camera_;
    Ref<KitUseAction> use_;
    std::optional<uint64_t> searchedAt_;  // the kit's count of players joined when none was found
    struct ConfigStamp {
        const Collider* capsule = nullptr;  // compared, never followed
        uint64_t fieldWrites = 0, colliderChanges = 0;
        bool operator==(const ConfigStamp&) const = default;
    };
    ConfigStamp configOf_;
    NavConfig config_;
    ReachLevel level_;  // written again at each call, in place
};

/// The walk to a target: where to stand, and how far short of reaching it that is.
struct Approach {
    Vec3 standAt{0};
    double shortBy = 0;  // 0 when the target is reached from there
    bool reached() const { return shortBy == 0; }
};

/// How far the player standing at `feet` is from reaching the target; 0 when it
/// reaches it from there: a use target when the look ray from the eyes would hit
/// it within reach, with nothing of the geometry in between; a volume when the
/// capsule overlaps it.
double shortfall(const NavGeometry& geometry, const ReachLevel& level, const ReachTarget& target, const Vec3& feet);
inline bool reachedFrom(const NavGeometry& geometry, const ReachLevel& level, const ReachTarget& target, const Vec3& feet) {
    return shortfall(geometry, level, target, feet) == 0;
}

/// The best place in `region` to reach the target from: for a use target, the
/// look ray from the eyes must hit it within reach, unblocked; for a volume, the
/// capsule must overlap it. Nothing when the region is empty.
std::optional<Approach> approach(const NavMesh& mesh, const NavRegion& region, const ReachLevel& level,
                                 const ReachTarget& target);

/// Where to stand to reach the target by a straight walk from the start that
/// needs no mesh: the way clear of solids by the capsule's radius, from just
/// over a step to the top of the capsule, and ground under it all along within a
/// step of the start's height. Nothing when the walk needs the mesh.
std::optional<Vec3> straightApproach(const NavGeometry& geometry, const ReachLevel& level, const ReachTarget& target);
/// Whether the capsule walks straight from `from` to `to` so (solids of `except`
/// aside, and those that stand as one of `cleared` did: found out of the way before).
bool straightWalkClear(const NavGeometry& geometry, const NavConfig& config, const Vec3& from, const Vec3& to,
                       const SceneObject* except, const std::vector<SolidBox>& cleared = {});

/// What a player who opens every door it can reach (holding the key of a locked
/// one) reaches in the end.
struct ReachOutcome {
    NavMesh mesh;                      // with the doors it opened left out
    NavRegion region;                  // reachable from the start
    std::vector<SceneObject*> opened;  // doors, in the order they were opened
    std::vector<std::string> keysHeld;
};
ReachOutcome exploreReach(const std::vector<SceneObject*>& objects, const ReachLevel& level);

/// The engine's objects that are not waiting to be destroyed, as the reach queries take them.
std::vector<SceneObject*> standingObjects(const Engine& engine);
/// The object is `ancestor` or lies under it.
bool isWithin(const SceneObject* object, const SceneObject* ancestor);

/// Colliders of these objects and their descendants stay out of the mesh: the
/// kit's pickups (the player walks through them) and the doors given as open.
SolidFilter reachFilter(const std::vector<SceneObject*>& openDoors);

}  // namespace shiver
