#include "platform/services/light.h"

#include "platform/core/engine.h"
#include "platform/core/field_traits.h"

namespace shiver {

void Light::setIntensity(float value) {
    if (value == intensity_) return;
    intensity_ = value;
    engine().trace().record("light", {{"object", object().name()}, {"intensity", value}});
}

SHIVER_REGISTER(Light);

}  // namespace shiver
