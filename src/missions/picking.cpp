/*
 * Shared helpers for picking things up: whether Use is held, which tagged object the script's
 * object faces, and a sound played at a point.
 */
#include "missions/picking.h"

#include <fmt/format.h>

#include "platform/services/physics.h"

namespace shiver {

namespace {
constexpr double kLookRange = 5;
}  // namespace

bool useHeld(Engine& engine) { return engine.input().buttonHeld("Use"); }

SceneObject* lookedAt(ScriptComponent& script, std::string_view tag) {
    const Transform& eye = script.transform();
    auto hit = script.engine().service<PhysicsWorld>().raycast(eye.position(), eye.forward(), kLookRange);
    // Only the one hit is tested: if it bears another tag the result is null, even with a tagged
    // object behind it.
    return hit && hit->object->compareTag(tag) ? hit->object : nullptr;
}

void playAtPoint(ScriptComponent& script, const AudioClip& clip, std::string_view field, const Vec3& position) {
    // An unset clip is not fatal: a warning is logged and the caller carries on.
    if (clip.isSet()) return script.engine().service<AudioSystem>().playClipAtPoint(clip, position, 1.0f);
    script.engine().app().logWarning(fmt::format("{} on \"{}\" has no clip in field \"{}\"; nothing was played.",
                                                 script.className(), script.object().name(), field));
}

}  // namespace shiver
