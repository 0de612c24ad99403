/*
 * Registers the four end triggers, whose behaviour comes from the header's templates.
 */
#include "progression/end_triggers.h"

#include "platform/core/field_traits.h"

namespace shiver {

SHIVER_REGISTER(EndUnlockLevel);
SHIVER_REGISTER(EndUnlockLevelNew);
SHIVER_REGISTER(EnterUnlockLevel);
SHIVER_REGISTER(EndAutoUnlockLevel);

}  // namespace shiver
