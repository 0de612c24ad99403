#include "platform/core/timeline_actions.h"

namespace shiver {

std::map<std::string, TimelineAction, std::less<>>& timelineActions() {
    static std::map<std::string, TimelineAction, std::less<>> actions;
    return actions;
}

}  // namespace shiver
