#pragma once
// A small stage for the story trigger tests: trigger volumes at the origin,
// a player waiting outside them, switchable objects, and readers of the trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry_checks.h"
#include "platform/core/scene_loader.h"
#include "platform/test_scene.h"

namespace shiver::testing {

inline const Vec3 kInside{0, 0, 0};
inline const Vec3 kOutside{0, 0, -8};

// A trigger volume, 2 units wide, centred at the origin, carrying `script`.
inline Json volume(const std::string& name, Json script, std::vector<Json> more = {}) {
    Json components = {{{"type", "BoxCollider"}, {"isTrigger", true}, {"size", {2, 2, 2}}}, std::move(script)};
    for (auto& c : more) components.push_back(c);
    return {{"name", name}, {"components", components}};
}

// Something that can walk into volumes: the player, or whatever `tag` says.
inline Json walker(const std::string& name, const std::string& tag = "Player", Vec3 at = kOutside) {
    return {{"name", name},
            {"tag", tag},
            {"position", {at.x, at.y, at.z}},
            {"components", {{{"type", "CharacterController"}, {"radius", 0.4}, {"height", 1.8}}}}};
}

inline Json thing(const std::string& name, bool active = true) { return {{"name", name}, {"active", active}}; }

// An object with an audio source whose own clip is "scream".
inline Json speaker(const std::string& name) {
    return {{"name", name}, {"components", {{{"type", "AudioSource"}, {"clip", "scream"}, {"playOnStart", false}}}}};
}

class TriggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Registry::instance().restoreStatics();
        engine.setManifest({.assets = {{"clips", {{"scream", {{"length", 1.0}}}, {"whisper", {{"length", 0.5}}}}}}});
    }

    void load(std::vector<Json> objects) { SceneLoader(engine).load(Json{{"objects", std::move(objects)}}, "triggers.json"); }

    SceneObject& object(std::string_view name) { return objectNamed(engine, name); }
    bool exists(std::string_view name) { return engine.findAny(name) != nullptr; }
    bool isOn(std::string_view name) { return object(name).activeSelf(); }

    // Moves a walker; the volume notices it in the next physics step.
    void place(std::string_view name, Vec3 at) { object(name).transform().setPosition(at); }
    void enter(std::string_view name = "Player") {
        place(name, kInside);
        engine.runFrames(2);
    }
    void leave(std::string_view name = "Player") {
        place(name, kOutside);
        engine.runFrames(2);
    }

    // Game time of the first traced event of `kind` about `objectName`; -1 if none.
    double timeOf(std::string_view kind, const std::string& objectName, size_t nth = 0) {
        size_t seen = 0;
        for (const TraceEvent& e : engine.trace().events())
            if (e.kind == kind && e.data.value("object", "") == objectName && seen++ == nth) return e.time;
        return -1;
    }
    size_t countOf(std::string_view kind, const std::string& objectName) {
        return engine.trace().count(kind, {{"object", objectName}});
    }
    size_t sounds() { return engine.trace().count("sound"); }
    size_t mark() { return engine.trace().events().size(); }

    Engine engine;
};

// One step of the physics clock, as a tolerance for times read from the trace.
inline constexpr double kStepSlack = 0.02 + kFrame + 1e-9;

}  // namespace shiver::testing
