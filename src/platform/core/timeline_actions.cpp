/*
 * Keeps the table of named actions, created on first call so that other files can register during
 * static initialization, and words objectives.
 */
#include "platform/core/timeline_actions.h"

#include <fmt/format.h>

namespace shiver {

std::map<std::string, TimelineAction, std::less<>>& timelineActions() {
    static std::map<std::string, TimelineAction, std::less<>> actions;
    return actions;
}

std::string objectiveText(const nlohmann::json& data) {
    return fmt::format("{} on \"{}\": {}", data.value("script", "?"), data.value("object", "?"), data.value("what", ""));
}

}  // namespace shiver
