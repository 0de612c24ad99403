#pragma once
// Collectible pickups: things the player collects by standing in their trigger
// volume while holding Use. Collecting switches the volume off, plays the
// pickup's sound where it stands, fires `onDie` and removes the object after
// the member's delay. What a collection means is wired by scene data in `onDie`.
#include "platform/services/script_helpers.h"
#include "platform/services/animation.h"
#include "platform/services/audio.h"
#include "platform/core/engine.h"
#include "platform/core/event_list.h"
#include "platform/services/physics.h"

namespace shiver {

// The shared behaviour of every pickup. `Self` declares `onDie`, its sound
// field (named by `Self::kSound`) and `m_Collider`; it may add fields between
// the sound and the collider with `describeExtra`, look them up with
// `lookUpExtra` and act on collection with `onCollected` (all hidden by name).
template <class Self, double kRemovalDelay>
class Pickup : public ScriptComponent {
public:
    void onStart() override {
        self().m_Collider = object().template getComponent<Collider>();
        self().lookUpExtra();
    }

    void onTriggerStay(Collider& other) override {
        if (!useHeld(engine())) return;
        if (!other.object().compareTag("Player")) return;
        // The volume reports nothing more once off, so what follows runs once.
        self().m_Collider->setEnabled(false);
        self().onCollected();
        startRoutine("waitForAnim");
        // Without a clip the pickup is still collected; the log names the field.
        playAtPoint(*this, self().*Self::kSound.member, Self::kSound.name, transform().position());
        self().onDie.fire();
    }

    TimedRoutine waitForAnim() {
        co_await waitSeconds(kRemovalDelay);
        engine().destroy(object());
    }

    template <class B>
    static void describe(B& b) {
        b.field("onDie", &Self::onDie).field(Self::kSound.name, Self::kSound.member);
        Self::describeExtra(b);
        b.field("m_Collider", &Self::m_Collider).routine("waitForAnim", &Pickup::waitForAnim);
    }

protected:
    template <class B>
    static void describeExtra(B&) {}
    void lookUpExtra() {}
    void onCollected() {}

private:
    Self& self() { return static_cast<Self&>(*this); }
};

// Names a member's sound field for registration and playback.
template <class Self>
struct PickupSound {
    const char* name;
    AudioClip Self::*member;
};

class AmmoCollect : public Pickup<AmmoCollect, 1.0> {
public:
    EventList onDie;
    AudioClip ammoSound;
    ColliderRef m_Collider;
    static constexpr PickupSound<AmmoCollect> kSound{"ammoSound", &AmmoCollect::ammoSound};
};

class BombDefuse : public Pickup<BombDefuse, 0.5> {
public:
    EventList onDie;
    AudioClip bombSound;
    ColliderRef m_Collider;
    static constexpr PickupSound<BombDefuse> kSound{"bombSound", &BombDefuse::bombSound};
};

class BriefcaseCollect : public Pickup<BriefcaseCollect, 1.0> {
public:
    EventList onDie;
    AudioClip briefcaseSound;
    ColliderRef m_Collider;
    static constexpr PickupSound<BriefcaseCollect> kSound{"briefcaseSound", &BriefcaseCollect::briefcaseSound};
};

class FoodCollect : public Pickup<FoodCollect, 1.0> {
public:
    EventList onDie;
    AudioClip foodSound;
    ColliderRef m_Collider;
    static constexpr PickupSound<FoodCollect> kSound{"foodSound", &FoodCollect::foodSound};
};

class FuseCollect : public Pickup<FuseCollect, 0.1> {
public:
    EventList onDie;
    AudioClip fuseSound;
    ColliderRef m_Collider;
    static constexpr PickupSound<FuseCollect> kSound{"fuseSound", &FuseCollect::fuseSound};
};

class GasCollect : public Pickup<GasCollect, 1.0> {
public:
    EventList onDie;
    AudioClip gasSound;
    ColliderRef m_Collider;
    static constexpr PickupSound<GasCollect> kSound{"gasSound", &GasCollect::gasSound};
};

class MissionCollect : public Pickup<MissionCollect, 0.1> {
public:
    EventList onDie;
    AudioClip ammoSound;
    ColliderRef m_Collider;
    static constexpr PickupSound<MissionCollect> kSound{"ammoSound", &MissionCollect::ammoSound};
};

class PageCollect : public Pickup<PageCollect, 0.1> {
public:
    EventList onDie;
    AudioClip PageSound;
    ColliderRef m_Collider;
    static constexpr PickupSound<PageCollect> kSound{"PageSound", &PageCollect::PageSound};
};

class TeddyCollect : public Pickup<TeddyCollect, 0.1> {
public:
    EventList onDie;
    AudioClip teddySound;
    ColliderRef m_Collider;
    static constexpr PickupSound<TeddyCollect> kSound{"teddySound", &TeddyCollect::teddySound};
};

// A rescued civilian: its happy animation plays while it waits to be removed.
class SaveCivilian : public Pickup<SaveCivilian, 3.0> {
public:
    EventList onDie;
    AudioClip saveSound;
    ComponentRef<Animator> animator;  // looked up before the first frame, whatever the scene data says
    ColliderRef m_Collider;
    static constexpr PickupSound<SaveCivilian> kSound{"saveSound", &SaveCivilian::saveSound};

private:
    friend class Pickup<SaveCivilian, 3.0>;
    template <class B>
    static void describeExtra(B& b) { b.field("animator", &SaveCivilian::animator); }
    void lookUpExtra() { animator = object().getComponent<Animator>(); }
    void onCollected() { animator->setTrigger("IsHappy"); }
};

}  // namespace shiver
