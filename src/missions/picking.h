#pragma once
// What every way of picking something up shares: the held Use button, the
// look ray of the objective scripts and the pickup sound at a point.
#include <string_view>

#include "platform/services/audio.h"
#include "platform/core/engine.h"

namespace shiver {

// Held at this moment, not pressed in this frame: holding it while walking in
// or sweeping the view picks things up without a fresh press.
bool useHeld(Engine& engine);

// The object that a ray of 5 units from the script's object along its forward
// direction hits, if it bears `tag`; nullptr otherwise.
SceneObject* lookedAt(ScriptComponent& script, std::string_view tag);

// Plays `clip` once at full volume at `position` as a one-shot of the audio
// system, so it plays on after the script's object is gone. Without a clip nothing plays and the
// log names the field to set.
void playAtPoint(ScriptComponent& script, const AudioClip& clip, std::string_view field, const Vec3& position);

}  // namespace shiver
