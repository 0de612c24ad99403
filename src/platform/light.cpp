/*
 * Sets a light's intensity and traces it under the object's name, unless the value is already
 * held.
 */
#include "platform/light.h"

#include "platform/engine.h"
#include "platform/field_traits.h"

namespace shiver {

void Light::setIntensity(float value) {
    if (value == intensity) return;
    intensity = value;
    engine().trace().record("light", {{"object", object().name()}, {"intensity", value}});
}

SHIVER_REGISTER(Light);

}  // namespace shiver
