#pragma once
// A camera marks the object the player sees through; the engine finds the main one.
#include "platform/registry.h"

namespace shiver {

class Camera : public Component {
public:
    float fieldOfView = 60;
    template <class B>
    static void describe(B& b) { b.field("fieldOfView", &Camera::fieldOfView); }
};

}  // namespace shiver
