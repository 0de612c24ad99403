#include "platform/core/manifest.h"

#include <fmt/format.h>

#include "platform/core/engine.h"

namespace shiver {

GameManifest loadManifest(const std::filesystem::path& file) {
    Json doc = readJsonFile(file);
    std::vector<SceneProblem> problems;
    auto problem = [&](std::string path, std::string message) { problems.push_back({file.string(), path, message}); };
    GameManifest m;
    m.file = file;
    if (!doc.is_object()) throw SceneLoadError({{file.string(), "", "a manifest must be a JSON object"}});
    for (auto& [key, value] : doc.items())
        if (key != "name" && key != "scenes" && key != "settings" && key != "assets" && key != "$schema")
            problem(jsonPointerChild("", key), "unknown key; a manifest has name, scenes, settings, assets (and optionally \"$schema\")");
    if (doc.contains("name")) {
        if (doc["name"].is_string()) m.name = doc["name"];
        else problem("/name", "expected a string");
    }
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
            if (entry.name.empty()) entry.name = entry.file.stem().string();
            entry.file = file.parent_path() / entry.file;
            std::error_code error;
            if (!std::filesystem::exists(entry.file, error))
                problem(at, fmt::format("scene file {} does not exist", entry.file.string()));
            else if (std::filesystem::is_directory(entry.file, error))
                problem(at, fmt::format("scene file {} is a directory", entry.file.string()));
            for (auto& other : m.scenes)
                if (other.name == entry.name) problem(at, fmt::format("duplicate scene name \"{}\"", entry.name));
            m.scenes.push_back(std::move(entry));
        }
    }
    for (const char* key : {"settings", "assets"}) {
        if (!doc.contains(key)) continue;
        if (!doc[key].is_object()) problem(std::string("/") + key, "expected an object");
        else (std::string(key) == "settings" ? m.settings : m.assets) = doc[key];
    }
    if (!problems.empty()) throw SceneLoadError(problems);
    return m;
}

}  // namespace shiver
