#include "missions/defend_missions.h"

#include <fmt/format.h>

#include <iterator>

#include "platform/services/physics.h"
#include "platform/services/script_helpers.h"

namespace shiver {

namespace {
bool isPlayer(const Collider& other) { return other.object().compareTag("Player"); }
}  // namespace

void DefendZone::onTriggerEnter(Collider& other) {
    if (!isPlayer(other)) return;
    if (rule_.countsWhileInside) return startCounting();
    stopCounting();
    timeLeft = kReturnTime;  // fixed, whatever the start value was
}

void DefendZone::onTriggerExit(Collider& other) {
    if (!isPlayer(other)) return;
    if (rule_.countsWhileInside) return stopCounting();
    startCounting();
}

void DefendZone::onUpdate() {
    // Rewritten in place: the string keeps its capacity from frame to frame.
    std::string& shown = countdownText->text;
    shown.assign(rule_.prefix);
    fmt::format_to(std::back_inserter(shown), "{}", timeLeft);
    if (timeLeft <= 0) {
        stopRoutine("LoseTime");
        if (!ObjTrigger->activeSelf()) recordObjective(*this, rule_.countsWhileInside ? "zone held" : "zone lost");
        ObjTrigger->setActive(true);
    }
}

TimedRoutine DefendZone::LoseTime() {
    for (;;) {
        co_await waitSeconds(1);
        --timeLeft;
    }
}

void DefendZone::startCounting() {
    TextObj->setActive(true);
    startRoutine("LoseTime");
}

void DefendZone::stopCounting() {
    TextObj->setActive(false);
    stopAllRoutines();
}

SHIVER_REGISTER(DefendAmmoMission);
SHIVER_REGISTER(DefendCiviliansMission);
SHIVER_REGISTER(DefendFoodMission);
SHIVER_REGISTER(DefendTruckMission);
SHIVER_REGISTER(DefendTruckTimer);

}  // namespace shiver
