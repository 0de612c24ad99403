/*
 * Applies SHIVER_REGISTER once to each trigger class of the header, including the inert one. The
 * classes' behaviour is in their kRow tables, so a change to what a trigger does belongs there.
 */
#include "triggers/activation_triggers.h"

#include "platform/core/field_traits.h"

namespace shiver {

SHIVER_REGISTER(NewTrigger);
SHIVER_REGISTER(NewTrigger2);
SHIVER_REGISTER(NewTrigger2a);
SHIVER_REGISTER(NewTrigger3);
SHIVER_REGISTER(NewTriggerZel);
SHIVER_REGISTER(NewTrigger2Zel);
SHIVER_REGISTER(NewTrigger3Zel);
SHIVER_REGISTER(NewTrigger4Zel);
SHIVER_REGISTER(NewTriggerExp);
SHIVER_REGISTER(NewTriggerFinal);
SHIVER_REGISTER(NewTriggerKey1);
SHIVER_REGISTER(NewTriggerSoldier);
SHIVER_REGISTER(New2TriggerSoldier);
SHIVER_REGISTER(CallToEndTrigger);
SHIVER_REGISTER(EdgeClimbTriggerActivate);
SHIVER_REGISTER(NoTimeTextTrigger);
SHIVER_REGISTER(NewMFTextTrigger);

}  // namespace shiver
