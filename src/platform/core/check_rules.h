#pragma once
// The rules of the scene checker (review/scene_check.h): what a rule sees of a
// built scene and how it reports. Rules register themselves next to what they
// know, as script classes do:
//   static const CheckRuleRegistration doorRule("look-and-use targets", [](const CheckedScene& s, GameCheck& g) {...});
// The generic rules (required fields, scene names) live with the checker;
// rules that need a service live with the services, and rules that know a
// gameplay family in its folder.
#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/json_file.h"

namespace shiver {

enum class Severity { Error, Warning };

/// One thing the checker found, located as precisely as it can be.
struct Finding {
    Severity severity = Severity::Error;
    std::string file;       // the scene file (or the manifest)
    std::string path;       // JSON pointer of the value at fault
    std::string object;     // name of the object, or ""
    std::string component;  // its class, or ""
    std::string field;      // the field ("keys[2]" inside a list), or ""
    std::string message;
    std::string hint;  // what would fix it, or ""

    /// "error: file: /path: message" and, on a second line, the hint.
    std::string describe() const;
    Json toJson() const;
};

/// A scene of the game as the loader built it: every object made and every field
/// set, nothing placed.
struct CheckedScene {
    std::string name;
    std::string file;
    std::vector<SceneObject*> objects;  // in file order, children after their parent
    std::map<const SceneObject*, std::string> paths;  // JSON pointer of each object

    /// Every component of the scene, in file order, with its object.
    template <class F>
    void forEachComponent(F&& visit) const;
    /// Components of class T (or derived from it) in the scene.
    template <class T>
    std::vector<T*> all() const;
    /// Whether the scene holds an active or inactive object with this tag.
    bool hasTag(std::string_view tag) const;
    /// JSON pointer of a component, or of one of its fields when `field` is given.
    std::string pathOf(const Component& c, std::string_view field = {}) const;
};

/// What a rule sees: the game and its scenes, and where to report.
class GameCheck {
public:
    const GameManifest& manifest() const { return manifest_; }
    const std::vector<CheckedScene>& scenes() const { return scenes_; }
    /// The scene of this name that built without problems, or null.
    const CheckedScene* scene(std::string_view name) const;
    bool hasScene(std::string_view name) const;
    std::vector<std::string> sceneNames() const;

    /// A finding about a field of a component (or about the component when
    /// `field` is empty, or about an object with no component).
    void report(Severity severity, const CheckedScene& scene, const Component& c, std::string field,
                std::string message, std::string hint = {});
    void report(Severity severity, const CheckedScene& scene, const SceneObject& o, std::string message,
                std::string hint = {});

    const std::vector<Finding>& findings() const { return findings_; }

private:
    friend std::vector<Finding> checkGame(const std::filesystem::path& manifestFile);
    GameManifest manifest_;
    std::vector<CheckedScene> scenes_;
    std::vector<Finding> findings_;
};

/// Reports `user` when its own object carries no component of class T, which
/// the script uses there (`use`: what for, as in "shows its count on"); true if it has one.
template <class T>
bool requireOnOwnObject(const CheckedScene& scene, GameCheck& game, const Component& user, std::string field,
                        std::string_view use);

using CheckRule = std::function<void(const CheckedScene&, GameCheck&)>;

/// Registers a rule that runs on every scene that built without problems.
struct CheckRuleRegistration {
    CheckRuleRegistration(std::string name, CheckRule rule);
};

struct NamedCheckRule {
    std::string name;
    CheckRule rule;
};
/// Every registered rule, in registration order.
const std::vector<NamedCheckRule>& checkRules();

// ---- template definitions -------------------------------------------------------------

template <class F>
void CheckedScene::forEachComponent(F&& visit) const {
    for (SceneObject* o : objects)
        for (auto& c : o->components()) visit(*o, *c);
}

template <class T>
bool requireOnOwnObject(const CheckedScene& scene, GameCheck& game, const Component& user, std::string field,
                        std::string_view use) {
    const SceneObject& o = user.object();
    if (o.getComponent<T>()) return true;
    const std::string& needed = classInfoOf<T>()->name;
    game.report(Severity::Error, scene, user, std::move(field),
                fmt::format("{} on \"{}\" {} the {} of its own object, but \"{}\" has none", user.className(), o.name(),
                            use, needed, o.name()),
                fmt::format("add a {} to \"{}\"", needed, o.name()));
    return false;
}

template <class T>
std::vector<T*> CheckedScene::all() const {
    std::vector<T*> found;
    forEachComponent([&](SceneObject&, Component& c) {
        if (auto* t = componentAs<T>(&c)) found.push_back(t);
    });
    return found;
}

}  // namespace shiver
