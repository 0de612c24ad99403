#pragma once
// Named actions that an input timeline can perform. Services register the
// actions they own ("clickUi", "closeConsent", ...) next to their code.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace shiver {

class Engine;

enum class TimelineFieldType { Text, Number, NonNegative, Vec3, KeyName, Argument, Bool };

struct TimelineField {
    const char* name;
    TimelineFieldType type;
    bool required = true;
};

struct TimelineAction {
    std::string help;  // one line for `shiver run --help` and error messages
    // Performs the event; throws std::invalid_argument with a clear message for bad fields.
    std::function<void(Engine&, const nlohmann::json& event)> perform;
    // The event's fields, checked when a timeline loads: their kinds, the required
    // ones, and no others. An action that declares none checks its fields when performed.
    std::optional<std::vector<TimelineField>> fields;
};

std::map<std::string, TimelineAction, std::less<>>& timelineActions();

struct TimelineActionRegistration {
    TimelineActionRegistration(std::string name, TimelineAction action) {
        timelineActions().emplace(std::move(name), std::move(action));
    }
};

}  // namespace shiver
