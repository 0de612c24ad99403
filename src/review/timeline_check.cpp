/*
 * Reports the object and operation names of an input timeline that match nothing in the game. The
 * timeline must first pass its own loader's check and the manifest must load; then a build of each
 * listed scene is tried, to fill a table of scene, object and operation names. A single pass over
 * the events, in file order, tracks the current scene and looks names up in that table. Each
 * finding is an error with a JSON pointer to the field concerned.
 */
#include "review/timeline_check.h"

#include <fmt/format.h>

#include <map>
#include <set>

#include "platform/core/manifest.h"
#include "platform/core/nearest_name.h"
#include "platform/core/scene_loader.h"
#include "platform/core/timeline.h"

namespace shiver {

namespace {

// The fields of timeline events that hold the name of an object.
constexpr const char* kObjectFields[] = {"object", "on", "off"};

// What the check needs of a scene: each object's name and the operations of its scripts.
using SceneNames = std::map<std::string, std::set<std::string>>;

std::map<std::string, SceneNames> namesOfScenes(const GameManifest& game) {
    std::map<std::string, SceneNames> scenes;
    Engine engine;
    engine.setManifest(game);
    for (auto& entry : game.scenes) {
        SceneNames& names = scenes[entry.name];
        try {
            BuiltScene built = SceneLoader(engine).build(readJsonFile(entry.file), entry.file.string());
            for (auto& o : built.objects) {
                // Indexing creates the entry even when no component has class info, so such an
                // object counts as existing with no operations. Objects that share a name within a
                // scene share one merged set.
                auto& operations = names[o->name()];
                for (auto& c : o->components())
                    if (c->classInfo())
                        for (auto& op : c->classInfo()->operations) operations.insert(op.name);
            }
        } catch (const SceneLoadError&) {
            // `shiver check` reports the scene's own problems; its names are simply unknown here.
        }
    }
    return scenes;
}

}  // namespace

std::vector<Finding> checkTimeline(const std::filesystem::path& timelineFile, const std::filesystem::path& manifestFile,
                                   const std::string& startScene) {
    std::vector<Finding> findings;
    auto report = [&](const std::string& path, std::string message, std::string hint = {}) {
        findings.push_back({Severity::Error, timelineFile.string(), path, "", "", "", std::move(message), std::move(hint)});
    };
    // The pass below reads "action" and "operation" as strings without testing them, so it relies
    // on this check and the early return after it.
    for (auto& p : InputTimeline::check(timelineFile)) report(p.path, p.message);
    if (!findings.empty()) return findings;
    GameManifest game;
    try {
        game = loadManifest(manifestFile);
    } catch (const SceneLoadError&) {
        // The list is still empty here.
        return findings;  // the manifest's own problems are the scene check's
    }
    const std::map<std::string, SceneNames> scenes = namesOfScenes(game);
    const std::string firstScene = game.scenes.empty() ? std::string() : game.scenes.front().name;
    std::string scene = startScene.empty() ? firstScene : startScene;

    // A timeline that names its schema keeps its events under "events".
    const Json file = readJsonFile(timelineFile);
    // The shape also decides the reported path: the third event is "/events/2" in an object and
    // "/2" in a bare array.
    const bool named = file.is_object();
    const Json events = named ? file.value("events", Json::array()) : file;
    for (size_t i = 0; i < events.size(); ++i) {
        const Json& event = events[i];
        const std::string path = (named ? "/events/" : "/") + std::to_string(i);
        const std::string action = event["action"].get<std::string>();
        // A restart that names no scene goes to the manifest's first one, even when the run began
        // in `startScene`.
        if (action == "restart") scene = event.value("scene", firstScene);
        // The scene changes before this event's own names are looked up, so a waitFor's object is
        // sought in the scene it waits for.
        if (action == "waitFor" && event.contains("scene")) scene = event["scene"].get<std::string>();
        for (const char* field : kObjectFields) {
            if (!event.contains(field) || !event[field].is_string()) continue;
            const std::string name = event[field].get<std::string>();
            auto current = scenes.find(scene);
            // A match in the current scene wins; otherwise the loop below takes the first match in
            // the map's order, which is by scene name and not by manifest position.
            const SceneNames* where = current != scenes.end() && current->second.contains(name) ? &current->second : nullptr;
            for (auto& [other, names] : scenes)
                if (!where && names.contains(name)) where = &names;
            if (!where) {
                std::vector<std::string> candidates;
                if (current != scenes.end())
                    for (auto& [n, ops] : current->second) candidates.push_back(n);
                report(jsonPointerChild(path, field),
                       fmt::format("{} names the object \"{}\", which no scene of the game has{}", action, name,
                                   didYouMean(name, candidates)),
                       fmt::format("name an object of scene \"{}\" or of a scene it leads to", scene));
                continue;
            }
            // The operation belongs to "object" alone, not to "on" or "off". The string_view makes
            // this a comparison of text; two plain char pointers would compare addresses.
            if (std::string_view(field) != "object" || !event.contains("operation")) continue;
            const std::string operation = event["operation"].get<std::string>();
            // at() cannot throw here: `where` was chosen because it contains this name.
            const std::set<std::string>& operations = where->at(name);
            if (operations.contains(operation)) continue;
            report(jsonPointerChild(path, "operation"),
                   fmt::format("no script of \"{}\" has an operation \"{}\"{}", name, operation,
                               didYouMean(operation, {operations.begin(), operations.end()})),
                   "name an operation of one of the object's scripts");
        }
    }
    return findings;
}

}  // namespace shiver
