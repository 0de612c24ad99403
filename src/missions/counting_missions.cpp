#include "missions/counting_missions.h"

#include "platform/core/field_traits.h"

namespace shiver {

SHIVER_REGISTER(AmmoMission);
SHIVER_REGISTER(BriefcaseMission);
SHIVER_REGISTER(CivilianSaveMission);
SHIVER_REGISTER(DefuseBombMission);
SHIVER_REGISTER(DefuseBombMission2);
SHIVER_REGISTER(EnemyKillMission);
SHIVER_REGISTER(BossKillMission);
SHIVER_REGISTER(FoodMission);
SHIVER_REGISTER(GasMission);
SHIVER_REGISTER(PageMission);

}  // namespace shiver
