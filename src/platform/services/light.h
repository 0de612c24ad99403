#pragma once
// A light source; headless, its intensity is what scripts change and the trace shows.
#include "platform/core/registry.h"

namespace shiver {

class Light : public Component {
public:
    float intensity = 1;
    float range = 10;

    // Records a "light" event when the intensity changes.
    void setIntensity(float value);

    template <class B>
    static void describe(B& b) {
        b.field("intensity", &Light::intensity).field("range", &Light::range);
    }
};

}  // namespace shiver
