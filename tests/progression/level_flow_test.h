#pragma once
// A small game for the level-flow tests: the scene under test, followed by
// empty scenes under every name the level flow loads, over an in-memory store
// and with every class-level field at its value at program start.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/test_scene.h"

namespace shiver::testing {

// The scenes after the one under test, in build order (indexes 1, 2, ...).
inline const std::vector<std::string> kOtherScenes = {"next", "level0", "MenuLevel", "LevelChooseScene", "Slide1"};

// The full-screen fade: the trigger "FadeOut" starts a state whose closing
// event calls OnFadeComplete.
inline Json fadeAnimator(double length = 1.0) {
    return {{"type", "Animator"},
            {"parameters", {{{"name", "FadeOut"}, {"kind", "trigger"}}}},
            {"states",
             {{{"name", "Clear"}},
              {{"name", "FadeOut"}, {"length", length}, {"events", {{{"time", length}, {"operation", "OnFadeComplete"}}}}}}},
            {"transitions", {{{"from", "any"}, {"to", "FadeOut"}, {"trigger", "FadeOut"}}}}};
}

inline Json playerAt(Vec3 at, const std::string& tag = "Player") {
    return {{"name", tag},
            {"tag", tag},
            {"position", {at.x, at.y, at.z}},
            {"components", {{{"type", "CharacterController"}, {"radius", 0.4}, {"height", 1.8}}}}};
}

class LevelFlowTest : public ::testing::Test {
protected:
    void SetUp() override { Registry::instance().restoreStatics(); }

    // Loads `objects` (a list, or a single object) as the scene "level" (build
    // index 0) of a fresh game.
    void play(const Json& objects, const Json& assets = Json::object()) {
        Json list = objects.is_object() ? Json::array({objects}) : objects;
        std::vector<std::pair<std::string, std::string>> scenes = {{"level", Json{{"objects", list}}.dump()}};
        for (auto& name : kOtherScenes) scenes.emplace_back(name, R"({"objects": []})");
        engine.setManifest(writeGame(dir, scenes, Json::object(), assets));
        engine.loadSceneNow("level");
    }

    SceneObject& object(std::string_view name) { return objectNamed(engine, name); }
    template <class T>
    T& script(std::string_view name) {
        return *object(name).getComponent<T>();
    }

    std::optional<int> stored(std::string_view key) {
        if (!engine.prefs().hasKey(key)) return std::nullopt;
        return engine.prefs().getInt(key);
    }
    size_t writesOf(std::string_view key) { return engine.trace().count("store", {{"op", "set"}, {"key", key}}); }
    bool fadeStarted(std::string_view object = "Exit") {
        return engine.trace().find("animation", {{"object", object}, {"state", "FadeOut"}}) != nullptr;
    }
    const std::string& scene() { return engine.activeSceneName(); }

    TempDir dir;
    Engine engine;
};

}  // namespace shiver::testing
