/*
 * Stores a light's new intensity and records the change in the trace, unless the value is the
 * same.
 */
#include "platform/services/light.h"

#include "platform/core/engine.h"
#include "platform/core/field_traits.h"

namespace shiver {

void Light::setIntensity(float value) {
    if (value == intensity_) return;
    intensity_ = value;
    engine().trace().recordFields("light", "intensity", value, "object", object().name());
}

SHIVER_REGISTER(Light);

}  // namespace shiver
