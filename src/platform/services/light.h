#pragma once
// A light source; headless, its intensity is what scripts change and the trace shows.
#include "platform/core/registry.h"

namespace shiver {

class Light : public Component {
public:
    float range = 10;

    float intensity() const { return intensity_; }
    // Records a "light" event {"object", "intensity"} when the intensity changes.
    void setIntensity(float value);

    template <class B>
    static void describe(B& b) {
        b.field("intensity", &Light::intensity_).field("range", &Light::range);
    }

private:
    float intensity_ = 1;
};

}  // namespace shiver
