#pragma once
// Scene files: building a scene's objects from JSON and placing them in the engine.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/json_file.h"
#include "platform/core/manifest.h"
#include "platform/core/registry.h"
#include "platform/core/schema.h"

namespace shiver {

/// Objects stand at most this many levels deep (a root is at level 1).
inline constexpr size_t kMaxHierarchyDepth = 256;

/// A scene's objects, built and configured but not yet part of the engine's scene.
struct BuiltScene {
    std::vector<std::unique_ptr<SceneObject>> objects;
    std::vector<SceneProblem> warnings;
};

class SceneLoader {
public:
    explicit SceneLoader(Engine& engine) : engine_(engine) {}
    /// Builds the file's objects and places them in the scene. On any problem
    /// nothing is placed and SceneLoadError lists every problem found.
    void load(const std::filesystem::path& file);
    /// Builds the scene from an already parsed document (`file` names it in errors).
    void load(const Json& document, const std::string& file);
    /// The two halves of a load: building touches nothing of the engine's scene,
    /// so a scene with problems leaves the current one as it is.
    BuiltScene build(const std::filesystem::path& file);
    BuiltScene build(const Json& document, const std::string& file);
    void place(BuiltScene scene);
    /// Reports every problem of a scene file without changing the engine's scene.
    static std::vector<SceneProblem> check(Engine& engine, const std::filesystem::path& file);

private:
    Engine& engine_;
};

}  // namespace shiver
