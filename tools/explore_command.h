#pragma once
// `shiver explore`: walks the player to everything of a level it can reach and reports.
#include <string>

namespace shiver {

/// Prints what happened; 0 when the level ended, 3 on a soft lock, 2 for an unknown scene.
int exploreCommand(const std::string& manifestFile, const std::string& scene);

}  // namespace shiver
