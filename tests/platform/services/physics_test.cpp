#include "platform/services/physics.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/scene_loader.h"

namespace shiver {
namespace {

// Records the reports its object's volume receives, as "volume:phase:other".
class TriggerLog : public ScriptComponent {
public:
    std::vector<std::string>* log = nullptr;
    std::function<void(Engine::TriggerPhase, Collider&)> react;  // runs inside the report

    void onTriggerEnter(Collider& c) override { note("enter", c, Engine::TriggerPhase::Enter); }
    void onTriggerStay(Collider& c) override { note("stay", c, Engine::TriggerPhase::Stay); }
    void onTriggerExit(Collider& c) override { note("exit", c, Engine::TriggerPhase::Exit); }

private:
    void note(const char* phase, Collider& c, Engine::TriggerPhase p) {
        log->push_back(object().name() + ":" + phase + ":" + c.object().name());
        if (react) react(p, c);
    }
};

using Log = std::vector<std::string>;

// One physics step per frame, so each step() is one step of 0.02 s.
class PhysicsTest : public testing::Test {
protected:
    PhysicsTest() : engine(EngineConfig{50, 0.02}) {}

    PhysicsWorld& world() { return engine.service<PhysicsWorld>(); }

    SceneObject& place(const std::string& name, const Vec3& at) {
        SceneObject& o = engine.createObject(name);
        o.transform().setPosition(at);
        return o;
    }
    BoxCollider& addBox(SceneObject& o, const Vec3& size, bool trigger = false) {
        auto& b = o.addComponent<BoxCollider>();
        b.size = size;
        b.isTrigger = trigger;
        return b;
    }
    SceneObject& volume(const std::string& name, const Vec3& at, const Vec3& size = Vec3(2)) {
        SceneObject& o = place(name, at);
        addBox(o, size, true);
        o.addComponent<TriggerLog>().log = &log;
        return o;
    }
    SceneObject& ball(const std::string& name, const Vec3& at, double radius = 0.25) {
        SceneObject& o = place(name, at);
        o.addComponent<SphereCollider>().radius = radius;
        return o;
    }
    Log steps(int n) {
        log.clear();
        for (int i = 0; i < n; ++i) engine.step();
        return log;
    }

