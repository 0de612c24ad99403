#pragma once
// Checks an input timeline against the game it will play: besides what the
// timeline's loader checks (known actions, their fields), every object it
// names exists in a scene it will meet, and every operation it calls exists on
// that object, with the nearest name suggested for a slip.
//
// The scenes met are followed through the file: the run's starting scene, then
// the scene of each "restart" and of each waitFor "scene". Objects are looked
// for in the scene met last, then in every scene of the game, since scripts
// may load scenes the timeline does not name.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/check_rules.h"

namespace shiver {

/// `startScene` empty: the manifest's first.
std::vector<Finding> checkTimeline(const std::filesystem::path& timelineFile, const std::filesystem::path& manifestFile,
                                   const std::string& startScene = {});

}  // namespace shiver
