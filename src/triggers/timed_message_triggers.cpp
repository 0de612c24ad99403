/*
 * Registers the timed message triggers with the engine; what they do is set entirely by their rows
 * in the header.
 */
#include "triggers/timed_message_triggers.h"

#include "platform/core/field_traits.h"

namespace shiver {

SHIVER_REGISTER(TextTriggerNew1);
SHIVER_REGISTER(TextTriggerNew2);
SHIVER_REGISTER(TextTriggerNew3);
SHIVER_REGISTER(TimeTrigger);
SHIVER_REGISTER(TimeTextTrigger);
SHIVER_REGISTER(TimeEndTrigger);
SHIVER_REGISTER(NewTriggerPhoto);
SHIVER_REGISTER(NewTriggerPhotoEnd);
SHIVER_REGISTER(NewEndTriggerZel);

}  // namespace shiver
