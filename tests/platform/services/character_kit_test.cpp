/*
 * Loads small JSON scenes into an Engine, plays them with simulated input and frame steps, and
 * checks how keys, the Use action, enemies, weapons, walking, sounds and pooled decals behave.
 * Tests load a scene, set an input or call a component, and then read component state or the trace
 * of events. Button state has to be set before the step that should see it. KitTarget records the
 * operations called on scene objects, and the Use and enemy-death tests compare its log. The
 * table-driven tests build a new Engine for each case, so no state carries over.
 */
#include "platform/services/character_kit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/test_scene.h"
#include "platform/core/timeline_actions.h"

namespace shiver {
namespace {

using testing::loadScene;
using testing::warnings;

// Stands in for the game's pickups and kill missions: logs what the kit calls.
class KitTarget : public ScriptComponent {
public:
    // One entry per call, in call order. Only PickUpItem appends its argument, so
    // "PickUpItem:Player" also proves who was passed as the user.
    std::vector<std::string> calls;
    void PickUpItem(std::string user) { calls.push_back("PickUpItem:" + user); }
    void CountingKills() { calls.push_back("CountingKills"); }

    template <class B>
    static void describe(B& b) {
        // The strings are the names by which operations are reached from data: an enemy's
        // "onDeath" entry names "CountingKills" in just this spelling.
        b.operation("PickUpItem", &KitTarget::PickUpItem).operation("CountingKills", &KitTarget::CountingKills);
    }
};
SHIVER_REGISTER(KitTarget);

// A player on a floor, its camera at eye height looking along +Z.
constexpr const char* kPlayerObjects = R"(
  {"name": "Floor", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [40, 1, 40]}]},
  {"name": "Player", "tag": "Player", "position": [0, 1.05, 0], "components": [
      {"type": "CharacterController", "radius": 0.4, "height": 2}, {"type": "PlayerKit", "keys": ["Cellar"]}]},
  {"name": "Camera", "tag": "MainCamera", "position": [0, 1.6, 0], "components": [
      {"type": "Camera"}, {"type": "KitCamera", "player": "Player"}, {"type": "KitUseAction"}]})";

// `moreObjects` holds one or more JSON objects separated by commas, with no comma at either end.
// The joining comma is added only when there is something to join, since a trailing comma would
// make the array invalid JSON.
void loadKitScene(Engine& engine, const std::string& moreObjects = "") {
    std::string objects = kPlayerObjects;
    if (!moreObjects.empty()) objects += "," + moreObjects;
    loadScene(engine, R"({"objects": [)" + objects + "]}");
}

// The button is down for exactly one step, and letting go afterwards makes the next call count as
// a new press.
void pressUse(Engine& engine) {
    engine.input().holdButton("Use");
    engine.step();
    engine.input().releaseButton("Use");
}

// Returns the component's live log, not a copy. The named object must exist and carry a KitTarget,
// because both lookups are dereferenced directly.
std::vector<std::string>& callsOf(Engine& engine, const char* name) {
    return engine.find(name)->getComponent<KitTarget>()->calls;
}

class KitTest : public ::testing::Test {
protected:
    void load(const std::string& moreObjects = "") { loadKitScene(engine, moreObjects); }
    // The shiver:: qualifier is needed: inside the class the member's own name hides the free
    // function, so an unqualified call would not compile.
    void pressUse() { shiver::pressUse(engine); }
    std::vector<std::string>& callsOf(const char* name) { return shiver::callsOf(engine, name); }

    Engine engine;
};

// Keys are compared character by character, case included, so "office" joins the list beside
// "Office". The list keeps the order of adding, with the key from scene data first.
TEST_F(KitTest, KeyListAddsOnceAndAnswersOnlyTheExactName) {
    load();
    PlayerKit& kit = *findPlayerKit(engine);
    EXPECT_TRUE(kit.hasKey("Cellar"));  // from scene data
    EXPECT_TRUE(kit.addKey("Office"));
    EXPECT_FALSE(kit.addKey("Office"));
    EXPECT_TRUE(kit.addKey("office"));
    EXPECT_EQ(kit.keys(), (std::vector<std::string>{"Cellar", "Office", "office"}));
    // Near misses: a prefix, a trailing space, another case, the empty string and a longer word.
    // Each would pass under some looser comparison.
    for (const char* near : {"Offic", "Office ", "OFFICE", "", "Cellar2"}) EXPECT_FALSE(kit.hasKey(near)) << near;
    // Only the second "Office" was refused, so exactly one event says that nothing was added.
    EXPECT_EQ(engine.trace().count("kit", {{"event", "key"}, {"added", false}}), 1u);
}

