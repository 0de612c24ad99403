/*
 * Loads small levels with pickups lying in them and checks what a pickup does to the player's kit,
 * to the trace and to the objects hanging on the item. The first tests go through the whole chain
 * of look, press and pickup; the others send PickUpItem straight to the object, so their items can
 * lie off the view line. Tests that expect an item to be gone step the engine once more between
 * the call and the search by name. The later tests cover arrows and decals stuck to an item, a
 * level without a pool or a kit, and the registered fields.
 */
#include "interaction/key_pickups.h"

#include "interaction/doors.h"
#include "interaction/interaction_scene.h"
#include "platform/registry_checks.h"
#include "platform/probe.h"

namespace shiver::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class KeyPickupTest : public InteractionTest {
protected:
    // An item tagged "Usable" at `at`, picked up through the kit's use action.
    Json pickup(const std::string& name, const std::string& type, Vec3 at, Json fields = Json::object()) {
        // The caller's fields are merged last, so they replace these defaults: {"itemName",
        // "cellar"} turns the "Cellar" set for a KeyPickup into "cellar". A SimplePickup gets no
        // itemName because it registers no such field.
        Json script = {{"type", type}, {"pickupSound", "pickup"}};
        if (type == "KeyPickup") script["itemName"] = "Cellar";
        script.update(fields);
        return {{"name", name},
                {"tag", "Usable"},
                {"position", {at.x, at.y, at.z}},
                {"components", {{{"type", "BoxCollider"}, {"size", {0.3, 0.3, 0.3}}}, script}}};
    }
    // Stands 2 units straight ahead of the eye, within reach of the look ray, and asks for a key
    // named "Cellar".
    Json lockedDoor() {
        return usableObject("Door", "Door", doorScript("DoorScript", "Door", {{"isLocked", true}, {"doorName", "Cellar"}}), 2);
    }
    // The kit calls the pickup as its use action would.
    void pickUp(std::string_view name) { engine.sendMessage(object(name), "PickUpItem", std::string("Player")); }
    PlayerKit& kit() { return script<PlayerKit>("Player"); }
};

// A key's name and whether it should open the door that asks for "Cellar".
struct KeyName {
    const char* itemName;
    bool opens;
};

void PrintTo(const KeyName& k, std::ostream* os) { *os << k.itemName; }

// Joins the pickup helpers with a KeyName parameter; each name runs in a freshly built level.
class KeyNameTest : public KeyPickupTest, public ::testing::WithParamInterface<KeyName> {};

TEST_P(KeyNameTest, AKeyPickedUpThroughTheKitOpensTheDoorOfItsExactName) {
    // The door lies along +Z and the key along +X at eye height, so a turn of the eyes alone
    // chooses which of them a press reaches.
    load({lockedDoor(), pickup("Key", "KeyPickup", {2, kEyeHeight, 0}, {{"itemName", GetParam().itemName}})});
    // A press without the key comes first. It proves that the door is locked and sets the count of
    // "locked" sounds to 1 for the check at the end.
    pressUse();
    EXPECT_EQ(sounds("locked"), 1u);

    turnEyes(90);
    pressUse();
    // The extra frame lets the removal finish before the object is looked up.
    engine.step();
    EXPECT_EQ(engine.findAny("Key"), nullptr);
    EXPECT_TRUE(kit().hasKey(GetParam().itemName));

    turnEyes(0);
    pressUse();
    EXPECT_EQ(script<DoorScript>("Door").open, GetParam().opens);
    // An opened door leaves the count at 1 from the first press; a refused key plays the sound
    // again and makes it 2.
    EXPECT_EQ(sounds("locked"), GetParam().opens ? 1u : 2u);
    EXPECT_TRUE(kit().hasKey(GetParam().itemName));  // not used up
}

// The wrong names differ only in case or by a trailing space, so the match must be exact. They
// can't serve as test names, which allow no spaces, so the index is used: Other1 and Other2.
INSTANTIATE_TEST_SUITE_P(Names, KeyNameTest,
                         ::testing::Values(KeyName{"Cellar", true}, KeyName{"cellar", false}, KeyName{"Cellar ", false}),
                         [](const auto& info) { return info.param.opens ? std::string("Exact") : "Other" + std::to_string(info.index); });

// Both items take the default name "Cellar"; the second pickup must leave the list of keys as it
// is.
TEST_F(KeyPickupTest, TwoKeysOfOneNameAreHeldOnce) {
    load({pickup("Key1", "KeyPickup", {5, 0.5, 5}), pickup("Key2", "KeyPickup", {6, 0.5, 5})});
    engine.step();
    pickUp("Key1");
    pickUp("Key2");
    EXPECT_THAT(kit().keys(), ElementsAre("Cellar"));
}

