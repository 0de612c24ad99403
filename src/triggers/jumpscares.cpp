/*
 * Registers the four jumpscare classes; their sequences are in the header's tables.
 */
#include "triggers/jumpscares.h"

#include "platform/core/field_traits.h"

namespace shiver {

SHIVER_REGISTER(JumpScare);
SHIVER_REGISTER(JumpscareTrigger);
SHIVER_REGISTER(JumpscareNew);
SHIVER_REGISTER(JumpscareMM);

}  // namespace shiver