// Stray carries a PlayerKit that no camera refers to, so the search has to follow the main
// camera's KitCamera to its player instead of taking just any kit in the scene.
TEST_F(KitTest, PlayerKitIsFoundThroughTheMainCameraOnly) {
    load(R"({"name": "Stray", "components": [{"type": "PlayerKit"}]})");
    PlayerKit* kit = findPlayerKit(engine);
    ASSERT_NE(kit, nullptr);
    EXPECT_EQ(&kit->object(), engine.find("Player"));
    EXPECT_EQ(kit->walkingCapsule(), engine.find("Player")->getComponent<CharacterController>());

    // Both kits are still in the scene. Only the camera's reference is gone, and that alone makes
    // the lookup return null.
    engine.find("Camera")->getComponent<KitCamera>()->player.reset();
    EXPECT_EQ(findPlayerKit(engine), nullptr);
    engine.find("Camera")->setActive(false);  // no main camera at all
    EXPECT_EQ(findPlayerKit(engine), nullptr);
}

// The box is 1 deep and centred half a unit beyond `distance`: for 2.9 its centre is at z 3.4 and
// its near face at 2.9. The cases put the reach between 2.9 and 3.1. The "Door" case repeats a
// distance that works, so only its tag can explain the refusal.
TEST(KitUseTest, UsePressSendsPickUpItemOnlyToUsableObjectsWithinReach) {
    struct Case {
        const char* tag;
        double distance;
        bool picked;
    } cases[] = {{"Usable", 2.0, true}, {"Usable", 2.9, true}, {"Usable", 3.1, false}, {"Door", 2.0, false}};
    for (const Case& c : cases) {
        Engine engine;
        // The box's near face lies at `distance` from the camera.
        loadKitScene(engine, fmt::format(R"({{"name": "Item", "tag": "{}", "position": [0, 1.6, {}], "components": [
                {{"type": "BoxCollider", "size": [1, 1, 1]}}, {{"type": "KitTarget"}}]}})",
                                         c.tag, c.distance + 0.5));
        pressUse(engine);
        std::vector<std::string> expected;
        if (c.picked) expected.push_back("PickUpItem:Player");
        EXPECT_EQ(callsOf(engine, "Item"), expected) << c.tag << " at " << c.distance;
    }
}

// Handle has the tag and the collider but no operation, so the call must climb to Crate. Holding
// the button for three frames still gives one call.
TEST_F(KitTest, UseActsOnThePressNotTheHoldAndReachesTheParentsOperation) {
    load(R"({"name": "Crate", "components": [{"type": "KitTarget"}], "children": [
              {"name": "Handle", "tag": "Usable", "position": [0, 1.6, 2],
               "components": [{"type": "BoxCollider", "size": [1, 1, 1]}]}]},
            {"name": "Bare", "tag": "Usable", "position": [0, 1.6, -2],
             "components": [{"type": "BoxCollider", "size": [1, 1, 1]}]})");
    engine.input().holdButton("Use");
    engine.runFrames(3);
    EXPECT_EQ(callsOf("Crate"), (std::vector<std::string>{"PickUpItem:Player"}));

    // A "Usable" object that nothing can pick up is a fault of the scene data.
    engine.input().releaseButton("Use");
    // Half a turn about Y makes the camera look along -Z, where Bare's box spans z -2.5 to -1.5.
    engine.find("Camera")->transform().setEulerAngles({0, 180, 0});
    pressUse();
    ASSERT_EQ(warnings(engine).size(), 1u);
    EXPECT_NE(warnings(engine)[0].find("\"Bare\""), std::string::npos);
}