    Engine engine;
    Log log;
};

// ---- trigger reports ---------------------------------------------------------------------

// Each kind of collider that can walk into a pickup's volume.
struct MoverKind {
    const char* name;
    std::function<void(SceneObject&)> equip;
};

class TriggerMoverTest : public PhysicsTest, public testing::WithParamInterface<MoverKind> {};

TEST_P(TriggerMoverTest, EntersStaysEveryStepAndExits) {
    volume("Pickup", Vec3(0));
    SceneObject& mover = place("Mover", Vec3(-4, 0, 0));
    GetParam().equip(mover);
    EXPECT_EQ(steps(2), Log{});

    mover.transform().setPosition(Vec3(0.5, 0, 0));
    // Stay comes in the step of entry too: a held button acts on the first step inside.
    EXPECT_EQ(steps(1), (Log{"Pickup:enter:Mover", "Pickup:stay:Mover"}));
    EXPECT_EQ(steps(3), (Log{"Pickup:stay:Mover", "Pickup:stay:Mover", "Pickup:stay:Mover"}));

    mover.transform().setPosition(Vec3(4, 0, 0));
    EXPECT_EQ(steps(1), Log{"Pickup:exit:Mover"});
    EXPECT_EQ(steps(2), Log{});
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, TriggerMoverTest,
    testing::Values(MoverKind{"StaticSphere", [](SceneObject& o) { o.addComponent<SphereCollider>().radius = 0.25; }},
                    MoverKind{"PlayerCapsule",
                              [](SceneObject& o) {
                                  auto& c = o.addComponent<CharacterController>();
                                  c.radius = 0.3;
                                  c.height = 1.8;
                              }},
                    MoverKind{"OtherTrigger",
                              [](SceneObject& o) {
                                  auto& b = o.addComponent<BoxCollider>();
                                  b.size = Vec3(0.5);
                                  b.isTrigger = true;
                              }},
                    MoverKind{"KinematicBody",
                              [](SceneObject& o) {
                                  o.addComponent<CapsuleCollider>().direction = 0;
                                  o.addComponent<RigidBody>().isKinematic = true;
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysicsTest, BoundingBoxesThatOverlapWithoutContactReportNothing) {
    volume("Volume", Vec3(0));  // spans -1..1
    // Beside the box's edge: the bounds overlap, the shapes stay 0.07 apart.
    ball("Ball", Vec3(1.4, 1.4, 0), 0.5);
    EXPECT_EQ(steps(2), Log{});
    ball("Deep", Vec3(1.3, 1.3, 0), 0.5);  // 0.08 into the box's edge
    EXPECT_EQ(steps(1), (Log{"Volume:enter:Deep", "Volume:stay:Deep"}));
}

TEST_F(PhysicsTest, ColliderSwitchedOffInsideLeavesQuietlyAndEntersAgainWhenBack) {
    volume("Volume", Vec3(0));
    SceneObject& a = ball("A", Vec3(0));
    steps(2);

    a.getComponent<SphereCollider>()->setEnabled(false);
    EXPECT_EQ(steps(2), Log{});
    a.getComponent<SphereCollider>()->setEnabled(true);
    EXPECT_EQ(steps(1), (Log{"Volume:enter:A", "Volume:stay:A"}));

    a.setActive(false);
    EXPECT_EQ(steps(2), Log{});
    a.setActive(true);
    EXPECT_EQ(steps(1), (Log{"Volume:enter:A", "Volume:stay:A"}));

    // The volume itself switched off: no exit either, and a fresh entry on return.
    SceneObject* v = engine.find("Volume");
    v->getComponent<BoxCollider>()->setEnabled(false);
    EXPECT_EQ(steps(2), Log{});
    v->getComponent<BoxCollider>()->setEnabled(true);
    EXPECT_EQ(steps(1), (Log{"Volume:enter:A", "Volume:stay:A"}));
}

TEST_F(PhysicsTest, ObjectDestroyedInsideSendsNoExitAndIsNeverReportedAgain) {
    volume("Volume", Vec3(0));
    SceneObject& a = ball("A", Vec3(0));
    ball("B", Vec3(0.2, 0, 0));
    steps(1);
    engine.destroy(a);
    EXPECT_EQ(steps(3), (Log{"Volume:stay:B", "Volume:stay:B", "Volume:stay:B"}));
    EXPECT_EQ(engine.find("A"), nullptr);
}

TEST_F(PhysicsTest, ChangesMadeByReportsWaitForTheStepAndDropLaterReportsOfThatStep) {
    // Two steps per frame: a destroy asked for in the first step is still pending in the second.
    Engine twoSteps(EngineConfig{25, 0.02});
    auto& vol = twoSteps.createObject("Volume");
    vol.addComponent<BoxCollider>().isTrigger = true;
    auto& script = vol.addComponent<TriggerLog>();
    script.log = &log;
    script.react = [&](Engine::TriggerPhase phase, Collider& other) {
        if (phase != Engine::TriggerPhase::Enter) return;
        if (other.object().name() == "Doomed") twoSteps.destroy(other.object());
        if (other.object().name() == "Switched") other.object().setActive(false);
        if (other.object().name() == "Disabled") other.setEnabled(false);
    };
    for (const char* name : {"Doomed", "Switched", "Disabled", "Stays"}) {
        auto& o = twoSteps.createObject(name);
        o.addComponent<SphereCollider>().radius = 0.1;
    }
    twoSteps.step();
    EXPECT_EQ(log, (Log{"Volume:enter:Doomed", "Volume:enter:Switched", "Volume:enter:Disabled", "Volume:enter:Stays",
                        "Volume:stay:Stays", "Volume:stay:Stays"}));
    log.clear();
    twoSteps.find("Stays")->setActive(false);
    twoSteps.runFrames(2);
    EXPECT_EQ(log, Log{});
    ASSERT_EQ(twoSteps.find("Doomed"), nullptr);
}

TEST_F(PhysicsTest, OverlappingVolumesEachReportEveryColliderInCreationOrder) {
    volume("First", Vec3(0));
    volume("Second", Vec3(0.5, 0, 0));
    ball("Late", Vec3(0.3, 0, 0));
    ball("Later", Vec3(0.4, 0, 0));
    // The older volume reports first; each reports its colliders oldest first.
    EXPECT_EQ(steps(1), (Log{"First:enter:Second", "First:stay:Second", "First:enter:Late", "First:stay:Late",
                             "First:enter:Later", "First:stay:Later", "Second:enter:First", "Second:stay:First",
                             "Second:enter:Late", "Second:stay:Late", "Second:enter:Later", "Second:stay:Later"}));
}

// A mover looked at again does not change what rests inside; a volume that
// moves itself looks at everything again.
TEST_F(PhysicsTest, MoverPassingThroughLeavesWhatRestsInsideReportedInOrder) {
    SceneObject& zone = volume("Zone", Vec3(0));
    SceneObject& mover = ball("Mover", Vec3(-4, 0, 0));
    ball("Crate", Vec3(0.5, 0, 0));
    EXPECT_EQ(steps(1), (Log{"Zone:enter:Crate", "Zone:stay:Crate"}));
    mover.transform().setPosition(Vec3(-0.5, 0, 0));
    EXPECT_EQ(steps(1), (Log{"Zone:enter:Mover", "Zone:stay:Mover", "Zone:stay:Crate"}));
    mover.transform().setPosition(Vec3(0, 0, 0));
    EXPECT_EQ(steps(1), (Log{"Zone:stay:Mover", "Zone:stay:Crate"}));
    mover.transform().setPosition(Vec3(4, 0, 0));
    EXPECT_EQ(steps(1), (Log{"Zone:exit:Mover", "Zone:stay:Crate"}));
    zone.transform().setPosition(Vec3(4, 0, 0));
    EXPECT_EQ(steps(1), (Log{"Zone:exit:Crate", "Zone:enter:Mover", "Zone:stay:Mover"}));
}

TEST_F(PhysicsTest, VolumesLeftAfterMostAreDestroyedStillReportInCreationOrder) {
    std::vector<SceneObject*> volumes;
    for (int i = 0; i < 12; ++i) volumes.push_back(&volume(fmt::format("V{}", i), Vec3(0.01 * i, 0, 0)));
    ball("A", Vec3(0));
    steps(1);
    for (int i : {0, 1, 2, 4, 5, 6, 7, 9, 10}) engine.destroy(*volumes[i]);  // more than half: the list closes its holes
    volumes[8]->getComponent<BoxCollider>()->setEnabled(false);
    steps(1);
    volumes[8]->getComponent<BoxCollider>()->setEnabled(true);
    Log ofBall;  // the volumes also report each other
    for (auto& line : steps(1))
        if (line.ends_with(":A")) ofBall.push_back(line);
    EXPECT_EQ(ofBall, (Log{"V3:stay:A", "V8:enter:A", "V8:stay:A", "V11:stay:A"}));
}

TEST_F(PhysicsTest, VolumeIgnoresItsOwnObjectAndIgnoredColliders) {
    SceneObject& v = volume("Volume", Vec3(0));
    addBox(v, Vec3(0.5));  // the pickup's own solid part
    SceneObject& ghost = ball("Ghost", Vec3(0));
    world().ignoreCollision(*v.getComponent<BoxCollider>(), *ghost.getComponent<SphereCollider>());
    EXPECT_EQ(steps(2), Log{});
    world().ignoreCollision(*v.getComponent<BoxCollider>(), *ghost.getComponent<SphereCollider>(), false);
    EXPECT_EQ(steps(1), (Log{"Volume:enter:Ghost", "Volume:stay:Ghost"}));
}

// ---- rays --------------------------------------------------------------------------------

// A shape whose near face is `face` units down +Z from the origin, built from scene data.
TEST_F(PhysicsTest, VolumeMovedOrResizedIsFoundByCollidersMovingInAndOut) {
    SceneObject& v = volume("Volume", Vec3(0));
    SceneObject& b = ball("B", Vec3(10, 0, 0));
    steps(1);
    v.transform().setPosition(Vec3(20, 0, 0));
    EXPECT_EQ(steps(1), Log{});
    b.transform().setPosition(Vec3(20.5, 0, 0));
    EXPECT_EQ(steps(1), (Log{"Volume:enter:B", "Volume:stay:B"}));

    v.getComponent<BoxCollider>()->size = Vec3(8);  // rebuilt in Bullet
    EXPECT_EQ(steps(1), Log{"Volume:stay:B"});
    b.transform().setPosition(Vec3(23.5, 0, 0));  // inside the larger box only
    EXPECT_EQ(steps(1), Log{"Volume:stay:B"});
    b.transform().setPosition(Vec3(30, 0, 0));
    EXPECT_EQ(steps(1), Log{"Volume:exit:B"});
    b.transform().setPosition(Vec3(23.5, 0, 0));
    EXPECT_EQ(steps(1), (Log{"Volume:enter:B", "Volume:stay:B"}));
}

// Hears entries only; its other report hooks are the base's.
class EntryLog : public ScriptComponent {
public:
    std::vector<std::string>* log = nullptr;
    void onTriggerEnter(Collider& c) override { log->push_back(object().name() + ":entry:" + c.object().name()); }
};

// Overrides every report, as a family's template does, and names the one its row acts on.
class ExitRowLog : public TriggerLog {
public:
    static constexpr unsigned triggerPhases() { return kHookTriggerExit; }
};

TEST_F(PhysicsTest, ReportsReachTheScriptsThatHearThemAsScriptsStartStopAndJoin) {
    SceneObject& v = place("Volume", Vec3(0));
    BoxCollider& box = addBox(v, Vec3(2), true);
    v.addComponent<EntryLog>().log = &log;
    SceneObject& a = ball("A", Vec3(0));
    EXPECT_EQ(steps(3), Log{"Volume:entry:A"});

    // A script added while A stands inside hears its stays from its first step on.
    auto& all = v.addComponent<TriggerLog>();
    all.log = &log;
    EXPECT_EQ(steps(2), (Log{"Volume:stay:A", "Volume:stay:A"}));
    all.setEnabled(false);
    EXPECT_EQ(steps(2), Log{});
    all.setEnabled(true);
    EXPECT_EQ(steps(1), Log{"Volume:stay:A"});

    box.setEnabled(false);
    EXPECT_EQ(steps(2), Log{});
    box.setEnabled(true);
    EXPECT_EQ(steps(1), (Log{"Volume:entry:A", "Volume:enter:A", "Volume:stay:A"}));
    a.transform().setPosition(Vec3(0.3, 0, 0));
    EXPECT_EQ(steps(1), Log{"Volume:stay:A"});
    a.transform().setPosition(Vec3(5, 0, 0));
    EXPECT_EQ(steps(2), Log{"Volume:exit:A"});

    // A hearer removed (at the end of the frame): the reports go to the scripts left.
    engine.destroy(all);
    steps(1);
    a.transform().setPosition(Vec3(0));
    EXPECT_EQ(steps(2), Log{"Volume:entry:A"});

    // A member that acts on exits hears nothing else, though its class overrides every report.
    SceneObject& exits = place("Exits", Vec3(5, 0, 0));
    addBox(exits, Vec3(2), true);
    exits.addComponent<ExitRowLog>().log = &log;
    a.transform().setPosition(Vec3(5, 0, 0));
    EXPECT_EQ(steps(2), Log{});
    a.transform().setPosition(Vec3(10, 0, 0));
    EXPECT_EQ(steps(1), Log{"Exits:exit:A"});
}

struct RayCase {
    const char* name;
    const char* component;  // JSON of the collider
    double centreOffset;    // from the near face to the object's position
};

class RayLimitTest : public PhysicsTest, public testing::WithParamInterface<RayCase> {};

TEST_P(RayLimitTest, HitsAtTwoPointNineAndMissesAtThreePointOne) {
    for (double face : {2.9, 3.1}) {
        Engine e(EngineConfig{50, 0.02});
        Json scene = {{"objects",
                       {{{"name", "Target"},
                         {"position", {0, 0, face + GetParam().centreOffset}},
                         {"components", {Json::parse(GetParam().component)}}}}}};
        SceneLoader(e).load(scene, "t.json");
        e.step();
        auto hit = e.service<PhysicsWorld>().raycast(Vec3(0), Vec3(0, 0, 1), 3);
        if (face < 3) {
            ASSERT_TRUE(hit) << face;
            EXPECT_NEAR(hit->distance, face, 1e-9);
            EXPECT_EQ(hit->object->name(), "Target");
            EXPECT_NEAR(hit->point.z, face, 1e-9);
            EXPECT_NEAR(hit->normal.z, -1, 1e-9);
        } else {
            EXPECT_FALSE(hit) << face;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryShape, RayLimitTest,
    testing::Values(RayCase{"Box", R"({"type": "BoxCollider", "size": [1, 1, 1]})", 0.5},
                    RayCase{"Sphere", R"({"type": "SphereCollider", "radius": 0.5})", 0.5},
                    RayCase{"CapsuleAcross", R"({"type": "CapsuleCollider", "radius": 0.3, "height": 2})", 0.3},
                    RayCase{"CapsuleAlong", R"({"type": "CapsuleCollider", "radius": 0.3, "height": 2, "direction": 2})", 1.0},
                    RayCase{"OffsetBox", R"({"type": "BoxCollider", "size": [1, 1, 1], "center": [0, 0, 2]})", -1.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysicsTest, RaysFollowTheScaledRotatedHierarchy) {
    SceneObject& parent = place("Parent", Vec3(0, 0, 5));
    parent.transform().setLocalScale(Vec3(2));
    parent.transform().setLocalEulerAngles(Vec3(0, 90, 0));  // local +X now points down world -Z
    SceneObject& child = engine.createObject("Child", &parent);
    child.transform().setLocalPosition(Vec3(0));
    BoxCollider& box = addBox(child, Vec3(0.5, 1, 1));
    box.center = Vec3(1, 0, 0);  // world: 2 units towards the origin
    engine.step();
    auto hit = world().raycast(Vec3(0), Vec3(0, 0, 2), 10);
    ASSERT_TRUE(hit);
    // Centre at z = 3, half thickness 0.5 * 2 / 2 along world Z.
    EXPECT_NEAR(hit->distance, 2.5, 1e-9);

    parent.transform().setPosition(Vec3(0, 0, 7));
    engine.step();
    EXPECT_NEAR(world().raycast(Vec3(0), Vec3(0, 0, 1), 10)->distance, 4.5, 1e-9);
}

TEST_F(PhysicsTest, RaysPassThroughVolumesAndOutOfTheShapeTheyStartIn) {
    volume("Pickup", Vec3(0, 0, 1.5), Vec3(1));
    addBox(place("Door", Vec3(0, 0, 2.5)), Vec3(1, 2, 0.2));
    SceneObject& player = place("Player", Vec3(0));
    player.addComponent<CharacterController>();
    engine.step();

    auto hit = world().raycast(Vec3(0, 0.5, 0), Vec3(0, 0, 1), 3);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object->name(), "Door");
    EXPECT_NEAR(hit->distance, 2.4, 1e-9);
    EXPECT_EQ(hit->collider, engine.find("Door")->getComponent<BoxCollider>());

    // From inside the door the ray leaves it and finds nothing else.
    EXPECT_FALSE(world().raycast(Vec3(0, 0, 2.5), Vec3(0, 0, 1), 3));
    // Nothing is hit behind the ray or with a zero direction.
    EXPECT_FALSE(world().raycast(Vec3(0, 0, 5), Vec3(0, 0, 1), 3));
    EXPECT_FALSE(world().raycast(Vec3(0), Vec3(0), 3));
}

TEST_F(PhysicsTest, RayReturnsTheNearestOfSeveralAndSkipsSwitchedOffOnes) {
    SceneObject& near = place("Near", Vec3(0, 0, 2));
    addBox(near, Vec3(1));
    addBox(place("Far", Vec3(0, 0, 4)), Vec3(1));
    engine.step();
    EXPECT_EQ(world().raycast(Vec3(0), Vec3(0, 0, 1), 10)->object->name(), "Near");
    near.setActive(false);
    EXPECT_EQ(world().raycast(Vec3(0), Vec3(0, 0, 1), 10)->object->name(), "Far");
    engine.destroy(*engine.find("Far"));
    EXPECT_EQ(world().raycast(Vec3(0), Vec3(0, 0, 1), 10)->object->name(), "Far");  // until the frame ends
    engine.step();
    EXPECT_FALSE(world().raycast(Vec3(0), Vec3(0, 0, 1), 10));
}

// Picks what its object looks at: records it and destroys it.
class LookPicker : public ScriptComponent {
public:
    std::vector<std::string> picked;
    int countedBefore = -1;
    void onUpdate() override {
        if (countedBefore < 0) countedBefore = engine().countActiveWithTag("Crate");
        auto hit = engine().service<PhysicsWorld>().raycast(transform().position(), transform().forward(), 10);
        if (!hit) return;
        picked.push_back(hit->object->name());
        engine().destroy(*hit->object);
    }
};

// Two pickers on one camera in one frame: the second sees the object that the
// first destroyed, as the tag count does, and both take the front one.
TEST_F(PhysicsTest, AnObjectBeingDestroyedIsStillHitByRaysUntilTheFrameEnds) {
    for (auto [name, z] : {std::pair{"Front", 2.0}, std::pair{"Back", 4.0}}) {
        SceneObject& crate = place(name, Vec3(0, 0, z));
        crate.setTag("Crate");
        addBox(crate, Vec3(1));
    }
    SceneObject& camera = place("Camera", Vec3(0));
    auto& first = camera.addComponent<LookPicker>();
    auto& second = camera.addComponent<LookPicker>();
    engine.step();
    EXPECT_EQ(first.picked, std::vector<std::string>{"Front"});
    EXPECT_EQ(second.picked, std::vector<std::string>{"Front"});
    EXPECT_EQ(second.countedBefore, 2);
    EXPECT_EQ(engine.countActiveWithTag("Crate"), 1);
    engine.step();  // the front one is gone: the ray reaches the back one
    EXPECT_EQ(first.picked.back(), "Back");
}

TEST_F(PhysicsTest, ChangedFieldsAndCopiesTakeEffectAtTheNextStep) {
    SceneObject& crate = place("Crate", Vec3(0, 0, 3));
    BoxCollider& box = addBox(crate, Vec3(1));
    engine.step();
    box.size = Vec3(3);
    engine.step();
    EXPECT_NEAR(world().raycast(Vec3(0), Vec3(0, 0, 1), 10)->distance, 1.5, 1e-9);

    box.isTrigger = true;
    engine.step();
    EXPECT_FALSE(world().raycast(Vec3(0), Vec3(0, 0, 1), 10));
    box.isTrigger = false;

    SceneObject& copy = engine.instantiate(crate);
    copy.transform().setPosition(Vec3(5, 0, 3));
    engine.step();
    EXPECT_EQ(world().raycast(Vec3(5, 0, 0), Vec3(0, 0, 1), 10)->object, &copy);
    EXPECT_EQ(world().raycast(Vec3(0), Vec3(0, 0, 1), 10)->object, &crate);
}

// ---- character controllers ----------------------------------------------------------------

TEST_F(PhysicsTest, CharacterStopsAtAWallAndSlidesAlongIt) {
    addBox(place("Wall", Vec3(0, 1, 2)), Vec3(10, 4, 1));  // near face at z = 1.5
    SceneObject& player = place("Player", Vec3(0, 1, 0));
    auto& controller = player.addComponent<CharacterController>();
    controller.move(Vec3(0, 0, 5));
    double z = player.transform().position().z;
    EXPECT_LE(z, 1.0);  // radius 0.5 against the face
    EXPECT_GT(z, 0.95);

    controller.move(Vec3(2, 0, 1));  // into the wall at a slant: keeps the part along it
    EXPECT_NEAR(player.transform().position().x, 2, 1e-3);
    EXPECT_LE(player.transform().position().z, 1.0);
    EXPECT_FALSE(controller.onGround());
}

// A move syncs the capsule first: a size just set counts at once, without a step.
TEST_F(PhysicsTest, CharacterResizedMovesWithItsNewSizeAtOnce) {
    addBox(place("Wall", Vec3(0, 1, 2)), Vec3(10, 4, 1));  // near face at z = 1.5
    SceneObject& player = place("Player", Vec3(0, 1, 0));
    auto& controller = player.addComponent<CharacterController>();
    engine.step();
    controller.move(Vec3(0, 0, 0.5));
    ASSERT_NEAR(player.transform().position().z, 0.5, 1e-9);

    controller.radius = 0.25;
    controller.move(Vec3(0, 0, 5));
    EXPECT_NEAR(player.transform().position().z, 1.25 - 0.01, 1e-3);
}

// Walking into a wall turned 45 degrees, the slide runs off sideways, outside
// the bounds of the move's first leg, into a post there: the capsule stops at it.
TEST_F(PhysicsTest, CharacterSlidingOffATurnedWallStopsAtWhatTheSlideMeets) {
    SceneObject& wall = place("Wall", Vec3(0, 1, 2));
    wall.transform().setEulerAngles(Vec3(0, 45, 0));
    addBox(wall, Vec3(10, 4, 0.4));
    SceneObject& player = place("Player", Vec3(0, 1, 0));
    auto& controller = player.addComponent<CharacterController>();
    engine.step();  // the boxes take their sizes

    controller.move(Vec3(0, 0, 3));  // slides along the wall to x -1 without the post
    const Vec3 free = player.transform().position();
    EXPECT_NEAR(free.x, -1, 0.02);

    player.transform().setPosition(Vec3(0, 1, 0));
    addBox(place("Post", Vec3(-1.15, 1, 1.7)), Vec3(0.5, 4, 1.4));  // its face at x -0.9
    engine.step();
    controller.move(Vec3(0, 0, 3));
    const Vec3 stopped = player.transform().position();
    EXPECT_GE(stopped.x, -0.4 - 1e-6);  // radius 0.5 from the face
    EXPECT_LT(stopped.x, -0.35);
    EXPECT_GT(stopped.z, 1.3);  // it did slide before the post
}

TEST_F(PhysicsTest, CharacterLandsOnTheFloorAndIsGrounded) {
    addBox(place("Floor", Vec3(0, -0.5, 0)), Vec3(20, 1, 20));
    SceneObject& player = place("Player", Vec3(0, 3, 0));
    auto& controller = player.addComponent<CharacterController>();
    controller.move(Vec3(0, -10, 0));
    EXPECT_TRUE(controller.onGround());
    EXPECT_NEAR(player.transform().position().y, 1.0, 0.05);  // half height above the floor
    controller.move(Vec3(1, 0, 0));
    EXPECT_NEAR(player.transform().position().x, 1, 1e-6);
}

// Standing, the press of gravity leaves the capsule exactly where it is, step
// after step; once the floor moves, goes or is ignored, the same press falls.
TEST_F(PhysicsTest, StandingCharacterStaysPutUntilTheFloorChanges) {
    const Vec3 press(0, -0.004, 0);  // gravity's fall in one step from rest
    struct Case {
        const char* name;
        std::function<void(SceneObject& floor, CharacterController& controller)> change;
    };
    const Case cases[] = {
        {"moved down", [](SceneObject& floor, CharacterController&) { floor.transform().translate(Vec3(0, -0.5, 0)); }},
        {"switched off", [](SceneObject& floor, CharacterController&) { floor.setActive(false); }},
        {"ignored", [&](SceneObject& floor, CharacterController& controller) {
             world().ignoreCollision(controller, *floor.getComponent<BoxCollider>());
         }},
        {"shrunk", [](SceneObject& floor, CharacterController&) { floor.getComponent<BoxCollider>()->size = Vec3(20, 0.2, 20); }},
    };
    double x = 0;  // each case on its own floor, far from the others
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        x += 100;
        SceneObject& floor = place("Floor", Vec3(x, -0.5, 0));
        addBox(floor, Vec3(20, 1, 20));
        SceneObject& player = place("Player", Vec3(x, 1.05, 0));
        auto& controller = player.addComponent<CharacterController>();
        engine.step();
        for (int i = 0; i < 20; ++i) controller.move(press);  // settles onto the floor
        const Vec3 standing = player.transform().position();
        for (int i = 0; i < 50; ++i) {
            controller.move(press);
            ASSERT_TRUE(controller.onGround());
            ASSERT_EQ(player.transform().position(), standing);
        }
        c.change(floor, controller);
        engine.step();
        controller.move(press);
        EXPECT_FALSE(controller.onGround());
        EXPECT_NEAR(player.transform().position().y, standing.y + press.y, 1e-9);
    }
}

// A character keeps the solids near it from one move to the next: a wall that
// comes near in between, however it comes, stops the next move, and a wall
// that goes lets it through.
TEST_F(PhysicsTest, CharacterMeetsWhatComesNearBetweenItsMoves) {
    struct Case {
        const char* name;
        Vec3 at;  // the wall's centre before it comes
        Vec3 size;
        bool active;
        std::function<void(SceneObject& wall, const Vec3& offset)> bring;
    };
    const Vec3 slab(4, 4, 0.2);
    const Case cases[] = {
        {"moved in", Vec3(0, 1, 10), slab, true,
         [](SceneObject& w, const Vec3& offset) { w.transform().setPosition(Vec3(0, 1, 1) + offset); }},
        {"switched on", Vec3(0, 1, 1), slab, false, [](SceneObject& w, const Vec3&) { w.setActive(true); }},
        {"grown", Vec3(0, 1, 2), slab, true,
         [](SceneObject& w, const Vec3&) { w.getComponent<BoxCollider>()->size = Vec3(4, 4, 2.2); }},
    };
    double x = 0;  // each case far from the others
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        x += 100;
        const Vec3 offset(x, 0, 0);
        SceneObject& wall = place("Wall", c.at + offset);
        addBox(wall, c.size);
        wall.setActive(c.active);
        SceneObject& player = place("Player", Vec3(x, 1, 0));
        auto& controller = player.addComponent<CharacterController>();
        engine.step();
        controller.move(Vec3(0, 0, 0.3));  // finds what is near enough for the next move too
        ASSERT_NEAR(player.transform().position().z, 0.3, 1e-9);

        c.bring(wall, offset);  // its near face at z 0.9
        engine.step();
        controller.move(Vec3(0, 0, 0.2));
        EXPECT_NEAR(player.transform().position().z, 0.4 - 0.01, 1e-3);

        engine.destroy(wall);
        engine.step();
        controller.move(Vec3(0, 0, 0.5));
        EXPECT_NEAR(player.transform().position().z, 0.89, 1e-3);
    }
}

TEST_F(PhysicsTest, IgnoredWallLetsTheCharacterThrough) {
    SceneObject& wall = place("Wall", Vec3(0, 1, 2));
    BoxCollider& box = addBox(wall, Vec3(10, 4, 1));
    SceneObject& player = place("Player", Vec3(0, 1, 0));
    auto& controller = player.addComponent<CharacterController>();
    world().ignoreCollision(controller, box);
    EXPECT_TRUE(world().isIgnoringCollision(box, controller));
    controller.move(Vec3(0, 0, 5));
    EXPECT_NEAR(player.transform().position().z, 5, 1e-9);
}

// ---- rigid bodies -------------------------------------------------------------------------

TEST_F(PhysicsTest, BodyFallsUnderGravityAndComesToRestOnTheFloor) {
    addBox(place("Floor", Vec3(0, -0.5, 0)), Vec3(20, 1, 20));
    SceneObject& crate = place("Crate", Vec3(0, 5, 0));
    addBox(crate, Vec3(1));
    crate.addComponent<RigidBody>();
    steps(25);  // half a second
    // Free fall: 0.5 g t^2 = 1.23 (the integrator steps ahead by one step).
    EXPECT_NEAR(crate.transform().position().y, 5 - 0.5 * 9.81 * 0.25, 0.12);
    EXPECT_LT(crate.getComponent<RigidBody>()->velocity().y, -4.5);
    steps(150);
    EXPECT_NEAR(crate.transform().position().y, 0.5, 0.05);
    EXPECT_NEAR(crate.getComponent<RigidBody>()->velocity().y, 0, 0.05);
}

TEST_F(PhysicsTest, KinematicAndGravityFreeBodiesDoNotFallAndFrozenOnesDoNotTurn) {
    addBox(place("Floor", Vec3(0, -0.5, 0)), Vec3(20, 1, 20));
    SceneObject& lift = place("Lift", Vec3(0, 3, 0));
    addBox(lift, Vec3(1));
    lift.addComponent<RigidBody>().isKinematic = true;
    SceneObject& floating = place("Floating", Vec3(5, 3, 0));
    addBox(floating, Vec3(1));
    floating.addComponent<RigidBody>().useGravity = false;
    SceneObject& tilted = place("Tilted", Vec3(-5, 2, 0));
    tilted.transform().setEulerAngles(Vec3(0, 0, 30));
    addBox(tilted, Vec3(1));
    tilted.addComponent<RigidBody>().freezeRotation = true;
    Quat start = tilted.transform().rotation();

    steps(50);
    EXPECT_EQ(lift.transform().position(), Vec3(0, 3, 0));
    EXPECT_NEAR(floating.transform().position().y, 3, 1e-6);
    EXPECT_NEAR(glm::dot(tilted.transform().rotation(), start), 1, 1e-6);
    EXPECT_LT(tilted.transform().position().y, 1.0);  // landed on an edge and stayed tilted

    // The kinematic body follows its transform, and so does its collider.
    lift.transform().setPosition(Vec3(0, 3, 2));
    steps(1);
    EXPECT_NEAR(world().raycast(Vec3(0, 3, -5), Vec3(0, 0, 1), 10)->distance, 6.5, 1e-6);
}

TEST_F(PhysicsTest, FreezingTheRotationOfATumblingBodyStopsItsTurnAtOnce) {
    addBox(place("Floor", Vec3(0, -0.5, 0)), Vec3(20, 1, 20));
    SceneObject& crate = place("Crate", Vec3(0, 1.5, 0));
    crate.transform().setEulerAngles(Vec3(0, 0, 30));  // lands on an edge and topples
    addBox(crate, Vec3(1));
    auto& body = crate.addComponent<RigidBody>();
    steps(25);  // on its edge, halfway over
    Quat toppling = crate.transform().rotation();
    steps(1);
    ASSERT_LT(glm::dot(crate.transform().rotation(), toppling), 1 - 1e-5);  // still turning

    body.freezeRotation = true;
    Quat frozen = crate.transform().rotation();
    steps(50);
    EXPECT_NEAR(glm::dot(crate.transform().rotation(), frozen), 1, 1e-9);
}

// A collider moved into a body at rest, whose bounds no longer change, still
// meets it: the body is pushed out.
TEST_F(PhysicsTest, ColliderMovedIntoABodyAtRestPushesIt) {
    addBox(place("Floor", Vec3(0, -0.5, 0)), Vec3(20, 1, 20));
    SceneObject& crate = place("Crate", Vec3(0, 0.55, 0));
    addBox(crate, Vec3(1));
    crate.addComponent<RigidBody>();
    SceneObject& pusher = place("Pusher", Vec3(-3, 0.5, 0));
    addBox(pusher, Vec3(1));
    steps(40);  // settled, and still awake
    ASSERT_NEAR(crate.transform().position().x, 0, 1e-6);

    pusher.transform().setPosition(Vec3(-0.8, 0.5, 0));  // a fifth into the crate
    steps(10);
    EXPECT_GT(crate.transform().position().x, 0.1);
}

TEST_F(PhysicsTest, BodyFallsThroughAnIgnoredFloor) {
    BoxCollider& floor = addBox(place("Floor", Vec3(0, -0.5, 0)), Vec3(20, 1, 20));
    SceneObject& crate = place("Crate", Vec3(0, 1, 0));
    BoxCollider& box = addBox(crate, Vec3(1));
    crate.addComponent<RigidBody>();
    world().ignoreCollision(floor, box);
    steps(50);
    EXPECT_LT(crate.transform().position().y, -3);  // a second of free fall
}

// The world's Bullet objects come with the first collider or query: steps and
// rays before that find nothing, and what joins later behaves as in a world
// that had it from the start, past the contact pools Bullet is given too.
TEST_F(PhysicsTest, WorldEmptyAtFirstTakesCollidersBodiesAndVolumesLater) {
    steps(3);
    EXPECT_FALSE(world().raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), 10));

    addBox(place("Floor", Vec3(0, -0.5, 0)), Vec3(40, 1, 40));
    volume("Zone", Vec3(0, 3, 0), Vec3(30, 1, 30));
    std::vector<SceneObject*> crates;
    for (int i = 0; i < 40; ++i) {
        SceneObject& crate = place(fmt::format("Crate{}", i), Vec3(i % 8 * 3 - 10.5, 4, i / 8 * 3 - 6));
        addBox(crate, Vec3(1));
        crate.addComponent<RigidBody>();
        crates.push_back(&crate);
    }
    Log reports = steps(150);
    auto floor = world().raycast(Vec3(15, 5, 15), Vec3(0, -1, 0), 10);
    ASSERT_TRUE(floor);
    EXPECT_NEAR(floor->distance, 5, 1e-9);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "Zone:enter:Crate39"), 1);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "Zone:exit:Crate39"), 1);
    for (SceneObject* crate : crates) EXPECT_NEAR(crate->transform().position().y, 0.5, 0.05) << crate->name();
}

