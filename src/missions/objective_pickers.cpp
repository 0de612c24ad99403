#include "missions/objective_pickers.h"

#include <string>

#include "platform/services/script_helpers.h"
#include "platform/services/physics.h"
#include "platform/services/reach.h"

namespace shiver {

namespace {
constexpr double kLookRange = 5;
}  // namespace

// ---- Look-ray pickers ---------------------------------------------------------

template <class Self>
void LookRayPicker<Self>::onUpdate() {
    SceneObject* item = lookedAt(*this, Self::kRow.tag, kLookRange);
    handIconObject->setActive(item != nullptr);
    looking = item != nullptr;
    if (!item || !useHeld(engine())) return;
    // Heard where the player stands, not where the object was.
    playAtPoint(*this, static_cast<Self&>(*this).*Self::kRow.sound, transform().position());
    engine().destroy(*item);
    handIconObject->setActive(false);
    onDie.fire();
}

template class LookRayPicker<FuseRaycast>;
template class LookRayPicker<MissionRaycast>;

// What the look ray picks up is a use target of the reach check and the explorer.
const ReachRoleRegistration fuseRole({.useTag = std::string(FuseRaycast::kRow.tag)});

// ---- Mission displays ---------------------------------------------------------

template <class Self>
void MissionDisplay<Self>::onStart() {
    text = object().template getComponent<UiText>();
    *Self::kRow.counter = 0;
}

template <class Self>
void MissionDisplay<Self>::onUpdate() {
    constexpr auto& row = Self::kRow;
    text->text = std::to_string(*row.counter);
    int& remaining = static_cast<Self&>(*this).*row.remaining;
    remaining = engine().countActiveWithTag(row.tag);
    if (remaining > 0 || completed_) return;
    if (!textObj->activeSelf()) recordObjective(*this, "none left");
    textObj->setActive(true);
    startRoutine(row.completion);
}

template class MissionDisplay<FuseMission>;
template class MissionDisplay<MissionCanvas>;

int FuseMission::fuseCount = 0;

TimedRoutine FuseMission::FusesCollected() {
    co_await waitSeconds(3);
    textObj->setActive(false);
    Obj1->setActive(false);
    Obj2->setActive(true);
    engine().destroy(object());
}

int MissionCanvas::objCount = 0;

TimedRoutine MissionCanvas::ObjCompleted() {
    co_await waitSeconds(0.5);
    textObj->setActive(false);
    textObj1->setActive(true);
    Obj1->setActive(true);
    Obj2f->setActive(false);
    // The routines started in the frames since would repeat these switches.
    completed_ = true;
    stopRoutine(kRow.completion);
}

// ---- End trigger ----------------------------------------------------------------

void EndObjectiveTrigger::onStart() { textObject->setActive(false); }

void EndObjectiveTrigger::onTriggerStay(Collider& other) {
    if (!useHeld(engine())) return;
    if (!other.object().compareTag("Player")) return;
    if (!textObject->activeSelf()) recordObjective(*this, "used");
    textObject->setActive(true);
    textObject1->setActive(false);
    SoundObj->setActive(true);
    startRoutine("WaitForSec");
}

TimedRoutine EndObjectiveTrigger::WaitForSec() {
    co_await waitSeconds(waitTime);
    textObject->setActive(false);
    DoorLocked->setActive(false);
    DoorUnlocked->setActive(true);
    SwitchOff->setActive(false);
    SwitchOn->setActive(true);
    engine().destroy(object());
}

SHIVER_REGISTER(FuseRaycast);
SHIVER_REGISTER(MissionRaycast);
SHIVER_REGISTER(FuseMission);
SHIVER_REGISTER(MissionCanvas);
SHIVER_REGISTER(EndObjectiveTrigger);

}  // namespace shiver
