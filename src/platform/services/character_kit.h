#pragma once
// The first-person character kit: the walking player with its key list, the
// camera that leads to it, the kit's use action, its play-at-point sounds, its
// object pool with hit-mark decals and arrows, and its enemies.
//
// Scene data places the kit's components like any others:
//   player object (tag "Player"): CharacterController, PlayerKit
//   camera object (Camera, tag "MainCamera"): KitCamera {"player": "Player"}, KitUseAction,
//                 KitWeapon {"damage": 10, "shotSound": "shot", "muzzleFlash": "Flash"}
//   enemy object: Enemy {"hitPoints": 30, "onDeath": [...]}
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/audio.h"
#include "platform/core/engine.h"
#include "platform/core/live_list.h"
#include "platform/core/event_list.h"
#include "platform/core/field_traits.h"
#include "platform/services/physics.h"

namespace shiver {

// ---- the player -----------------------------------------------------------------

/// The player component. While live, and if its object has a CharacterController,
/// it walks the controller each physics step by the axes "Horizontal" (right) and
/// "Vertical" (forward) along the object's own heading, and lets it fall while
/// not grounded: a scene without a floor needs "gravity": 0 to keep the player in place.
class PlayerKit : public Component {
public:
    /// Exact, case-sensitive match of the whole name.
    bool hasKey(std::string_view name) const;
    /// Adds the name unless the exact name is already held; true if it was added.
    bool addKey(std::string name);
    const std::vector<std::string>& keys() const { return keys_; }
    /// The CharacterController of the player's object, else its CapsuleCollider, else nullptr.
    Collider* walkingCapsule() const;

    float walkSpeed = 4;     // units per second at full axis
    float gravity = 9.81f;   // units per second squared

    template <class B>
    static void describe(B& b) {
        b.summary("The player of the character kit: walks its character controller each physics step by the axes Horizontal and Vertical, falls while not grounded, and holds the key list.");
        b.field("keys", &PlayerKit::keys_)
            .field("walkSpeed", &PlayerKit::walkSpeed)
            .field("gravity", &PlayerKit::gravity);
    }

protected:
    void onLive() override;
    void onDead() override;

private:
    friend class CharacterKit;
    void walk(double dt);
    std::vector<std::string> keys_;  // starting keys from scene data, then those picked up
    double fallSpeed_ = 0;
    int liveSlot_ = -1;  // place in the kit's list of live players
};

/// Sits on the camera's object and names the player object it belongs to.
class KitCamera : public Component {
public:
    ObjectRef player;
    template <class B>
    static void describe(B& b) {
        b.summary("Sits on the camera's object and names the player object it belongs to.");
        b.field("player", &KitCamera::player);
    }
};

/// The PlayerKit reached from the main camera: its KitCamera, the player object
/// it names, that object's PlayerKit. nullptr where the chain breaks.
PlayerKit* findPlayerKit(Engine& engine);

// ---- the use action -----------------------------------------------------------------

/// A press of "Use" (went down this frame) casts a ray from the main camera
/// along its forward direction, `reach` units long. If the first object hit is
/// tagged "Usable", `PickUpItem` is sent to it, or to the nearest of its parents
/// that has the operation, with the player object's name as argument.
/// Runs in the kit's frame update (after routines, before onAfterUpdate).
class KitUseAction : public Component {
public:
    float reach = 3;
    template <class B>
    static void describe(B& b) {
        b.summary("The kit's use action: casts a ray of reach units and sends PickUpItem to the first object hit when it is tagged Usable.");
        b.field("reach", &KitUseAction::reach);
    }

protected:
    void onLive() override;
    void onDead() override;

private:
    friend class CharacterKit;
    void use();
    int liveSlot_ = -1;  // place in the kit's list of live use actions
};

// ---- the weapon ---------------------------------------------------------------------

/// The player's gun. While "Fire" is held and game time runs, it shoots once
/// as the button goes down and again every `timeBetweenShots` seconds of
/// scaled game time: a ray from the main camera along its forward direction,
/// `range` units long, whose first solid hit hurts the Enemy on the object hit
/// or on the nearest of its parents (an enemy's collider may sit on a child).
/// Each shot is a "kit" trace event {"event": "shot", "weapon", "hit", "enemy"}, plays
/// `shotSound` at the camera and `hitSound` at the point an enemy was hit
/// (either may be unset), and switches `muzzleFlash` on for `flashTime` seconds.
/// Runs in the kit's frame update, after the use action.
class KitWeapon : public Component {
public:
    float damage = 10;
    float range = 50;
    float timeBetweenShots = 0.25f;
    AudioClip shotSound;
    AudioClip hitSound;
    ObjectRef muzzleFlash;
    float flashTime = 0.06f;

