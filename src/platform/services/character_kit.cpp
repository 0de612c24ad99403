/*
 * Runs a first-person game's walking, using, shooting and enemy damage. Players, use actions and
 * weapons join the service's lists when they become live and leave them when they stop; the
 * service moves the players in the physics step and, in the frame update, runs use actions before
 * weapons. Using and shooting both cast a ray from the main camera and then climb from the object
 * hit through its parents to find who answers. What happens is written to the trace as "kit"
 * events, and sounds go through the audio system as sounds at a point.
 */
#include "platform/services/character_kit.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "platform/core/timeline_actions.h"
#include "platform/services/camera.h"

namespace shiver {

namespace {
Json toJson(const Vec3& v) { return Json::array({v.x, v.y, v.z}); }

// The horizontal part of a direction, of unit length (zero if it points straight up or down).
Vec3 flat(Vec3 direction) {
    direction.y = 0;
    double length = glm::length(direction);
    // The threshold avoids dividing by a length near zero. A view tilted upwards such as (0, 0.6,
    // 0.8) becomes (0, 0, 1), so looking up or down does not slow the walk.
    return length > 1e-9 ? direction / length : Vec3(0);
}
}  // namespace

// ---- the service ------------------------------------------------------------------

static ServiceRegistration<CharacterKit> serviceRegistration(ServiceOrder::CharacterKit);

// The lists may change while they are walked (a pickup switching off the camera that used it).
void CharacterKit::physicsStep(double dt) {
    players_.forEach([&](PlayerKit& player) { engine_.guarded(player, [&] { player.walk(dt); }); });
}

void CharacterKit::frameUpdate(double) {
    const Input& input = engine_.input();
    if (input.buttonWentDown("Use"))
        useActions_.forEach([&](KitUseAction& action) { engine_.guarded(action, [&] { action.use(); }); });
    const bool fireHeld = input.buttonHeld("Fire");
    // Weapons run whether or not Fire is held, because frame() is also what switches a muzzle
    // flash off in time.
    weapons_.forEach([&](KitWeapon& weapon) { engine_.guarded(weapon, [&] { weapon.frame(fireHeld); }); });
}

// ---- the player -------------------------------------------------------------------

bool PlayerKit::hasKey(std::string_view name) const {
    return std::find(keys_.begin(), keys_.end(), name) != keys_.end();
}

bool PlayerKit::addKey(std::string name) {
    bool added = !hasKey(name);
    // Recorded before the name is moved into the list, and also for a key already held, then with
    // "added" false.
    engine().trace().record("kit", {{"event", "key"}, {"key", name}, {"added", added}});
    if (added) keys_.push_back(std::move(name));
    return added;
}

// Wider than what walk() accepts: a player with only a capsule collider has a walking capsule here
// but is not moved by the kit.
Collider* PlayerKit::walkingCapsule() const {
    if (auto* controller = object().getComponent<CharacterController>()) return controller;
    return object().getComponent<CapsuleCollider>();
}

void PlayerKit::onLive() {
    auto& kit = engine().service<CharacterKit>();
    kit.players_.join(*this);
    // Only ever goes up, and counts the same player again each time it becomes live; it is not the
    // number of live players.
    ++kit.playersJoined_;
}
void PlayerKit::onDead() { engine().service<CharacterKit>().players_.leave(*this); }

void PlayerKit::walk(double dt) {
    auto* controller = object().getComponent<CharacterController>();
    if (!controller || !controller->isLive()) return;
    const Input& input = engine().input();
    Vec3 heading = flat(transform().forward()) * static_cast<double>(input.axis("Vertical")) +
                   flat(transform().right()) * static_cast<double>(input.axis("Horizontal"));
    // Grounded, the fall starts again from rest, so the capsule keeps pressing on the floor.
    if (controller->onGround()) fallSpeed_ = 0;
    // The speed grows before it is used, so even a grounded step moves down a little. With gravity
    // 9.81 and a step of 0.02 the speed becomes 0.1962 and the capsule is pushed down by 0.003924;
    // a second step in the air doubles both.
    fallSpeed_ += gravity * dt;
    Vec3 motion = heading * (walkSpeed * dt);
    motion.y -= fallSpeed_ * dt;
    controller->move(motion);
}

PlayerKit* findPlayerKit(Engine& engine) {
    SceneObject* camera = mainCamera(engine);
    KitCamera* kitCamera = camera ? camera->getComponent<KitCamera>() : nullptr;
    SceneObject* player = kitCamera ? kitCamera->player.get() : nullptr;
    return player ? player->getComponent<PlayerKit>() : nullptr;
}

// ---- the use action ------------------------------------------------------------------

void KitUseAction::onLive() { engine().service<CharacterKit>().useActions_.join(*this); }
void KitUseAction::onDead() { engine().service<CharacterKit>().useActions_.leave(*this); }

// The tag must be on the very object the ray hits, while the operation may sit on a parent. An
// untagged object in front therefore blocks the use of what lies behind it.
void KitUseAction::use() {
    Engine& e = engine();
    SceneObject* camera = mainCamera(e);
    if (!camera) return;
    auto hit = e.service<PhysicsWorld>().raycast(camera->transform().position(), camera->transform().forward(), reach);
    if (!hit || !hit->object->compareTag("Usable")) return;
    PlayerKit* player = findPlayerKit(e);
    // Without a player the message is still sent, with an empty user name.
    std::string user = player ? player->object().name() : std::string();
    e.trace().record("kit", {{"event", "use"}, {"object", hit->object->name()}, {"user", user}});
    // The first object that takes the message ends the climb; the warning below is reached only
    // when none did.
    for (SceneObject* o = hit->object; o; o = o->parent())
        if (e.sendMessage(*o, "PickUpItem", user)) return;
    e.app().logWarning(fmt::format(
        "\"{}\" is tagged \"Usable\" but neither it nor a parent has a PickUpItem operation.", hit->object->name()));
}

// ---- the weapon ------------------------------------------------------------------------

void KitWeapon::onLive() { engine().service<CharacterKit>().weapons_.join(*this); }

void KitWeapon::onDead() {
    engine().service<CharacterKit>().weapons_.leave(*this);
    // A flash left on would stay lit: the weapon's camera may go off without the flash.
    SceneObject* flash = muzzleFlash.get();
    // An end time of 0 or more means that a shot of this weapon lit the flash, so a flash switched
    // on by something else is left alone.
    if (flashEndsAt_ >= 0 && flash && !flash->isDestroyPending()) flash->setActive(false);
    flashEndsAt_ = -1;
}

void KitWeapon::frame(bool fireHeld) {
    const GameTime& time = engine().time();
    // Handled before the early return below, so the flash goes out even after Fire is released. If
    // a shot falls due in the same frame, shoot() lights it again.
    if (flashEndsAt_ >= 0 && time.time >= flashEndsAt_) {
        flashEndsAt_ = -1;
        if (SceneObject* flash = muzzleFlash.get()) flash->setActive(false);
    }
    // Released, the next press shoots at once, unless it comes sooner than a held trigger would.
    if (!fireHeld || time.timeScale <= 0 || time.time < nextShotAt_) return;
    // Counted from the frame that shoots, not from when the shot was due: with 0.25 between shots,
    // one at 1.00 allows the next from 1.25, and if the frame comes at 1.26 the one after waits
    // until 1.51. It is set before shoot(), so a try without a main camera uses up the interval
    // too.
    nextShotAt_ = time.time + timeBetweenShots;
    shoot();
}

// Harm comes last, after trace, sound and flash, because it can fire the enemy's onDeath events;
// the shot is thus recorded ahead of the damage and death it causes.
void KitWeapon::shoot() {
    Engine& e = engine();
    SceneObject* camera = mainCamera(e);
    if (!camera) return;
    const Vec3 from = camera->transform().position();
    auto hit = e.service<PhysicsWorld>().raycast(from, camera->transform().forward(), range);
    Enemy* enemy = nullptr;
    // Climbs from the object hit and stops at the nearest Enemy. Without a hit the loop does not
    // run and the shot is traced with null for both.
    for (SceneObject* o = hit ? hit->object : nullptr; o && !enemy; o = o->parent()) enemy = o->getComponent<Enemy>();
    e.trace().record("kit", {{"event", "shot"},
                             {"weapon", object().name()},
                             {"hit", hit ? Json(hit->object->name()) : Json()},
                             {"enemy", enemy ? Json(enemy->object().name()) : Json()}});
    AudioSystem& audio = e.service<AudioSystem>();
    if (shotSound.isSet()) audio.playSoundAt(shotSound, from, 1, {this, &shotSound});
    if (SceneObject* flash = muzzleFlash.get()) {
        flash->setActive(true);
        flashEndsAt_ = e.time().time + flashTime;
    }
    // A dead enemy can still be in the scene, for instance with destroyOnDeath off; it stops the
    // ray but gives no hit sound and takes no damage.
    if (!enemy || enemy->isDead()) return;
    if (hitSound.isSet()) audio.playSoundAt(hitSound, hit->point, 1, {this, &hitSound});
    enemy->takeDamage(damage);
}

// ---- sounds ------------------------------------------------------------------------

void playSoundAtPoint(Engine& engine, const AudioClip& clip, const Vec3& position, float volume,
                      float spatialBlend, float pitch, float minDistance, float maxDistance, Requester by) {
    // Blend, pitch and the two distances go no further than this event; only clip, position and
    // volume reach the audio system. The event is written even for an unset clip, which
    // playSoundAt() then refuses with a warning.
    engine.trace().record("kit", {{"event", "soundAtPoint"},
                                  {"clip", clip.name},
                                  {"position", toJson(position)},
                                  {"volume", volume},
                                  {"spatialBlend", spatialBlend},
                                  {"pitch", pitch},
                                  {"minDistance", minDistance},
                                  {"maxDistance", maxDistance}});
    engine.service<AudioSystem>().playSoundAt(clip, position, volume, by);
}

// ---- pool, decals, arrows -----------------------------------------------------------------

void ObjectPool::release(SceneObject& pooled) {
    pooled.setParent(&object(), true);
    pooled.setActive(false);
}

SceneObject* ObjectPool::take() {
    if (object().children().empty()) return nullptr;
    // Fetched before the reparenting, which takes the object out of this list of children.
    SceneObject* pooled = object().children().front();
    pooled->setParent(nullptr, true);
    return pooled;
}

ObjectPool* findObjectPool(Engine& engine) {
    for (auto& o : engine.objects())
        if (auto* pool = o->getComponent<ObjectPool>(); pool && !o->isDestroyPending()) return pool;
    return nullptr;
}

// Each step needs the one before: without a body the arrow is only detached, and without a box
// collider it is neither tagged nor marked as falling.
void Arrow::drop() {
    object().setParent(nullptr, true);
    RigidBody* falls = body.use(*this);
    if (!falls) return;
    falls->isKinematic = false;
    BoxCollider* box = boxCollider.use(*this);
    if (!box) return;
    box->isTrigger = false;
    // This is the tag KitUseAction::use() looks for; from here on the arrow can be picked up.
    object().setTag("Usable");
    falling = true;
}

void Arrow::PickUpItem(std::string) { engine().destroy(object()); }

// ---- enemies ------------------------------------------------------------------------------

void Enemy::takeDamage(float amount) {
    // With 30 hit points and shots of 10, the third brings them to exactly 0 and kills; later
    // damage returns here without a trace event.
    if (dead_) return;
    hitPoints -= amount;
    Engine& e = engine();
    e.trace().record("kit",
                     {{"event", "damage"}, {"object", object().name()}, {"amount", amount}, {"hitPoints", hitPoints}});
    if (hitPoints > 0) return;
    // Set before onDeath fires, so an event that damages this same enemy again cannot fire the
    // death a second time.
    dead_ = true;
    e.trace().record("kit", {{"event", "death"}, {"object", object().name()}});
    e.guarded(*this, [&] { onDeath.fire(*this); });
    // Asked for only after onDeath has fired, so its events run before the enemy is marked to
    // leave.
    if (destroyOnDeath) e.destroy(object());
}

SHIVER_REGISTER(PlayerKit);
SHIVER_REGISTER(KitCamera);
SHIVER_REGISTER(KitUseAction);
SHIVER_REGISTER(KitWeapon);
SHIVER_REGISTER(ObjectPool);
SHIVER_REGISTER(HitMark);
SHIVER_REGISTER(Arrow);
SHIVER_REGISTER(Enemy);

// Checks the whole event before any harm is done, and throws with the reason when a field is
// missing or of the wrong type. An enemy already dead is no error: takeDamage() ignores the call.
static TimelineActionRegistration damageEnemyAction(
    "damageEnemy", {"damageEnemy {\"object\": name, \"amount\": number}: an active object's Enemy takes the damage",
                    [](Engine& engine, const Json& event) {
                        if (!event.contains("object") || !event["object"].is_string())
                            throw std::invalid_argument("damageEnemy: \"object\" must be the name of an enemy object");
                        if (!event.contains("amount") || !event["amount"].is_number())
                            throw std::invalid_argument("damageEnemy: \"amount\" must be a number");
                        std::string name = event["object"].get<std::string>();
                        SceneObject* target = engine.find(name);
                        Enemy* enemy = target ? target->getComponent<Enemy>() : nullptr;
                        // One error covers both cases: no active object of that name, or one
                        // without an Enemy. Unlike a shot, this does not search the parents.
                        if (!enemy)
                            throw std::invalid_argument(
                                fmt::format("damageEnemy: no active object \"{}\" with an Enemy component", name));
                        enemy->takeDamage(event["amount"].get<float>());
                    },
                    std::vector<TimelineField>{{"object", TimelineFieldType::Text}, {"amount", TimelineFieldType::Number}}});

}  // namespace shiver
