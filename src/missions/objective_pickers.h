#pragma once
// Find-and-use objectives: look-ray pickers that remove what they are aimed at
// while Use is held, the mission displays that count what is collected and
// finish when nothing with their tag is left, and the trigger that opens the
// way once the objective is used.
#include <string_view>

#include "platform/services/audio.h"
#include "platform/core/engine.h"
#include "platform/services/ui.h"

namespace shiver {

// ---- Look-ray pickers ---------------------------------------------------------
/// A member's row: the tag it picks up and its sound clip field.
template <class Self>
struct PickerRow {
    std::string_view tag;
    const char* soundName;
    AudioClip Self::*sound;
};

template <class Self>
class LookRayPicker : public ScriptComponent {
public:
    EventList onDie;  // fired once per object picked up
    bool looking = false;
    ObjectRef handIconObject;

    template <class B>
    static void describe(B& b) {
        b.summary("A look-ray picker: removes the object of its tag that the player aims at while holding Use, plays its sound and fires onDie.");
        b.field("onDie", &LookRayPicker::onDie)
            .field(Self::kRow.soundName, Self::kRow.sound)
            .field("looking", &LookRayPicker::looking).runTime()
            .field("handIconObject", &LookRayPicker::handIconObject).required();
    }

    /// One 5-unit ray along the object's forward direction per frame.
    void onUpdate() override;
};

class FuseRaycast : public LookRayPicker<FuseRaycast> {
public:
    AudioClip fuseSound;
    static constexpr PickerRow<FuseRaycast> kRow{"Fuse", "fuseSound", &FuseRaycast::fuseSound};
};

class MissionRaycast : public LookRayPicker<MissionRaycast> {
public:
    AudioClip objSound;
    static constexpr PickerRow<MissionRaycast> kRow{"Objective", "objSound", &MissionRaycast::objSound};
};

extern template class LookRayPicker<FuseRaycast>;
extern template class LookRayPicker<MissionRaycast>;

// ---- Mission displays ---------------------------------------------------------
/// A member's row: the tag it counts, the field holding how many are left, its
/// class-level counter and its registered completion routine.
template <class Self>
struct DisplayRow {
    std::string_view tag;
    int Self::*remaining;
    int* counter;
    std::string_view completion;
};

/// Shows the class-level counter in the UI text of its own object, and in each
/// frame with no active object of its tag switches `textObj` on and starts its
/// completion routine.
template <class Self>
class MissionDisplay : public ScriptComponent {
public:
    ObjectRef textObj;         // the completion message
    ComponentRef<UiText> text;  // found on the own object before the first frame

    void onStart() override;
    void onUpdate() override;

protected:
    bool completed_ = false;  // set by a member whose completion runs only once
};

class FuseMission : public MissionDisplay<FuseMission> {
public:
    int fuse = 0;  // "Fuse" objects found in the latest frame
    ObjectRef Obj1;
    ObjectRef Obj2;
    static int fuseCount;  // increments since the mission's first frame, all instances

    template <class B>
    static void describe(B& b) {
        b.summary("The fuse mission's display: counts the fuses collected and, when no fuse is left, shows its message and runs its completion sequence.");
        b.field("fuse", &FuseMission::fuse).runTime()
            .field("textObj", &FuseMission::textObj).required()
            .field("Obj1", &FuseMission::Obj1).required()
            .field("Obj2", &FuseMission::Obj2).required()
            .field("text", &FuseMission::text)
            .operation("GetThoseFuses", &FuseMission::GetThoseFuses)
            .routine("FusesCollected", &FuseMission::FusesCollected);
    }
    static void describeStatics(StaticFieldBuilder& b) { b.staticField("fuseCount", &FuseMission::fuseCount); }

    void GetThoseFuses() { ++fuseCount; }
    /// 3 s later: message off, Obj1 off, Obj2 on, then the mission removes itself.
    TimedRoutine FusesCollected();

    static constexpr DisplayRow<FuseMission> kRow{"Fuse", &FuseMission::fuse, &fuseCount, "FusesCollected"};
};

/// Completes once: after ObjCompleted has made its switches the display only
/// counts, so the message does not come back on every later frame.
class MissionCanvas : public MissionDisplay<MissionCanvas> {
public:
    int obj = 0;  // "Objective" objects found in the latest frame
    ObjectRef textObj1;
    ObjectRef Obj1;
    ObjectRef Obj2f;
    static int objCount;

    template <class B>
    static void describe(B& b) {
        b.summary("A mission display: counts the objectives collected and, when nothing with its tag is left, shows its message and runs its completion sequence.");
        b.field("obj", &MissionCanvas::obj)
            .field("textObj", &MissionCanvas::textObj).required()
            .field("textObj1", &MissionCanvas::textObj1).required()
            .field("Obj1", &MissionCanvas::Obj1).required()
            .field("Obj2f", &MissionCanvas::Obj2f).required()
            .field("text", &MissionCanvas::text)
            .operation("GetObjItems", &MissionCanvas::GetObjItems)
            .routine("ObjCompleted", &MissionCanvas::ObjCompleted);
    }
    static void describeStatics(StaticFieldBuilder& b) { b.staticField("objCount", &MissionCanvas::objCount); }

    void GetObjItems() { ++objCount; }
    /// 0.5 s later: message off, textObj1 on, Obj1 on, Obj2f off.
    TimedRoutine ObjCompleted();

    static constexpr DisplayRow<MissionCanvas> kRow{"Objective", &MissionCanvas::obj, &objCount, "ObjCompleted"};
};

extern template class MissionDisplay<FuseMission>;
extern template class MissionDisplay<MissionCanvas>;

// ---- End trigger ----------------------------------------------------------------
/// Used by the player standing in the volume with Use held: shows a message and
/// starts a sound, and `waitTime` seconds after the first such step exchanges
/// the locked door and the switch for their open and on versions.
class EndObjectiveTrigger : public ScriptComponent {
public:
    ObjectRef textObject;
    ObjectRef textObject1;
    int waitTime = 0;
    ObjectRef DoorLocked;
    ObjectRef DoorUnlocked;
    ObjectRef SwitchOff;
    ObjectRef SwitchOn;
    ObjectRef SoundObj;

    template <class B>
    static void describe(B& b) {
        b.summary("The trigger that opens the way once the objective is used: with the player in its volume holding Use it shows a message, starts a sound and, after waitTime seconds, exchanges the locked door and the switch for their open and on versions.");
        b.field("textObject", &EndObjectiveTrigger::textObject).required()
            .field("textObject1", &EndObjectiveTrigger::textObject1).required()
            .field("waitTime", &EndObjectiveTrigger::waitTime)
            .field("DoorLocked", &EndObjectiveTrigger::DoorLocked).required()
            .field("DoorUnlocked", &EndObjectiveTrigger::DoorUnlocked).required()
            .field("SwitchOff", &EndObjectiveTrigger::SwitchOff).required()
            .field("SwitchOn", &EndObjectiveTrigger::SwitchOn).required()
            .field("SoundObj", &EndObjectiveTrigger::SoundObj).required()
            .routine("WaitForSec", &EndObjectiveTrigger::WaitForSec);
    }

    void onStart() override;
    void onTriggerStay(Collider& other) override;
    /// The exchange; the first to end removes the trigger and so ends the others.
    TimedRoutine WaitForSec();
};

}  // namespace shiver
