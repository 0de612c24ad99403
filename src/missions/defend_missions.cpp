/*
 * Runs a countdown while the player is inside or outside a trigger volume, as the rule decides.
 * Entering and leaving start or stop the LoseTime routine, which lowers timeLeft each second.
 * onUpdate shows that number and, at zero, stops the routine and switches the end object on.
 */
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
    UiText* countdown = countdownText.use(*this);
    if (!countdown) return;
    std::string& shown = countdown->text;
    shown.assign(rule_.prefix);
    fmt::format_to(std::back_inserter(shown), "{}", timeLeft);
    if (timeLeft <= 0) {
        // The text is already written, so zero is shown; without this stop the count would go on
        // below it.
        stopRoutine("LoseTime");
        SceneObject* end = ObjTrigger.use(*this);
        if (!end) return;
        // Tested before the object is switched on, so later frames at zero record nothing while it
        // stays on.
        if (!end->activeSelf()) recordObjective(*this, rule_.countsWhileInside ? "zone held" : "zone lost");
        end->setActive(true);
    }
}

TimedRoutine DefendZone::LoseTime() {
    for (;;) {
        // The wait comes first, so a count stopped after 2.7 seconds has taken off 2.
        co_await waitSeconds(1);
        --timeLeft;
    }
}

void DefendZone::startCounting() {
    if (!switchObject(TextObj, true)) return;
    startRoutine("LoseTime");
}

void DefendZone::stopCounting() {
    if (!switchObject(TextObj, false)) return;
    stopAllRoutines();
}

SHIVER_REGISTER(DefendAmmoMission);
SHIVER_REGISTER(DefendCiviliansMission);
SHIVER_REGISTER(DefendFoodMission);
SHIVER_REGISTER(DefendTruckMission);
SHIVER_REGISTER(DefendTruckTimer);

}  // namespace shiver