    template <class B>
    static void describe(B& b) {
        b.summary("The player's gun: while Fire is held it shoots along the main camera's view every timeBetweenShots seconds, hurting the first enemy it hits within range.");
        b.field("damage", &KitWeapon::damage).minimum(0).help("hit points a shot takes from the enemy it hits")
            .field("range", &KitWeapon::range).minimum(0).help("the longest shot, in units")
            .field("timeBetweenShots", &KitWeapon::timeBetweenShots)
            .minimum(0)
            .help("seconds of game time from one shot to the next while Fire is held")
            .field("shotSound", &KitWeapon::shotSound).help("played at the camera at each shot")
            .field("hitSound", &KitWeapon::hitSound).help("played where a shot hits an enemy")
            .field("muzzleFlash", &KitWeapon::muzzleFlash).help("switched on for flashTime seconds at each shot")
            .field("flashTime", &KitWeapon::flashTime).minimum(0).help("seconds the muzzle flash stays on");
    }

protected:
    void onLive() override;
    void onDead() override;

private:
    friend class CharacterKit;
    void frame(bool fireHeld);
    void shoot();
    double nextShotAt_ = 0;      // scaled time from which the next shot may go
    double flashEndsAt_ = -1;    // scaled time at which the flash goes off; < 0 while it is off
    int liveSlot_ = -1;          // place in the kit's list of live weapons
};

// ---- sounds -------------------------------------------------------------------------

/// Plays the clip once at the point, owned by the platform (it outlives the
/// caller's object). The positional settings are recorded as a "kitSound"
/// trace event; the audio system records the start itself. `by` is named in warnings.
void playSoundAtPoint(Engine& engine, const AudioClip& clip, const Vec3& position, float volume,
                      float spatialBlend, float pitch, float minDistance, float maxDistance, Requester by = {});

// ---- pool, decals, arrows ---------------------------------------------------------------

/// The object under which pooled objects wait, switched off.
class ObjectPool : public Component {
public:
    /// Parents the object under the pool's object (keeping its world pose) and switches it off.
    void release(SceneObject& pooled);
    /// The first waiting object, taken out of the pool (made a root, still off); nullptr if none wait.
    SceneObject* take();

    template <class B>
    static void describe(B& b) {
        b.summary("The object under which the kit's pooled objects wait, switched off.");
    }
};

/// The first ObjectPool of the scene, active or not; nullptr if there is none.
ObjectPool* findObjectPool(Engine& engine);

/// A hit-mark decal; `carrier` names the object that carries the decal (its own if unset).
class HitMark : public Component {
public:
    ObjectRef carrier;
    SceneObject& carrierObject() const {
        SceneObject* set = carrier.get();
        return set ? *set : object();
    }

    template <class B>
    static void describe(B& b) {
        b.summary("A hit-mark decal, carried by its carrier object.");
        b.field("carrier", &HitMark::carrier);
    }
};

/// An arrow projectile: its body, its box collider and whether it is falling
/// free. A dropped arrow is tagged "Usable", and the kit's use action picks it
/// up again through its `PickUpItem` (the arrow leaves the scene).
class Arrow : public Component {
public:
    ComponentRef<RigidBody> body;
    ComponentRef<BoxCollider> boxCollider;
    bool falling = false;

    /// Frees the arrow from what it stuck in: a root object, a non-kinematic
    /// body, a solid box collider, tag "Usable", falling.
    void drop();
    void PickUpItem(std::string user);

    template <class B>
    static void describe(B& b) {
        b.summary("An arrow projectile; a dropped arrow is tagged Usable and picked up again by the kit's use action.");
        b.field("body", &Arrow::body)
            .field("boxCollider", &Arrow::boxCollider)
            .field("falling", &Arrow::falling)
            .operation("PickUpItem", &Arrow::PickUpItem);
    }
};

// ---- enemies ------------------------------------------------------------------------------

/// An enemy with hit points. When they fall to 0 or below, `onDeath` fires
/// once and, if `destroyOnDeath`, the object leaves the scene at the end of the
/// frame (so kill missions stop counting its tagged objects).
class Enemy : public Component {
public:
    float hitPoints = 100;
    EventList onDeath;
    bool destroyOnDeath = true;

    void takeDamage(float amount);  // ignored once dead
    bool isDead() const { return dead_; }

    template <class B>
    static void describe(B& b) {
        b.summary("An enemy with hit points: at 0 onDeath fires once and, with destroyOnDeath, the object leaves the scene.");
        b.field("hitPoints", &Enemy::hitPoints)
            .field("onDeath", &Enemy::onDeath)
            .field("destroyOnDeath", &Enemy::destroyOnDeath)
            .operation("takeDamage", &Enemy::takeDamage);
    }

private:
    bool dead_ = false;
};

// ---- the service ------------------------------------------------------------------------

/// Walks the live players in each physics step and runs the live use actions,
/// then the live weapons, in each frame update, in the order they became live.
class CharacterKit : public Service {
public:
    using Service::Service;
    void physicsStep(double dt) override;
    void frameUpdate(double dt) override;
    /// Counts players switched on or created: a search that found no player
    /// need not look again while it stays the same.
    uint64_t playersJoined() const { return playersJoined_; }

private:
    friend class PlayerKit;
    friend class KitUseAction;
    friend class KitWeapon;
    LiveList<PlayerKit, &PlayerKit::liveSlot_> players_;
    LiveList<KitUseAction, &KitUseAction::liveSlot_> useActions_;
    LiveList<KitWeapon, &KitWeapon::liveSlot_> weapons_;
    uint64_t playersJoined_ = 0;
};

}  // namespace shiver
