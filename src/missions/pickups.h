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

/// A member's row: its sound field and how long it stays after collection.
template <class Self>
struct PickupRow {
    const char* soundName;
    AudioClip Self::*sound;
    double removalDelay;
};

/// The shared behaviour of every pickup. `Self` declares `onDie`, its sound
/// field and `m_Collider`, and names them in `kRow`; it may add fields between
/// the sound and the collider with `describeExtra`, look them up with
/// `lookUpExtra` and act on collection with `onCollected` (all hidden by name).
template <class Self>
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
        Collider* volume = self().m_Collider.use(*this);
        if (!volume) return;
        volume->setEnabled(false);
        if (!self().onCollected()) return;
        startRoutine("waitForAnim");
        // Without a clip the pickup is still collected; the log names the field.
        playAtPoint(*this, self().*Self::kRow.sound, transform().position());
        self().onDie.fire(*this);
    }

    TimedRoutine waitForAnim() {
        co_await waitSeconds(Self::kRow.removalDelay);
        engine().destroy(object());
    }

    template <class B>
    static void describe(B& b) {
        b.summary("A pickup: when the player stands in its trigger volume holding Use, it switches the volume off, plays its sound where it stands, fires onDie and is removed after a short delay.");
        b.field("onDie", &Self::onDie).field(Self::kRow.soundName, Self::kRow.sound);
        Self::describeExtra(b);
        b.field("m_Collider", &Self::m_Collider).routine("waitForAnim", &Pickup::waitForAnim);
    }

protected:
    template <class B>
    static void describeExtra(B&) {}
    void lookUpExtra() {}
    /// False when it met a missing reference.
    bool onCollected() { return true; }

private:
    Self& self() { return static_cast<Self&>(*this); }
};

class AmmoCollect : public Pickup<AmmoCollect> {
public:
    EventList onDie;
    AudioClip ammoSound;
    ColliderRef m_Collider;
    static constexpr PickupRow<AmmoCollect> kRow{"ammoSound", &AmmoCollect::ammoSound, 1.0};
};

class BombDefuse : public Pickup<BombDefuse> {
public:
    EventList onDie;
    AudioClip bombSound;
    ColliderRef m_Collider;
    static constexpr PickupRow<BombDefuse> kRow{"bombSound", &BombDefuse::bombSound, 0.5};
};

class BriefcaseCollect : public Pickup<BriefcaseCollect> {
public:
    EventList onDie;
    AudioClip briefcaseSound;
    ColliderRef m_Collider;
    static constexpr PickupRow<BriefcaseCollect> kRow{"briefcaseSound", &BriefcaseCollect::briefcaseSound, 1.0};
};

class FoodCollect : public Pickup<FoodCollect> {
public:
    EventList onDie;
    AudioClip foodSound;
    ColliderRef m_Collider;
    static constexpr PickupRow<FoodCollect> kRow{"foodSound", &FoodCollect::foodSound, 1.0};
};

class FuseCollect : public Pickup<FuseCollect> {
public:
    EventList onDie;
    AudioClip fuseSound;
    ColliderRef m_Collider;
    static constexpr PickupRow<FuseCollect> kRow{"fuseSound", &FuseCollect::fuseSound, 0.1};
};

class GasCollect : public Pickup<GasCollect> {
public:
    EventList onDie;
    AudioClip gasSound;
    ColliderRef m_Collider;
    static constexpr PickupRow<GasCollect> kRow{"gasSound", &GasCollect::gasSound, 1.0};
};

class MissionCollect : public Pickup<MissionCollect> {
public:
    EventList onDie;
    AudioClip ammoSound;
    ColliderRef m_Collider;
    static constexpr PickupRow<MissionCollect> kRow{"ammoSound", &MissionCollect::ammoSound, 0.1};
};

class PageCollect : public Pickup<PageCollect> {
public:
    EventList onDie;
    AudioClip PageSound;
    ColliderRef m_Collider;
    static constexpr PickupRow<PageCollect> kRow{"PageSound", &PageCollect::PageSound, 0.1};
};

class TeddyCollect : public Pickup<TeddyCollect> {
public:
    EventList onDie;
    AudioClip teddySound;
    ColliderRef m_Collider;
    static constexpr PickupRow<TeddyCollect> kRow{"teddySound", &TeddyCollect::teddySound, 0.1};
};

/// A rescued civilian: its happy animation plays while it waits to be removed.
class SaveCivilian : public Pickup<SaveCivilian> {
public:
    EventList onDie;
    AudioClip saveSound;
    ComponentRef<Animator> animator;  // looked up before the first frame, whatever the scene data says
    ColliderRef m_Collider;
    static constexpr PickupRow<SaveCivilian> kRow{"saveSound", &SaveCivilian::saveSound, 3.0};

private:
    friend class Pickup<SaveCivilian>;
    template <class B>
    static void describeExtra(B& b) { b.field("animator", &SaveCivilian::animator); }
    void lookUpExtra() { animator = object().getComponent<Animator>(); }
    bool onCollected() {
        Animator* shown = animator.use(*this);
        if (shown) shown->setTrigger("IsHappy");
        return shown != nullptr;
    }
};

}  // namespace shiver
