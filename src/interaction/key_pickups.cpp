/*
 * Takes decals and arrows off a pickup and gives the reach role each key's name. The pickup calls
 * this before destroying its object, since whatever is still attached then goes with it.
 */
#include "interaction/key_pickups.h"

#include <fmt/format.h>

#include "platform/core/field_traits.h"
#include "platform/services/reach.h"

namespace shiver {

void freeKitObjects(ScriptComponent& pickup) {
    Engine& engine = pickup.engine();
    auto marks = pickup.object().componentsInTree<HitMark>(true);
    auto arrows = pickup.object().componentsInTree<Arrow>(true);
    // The pool is looked up only when there are decals, so a pickup without them gives no warning
    // in a scene that lacks one.
    if (!marks.empty()) {
        if (ObjectPool* pool = findObjectPool(engine)) {
            for (HitMark* mark : marks) pool->release(mark->carrierObject());
        } else {
            engine.app().logWarning(fmt::format(
                "{} on \"{}\": the scene has no ObjectPool, so {} decal(s) leave the scene with the pickup.",
                pickup.className(), pickup.object().name(), marks.size()));
        }
    }
    // An arrow without its body or collider is reported against the arrow; the others still drop.
    for (Arrow* arrow : arrows) engine.guarded(*arrow, [arrow] { arrow->drop(); });
}

SHIVER_REGISTER(KeyPickup);
SHIVER_REGISTER(SimplePickup);

// A SimplePickup, like any component other than a KeyPickup, yields no value here.
static const ReachRoleRegistration keyRoles({.key = [](const Component& c) -> std::optional<std::string> {
    if (auto* key = dynamic_cast<const KeyPickup*>(&c)) return key->itemName;
    return std::nullopt;
}});

}  // namespace shiver