// Hit points go from 50 to 30 to 0. Reaching exactly 0 is death, and the third hit lands on an
// enemy already dead, so it must not run "onDeath" again.
TEST_F(KitTest, EnemyDiesOnceWhenHitPointsReachZero) {
    load(R"({"name": "Mission", "components": [{"type": "KitTarget"}]},
            {"name": "Zombie", "components": [{"type": "Enemy", "hitPoints": 50,
                "onDeath": [{"target": "Mission", "operation": "CountingKills"}]}],
             "children": [{"name": "Body", "tag": "Flesh"}]},
            {"name": "Boss", "components": [{"type": "Enemy", "hitPoints": 10, "destroyOnDeath": false,
                "onDeath": [{"target": "Mission", "operation": "CountingKills"}]}]})");
    Enemy& zombie = *engine.find("Zombie")->getComponent<Enemy>();
    zombie.takeDamage(20);
    EXPECT_EQ(callsOf("Mission").size(), 0u);
    zombie.takeDamage(30);  // exactly 0 left
    zombie.takeDamage(30);
    // `zombie` is read before the step because the object is removed during it, and the reference
    // must not be used after that.
    EXPECT_TRUE(zombie.isDead());
    EXPECT_EQ(callsOf("Mission").size(), 1u);
    engine.step();
    // The tag sits on the child Body, so a count of 0 shows that the children went with the enemy.
    EXPECT_EQ(engine.countActiveWithTag("Flesh"), 0);

    // 15 damage against 10 hit points: overshooting zero is one death like any other. The
    // mission's count rises from 1 to 2, while "destroyOnDeath": false keeps Boss in the scene.
    timelineActions().at("damageEnemy").perform(engine, {{"object", "Boss"}, {"amount", 15}});
    engine.step();
    EXPECT_EQ(callsOf("Mission").size(), 2u);
    EXPECT_NE(engine.find("Boss"), nullptr);
    // In turn: an object without an Enemy, a missing amount and a missing object.
    for (const Json& bad : {Json{{"object", "Mission"}, {"amount", 1}}, Json{{"object", "Boss"}}, Json{{"amount", 1}}})
        EXPECT_THROW(timelineActions().at("damageEnemy").perform(engine, bad), std::invalid_argument) << bad;
}

// The camera of the kit scene with a gun; a zombie ahead whose collider sits on a child.
void loadArmedScene(Engine& engine, const std::string& weapon, const std::string& more = "") {
    engine.setManifest({.assets = {{"clips", {{"shot", {{"length", 0.2}}}, {"thud", {{"length", 0.2}}}}}}});
    // `weapon` is pasted after the "type" field and its comma, so it must hold at least one field.
    // Doubled braces are fmt's way to write a literal brace; kPlayerObjects has single ones and is
    // therefore joined outside the format call.
    std::string objects = std::string(kPlayerObjects) + fmt::format(R"(,
      {{"name": "Gun", "parent": "Camera", "components": [{{"type": "KitWeapon", {}}}]}},
      {{"name": "Flash", "parent": "Camera", "active": false}},
      {{"name": "Zombie", "tag": "Flesh", "position": [0, 1, 6], "components": [{{"type": "Enemy", "hitPoints": 30}}],
       "children": [{{"name": "Body", "components": [{{"type": "CapsuleCollider", "radius": 0.35, "height": 1.8}}]}}]}})",
                                                                    weapon);
    if (!more.empty()) objects += "," + more;
    loadScene(engine, R"({"objects": [)" + objects + "]}");
}

