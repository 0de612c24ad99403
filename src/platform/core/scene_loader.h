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

/// The parsed documents of the scene files small enough to keep, by path, so
/// that a scene loaded again is only built. A document serves while its file's
/// text is the one it was parsed from; at most kKeptBytes of text are kept, the
/// file least lately used given up first. The engine runs on one thread.
class ParsedSceneFiles {
public:
    static constexpr size_t kMaxFileBytes = size_t{512} << 10;
    static constexpr size_t kKeptBytes = size_t{4} << 20;

    static ParsedSceneFiles& instance();
    /// The document of `text`, the contents of the file `path`, parsed now or
    /// kept from before; null for a file too large to keep (its reader streams
    /// it). A syntax error throws, as readJsonFile does, and nothing is kept.
    std::shared_ptr<const Json> document(const std::string& path, const std::string& text);
    size_t keptBytes() const { return keptBytes_; }
    void clear();

private:
    struct File {
        std::string path;
        std::string text;
        std::shared_ptr<const Json> document;
        uint64_t lastUse;
    };
    void forget(std::vector<File>::iterator file);

    std::vector<File> files_;
    size_t keptBytes_ = 0;
    uint64_t uses_ = 0;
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
