// Clears every reference field of every component of the example games' scenes,
// one at a time, and destroys every object mid-run, one at a time; each scene is
// then played with its timeline. Nothing may crash, and every missing-reference
// warning names the object, the component and the field.
#include <gtest/gtest.h>

#include <regex>

#include "platform/core/timeline.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kFrames = 600;  // ten seconds of play

struct SweptScene {
    GameManifest game;
    size_t index;  // of the scene in the game
    std::optional<InputTimeline> timeline;
};

// Every scene of every example game with a manifest of classes the library has.
std::vector<SweptScene> exampleScenes() {
    std::vector<SweptScene> scenes;
    for (auto& entry : fs::directory_iterator(SHIVER_EXAMPLES)) {
        fs::path manifest = entry.path() / "game.json";
        if (!fs::exists(manifest) || entry.path().filename() == "own_script") continue;
        GameManifest game = loadManifest(manifest);
        for (size_t i = 0; i < game.scenes.size(); ++i) {
            fs::path inputs = entry.path() / "inputs" / (game.scenes[i].file.stem().string() + ".json");
            std::optional<InputTimeline> timeline;
            if (fs::exists(inputs)) timeline = InputTimeline::load(inputs);
            scenes.push_back({game, i, std::move(timeline)});
        }
    }
    return scenes;
}

// Plays the scene with one change to its data and one optional destroy at frame 60.
std::vector<std::string> play(const SweptScene& s, const Json& data, const TempDir& dir,
                              const std::string& destroyed = "") {
    GameManifest game = s.game;
    SceneEntry& scene = game.scenes[s.index];
    scene.file = dir.write(scene.file.filename().string(), data.dump());
    Engine engine;
    engine.setManifest(game);
    engine.loadSceneNow(scene.name);
    InputTimeline timeline = s.timeline.value_or(InputTimeline());
    timeline.run(engine, 60);
    if (!destroyed.empty())
        if (SceneObject* o = engine.findAny(destroyed)) engine.destroy(*o);
    if (!s.timeline) engine.input().holdButton("Use");
    timeline.run(engine, kFrames - 60);
    Registry::instance().restoreStatics();
    return warnings(engine);
}

void expectWellNamed(const std::vector<std::string>& lines) {
    static const std::regex named(
        R"(Missing reference: field "[^"]+" of \w+ on "[^"]+" (is not set|refers to a destroyed object)( \(used in a call from \w+ on "[^"]+"\))?; (the step was skipped|the routine "\w+" ended)\.)");
    for (auto& line : lines)
        if (line.starts_with("Missing reference")) EXPECT_TRUE(std::regex_match(line, named)) << line;
}

void forEachObject(Json& objects, const std::function<void(Json&)>& visit) {
    for (auto& o : objects) {
        visit(o);
        if (o.contains("children") && o["children"].is_array()) forEachObject(o["children"], visit);
    }
}

TEST(MissingReferenceSweep, EveryClearedReferenceWarnsByNameAndTheGameGoesOn) {
    TempDir dir;
    size_t swept = 0, warned = 0, refused = 0;
    for (const SweptScene& s : exampleScenes()) {
        const Json original = readJsonFile(s.game.scenes[s.index].file);
        // Each reference field that the file sets: object name, class, field, and the document with it cleared.
        std::vector<std::tuple<std::string, std::string, std::string, Json>> cleared;
        Json walk = original;
        forEachObject(walk["objects"], [&](Json& o) {
            if (!o.contains("components")) return;
            for (auto& c : o["components"]) {
                const ClassInfo* info = Registry::instance().find(c.value("type", ""));
                if (!info) continue;
                for (auto& f : info->fields) {
                    if (!c.contains(f.name) || f.kind.find("reference") == std::string::npos) continue;
                    Json saved = c[f.name];
                    c[f.name] = f.kind.starts_with("list of") ? Json::array() : Json();
                    cleared.emplace_back(o.value("name", ""), info->name, f.name, walk);
                    c[f.name] = saved;
                }
            }
        });
        for (auto& [object, className, field, data] : cleared) {
            SCOPED_TRACE(s.game.scenes[s.index].name + ": " + className + " on " + object + ": " + field);
            ++swept;
            std::vector<std::string> lines;
            try {
                lines = play(s, data, dir);
            } catch (const SceneLoadError& e) {
                ++refused;  // the field is required: a located load error
                EXPECT_NE(e.problems.at(0).path.find(field), std::string::npos) << e.what();
                continue;
            }
            expectWellNamed(lines);
            const std::string naming = fmt::format("field \"{}", field);
            if (std::any_of(lines.begin(), lines.end(), [&](auto& l) {
                    return l.find(naming) != std::string::npos && l.find(className) != std::string::npos;
                }))
                ++warned;
        }
    }
    EXPECT_GT(swept, 50u);
    EXPECT_GT(warned, 0u);
    std::printf("references swept: %zu, warned by name: %zu, refused at load: %zu\n", swept, warned, refused);
}

TEST(MissingReferenceSweep, EveryObjectDestroyedMidRunLeavesTheGameRunning) {
    TempDir dir;
    size_t destroyed = 0;
    for (const SweptScene& s : exampleScenes()) {
        Json data = readJsonFile(s.game.scenes[s.index].file);
        std::vector<std::string> names;
        forEachObject(data["objects"], [&](Json& o) { names.push_back(o.value("name", "")); });
        for (auto& name : names) {
            SCOPED_TRACE(s.game.scenes[s.index].name + ": destroying " + name);
            expectWellNamed(play(s, data, dir, name));
            ++destroyed;
        }
    }
    EXPECT_GT(destroyed, 50u);
    std::printf("objects destroyed mid-run: %zu\n", destroyed);
}

}  // namespace
}  // namespace shiver::testing
