#pragma once
// What each fuzz target does with one input, shared with the regression test
// that replays the inputs kept under tests/fuzz/. An input may be refused with
// a SceneLoadError or RunError; anything else that escapes, and every
// sanitizer report, is a fault.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/scene_loader.h"
#include "platform/core/timeline.h"

namespace shiver::fuzz {

// A folder of this process for the files that the loaders read, removed when the process exits.
inline const std::filesystem::path& workDir() {
    struct Folder {
        std::filesystem::path path = std::filesystem::temp_directory_path() / ("shiver-fuzz-" + std::to_string(getpid()));
        Folder() { std::filesystem::create_directories(path); }
        ~Folder() {
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
    };
    static const Folder folder;
    return folder.path;
}

inline std::filesystem::path writeInput(const std::string& name, const std::string& bytes) {
    auto file = workDir() / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return file;
}

// The scenes, settings and assets of every example game in one manifest, so
// that scenes of any of them find their clips, textures and scene names.
inline const GameManifest& exampleGames(const std::filesystem::path& examples) {
    static const GameManifest merged = [&] {
        GameManifest all;
        all.settings = Json::object();
        all.assets = Json::object();
        for (auto& entry : std::filesystem::directory_iterator(examples)) {
            auto file = entry.path() / "game.json";
            if (!std::filesystem::exists(file)) continue;
            GameManifest game = loadManifest(file);
            for (auto& scene : game.scenes)
                if (std::none_of(all.scenes.begin(), all.scenes.end(), [&](auto& s) { return s.name == scene.name; }))
                    all.scenes.push_back(scene);
            all.settings.merge_patch(game.settings);
            all.assets.merge_patch(game.assets);
        }
        all.file = examples / "game.json";
        return all;
    }();
    return merged;
}

// Plays a loaded scene for a while with Use held and the look axes moving.
inline void play(Engine& engine, int frames) {
    engine.input().holdButton("Use");
    for (int i = 0; i < frames && !engine.app().quitRequested(); ++i) {
        engine.input().setAxis("Mouse X", static_cast<float>(i % 7) - 3);
        engine.step();
    }
}

template <class Drive>
void refusedOrPlayed(Drive drive) {
    try {
        drive();
    } catch (const SceneLoadError&) {
    } catch (const RunError&) {  // the store refused, or the scene grew past a bound
    }
    Registry::instance().restoreStatics();
}

// A scene file: checked by the streaming reader, built from its kept document,
// and when it has no problems placed and played.
inline void driveScene(const std::string& bytes, const std::filesystem::path& examples) {
    refusedOrPlayed([&] {
        Engine engine;
        engine.setManifest(exampleGames(examples));
        const auto file = writeInput("scene.json", bytes);
        SceneLoader::check(engine, file);
        SceneLoader(engine).load(file);
        play(engine, 30);
    });
}

// A manifest beside a small scene file; when it loads, its first scene is played.
inline void driveManifest(const std::string& bytes) {
    refusedOrPlayed([&] {
        writeInput("scene.json", R"({"objects": [{"name": "Player", "tag": "Player"}]})");
        GameManifest game = loadManifest(writeInput("game.json", bytes));
        Engine engine;
        engine.setManifest(game);
        engine.loadSceneNow(game.scenes.front().name);
        play(engine, 10);
    });
}

// A timeline, played against the first level of the missions example.
inline void driveTimeline(const std::string& bytes, const std::filesystem::path& examples) {
    refusedOrPlayed([&] {
        InputTimeline timeline = InputTimeline::load(writeInput("inputs.json", bytes));
        Engine engine;
        engine.setManifest(loadManifest(examples / "missions" / "game.json"));
        engine.loadSceneNow(engine.manifest().scenes.front().name);
        timeline.run(engine, 240);
    });
}

// A store file: opened, read and written.
inline void driveStore(const std::string& bytes) {
    auto file = workDir() / "prefs.sqlite";
    std::filesystem::remove(workDir() / "prefs.sqlite-journal");
    refusedOrPlayed([&] {
        writeInput("prefs.sqlite", bytes);
        auto store = openSqliteStore(file);
        store->getInt("Level");
        store->getFloat("MusicVolume");
        store->getString("policy");
        store->hasKey("level");
        store->setInt("Level", store->getInt("Level") + 1);
        store->setString("name", "Shiver");
    });
}

}  // namespace shiver::fuzz
