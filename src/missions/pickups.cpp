/*
 * Registers the ten pickup classes, which share one base template and differ mainly in sound
 * field, removal delay and extra steps.
 */
#include "missions/pickups.h"

#include "platform/core/field_traits.h"

namespace shiver {

SHIVER_REGISTER(AmmoCollect);
SHIVER_REGISTER(BombDefuse);
SHIVER_REGISTER(BriefcaseCollect);
SHIVER_REGISTER(FoodCollect);
SHIVER_REGISTER(FuseCollect);
SHIVER_REGISTER(GasCollect);
SHIVER_REGISTER(MissionCollect);
SHIVER_REGISTER(PageCollect);
SHIVER_REGISTER(TeddyCollect);
SHIVER_REGISTER(SaveCivilian);

}  // namespace shiver
