/*
 * Turns a manifest's JSON into a GameManifest, gathering problems through one callback so that a
 * single throw can report them together. loadManifest reads the scenes first, then hands the
 * half-built manifest to readPlaytests, which checks scene names against m.scenes and files
 * through existingFile. These helpers report a fault and carry on, so a manifest with faults may
 * be filled in but is never returned. They resolve paths against the folder of m.file, which
 * therefore has to be set before they run.
 */
#include "platform/core/manifest.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "platform/core/engine.h"

namespace shiver {

namespace {

// A file named relative to the manifest's folder that must exist; empty when it does not.
std::filesystem::path existingFile(const GameManifest& m, const Json& name, const std::string& at, const char* what,
                                   const std::function<void(std::string, std::string)>& problem) {
    if (!name.is_string() || name.get<std::string>().empty()) {
        problem(at, "expected a file path");
        return {};
    }
    // For a manifest at game/m.json, "inputs/a.json" becomes game/inputs/a.json; an absolute name
    // replaces the folder altogether.
    std::filesystem::path file = m.file.parent_path() / name.get<std::string>();
    std::error_code error;
    // With an error code this yields false instead of throwing, so a path that cannot be examined
    // is reported like an absent one. A directory is refused too.
    if (!std::filesystem::is_regular_file(file, error)) {
        problem(at, fmt::format("{} {} does not exist", what, file.string()));
        return {};
    }
    return file;
}

// "playtests": ["inputs/a.json", {"timeline": "inputs/b.json", "scene"?, "store"?, "seconds"?, "timeout"?}]
void readPlaytests(const Json& list, GameManifest& m, const std::function<void(std::string, std::string)>& problem) {
    if (!list.is_array()) return problem("/playtests", "expected a list of timeline files or {\"timeline\", ...}");
    for (size_t i = 0; i < list.size(); ++i) {
        const Json& p = list[i];
        const std::string at = jsonPointerChild("/playtests", i);
        // An entry of the wrong shape is dropped, but the loop goes on so that the later ones are
        // still checked.
        if (!p.is_string() && !(p.is_object() && p.contains("timeline"))) {
            problem(at, "expected a timeline file or {\"timeline\", \"scene\"?, \"store\"?, \"seconds\"?, \"timeout\"?}");
            continue;
        }
        const Json& timeline = p.is_string() ? p : p["timeline"];
        PlaytestEntry entry;
        entry.name = timeline.is_string() ? timeline.get<std::string>() : "";
        // The reported place follows the form used: /playtests/0 for a bare string,
        // /playtests/0/timeline for an object. A timeline that is not a string leaves the name
        // empty and is reported by this call.
        entry.timeline = existingFile(m, timeline, p.is_string() ? at : at + "/timeline", "timeline file", problem);
        if (p.is_object())
            for (auto& [key, value] : p.items()) {
                const std::string field = jsonPointerChild(at, key);
                if (key == "timeline") continue;
                if (key == "scene") {
                    const std::string scene = value.is_string() ? value.get<std::string>() : "";
                    // Names are compared with the scenes already accepted into m.scenes. One whose
                    // own entry was dropped for its shape is unknown here, so a playtest that uses
                    // it is reported as well.
                    if (!value.is_string()) problem(field, "expected a scene name");
                    else if (std::none_of(m.scenes.begin(), m.scenes.end(), [&](auto& s) { return s.name == scene; }))
                        problem(field, fmt::format("the game has no scene \"{}\"", scene));
                    else entry.scene = scene;
                } else if (key == "store") {
                    entry.store = existingFile(m, value, field, "store file", problem);
                } else if (key == "seconds" || key == "timeout") {
                    // The type is tested first because get<double>() throws on a string or an
                    // object. 0 is refused, 1e7 itself is accepted.
                    if (!value.is_number() || !(value.get<double>() > 0) || value.get<double>() > 1e7)
                        problem(field, "expected a number of seconds above 0 (at most 1e7)");
                    else (key == "seconds" ? entry.seconds : entry.timeout) = value.get<double>();
                } else {
                    problem(field, "unknown key; a playtest has timeline, scene, store, seconds, timeout");
                }
            }
        m.playtests.push_back(std::move(entry));
    }
}

}  // namespace

GameManifest loadManifest(const std::filesystem::path& file) {
    Json doc = readJsonFile(file);
    std::vector<SceneProblem> problems;
    auto problem = [&](std::string path, std::string message) { problems.push_back({file.string(), path, message}); };
    GameManifest m;
    m.file = file;
    // Thrown at once rather than collected, since the key lookups below need an object.
    if (!doc.is_object()) throw SceneLoadError({{file.string(), "", "a manifest must be a JSON object"}});
    for (auto& [key, value] : doc.items())
        if (key != "name" && key != "scenes" && key != "settings" && key != "assets" && key != "playtests" &&
            key != "$schema")
            problem(jsonPointerChild("", key),
                    "unknown key; a manifest has name, scenes, settings, assets, playtests (and optionally \"$schema\")");
    if (doc.contains("name")) {
        if (doc["name"].is_string()) m.name = doc["name"];
        else problem("/name", "expected a string");
    }
    // An empty list is refused like an absent one, so a returned manifest has at least one scene.
    if (!doc.contains("scenes") || !doc["scenes"].is_array() || doc["scenes"].empty()) {
        problem("/scenes", "missing: a manifest lists its scenes in build order");
    } else {
        const Json& scenes = doc["scenes"];
        for (size_t i = 0; i < scenes.size(); ++i) {
            const Json& s = scenes[i];
            std::string at = jsonPointerChild("/scenes", i);
            SceneEntry entry;
            if (s.is_string()) {
                entry.file = s.get<std::string>();
            } else if (s.is_object() && s.contains("file") && s["file"].is_string()) {
                entry.file = s["file"].get<std::string>();
                if (s.contains("name")) {
                    if (s["name"].is_string()) entry.name = s["name"];
                    else problem(at + "/name", "expected a string");
                }
            } else {
                problem(at, "expected a scene file path or {\"name\", \"file\"}");
                continue;
            }
            // Without a name, or with an empty one, "scenes/level1.json" is called "level1".
            if (entry.name.empty()) entry.name = entry.file.stem().string();
            entry.file = file.parent_path() / entry.file;
            std::error_code error;
            if (!std::filesystem::exists(entry.file, error))
                problem(at, fmt::format("scene file {} does not exist", entry.file.string()));
            else if (std::filesystem::is_directory(entry.file, error))
                problem(at, fmt::format("scene file {} is a directory", entry.file.string()));
            // Only earlier entries are compared, so the first holder of a name is not blamed. The
            // entry is still added below: a third "a" matches two others and is reported twice.
            for (auto& other : m.scenes)
                if (other.name == entry.name) problem(at, fmt::format("duplicate scene name \"{}\"", entry.name));
            // Kept even if its file is absent, so playtests naming this scene do not raise a
            // second, misleading problem.
            m.scenes.push_back(std::move(entry));
        }
    }
    // Both objects are copied whole; their contents are not checked here.
    for (const char* key : {"settings", "assets"}) {
        if (!doc.contains(key)) continue;
        if (!doc[key].is_object()) problem(std::string("/") + key, "expected an object");
        else (std::string(key) == "settings" ? m.settings : m.assets) = doc[key];
    }
    // Has to come after the scenes loop: with m.scenes still empty, every playtest's scene name
    // would be reported as unknown.
    if (doc.contains("playtests")) readPlaytests(doc["playtests"], m, problem);
    if (!problems.empty()) throw SceneLoadError(problems);
    return m;
}

}  // namespace shiver
