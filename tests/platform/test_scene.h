#pragma once
// Helpers for tests that build scenes from JSON text and play them.
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/scene_loader.h"

namespace shiver::testing {

// One frame of the default clock, in seconds.
inline constexpr double kFrame = 1.0 / 60;

// A folder of its own per test, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path path_;
};

// Loads a scene given as JSON text into the engine (objects placed at once).
void loadScene(Engine& engine, const std::string& json, const std::string& file = "test.json");

// A game of several scenes in a temp folder: {{"level0", "{...}"}, ...} in build order.
GameManifest writeGame(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& scenes,
                       const Json& settings = Json::object(), const Json& assets = Json::object());

// The whole text of a file, or "" when it cannot be read.
std::string readFile(const std::filesystem::path& file);
inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An object by name, active or not; throws if the scene has none.
SceneObject& objectNamed(const Engine& engine, std::string_view name);

// Words as a parameterised test's name: "unknown class" -> "UnknownClass".
std::string testName(std::string_view words);

// The warning lines of the debug log, in order; a line logged once for several
// repeats of it is listed once for each.
std::vector<std::string> warnings(const Engine& engine);

}  // namespace shiver::testing
