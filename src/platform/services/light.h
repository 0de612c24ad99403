#pragma once
// A light source; headless, its intensity is what scripts change and the trace
// shows. The window lights the shapes and models with it: a point light from
// its object's position out to `range`, a spot light along the object's
// forward direction within `spotAngle` degrees, a directional light along the
// forward direction everywhere.
#include "platform/core/registry.h"
#include "platform/services/gui.h"

namespace shiver {

enum class LightKind { Point, Spot, Directional };

template <>
struct EnumNames<LightKind> {
    static constexpr std::string_view kKind = "light kind";
    static constexpr std::array<std::string_view, 3> kNames = {"point", "spot", "directional"};
};

class Light : public Component {
public:
    LightKind kind = LightKind::Point;
    Color color;
    float range = 10;
    float spotAngle = 45;  // the cone's full opening

    float intensity() const { return intensity_; }
    /// Records a "light" event {"object", "intensity"} when the intensity changes.
    void setIntensity(float value);

    template <class B>
    static void describe(B& b) {
        b.summary("A light of its kind, colour, range and spot angle; scripts set its intensity.");
        b.field("kind", &Light::kind)
            .field("color", &Light::color)
            .field("intensity", &Light::intensity_)
            .field("range", &Light::range)
            .minimum(0)
            .field("spotAngle", &Light::spotAngle)
            .minimum(0);
    }

private:
    float intensity_ = 1;
};

}  // namespace shiver
