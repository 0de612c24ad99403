#pragma once
// Doors the player uses through the look ray: hinged doors that swing about one
// local axis, and a lifting door whose body slides along one axis of its
// parent's frame. Any of them may be locked until the player's kit holds a key
// of the door's name; a refused use plays the locked sound and shows the locked
// message for two seconds. Every frame a door steps towards the pose of its
// state, so a use in the middle of a swing turns it back from where it stands.
#include <string>

#include "platform/core/engine.h"
#include "platform/core/transform_math.h"
#include "platform/services/audio.h"
#include "platform/services/character_kit.h"

namespace shiver {

/// The lock, the sounds and the locked message that every door shares. `Self`
/// declares `open`, `myFx`, `lockedDoorSound`, `isLocked`, `doorName`,
/// `lockedText` and `PlayerKitComponent`.
template <class Self>
class LockedDoor : public ScriptComponent {
public:
    static constexpr double kLockedMessageSeconds = 2;

    /// Each refused use starts one; the first to end switches the message off.
    TimedRoutine TextActive() {
        if (!switchObject(self().lockedText, true)) co_return;
        co_await waitSeconds(kLockedMessageSeconds);
        switchObject(self().lockedText, false);
    }

protected:
    void lookUpKit() { self().PlayerKitComponent = findPlayerKit(engine()); }

    /// A use refused by the lock changes nothing but the sound and the message;
    /// any other flips the state. The key stays in the kit.
    void tryUse(const AudioClip& useSound) {
        Self& s = self();
        if (s.isLocked) {
            PlayerKit* kit = s.PlayerKitComponent.use(*this);
            if (!kit) return;
            if (!kit->hasKey(s.doorName)) {
                AudioSource* fx = s.myFx.use(*this);
                if (!fx) return;
                fx->playOneShot(s.lockedDoorSound, 1, {this});
                startRoutine("TextActive");
                return;
            }
        }
        s.open = !s.open;
        AudioSource* fx = s.myFx.use(*this);
        if (!fx) return;
        fx->playOneShot(useSound, 1, {this});
        switchObject(s.lockedText, false);
    }

private:
    Self& self() { return static_cast<Self&>(*this); }
};

/// A member's row: the name its use operation is registered under and the Euler
/// angle (1 = about the local Y axis, 2 = about the local Z axis) the door turns by.
template <class Self>
struct HingedDoorRow {
    const char* useOperation;
    int turningAxis;
};

/// The hinged doors share every field; each frame the local rotation covers the
/// fraction `smooth` x frame time (at most all) of what is left of the turn.
template <class Self>
class HingedDoor : public LockedDoor<Self> {
public:
    bool open = false;
    float doorOpenAngle = 90;
    float doorCloseAngle = 0;
    float smooth = 2;
    ComponentRef<AudioSource> myFx;
    AudioClip doorSound;
    AudioClip lockedDoorSound;
    bool isLocked = false;
    std::string doorName;
    ObjectRef lockedText;
    ComponentRef<PlayerKit> PlayerKitComponent;  // looked up before the first frame

    void onStart() override { this->lookUpKit(); }

    void onUpdate() override {
        Vec3 target(0);
        target[Self::kRow.turningAxis] = open ? doorOpenAngle : doorCloseAngle;
        Transform& t = this->transform();
        t.setLocalRotation(slerpClamped(t.localRotation(), quatFromEuler(target), smooth * this->engine().time().frameTime));
    }

    /// The use operation, registered under the member's own name.
    void use() { this->tryUse(doorSound); }

    template <class B>
    static void describe(B& b) {
        b.summary("A hinged door used through the look ray: swings open or shut about its local vertical axis, refused with the locked sound and message while the player's kit lacks the key of its name.");
        b.field("open", &HingedDoor::open)
            .field("doorOpenAngle", &HingedDoor::doorOpenAngle)
            .field("doorCloseAngle", &HingedDoor::doorCloseAngle)
            .field("smooth", &HingedDoor::smooth)
            .field("myFx", &HingedDoor::myFx).required()
            .field("doorSound", &HingedDoor::doorSound)
            .field("lockedDoorSound", &HingedDoor::lockedDoorSound)
            .field("isLocked", &HingedDoor::isLocked)
            .field("doorName", &HingedDoor::doorName)
            .field("lockedText", &HingedDoor::lockedText).required()
            .field("PlayerKitComponent", &HingedDoor::PlayerKitComponent).runTime()
            .operation(Self::kRow.useOperation, &HingedDoor::use)
            .routine("TextActive", &LockedDoor<Self>::TextActive);
    }
};

class DoorScript : public HingedDoor<DoorScript> {
public:
    static constexpr HingedDoorRow<DoorScript> kRow{"ChangeDoorState", 1};
};

class DoorZScript : public HingedDoor<DoorZScript> {
public:
    static constexpr HingedDoorRow<DoorZScript> kRow{"ChangeDoorZState", 2};
};

/// A door whose body slides along one axis of its parent's frame. Each frame the
/// body covers the fraction `openSpeed` x frame time (at most all) of what is
/// left; without a body the door still flips its state and plays its sound.
class DoorUpScript : public LockedDoor<DoorUpScript> {
public:
    enum class OpenDirection { x = 0, y = 1, z = 2 };

    ComponentRef<AudioSource> myFx;
    AudioClip doorUpSound;
    AudioClip lockedDoorSound;
    bool isLocked = false;
    std::string doorName;
    ObjectRef lockedText;
    OpenDirection direction = OpenDirection::y;
    float openDistance = 3;
    float openSpeed = 2;
    TransformRef doorBody;  // may be unset
    bool open = false;
    Vec3 defaultDoorPosition{0};  // the body's local position when shut, taken before the first frame
    ComponentRef<PlayerKit> PlayerKitComponent;  // looked up before the first frame

    void onStart() override;
    void onUpdate() override;
    void ChangeDoorUpState() { tryUse(doorUpSound); }

    template <class B>
    static void describe(B& b) {
        b.summary("A lifting door used through the look ray: its body slides along one axis of its parent's frame, refused with the locked sound and message while the player's kit lacks the key of its name.");
        b.field("myFx", &DoorUpScript::myFx).required()
            .field("doorUpSound", &DoorUpScript::doorUpSound)
            .field("lockedDoorSound", &DoorUpScript::lockedDoorSound)
            .field("isLocked", &DoorUpScript::isLocked)
            .field("doorName", &DoorUpScript::doorName)
            .field("lockedText", &DoorUpScript::lockedText).required()
            .field("direction", &DoorUpScript::direction)
            .field("openDistance", &DoorUpScript::openDistance)
            .field("openSpeed", &DoorUpScript::openSpeed)
            .field("doorBody", &DoorUpScript::doorBody)
            .field("open", &DoorUpScript::open).runTime()
            .field("defaultDoorPosition", &DoorUpScript::defaultDoorPosition).runTime()
            .field("PlayerKitComponent", &DoorUpScript::PlayerKitComponent).runTime()
            .operation("ChangeDoorUpState", &DoorUpScript::ChangeDoorUpState)
            .routine("TextActive", &DoorUpScript::TextActive);
    }
};

}  // namespace shiver