// 30 hit points at 10 damage take three shots. The first comes at once and the others 0.25 s
// apart, so after about 0.1 s there has been one and after about 0.6 s all three.
TEST(KitWeaponTest, HeldFireShootsAtItsRateUntilTheEnemyInItsSightsDies) {
    Engine engine;
    loadArmedScene(engine, R"("damage": 10, "timeBetweenShots": 0.25, "shotSound": "shot", "hitSound": "thud",
                              "muzzleFlash": "Flash", "flashTime": 0.05)");
    Enemy& zombie = *engine.find("Zombie")->getComponent<Enemy>();
    engine.input().holdButton("Fire");
    engine.step();  // the first shot goes as the button goes down
    EXPECT_EQ(zombie.hitPoints, 20);
    // Flash starts inactive in the scene, so the shot must have switched it on. Its 0.05 s have
    // passed by the next check.
    EXPECT_TRUE(testing::objectNamed(engine, "Flash").activeSelf());
    EXPECT_TRUE(engine.trace().find("sound", {{"clip", "shot"}, {"mode", "point"}}));
    EXPECT_TRUE(engine.trace().find("sound", {{"clip", "thud"}, {"mode", "point"}}));
    engine.runSeconds(0.1);
    EXPECT_FALSE(testing::objectNamed(engine, "Flash").activeSelf());
    EXPECT_EQ(zombie.hitPoints, 20);  // the next shot is not due yet

    engine.runSeconds(0.5);  // two more shots: dead, and gone at the end of the frame
    EXPECT_EQ(engine.find("Zombie"), nullptr);
    // "hit" names the object with the collider and "enemy" the one with the Enemy component:
    // damage to Body is charged to its parent Zombie.
    EXPECT_EQ(engine.trace().count("kit", {{"event", "shot"}, {"weapon", "Gun"}, {"hit", "Body"}, {"enemy", "Zombie"}}), 3u);
    EXPECT_EQ(engine.trace().count("kit", {{"event", "death"}, {"object", "Zombie"}}), 1u);
    EXPECT_EQ(engine.countActiveWithTag("Flesh"), 0);

    // With the enemy gone the shots fly on, into nothing within range.
    engine.runSeconds(0.25);
    EXPECT_TRUE(engine.trace().find("kit", {{"event", "shot"}, {"hit", nullptr}}));
    // A released trigger stops the shots.
    engine.input().releaseButton("Fire");
    // Counted after the release. The second that follows is four shot intervals long and must add
    // nothing.
    const size_t shots = engine.trace().count("kit", {{"event", "shot"}});
    engine.runSeconds(1);
    EXPECT_EQ(engine.trace().count("kit", {{"event", "shot"}}), shots);
    EXPECT_THAT(warnings(engine), ::testing::IsEmpty());
}