TEST_F(KeyPickupTest, TheEventListsFireInOrderThenTheKeyIsAddedAndTheSoundPlaysThroughTheKit) {
    Json probes = {{"name", "Probes"},
                   {"components", {{{"type", "TestProbe"}, {"target", "Flag1"}}}},
                   {"children", {{{"name", "Second"}, {"components", {{{"type", "TestProbe"}, {"target", "Flag2"}}}}}}}};
    // Each list switches off a different flag through its own probe, so the trace shows which list
    // fired first.
    Json key = pickup("Key", "KeyPickup", {5, 0.5, 5},
                      {{"onDie_1", {{{"target", "Probes"}, {"operation", "SwitchTargetOff"}}}},
                       {"onDie_2", {{{"target", "Second"}, {"operation", "SwitchTargetOff"}}}}});
    load({probes, {{"name", "Flag1"}}, {{"name", "Flag2"}}, key});
    engine.step();
    // Marks the end of the trace after the first frame, so that events from loading and starting
    // the level stay out of the order check.
    size_t from = engine.trace().events().size();
    pickUp("Key");
    EXPECT_THAT(traced(engine, {"deactivate", "kit", "sound"}, from),
                ElementsAre("deactivate Flag1", "deactivate Flag2", "kit", "kit", "sound"));
    const TraceEvent* played = engine.trace().find("kit", {{"event", "soundAtPoint"}});
    ASSERT_NE(played, nullptr);
    // The sound is placed where the key lay, not at the player, who stands near the origin.
    EXPECT_EQ(played->data["position"], Json({5, 0.5, 5}));
    EXPECT_EQ(played->data["volume"], 0.75);
    EXPECT_EQ(played->data["spatialBlend"], 1.0);
    EXPECT_EQ(played->data["pitch"], 1.0);
    EXPECT_EQ(played->data["minDistance"], 1.0);
    EXPECT_EQ(played->data["maxDistance"], 500.0);

    engine.step();
    EXPECT_EQ(engine.findAny("Key"), nullptr);
    // The key is already gone, yet its clip is still playing 1.5 s later, so the sound can't
    // depend on the destroyed object.
    engine.runSeconds(1.5);  // the clip lasts 2 s
    EXPECT_TRUE(engine.service<AudioSystem>().isPlayingAtPoint("pickup"));
}

TEST_F(KeyPickupTest, ASimplePickupAddsNoKey) {
    load({pickup("Note", "SimplePickup", {5, 0.5, 5})});
    engine.step();
    pickUp("Note");
    engine.step();
    EXPECT_THAT(kit().keys(), IsEmpty());
    EXPECT_EQ(engine.findAny("Note"), nullptr);
    EXPECT_EQ(sounds("pickup"), 1u);
}

TEST_F(KeyPickupTest, ThePlayerWalksThroughTheItem) {
    load({pickup("Key", "KeyPickup", {5, 0.5, 5})});
    // The ignored pair is set up by the pickup itself in the first frame, before anything is
    // picked up.
    engine.step();
    EXPECT_TRUE(engine.service<PhysicsWorld>().isIgnoringCollision(*object("Key").getComponent<Collider>(),
                                                                    *kit().walkingCapsule()));
}

// The parameter is the pickup's removeOnUse field.
class StuckObjectsTest : public KeyPickupTest, public ::testing::WithParamInterface<bool> {
protected:
    // An arrow in its stuck state: a kinematic body and a trigger collider, both referenced by the
    // arrow's own name.
    static Json arrow(const std::string& name) {
        return {{"name", name},
                {"tag", "Projectile"},
                {"components",
                 {{{"type", "RigidBody"}, {"isKinematic", true}},
                  {{"type", "BoxCollider"}, {"isTrigger", true}, {"size", {0.05, 0.05, 0.6}}},
                  {{"type", "Arrow"}, {"body", name}, {"boxCollider", name}}}}};
    }
    // Arrow2 sits one level deeper than Arrow1, and the second HitMark is on an inactive object
    // and names a child as its carrier. The search for stuck things must therefore cover the whole
    // tree, inactive parts included.
    void loadCrate(bool removeOnUse) {
        Json crate = pickup("Crate", "SimplePickup", {5, 0.5, 5}, {{"removeOnUse", removeOnUse}});
        crate["children"] = {arrow("Arrow1"),
                             {{"name", "Boards"}, {"children", {arrow("Arrow2")}}},
                             {{"name", "Mark"}, {"components", {{{"type", "HitMark"}}}}},
                             {{"name", "Holder"},
                              {"active", false},
                              {"components", {{{"type", "HitMark"}, {"carrier", "Scorch"}}}},
                              {"children", {{{"name", "Scorch"}}}}}};
        load({{{"name", "Pool"}, {"active", false}, {"components", {{{"type", "ObjectPool"}}}}}, crate});
        engine.step();
    }
};

