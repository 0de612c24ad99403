// What `shiver check` knows of navigation: every thing the level asks the
// player to use or enter can be reached from the player's start, opening the
// doors the player can open on the way.
#include <fmt/format.h>

#include <algorithm>

#include "platform/core/check_rules.h"
#include "platform/services/reach.h"

namespace shiver {

namespace {

// Why a door that the player never opened stays shut.
std::string whyShut(const ReachDoor& door, const ReachLevel& level, const ReachOutcome& outcome) {
    // A door with no lock needs no key, so being out of reach is the one reason left for it.
    if (!door.state.locked) return fmt::format("the closed door \"{}\" stands in the way and is out of reach itself", door.object->name());
    // Each entry pairs the object carrying a key with the key's name. If several objects carry the
    // same key, the first one listed is the one named in the message.
    auto key = std::find_if(level.keys.begin(), level.keys.end(), [&](auto& k) { return k.second == door.state.keyName; });
    if (key == level.keys.end())
        return fmt::format("the locked door \"{}\" stands in the way, and its key \"{}\" is nowhere in the level",
                           door.object->name(), door.state.keyName);
    bool held = std::find(outcome.keysHeld.begin(), outcome.keysHeld.end(), door.state.keyName) != outcome.keysHeld.end();
    if (held) return fmt::format("the locked door \"{}\" stands in the way and is out of reach itself", door.object->name());
    return fmt::format("the locked door \"{}\" stands in the way, and its key \"{}\" on \"{}\" is out of reach",
                       door.object->name(), door.state.keyName, key->first->name());
}

// The shut doors that, opened alone, would let the player reach the target.
std::vector<const ReachDoor*> doorsInTheWay(const std::vector<SceneObject*>& objects, const ReachLevel& level,
                                            const ReachOutcome& outcome, const ReachTarget& target) {
    std::vector<const ReachDoor*> found;
    for (auto& door : level.doors) {
        if (std::find(outcome.opened.begin(), outcome.opened.end(), door.object) != outcome.opened.end()) continue;
        // A fresh copy for each door, so every trial opens just one more than the exploration did.
        // With two shut doors in a row before the target, neither trial gets through and neither
        // door is listed.
        std::vector<SceneObject*> open = outcome.opened;
        open.push_back(door.object);
        NavMesh mesh = NavMesh::build(gatherSolids(objects, reachFilter(open)), level.config);
        // The region is found again from the start because polygon references belong to the mesh
        // they came from; outcome.region would not fit this one.
        auto a = approach(mesh, mesh.regionFrom(level.start), level, target);
        // The pointers point into level.doors, so the level must outlive the returned list.
        if (a && a->reached()) found.push_back(&door);
    }
    return found;
}

void everyTargetIsReachable(const CheckedScene& scene, GameCheck& game) {
    auto level = ReachLevel::of(scene.objects);
    if (!level || level->targets.empty()) return;
    // One exploration serves all targets; further meshes are asked for only when a target fails.
    ReachOutcome outcome = exploreReach(scene.objects, *level);
    for (const ReachTarget& target : level->targets) {
        const char* what = target.kind == ReachTarget::Kind::Use ? "used" : "entered";
        auto a = approach(outcome.mesh, outcome.region, *level, target);
        if (a && a->reached()) continue;
        // An empty result means there was nothing to measure from, so no distance is given.
        // Otherwise the gap is rounded to one decimal: 1.26 units reads as 1.3.
        std::string message =
            a ? fmt::format("\"{}\" cannot be {} from the player's start: the nearest place the player can walk to "
                            "is {:.1f} units short of it",
                            target.object->name(), what, a->shortBy)
              : fmt::format("\"{}\" cannot be {}: there is nowhere to walk from the player's start", target.object->name(),
                            what);
        std::vector<const ReachDoor*> doors = doorsInTheWay(scene.objects, *level, outcome, target);
        // The listed doors are alternatives, since opening any one of them would be enough, and
        // each adds its own clause.
        for (const ReachDoor* door : doors) message += "; " + whyShut(*door, *level, outcome);
        game.report(Severity::Error, scene, *target.object, message,
                    doors.empty() ? "move it, or the walls, floors and steps around it, so that the player can walk "
                                    "within reach of it"
                                  : "make the door openable from the player's side: put its key within reach, or unlock it");
    }
}

// Nothing calls the rule by name; constructing this constant during static initialization hands it
// over.
const CheckRuleRegistration reachRule("what the player must reach is reachable", everyTargetIsReachable);

}  // namespace

}  // namespace shiver
