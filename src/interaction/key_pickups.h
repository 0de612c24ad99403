#pragma once
// Items the player picks up with the character kit's own use action: the kit
// calls `PickUpItem` on the object tagged "Usable". A pickup fires its two
// event lists, plays its sound at its position through the kit, hands the
// kit's decals and arrows stuck to it back to the kit and leaves the scene.
#include <string>

#include "platform/core/engine.h"
#include "platform/core/event_list.h"
#include "platform/services/audio.h"
#include "platform/services/character_kit.h"

namespace shiver {

/// Hands the kit's objects on `pickup`'s object and its descendants, inactive
/// ones included, back to the kit.
void freeKitObjects(ScriptComponent& pickup);

/// The shared behaviour and fields of every kit pickup. A member adds fields
/// after `pickupSound` with `describeExtra` and acts on the use with
/// `onPickedUp` (both hidden by name).
template <class Self>
class KitPickup : public ScriptComponent {
public:
    /// How the kit plays the pickup sound: fully positional, audible up to 500 units.
    static constexpr float kVolume = 0.75f, kSpatialBlend = 1, kPitch = 1, kMinDistance = 1, kMaxDistance = 500;

    TransformRef myTransform;  // the pickup's own, looked up before the first frame
    ComponentRef<PlayerKit> PlayerKitComponent;  // looked up before the first frame
    EventList onDie_1;
    EventList onDie_2;
    bool removeOnUse = true;
    AudioClip pickupSound;

    void onStart() override {
        myTransform = &transform();
        PlayerKitComponent = findPlayerKit(engine());
        // The player walks through the item instead of bumping into it.
        Collider* own = object().template getComponent<Collider>();
        PlayerKit* kit = PlayerKitComponent.use(*this);
        if (!kit) return;
        Collider* capsule = kit->walkingCapsule();
        if (own && capsule) engine().template service<PhysicsWorld>().ignoreCollision(*own, *capsule);
    }

    /// The user is the kit's player; the pickup does not need it. As with the
    /// kit's own pickups, `removeOnUse` false keeps the item and what is stuck to it.
    void PickUpItem(std::string) {
        if (!onDie_1.fire(*this) || !onDie_2.fire(*this) || !static_cast<Self&>(*this).onPickedUp()) return;
        Transform* at = myTransform.use(*this);
        if (!at) return;
        playSoundAtPoint(engine(), pickupSound, at->position(), kVolume, kSpatialBlend, kPitch, kMinDistance,
                         kMaxDistance, {this});
        if (!removeOnUse) return;
        FreePooledObjects();
        engine().destroy(object());
    }

    /// Decals go back to the kit's pool; arrows drop as free "Usable" objects.
    void FreePooledObjects() { freeKitObjects(*this); }

    template <class B>
    static void describe(B& b) {
        b.summary("An item the character kit's use action picks up (its object tagged Usable): fires its event lists, plays its sound through the kit, hands back the decals and arrows stuck to it and leaves the scene.");
        b.field("myTransform", &KitPickup::myTransform).runTime()
            .field("PlayerKitComponent", &KitPickup::PlayerKitComponent).runTime()
            .field("onDie_1", &KitPickup::onDie_1)
            .field("onDie_2", &KitPickup::onDie_2)
            .field("removeOnUse", &KitPickup::removeOnUse)
            .field("pickupSound", &KitPickup::pickupSound);
        Self::describeExtra(b);
        b.operation("PickUpItem", &KitPickup::PickUpItem).operation("FreePooledObjects", &KitPickup::FreePooledObjects);
    }

protected:
    template <class B>
    static void describeExtra(B&) {}
    /// False when it met a missing reference.
    bool onPickedUp() { return true; }
};

/// Adds its key to the player's key list, which the locked doors ask.
class KeyPickup : public KitPickup<KeyPickup> {
public:
    std::string itemName;

private:
    friend class KitPickup<KeyPickup>;
    template <class B>
    static void describeExtra(B& b) { b.field("itemName", &KeyPickup::itemName); }
    bool onPickedUp() {
        PlayerKit* kit = PlayerKitComponent.use(*this);
        if (kit) kit->addKey(itemName);
        return kit != nullptr;
    }
};

class SimplePickup : public KitPickup<SimplePickup> {};

}  // namespace shiver
