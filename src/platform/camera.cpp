/*
 * Registers the camera component, whose one described field is its field of view.
 */
#include "platform/camera.h"

#include "platform/field_traits.h"

namespace shiver {
SHIVER_REGISTER(Camera);
}