TEST_F(PhysicsTest, SameSceneRunsTheSameWay) {
    auto run = [] {
        Engine e(EngineConfig{50, 0.02});
        Log reports;
        auto& floor = e.createObject("Floor");
        floor.transform().setPosition(Vec3(0, -0.5, 0));
        floor.addComponent<BoxCollider>().size = Vec3(20, 1, 20);
        auto& zone = e.createObject("Zone");
        zone.addComponent<BoxCollider>().isTrigger = true;
        zone.addComponent<TriggerLog>().log = &reports;
        std::vector<SceneObject*> crates;
        for (int i = 0; i < 6; ++i) {
            auto& c = e.createObject("Crate" + std::to_string(i));
            c.transform().setPosition(Vec3(0.3 * i - 0.8, 2 + 1.1 * i, 0.1 * i));
            c.transform().setEulerAngles(Vec3(10 * i, 20 * i, 5));
            c.addComponent<BoxCollider>().size = Vec3(0.5);
            c.addComponent<RigidBody>();
            crates.push_back(&c);
        }
        e.runFrames(120);
        std::vector<double> ys;
        for (auto* c : crates) ys.push_back(c->transform().position().y);
        return std::pair(reports, ys);
    };
    auto first = run();
    EXPECT_FALSE(first.first.empty());
    EXPECT_EQ(first, run());
}