// The wall spans z 2.9 to 3.1 and y 0 to 3, across the line of fire at height 1.6. Without it the
// zombie's surface is first met near z 5.65, which is beyond a range of 5. `hit` has three
// meanings: a name is the object struck, "" a shot that strikes nothing, and nullptr no shot.
TEST(KitWeaponTest, ShotsStopAtWallsAndTheirRangeAndNotWhileTimeStands) {
    struct Case {
        const char* what;
        const char* weapon;
        const char* more;
        double timeScale;
        const char* hit;  // nullptr: no shot at all
    } cases[] = {
        {"a wall between", R"("damage": 10)",
         R"({"name": "Wall", "position": [0, 1.5, 3], "components": [{"type": "BoxCollider", "size": [4, 3, 0.2]}]})", 1,
         "Wall"},
        {"out of range", R"("damage": 10, "range": 5)", "", 1, ""},
        {"paused", R"("damage": 10)", "", 0, nullptr},
    };
    for (const Case& c : cases) {
        Engine engine;
        loadArmedScene(engine, c.weapon, c.more);
        // Set before the button goes down, so the paused case has no frame at normal speed in
        // which a shot could leave.
        engine.setTimeScale(c.timeScale);
        engine.input().holdButton("Fire");
        engine.runSeconds(0.1);
        EXPECT_EQ(engine.find("Zombie")->getComponent<Enemy>()->hitPoints, 30) << c.what;
        const TraceEvent* shot = engine.trace().find("kit", {{"event", "shot"}});
        if (!c.hit) {
            EXPECT_EQ(shot, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(shot, nullptr) << c.what;
        // `*c.hit` tests the first character: "Wall" is expected as a string, while "" turns into
        // a JSON null.
        EXPECT_EQ(shot->data["hit"], *c.hit ? Json(c.hit) : Json()) << c.what;
    }
}

// A quarter turn about Y swings forward from +Z to +X, so one second at speed 4 ends near x 4 with
// no drift in z. The floor's top is at y 0 and the capsule is 2 high, so its centre settles from
// 1.05 to about 1.
TEST_F(KitTest, PlayerWalksAlongItsHeadingOnTheFloor) {
    load();
    SceneObject& player = *engine.find("Player");
    player.transform().setEulerAngles({0, 90, 0});  // facing +X
    engine.input().setAxis("Vertical", 1);
    engine.runSeconds(1);
    Vec3 p = player.transform().position();
    EXPECT_NEAR(p.x, 4.0, 0.2);  // walkSpeed 4
    EXPECT_NEAR(p.z, 0.0, 1e-6);
    EXPECT_NEAR(p.y, 1.0, 0.1);  // standing on the floor, not falling through it
    EXPECT_TRUE(player.getComponent<CharacterController>()->onGround());
}

TEST_F(KitTest, SoundAtPointRecordsItsSettingsAndOutlivesTheCaller) {
    engine.setManifest({.assets = {{"clips", {{"key", {{"length", 1.0}}}}}}});
    load();
    // No object is passed as the owner of the sound. The clip lasts 1 s and no frame runs before
    // the checks, so it must still be playing at the last one.
    playSoundAtPoint(engine, {"key", 1.0}, {1, 2, 3}, 0.75f, 1, 1, 1, 500);
    EXPECT_TRUE(engine.trace().find("kit", {{"event", "soundAtPoint"}, {"clip", "key"}, {"position", {1, 2, 3}},
                                            {"volume", 0.75}, {"spatialBlend", 1}, {"pitch", 1},
                                            {"minDistance", 1}, {"maxDistance", 500}}));
    EXPECT_TRUE(engine.trace().find("sound", {{"clip", "key"}, {"mode", "point"}}));
    EXPECT_TRUE(engine.service<AudioSystem>().isPlayingAtPoint("key"));
}

TEST_F(KitTest, DecalsGoBackToThePoolAndDroppedArrowsCanBePickedUpAgain) {
    load(R"({"name": "Pool", "components": [{"type": "ObjectPool"}]},
            {"name": "Target", "position": [5, 0, 5], "children": [
               {"name": "Mark", "components": [{"type": "HitMark"}]},
               {"name": "Shaft", "position": [0, 1.6, 2], "components": [
                  {"type": "RigidBody", "isKinematic": true},
                  {"type": "BoxCollider", "isTrigger": true, "size": [0.5, 0.5, 0.5]},
                  {"type": "Arrow", "body": "Shaft", "boxCollider": "Shaft"}]}]})");
    SceneObject& target = *engine.find("Target");
    ObjectPool& pool = *findObjectPool(engine);
    // Only the mark goes to the pool, which is why the second take() below returns null: the pool
    // hands out what it was given and makes nothing new.
    for (HitMark* mark : target.componentsInTree<HitMark>(true)) pool.release(mark->carrierObject());
    Arrow& arrow = *target.getComponentInChildren<Arrow>(true);
    // Copied before the drop, which takes the arrow off its parent. Its world position must
    // survive that change.
    Vec3 before = arrow.transform().position();
    arrow.drop();

    SceneObject& shaft = arrow.object();
    // These effects are checked without a step, so drop() itself must detach the arrow, tag it and
    // make its body dynamic and its collider solid.
    EXPECT_EQ(shaft.parent(), nullptr);
    EXPECT_EQ(shaft.transform().position(), before);
    EXPECT_TRUE(shaft.compareTag("Usable"));
    EXPECT_FALSE(arrow.body.get()->isKinematic);
    EXPECT_FALSE(arrow.boxCollider.get()->isTrigger);
    EXPECT_TRUE(arrow.falling);
    SceneObject* mark = pool.take();
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->name(), "Mark");
    EXPECT_FALSE(mark->activeSelf());
    EXPECT_EQ(pool.take(), nullptr);

    // Once the physics world has it as a solid body, look at it and use it: the kit takes it back.
    engine.runFrames(2);
    EXPECT_LT(shaft.transform().position().y, before.y);
    // The arrow has been falling, so the camera is placed from its present position: 2 units back
    // along the view direction, within the reach of the Use action.
    engine.find("Camera")->transform().setPosition(shaft.transform().position() - Vec3(0, 0, 2));
    pressUse();
    engine.step();
    EXPECT_EQ(engine.find("Shaft"), nullptr);
}

}  // namespace
}  // namespace shiver
