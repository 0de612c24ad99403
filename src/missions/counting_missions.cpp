#include "missions/counting_missions.h"

#include <fmt/format.h>

#include "platform/core/field_traits.h"
#include "platform/core/check_rules.h"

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

namespace {

// A mission shows its count on the text of its own object. One whose tag no
// object of its scene bears finds none left in its first frame and switches
// its end objects at once.
template <class... Missions>
void missionsCountSomething(const CheckedScene& scene, GameCheck& game) {
    auto check = [&]<class M>(M*) {
        for (M* mission : scene.all<M>()) {
            requireOnOwnObject<UiText>(scene, game, *mission, "text", "shows its count on");
            if (scene.hasTag(M::kRow.tag)) continue;
            game.report(Severity::Warning, scene, *mission, "",
                        fmt::format("{} on \"{}\" counts objects tagged \"{}\", but none in this scene bears the tag, so "
                                    "the mission completes in its first frame",
                                    mission->className(), mission->object().name(), M::kRow.tag),
                        fmt::format("tag the pickups or enemies it counts \"{}\"", M::kRow.tag));
        }
    };
    (check(static_cast<Missions*>(nullptr)), ...);
}

const CheckRuleRegistration countedTagRule(
    "counting missions count something and show it",
    missionsCountSomething<AmmoMission, BriefcaseMission, CivilianSaveMission, DefuseBombMission, DefuseBombMission2,
                           EnemyKillMission, BossKillMission, FoodMission, GasMission, PageMission>);

}  // namespace

}  // namespace shiver
