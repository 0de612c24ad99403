#pragma once
// JSON Schemas of game manifests and input timelines, made from the same
// registrations as the scene schema: the settings that classes take their
// defaults from, and the timeline actions with their fields.
#include "platform/core/json_file.h"

namespace shiver {

Json manifestSchema();
/// One branch per action ("action": its name), each listing the action's fields;
/// actions that declare no fields take any.
Json timelineSchema();

}  // namespace shiver
