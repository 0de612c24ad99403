#pragma once
// Goal actions of input timelines, which say what the player is after rather
// than when and where to move:
//   walkTo  {"object", "timeout"?}   walks the player along the navigation mesh, by
//           the kit's own walking, until the object is within use reach (a trigger
//           volume: until the capsule stands in it); a shut door on the way is
//           looked at and used, and the walk goes on once it is open; the walk is
//           over when the object is used up on the way (a pickup taken, a one-shot
//           volume gone), and waits while the player is switched off (a scare)
//   walkOutOf {"object", "timeout"?} walks the player, the same way, out of a trigger
//           volume to just past the side with the shortest walk
//   lookAt  {"object", "timeout"?}   turns the main camera until its look ray, as the
//           frame's scripts leave it, hits the object (or the object is taken); where a
//           look script holds the camera's turn, by the "Mouse X" and "Mouse Y" axes
//   waitFor {one of "scene", "on", "off", "text", "objective", "log", "noKey", or "key"
//           with "value"; "timeout"?}     waits until the scene is loaded or the object
//           switched on (and either has played a frame so), the object switched off, a
//           text containing the words is shown, an objective or a log line containing
//           them is recorded, the store key holds the value, or ("noKey") the store
//           holds no such key
//   expect  {one of the conditions of waitFor, or "noWarnings": true}   checks the
//           condition in the frame it is reached, and the timeline goes on at once;
//           "objective" and "log" look at all the run recorded so far (an objective
//           as accounts write it: "DefendTruckTimer on \"TruckBed\": zone held"); a failure
//           names the condition and what was seen instead (InputTimeline::expectationFailures)
// Timeouts are seconds of unscaled time (30 by default). A goal that cannot be
// met says why and what the player last saw (describePlayerView).
#include <string>

#include "platform/core/engine.h"

namespace shiver {

/// Where the player stands, what its look ray meets and the texts on screen:
/// "in scene \"office\" at (1.0, 0.0, -2.5), looking at \"Wall\" 1.2 units away; texts shown: \"Find the key.\"".
std::string describePlayerView(Engine& engine);

/// Turns the main camera to look at the point. The player's body is left to
/// whatever turns it (a look script may set it every frame): walks go by both
/// walking axes in its heading.
void aimPlayerAt(Engine& engine, const Vec3& point);

}  // namespace shiver