TEST_P(StuckObjectsTest, ArrowsDropAndDecalsGoToThePoolOnlyWhenThePickupIsRemoved) {
    bool removeOnUse = GetParam();
    loadCrate(removeOnUse);
    pickUp("Crate");
    engine.step();
    EXPECT_EQ(engine.findAny("Crate") == nullptr, removeOnUse);
    EXPECT_EQ(sounds("pickup"), 1u);
    for (const char* name : {"Arrow1", "Arrow2"}) {
        SceneObject& a = object(name);
        SCOPED_TRACE(name);
        // A removed crate leaves each arrow without a parent, falling, solid and tagged for the
        // use action. With a kept crate all five values must stay as they were loaded.
        EXPECT_EQ(a.parent() == nullptr, removeOnUse);
        EXPECT_EQ(a.compareTag("Usable"), removeOnUse);
        EXPECT_EQ(a.getComponent<Arrow>()->falling, removeOnUse);
        EXPECT_EQ(a.getComponent<RigidBody>()->isKinematic, !removeOnUse);
        EXPECT_EQ(a.getComponent<BoxCollider>()->isTrigger, !removeOnUse);
    }
    // For the second mark it is the carrier "Scorch" that moves to the pool, not the object
    // holding the HitMark.
    for (const char* name : {"Mark", "Scorch"}) {
        SceneObject& m = object(name);
        SCOPED_TRACE(name);
        EXPECT_EQ(m.parent() == &object("Pool"), removeOnUse);
        if (removeOnUse) EXPECT_FALSE(m.activeSelf());
    }
    EXPECT_THAT(warnings(engine), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(RemoveOnUse, StuckObjectsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Removed" : "Kept"; });

// Without a pool the decal has nowhere to go; that costs a warning but must not stop the removal.
TEST_F(KeyPickupTest, DecalsWithoutAPoolAreReportedAndThePickupStillGoes) {
    Json crate = pickup("Crate", "SimplePickup", {5, 0.5, 5});
    crate["children"] = {{{"name", "Mark"}, {"components", {{{"type", "HitMark"}}}}}};
    load({crate});
    engine.step();
    pickUp("Crate");
    engine.step();
    EXPECT_EQ(engine.findAny("Crate"), nullptr);
    EXPECT_THAT(warnings(engine), Contains(HasSubstr("the scene has no ObjectPool")));
}

TEST_F(KeyPickupTest, WithoutAKitTheLookupWarnsOfTheFieldAndAUseToo) {
    load({pickup("Key", "KeyPickup", {5, 0.5, 5})});
    // Cleared before the first frame, because the pickup finds the kit through the camera's player
    // during its start.
    object("Eyes").getComponent<KitCamera>()->player.reset();
    engine.step();
    pickUp("Key");
    // The same text is expected twice: once from the lookup in the first frame and once from the
    // use.
    EXPECT_THAT(warnings(engine), ElementsAre(HasSubstr("field \"PlayerKitComponent\" of KeyPickup on \"Key\" is not set"),
                                              HasSubstr("field \"PlayerKitComponent\" of KeyPickup on \"Key\" is not set")));
}

TEST(KeyPickupRegistration, FieldsAndOperationsAreRegistered) {
    // The comparison includes the order. KeyPickup has the same fields as SimplePickup, with
    // itemName after them.
    std::vector<std::pair<std::string, std::string>> simple = {
        {"myTransform", "transform reference"}, {"PlayerKitComponent", "component reference"},
        {"onDie_1", "event list"},              {"onDie_2", "event list"},
        {"removeOnUse", "bool"},                {"pickupSound", "audio clip"}};
    EXPECT_EQ(registeredFields("SimplePickup"), simple);
    simple.emplace_back("itemName", "string");
    EXPECT_EQ(registeredFields("KeyPickup"), simple);
    for (const char* type : {"KeyPickup", "SimplePickup"}) {
        const ClassInfo* info = Registry::instance().find(type);
        ASSERT_NE(info->operation("PickUpItem"), nullptr);
        EXPECT_EQ(info->operation("PickUpItem")->arg, ArgKind::String);
        EXPECT_NE(info->operation("FreePooledObjects"), nullptr);
    }
}

}  // namespace
}  // namespace shiver::testing
