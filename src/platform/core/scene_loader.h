#pragma once
// Scene files: building a scene's objects from JSON and placing them in the engine.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

class ParsedSceneFilesAhead;

/// The parsed documents of the scene files small enough to keep, by path, so
/// that a scene loaded again is only built. A document serves while its file's
/// text is the one it was parsed from; at most kKeptBytes of text are kept, the
/// file least lately used given up first. Files can be parsed ahead on a thread
/// of their own (`ParsedSceneFilesAhead`); a load never sees a document half
/// built, and what it builds is the same whether that thread got there first.
class ParsedSceneFiles {
public:
    static constexpr size_t kMaxFileBytes = size_t{512} << 10;
    static constexpr size_t kKeptBytes = size_t{4} << 20;

    static ParsedSceneFiles& instance();
    /// The document of `text`, the contents of the file `path`, parsed now or
    /// kept from before; null for a file too large to keep (its reader streams
    /// it). A syntax error throws, as readJsonFile does, and nothing is kept.
    /// A file being parsed ahead is waited for; one still waiting its turn is
    /// parsed here.
    std::shared_ptr<const Json> document(const std::string& path, const std::string& text);
    size_t keptBytes() const;
    void clear();

private:
    struct File {
        std::string path;
        std::string text;
        std::shared_ptr<const Json> document;
        uint64_t lastUse;
    };
    struct Waiting {
        std::string path;
        const ParsedSceneFilesAhead* parser;
        bool inHand = false;
    };
    std::vector<File>::iterator kept(const std::string& path);
    void keep(const std::string& path, const std::string& text, std::shared_ptr<const Json> document);
    void forget(std::vector<File>::iterator file);
    friend class ParsedSceneFilesAhead;
    void parseAhead(const ParsedSceneFilesAhead& parser, const std::atomic<bool>& stop);

    mutable std::mutex mutex_;
    std::condition_variable parsed_;
    std::vector<File> files_;
    std::vector<Waiting> waiting_;  // files given to a parser ahead and not yet done
    size_t keptBytes_ = 0;
    uint64_t uses_ = 0;
};

/// Reads and parses scene files, in their order, on a thread of its own and
/// keeps those that parse, while they fit without giving up a kept file. A
/// file that cannot be read or parsed is left for its load to report. The
/// destructor stops after the file in hand and joins the thread.
class ParsedSceneFilesAhead {
public:
    explicit ParsedSceneFilesAhead(std::vector<std::string> paths);
    ~ParsedSceneFilesAhead();
    ParsedSceneFilesAhead(const ParsedSceneFilesAhead&) = delete;
    ParsedSceneFilesAhead& operator=(const ParsedSceneFilesAhead&) = delete;
    /// Waits until every file has been parsed or given up (for tests).
    void finish();

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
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
