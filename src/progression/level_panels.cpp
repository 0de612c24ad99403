/*
 * Registers the three campaigns' level-complete panels and the mission-failed panel as scripts.
 */
#include "progression/level_panels.h"

#include "platform/core/field_traits.h"

namespace shiver {

SHIVER_REGISTER(LevelEndNextMM);
SHIVER_REGISTER(LevelEndNextMM1);
SHIVER_REGISTER(LevelEndNextMM2);
SHIVER_REGISTER(MissionFailedNew);

}  // namespace shiver
