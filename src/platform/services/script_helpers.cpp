#include "platform/services/script_helpers.h"

namespace shiver {

bool useHeld(Engine& engine) { return engine.input().buttonHeld("Use"); }

bool usePressed(Engine& engine) { return engine.input().buttonWentDown("Use"); }

std::optional<RayHit> lookRay(ScriptComponent& script, double length) {
    const Transform& eye = script.transform();
    return script.engine().service<PhysicsWorld>().raycast(eye.position(), eye.forward(), length);
}

SceneObject* lookedAt(ScriptComponent& script, std::string_view tag, double length) {
    // A ray hits only live colliders, and their objects are active and counted
    // by tag, except during a switch, while the components hear of it.
    Engine& engine = script.engine();
    if (engine.countActiveWithTag(tag) == 0 && !engine.switchingObjects()) return nullptr;
    auto hit = lookRay(script, length);
    return hit && hit->object->compareTag(tag) ? hit->object : nullptr;
}

void playAtPoint(ScriptComponent& script, const AudioClip& clip, const Vec3& position) {
    script.engine().service<AudioSystem>().playSoundAt(clip, position, 1.0f, {&script});
}

void recordObjective(ScriptComponent& script, std::string_view what) {
    script.engine().trace().record(
        "objective", {{"script", script.className()}, {"object", script.object().name()}, {"what", what}});
}

}  // namespace shiver
