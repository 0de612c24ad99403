#pragma once
// A camera marks the object the player sees through; the engine finds the main one.
#include "platform/core/registry.h"

namespace shiver {

class Camera : public Component {
public:
    float fieldOfView = 60;
    template <class B>
    static void describe(B& b) {
        b.summary("A camera; the first live one on an object tagged MainCamera is the player's view.");
        b.field("fieldOfView", &Camera::fieldOfView);
    }
};

class Engine;

/// The first live camera on an object tagged "MainCamera", else the first live camera.
SceneObject* mainCamera(const Engine& engine);

}  // namespace shiver
