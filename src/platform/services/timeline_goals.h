#pragma once
// Goal actions of input timelines, which say what the player is after rather
// than when and where to move:
//   walkTo  {"object", "timeout"?}   walks the player along the navigation mesh, by
//           the kit's own walking, until the object is within use reach (a trigger
//           volume: until the capsule stands in it); a shut door on the way is
//           looked at and used, and the walk goes on once it is open
//   lookAt  {"object", "timeout"?}   turns the player and its camera until the look
//           ray hits the object
//   waitFor {one of "scene", "on", "off", "text", "objective", "log", or "key" with
//           "value"; "timeout"?}     waits until the scene is loaded, the object is
//           switched on or off, a text containing the words is shown, an objective
//           containing them is recorded, a log line containing them is written, or
//           the store key holds the value
//   expect  {one of the conditions of waitFor, or "noWarnings": true}   checks the
//           condition in the frame it is reached, and the timeline goes on at once;
//           "objective" and "log" look at all the run recorded so far; a failure
//           names the condition and what was seen instead (InputTimeline::expectationFailures)
// Timeouts are seconds of unscaled time (30 by default). A goal that cannot be
// met says why and what the player last saw (describePlayerView).
#include <string>

#include "platform/core/engine.h"

namespace shiver {

// Where the player stands, what its look ray meets and the texts on screen:
// "in scene \"office\" at (1.0, 0.0, -2.5), looking at \"Wall\" 1.2 units away; texts shown: \"Find the key.\"".
std::string describePlayerView(Engine& engine);

// Turns the player about the vertical and its camera up or down so the camera
// looks at the point.
void aimPlayerAt(Engine& engine, const Vec3& point);

}  // namespace shiver
