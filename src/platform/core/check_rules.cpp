/*
 * Keeps the list of registered check rules and turns what they report into located findings. A
 * rule receives a built scene and the game check; its report looks up the JSON pointer of the
 * object or component and appends a finding, which can be printed as text or written as JSON.
 */
#include "platform/core/check_rules.h"

#include <fmt/format.h>

#include <algorithm>

namespace shiver {

namespace {

// A static inside the function is built on first use, so rules registered from static objects in
// other source files find the list ready, whatever the initialization order.
std::vector<NamedCheckRule>& registeredRules() {
    static std::vector<NamedCheckRule> all;
    return all;
}

std::string_view severityName(Severity s) { return s == Severity::Error ? "error" : "warning"; }

}  // namespace

const std::vector<NamedCheckRule>& checkRules() { return registeredRules(); }

std::string Finding::describe() const {
    std::string line = fmt::format("{}: {}: {}{}", severityName(severity), file, path.empty() ? "" : path + ": ", message);
    if (!hint.empty()) line += fmt::format("\n    hint: {}", hint);
    return line;
}

Json Finding::toJson() const {
    return {{"severity", severityName(severity)}, {"file", file},       {"path", path},       {"object", object},
            {"component", component},             {"field", field},     {"message", message}, {"hint", hint}};
}

bool CheckedScene::hasTag(std::string_view tag) const {
    return std::any_of(objects.begin(), objects.end(), [&](SceneObject* o) { return o->tag() == tag; });
}

// An object without a recorded path gives an empty string. Otherwise the component is found by
// identity: for the second component and the field "keys", "/components/1/keys" is added to the
// object's pointer.
std::string CheckedScene::pathOf(const Component& c, std::string_view field) const {
    auto it = paths.find(&c.object());
    if (it == paths.end()) return {};
    const auto& list = c.object().components();
    size_t index = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == &c; }) - list.begin();
    std::string at = jsonPointerChild(jsonPointerChild(it->second, "components"), index);
    return field.empty() ? at : jsonPointerChild(at, field);
}

const CheckedScene* GameCheck::scene(std::string_view name) const {
    for (auto& s : scenes_)
        if (s.name == name) return &s;
    return nullptr;
}

// Asks the manifest, so it can be true for a scene that scene() does not find because it did not
// build.
bool GameCheck::hasScene(std::string_view name) const {
    return std::any_of(manifest_.scenes.begin(), manifest_.scenes.end(), [&](auto& s) { return s.name == name; });
}

std::vector<std::string> GameCheck::sceneNames() const {
    std::vector<std::string> names;
    for (auto& s : manifest_.scenes) names.push_back(s.name);
    return names;
}

void GameCheck::report(Severity severity, const CheckedScene& scene, const Component& c, std::string field,
                       std::string message, std::string hint) {
    // A field inside a list ("keys[2]") is located at the list.
    std::string base = field.substr(0, field.find_first_of("[."));
    // The path uses the cut name while the finding keeps the full one: "keys[2]" is located at
    // "keys". The cut is made before `field` is moved from.
    findings_.push_back({severity, scene.file, scene.pathOf(c, base), c.object().name(), std::string(c.className()),
                         std::move(field), std::move(message), std::move(hint)});
}

void GameCheck::report(Severity severity, const CheckedScene& scene, const SceneObject& o, std::string message,
                       std::string hint) {
    // An object without a recorded path is still reported, with an empty path.
    auto it = scene.paths.find(&o);
    findings_.push_back({severity, scene.file, it == scene.paths.end() ? "" : it->second, o.name(), "", "",
                         std::move(message), std::move(hint)});
}

CheckRuleRegistration::CheckRuleRegistration(std::string name, CheckRule rule) {
    registeredRules().push_back({std::move(name), std::move(rule)});
}

}  // namespace shiver
