#pragma once
// Steps that scripts of several gameplay folders share: the held Use button,
// the look ray from the script's object (placed on the player's camera) and a
// sound played at a point.
#include <optional>
#include <string_view>

#include "platform/core/engine.h"
#include "platform/services/audio.h"
#include "platform/services/physics.h"

namespace shiver {

/// Held at this moment, not pressed in this frame: holding it while walking in
/// or sweeping the view picks things up without a fresh press.
bool useHeld(Engine& engine);
/// Went down in this frame.
bool usePressed(Engine& engine);

/// The first collider (trigger volumes excepted) that a ray of `length` units
/// from the script's object along its forward direction hits.
std::optional<RayHit> lookRay(ScriptComponent& script, double length);
/// The object that look ray hits, if it bears `tag`; nullptr otherwise. While
/// no active object bears the tag, no ray is cast.
SceneObject* lookedAt(ScriptComponent& script, std::string_view tag, double length);

/// Plays `clip` once at full volume at `position` as a one-shot of the audio
/// system, so it plays on after the script's object is gone. Without a clip
/// nothing plays and the log names the script and its field to set.
void playAtPoint(ScriptComponent& script, const AudioClip& clip, const Vec3& position);

/// Records that the script met an objective or reached a turn of the level
/// ("all collected", "zone held", "end reached"), for the account of the run.
void recordObjective(ScriptComponent& script, std::string_view what);

/// For scripts whose step repeats while its condition holds (an exit that
/// fires every physics step, a panel that raises every frame): records the
/// objective the first time only.
class ObjectiveMark {
public:
    void record(ScriptComponent& script, std::string_view what) {
        if (recorded_) return;
        recorded_ = true;
        recordObjective(script, what);
    }

private:
    bool recorded_ = false;
};

}  // namespace shiver