// ---- scene data ------------------------------------------------------------------------------

struct BadField {
    const char* component;
    const char* field;
};

class BadColliderTest : public PhysicsTest, public testing::WithParamInterface<BadField> {};

TEST_P(BadColliderTest, IsRefusedNamingTheField) {
    Json scene = {{"objects", {{{"name", "Pickup"}, {"components", {Json::parse(GetParam().component)}}}}}};
    try {
        SceneLoader(engine).load(scene, "t.json");
        FAIL() << "loaded";
    } catch (const SceneLoadError& e) {
        ASSERT_EQ(e.problems.size(), 1u);
        EXPECT_EQ(e.problems[0].path, std::string("/objects/0/components/0/") + GetParam().field);
        EXPECT_NE(e.problems[0].describe().find(GetParam().field), std::string::npos);
    }
    EXPECT_TRUE(engine.objects().empty());
}

INSTANTIATE_TEST_SUITE_P(
    EveryField, BadColliderTest,
    testing::Values(BadField{R"({"type": "BoxCollider", "size": [1, -1, 1]})", "size"},
                    BadField{R"({"type": "SphereCollider", "radius": -0.5})", "radius"},
                    BadField{R"({"type": "CapsuleCollider", "height": -2})", "height"},
                    BadField{R"({"type": "CapsuleCollider", "direction": 3})", "direction"},
                    BadField{R"({"type": "CharacterController", "radius": "wide"})", "radius"}),
    [](const testing::TestParamInfo<BadField>& info) {
        return Json::parse(info.param.component)["type"].get<std::string>() + "_" + info.param.field;
    });

