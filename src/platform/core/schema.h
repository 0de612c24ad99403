#pragma once
// The JSON Schema of scene files, generated from the registered classes.
#include "platform/core/json_file.h"

namespace shiver {

/// Each placeable class is a definition listing its fields (with their kinds
/// under "x-kind"), its operations and routines; each record kind a field uses
/// is a definition of its own.
Json sceneSchema();

}  // namespace shiver
