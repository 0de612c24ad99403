/*
 * Builds what the tests play, either a scene loaded straight from text or a game written to disk
 * as scene files and a manifest, and reads results back by object name or from the log. writeGame
 * puts its files in a TempDir, whose destructor deletes them, so the folder has to outlive their
 * use.
 */
#include "platform/test_scene.h"

#include <atomic>
#include <cctype>
#include <sstream>
#include <unistd.h>

namespace shiver::testing {

TempDir::TempDir() {
    // The process id keeps test runs side by side apart, and the counter does the same for folders
    // within one process.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("shiver-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // Given an error code, remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& text) const {
    auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is written out
    // before the caller gets the path.
    std::ofstream(file) << text;
    return file;
}

std::string testName(std::string_view words) {
    std::string name;
    bool startWord = true;
    for (char c : words) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            startWord = true;
            continue;
        }
        name += startWord ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        startWord = false;
    }
    return name;
}

void loadScene(Engine& engine, const std::string& json, const std::string& file) {
    SceneLoader(engine).load(Json::parse(json), file);
}

GameManifest writeGame(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& scenes,
                       const Json& settings, const Json& assets) {
    Json list = Json::array();
    for (auto& [name, text] : scenes) {
        dir.write("scenes/" + name + ".json", text);
        list.push_back("scenes/" + name + ".json");
    }
    Json manifest = {{"name", "test"}, {"scenes", list}, {"settings", settings}, {"assets", assets}};
    return loadManifest(dir.write("game.json", manifest.dump()));
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

SceneObject& objectNamed(const Engine& engine, std::string_view name) {
    if (SceneObject* o = engine.findAny(name)) return *o;
    throw std::runtime_error("no object named " + std::string(name));
}

std::vector<std::string> warnings(const Engine& engine) {
    std::vector<std::string> lines;
    // A warning whose "repeats" is 3 is added three times, and one without that field once.
    for (auto* e : const_cast<Engine&>(engine).trace().ofKind("log"))
        if (e->data["level"] == "warning")  // an event of a repeated line stands for each repeat
            lines.insert(lines.end(), e->data.value("repeats", size_t{1}), e->data["line"].get<std::string>());
    return lines;
}

}  // namespace shiver::testing
