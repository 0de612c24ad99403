#pragma once
// The game manifest: the scenes in build order, the settings and the asset tables.
#include <filesystem>

#include "platform/core/json_file.h"

namespace shiver {

struct GameManifest;

/// Reads a manifest; throws SceneLoadError naming every problem found.
GameManifest loadManifest(const std::filesystem::path& file);

}  // namespace shiver
