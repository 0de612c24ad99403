// What `shiver check` knows of physics: trigger reports reach only the scripts
// on the object of a trigger volume.
#include <fmt/format.h>

#include "platform/core/check_rules.h"
#include "platform/services/physics.h"

namespace shiver {

namespace {

void triggerScriptsHaveAVolume(const CheckedScene& scene, GameCheck& game) {
    scene.forEachComponent([&](SceneObject& o, Component& c) {
        if (!c.classInfo() || !(c.classInfo()->hooks & kHookTrigger)) return;
        for (auto& other : o.components())
            if (auto* collider = dynamic_cast<Collider*>(other.get()); collider && collider->isTrigger) return;
        game.report(Severity::Error, scene, c, "",
                    fmt::format("{} on \"{}\" acts on trigger reports, but \"{}\" has no trigger collider, so it never "
                                "hears of anything entering",
                                c.className(), o.name(), o.name()),
                    "add a collider with \"isTrigger\": true (a BoxCollider, say) to the same object");
    });
}

const CheckRuleRegistration triggerRule("trigger scripts have a trigger volume", triggerScriptsHaveAVolume);

}  // namespace

}  // namespace shiver
