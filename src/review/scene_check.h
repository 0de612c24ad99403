#pragma once
// The scene checker: finds what the loader accepts but a level would still get
// wrong (a reference left unset, a scene name the game does not have, a door
// without its door script). It builds every scene of a game as the loader does,
// places nothing and plays no frame, and runs the registered rules
// (platform/core/check_rules.h) over them.
#include <filesystem>
#include <vector>

#include "platform/core/check_rules.h"

namespace shiver {

/// Checks the manifest and every scene it lists: the loader's problems are
/// errors (a scene with problems is checked no further), its warnings warnings,
/// then every rule's findings, in scene order.
std::vector<Finding> checkGame(const std::filesystem::path& manifestFile);

}  // namespace shiver
