#pragma once
// Suggestions for misspelt names in scene data: "did you mean \"AmmoMission\"?".
#include <string>
#include <string_view>
#include <vector>

namespace shiver {

/// The candidate closest to `name` by edits (insert, delete, replace, swap of
/// neighbours), if it is close enough to be a slip rather than another name;
/// case differences count as half an edit. Empty when none is.
std::string nearestName(std::string_view name, const std::vector<std::string>& candidates);

/// "; did you mean \"X\"?" for the nearest candidate, or "".
std::string didYouMean(std::string_view name, const std::vector<std::string>& candidates);

}  // namespace shiver
