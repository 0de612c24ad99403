/*
 * Registers the three campaigns' next-level buttons and the slide button as scripts.
 */
#include "progression/next_level_buttons.h"

#include "platform/core/field_traits.h"

namespace shiver {

SHIVER_REGISTER(ButtonSettings);
SHIVER_REGISTER(ButtonSettings1);
SHIVER_REGISTER(ButtonSettings2);
SHIVER_REGISTER(SlideButton);

}  // namespace shiver
