#pragma once
// Scene data: JSON scene files and the game manifest.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/registry.h"

namespace shiver {

struct GameManifest;

// One problem in a data file, located by its JSON path (RFC 6901 pointer).
struct SceneProblem {
    std::string file;
    std::string path;
    std::string message;
    std::string describe() const;  // "file: /objects/2/components/0/ObjTrigger: message"
};

struct SceneLoadError : std::runtime_error {
    explicit SceneLoadError(std::vector<SceneProblem> problems);
    std::vector<SceneProblem> problems;
};

// Reads a manifest; throws SceneLoadError naming every problem found.
GameManifest loadManifest(const std::filesystem::path& file);
// Parses JSON, reporting a syntax error with its line and column.
Json readJsonFile(const std::filesystem::path& file);

// A scene's objects, built and configured but not yet part of the engine's scene.
struct BuiltScene {
    std::vector<std::unique_ptr<SceneObject>> objects;
    std::vector<SceneProblem> warnings;
};

class SceneLoader {
public:
    explicit SceneLoader(Engine& engine) : engine_(engine) {}
    // Builds the file's objects and places them in the scene. On any problem
    // nothing is placed and SceneLoadError lists every problem found.
    void load(const std::filesystem::path& file);
    // Builds the scene from an already parsed document (`file` names it in errors).
    void load(const Json& document, const std::string& file);
    // The two halves of a load: building touches nothing of the engine's scene,
    // so a scene with problems leaves the current one as it is.
    BuiltScene build(const std::filesystem::path& file);
    void place(BuiltScene scene);
    // Reports every problem of a scene file without changing the engine's scene.
    static std::vector<SceneProblem> check(Engine& engine, const std::filesystem::path& file);

private:
    Engine& engine_;
};

// The JSON Schema of scene files, generated from the registered classes.
Json sceneSchema();

}  // namespace shiver
