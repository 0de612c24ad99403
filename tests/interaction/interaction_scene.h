#pragma once
// A small level for the interaction tests: the player on a floor with the
// kit's camera at eye height (the origin's height 1.6) looking along +Z, the
// look-and-use script on the camera, the hand icon, the crosshair and the
// locked message; each test adds the things it looks at or picks up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/core/engine.h"
#include "platform/test_scene.h"

namespace shiver::testing {

inline constexpr double kEyeHeight = 1.6;

// A usable object `z` units ahead of the eye: tag, a thin box the look ray
// hits, an audio source and `script` (its sound fields filled with test clips
// unless the script sets them).
inline Json usableObject(const std::string& name, const std::string& tag, Json script, double z) {
    return {{"name", name},
            {"tag", tag},
            {"position", {0, kEyeHeight, z}},
            {"components", {{{"type", "BoxCollider"}, {"size", {1, 2, 0.02}}}, {{"type", "AudioSource"}}, script}}};
}

// A door script wired to its own audio source and the shared locked message.
inline Json doorScript(const std::string& type, const std::string& self, Json fields = Json::object()) {
    Json script = {{"type", type}, {"myFx", self}, {"lockedDoorSound", "locked"}, {"lockedText", "Locked"}};
    script[type == "DoorUpScript" ? "doorUpSound" : "doorSound"] = "door";
    script.update(fields);
    return script;
}

class InteractionTest : public ::testing::Test {
protected:
    void SetUp() override {
        Registry::instance().restoreStatics();
        engine.setManifest({.assets = {{"clips",
                                        {{"door", {{"length", 1}}},
                                         {"locked", {{"length", 0.5}}},
                                         {"radio", {{"length", 3}}},
                                         {"pickup", {{"length", 2}}}}}}});
    }

    // The rig, then `objects`. `eye` overrides fields of the InteractionScript.
    void load(std::vector<Json> objects, Json eye = Json::object(), Json keys = Json::array()) {
        Json script = {{"type", "InteractionScript"}, {"handIconObject", "Hand"}, {"Crosshair", "Crosshair"}};
        script.update(eye);
        Json rig = {
            {{"name", "Floor"}, {"position", {0, -0.5, 0}}, {"components", {{{"type", "BoxCollider"}, {"size", {40, 1, 40}}}}}},
            {{"name", "Player"},
             {"tag", "Player"},
             {"position", {0, 1.05, 0}},
             {"components",
              {{{"type", "CharacterController"}, {"radius", 0.4}, {"height", 2}}, {{"type", "PlayerKit"}, {"keys", keys}}}}},
            {{"name", "Eyes"},
             {"tag", "MainCamera"},
             {"position", {0, kEyeHeight, 0}},
             {"components", {{{"type", "Camera"}}, {{"type", "KitCamera"}, {"player", "Player"}}, {{"type", "KitUseAction"}}, script}}},
            {{"name", "Hand"}, {"active", false}},
            {{"name", "Crosshair"}},
            {{"name", "Locked"}, {"active", false}}};
        for (auto& o : objects) rig.push_back(o);
        loadScene(engine, Json{{"objects", rig}}.dump(), "interaction.json");
    }

    SceneObject& object(std::string_view name) { return objectNamed(engine, name); }
    bool isOn(std::string_view name) { return object(name).activeSelf(); }
    template <class T>
    T& script(std::string_view name) { return *object(name).getComponent<T>(); }

    // One frame in which Use goes down, then released.
    void pressUse() {
        engine.input().holdButton("Use");
        engine.step();
        engine.input().releaseButton("Use");
    }
    size_t sounds(const std::string& clip) { return engine.trace().count("sound", {{"clip", clip}}); }
    void turnEyes(double yawDegrees) { object("Eyes").transform().setLocalEulerAngles({0, yawDegrees, 0}); }

    Engine engine;
};

}  // namespace shiver::testing