TEST_F(PhysicsTest, NegativeSizeMessageSaysWhatIsWrong) {
    Json scene = {{"objects", {{{"name", "Box"}, {"components", {{{"type", "BoxCollider"}, {"size", {-1, 1, 1}}}}}}}}};
    try {
        SceneLoader(engine).load(scene, "t.json");
        FAIL();
    } catch (const SceneLoadError& e) {
        EXPECT_EQ(e.problems[0].describe(),
                  "t.json: /objects/0/components/0/size: must not be negative (found [-1,1,1]); use 0 or more");
    }
}

// A step syncs only what moved or was set: a child carried by its parent, a
// volume idle for many steps, a field set long after the scene settled, and a
// mover destroyed before the step all still come out as a full pass would.
TEST_F(PhysicsTest, StepsFollowWhatMovedOrWasSet) {
    for (int i = 0; i < 50; ++i) addBox(place("Wall", Vec3(10 + 2 * i, 0, 10)), Vec3(1));
    volume("Zone", Vec3(0, 0, 20));
    SceneObject& carrier = place("Carrier", Vec3(0, 0, 5));
    SceneObject& rider = ball("Rider", Vec3(0, 0, 5));
    rider.setParent(&carrier);
    SphereCollider& grown = *ball("Grown", Vec3(3, 0, 20)).getComponent<SphereCollider>();
    EXPECT_TRUE(steps(20).empty());

    carrier.transform().setPosition(Vec3(0, 0, 20));  // the rider comes along
    EXPECT_EQ(steps(1), (Log{"Zone:enter:Rider", "Zone:stay:Rider"}));

    grown.radius = 2.5;  // reaches into the zone without moving
    EXPECT_EQ(steps(1), (Log{"Zone:stay:Rider", "Zone:enter:Grown", "Zone:stay:Grown"}));

    SceneObject& passer = ball("Passer", Vec3(0, 0, 30));
    engine.step();
    passer.transform().setPosition(Vec3(0, 0, 20));
    engine.destroy(passer);
    EXPECT_EQ(steps(1), (Log{"Zone:stay:Rider", "Zone:stay:Grown"}));
    carrier.transform().setPosition(Vec3(0, 0, 40));
    EXPECT_EQ(steps(1), (Log{"Zone:exit:Rider", "Zone:stay:Grown"}));
}

}  // namespace
}  // namespace shiver
