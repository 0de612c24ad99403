/*
 * Picks up looked-at objects, notices when none of a tag remain, and handles a trigger the player
 * uses. A picker destroys its target and then fires onDie; a display shows its class-level counter
 * but decides completion by counting active tagged objects. Completion and the trigger's exchange
 * are delayed routines that switch several objects together.
 */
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
    if (!switchObject(handIconObject, item != nullptr)) return;
    looking = item != nullptr;
    // Use is tested as held, not newly pressed, so sweeping the view with it down can take one
    // object per frame.
    if (!item || !useHeld(engine())) return;
    // Heard where the player stands, not where the object was.
    playAtPoint(*this, static_cast<Self&>(*this).*Self::kRow.sound, transform().position());
    engine().destroy(*item);
    if (!switchObject(handIconObject, false)) return;
    onDie.fire(*this);
}

// The member bodies are defined only in this source file, so a new picker needs its own
// instantiation here to link.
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
    UiText* shown = text.use(*this);
    if (!shown) return;
    shown->text = std::to_string(*row.counter);
    int& remaining = static_cast<Self&>(*this).*row.remaining;
    remaining = engine().countActiveWithTag(row.tag);
    // The counter plays no part: even at 0, completion starts if no tagged object is active.
    if (remaining > 0 || completed_) return;
    SceneObject* message = textObj.use(*this);
    if (!message) return;
    if (!message->activeSelf()) recordObjective(*this, "none left");
    message->setActive(true);
    startRoutine(row.completion);
}

template class MissionDisplay<FuseMission>;
template class MissionDisplay<MissionCanvas>;

// Static, so it outlives the mission object; without the reset in onStart a later mission would
// begin with the old count.
int FuseMission::fuseCount = 0;

TimedRoutine FuseMission::FusesCollected() {
    co_await waitSeconds(3);
    if (!switchObjects({{textObj, false}, {Obj1, false}, {Obj2, true}})) co_return;
    engine().destroy(object());
}

int MissionCanvas::objCount = 0;

TimedRoutine MissionCanvas::ObjCompleted() {
    co_await waitSeconds(0.5);
    if (!switchObjects({{textObj, false}, {textObj1, true}, {Obj1, true}, {Obj2f, false}})) co_return;
    // The routines started in the frames since would repeat these switches.
    completed_ = true;
    // At 60 frames a second about 30 routines are waiting when the first wakes after 0.5 seconds.
    stopRoutine(kRow.completion);
}

// ---- End trigger ----------------------------------------------------------------

void EndObjectiveTrigger::onStart() { switchObject(textObject, false); }

void EndObjectiveTrigger::onTriggerStay(Collider& other) {
    if (!useHeld(engine())) return;
    if (!other.object().compareTag("Player")) return;
    SceneObject* message = textObject.use(*this);
    if (!message) return;
    if (!message->activeSelf()) recordObjective(*this, "used");
    if (!switchObjects({{textObject, true}, {textObject1, false}, {SoundObj, true}})) return;
    // Each call with Use held adds another wait; the earliest ends first, so holding on does not
    // postpone the exchange.
    startRoutine("WaitForSec");
}

TimedRoutine EndObjectiveTrigger::WaitForSec() {
    co_await waitSeconds(waitTime);
    if (!switchObjects({{textObject, false}, {DoorLocked, false}, {DoorUnlocked, true}, {SwitchOff, false},
                        {SwitchOn, true}}))
        co_return;
    // Reached only if the five switches succeed; otherwise the trigger stays and can be used
    // again.
    engine().destroy(object());
}

SHIVER_REGISTER(FuseRaycast);
SHIVER_REGISTER(MissionRaycast);
SHIVER_REGISTER(FuseMission);
SHIVER_REGISTER(MissionCanvas);
SHIVER_REGISTER(EndObjectiveTrigger);

}  // namespace shiver
