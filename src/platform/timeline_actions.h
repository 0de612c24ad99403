#pragma once
// Named actions that an input timeline can perform. Services register the
// actions they own ("clickUi", "closeConsent", ...) next to their code.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shiver {

class Engine;

struct TimelineAction {
    std::string help;  // one line for `shiver run --help` and error messages
    // Performs the event; throws std::invalid_argument with a clear message for bad fields.
    std::function<void(Engine&, const nlohmann::json& event)> perform;
};

std::map<std::string, TimelineAction, std::less<>>& timelineActions();

struct TimelineActionRegistration {
    TimelineActionRegistration(std::string name, TimelineAction action) {
        timelineActions().emplace(std::move(name), std::move(action));
    }
};

}  // namespace shiver
