/*
 * Runs the ambient scripts inside a real engine and checks what they do frame by frame. A test
 * writes a small scene as JSON, loads it through SceneLoader, steps the engine and reads back
 * transforms, component fields, trace events or warnings. The fixtures share an Engine member,
 * which GoogleTest makes afresh for each test; loops that need several engines build their own.
 * Expected values are worked out apart from the scripts, for example from the engine's clock, a
 * second random generator with the same seed or a quaternion product.
 */
#include "ambient/ambient_motion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ambient/ambient_checks.h"
#include "platform/registry_checks.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

class AmbientTest : public ::testing::Test {
protected:
    void load(const Json& scene) { SceneLoader(engine).load(scene, "ambient.json"); }
    SceneObject& named(std::string_view name) { return objectNamed(engine, name); }
    template <class T>
    T& script(std::string_view object) {
        // Dereferences the lookup without a check, so the object has to carry a T.
        return *named(object).getComponent<T>();
    }

    Engine engine;
};

TEST(AmbientSchemaTest, EveryScriptIsRegisteredWithItsFieldsOperationsAndRoutines) {
    const Json defs = sceneSchema()["$defs"];
    for (const char* type : {"SmoothMouse", "Rotator", "LeftRight", "PoliceLight", "WPWalk", "CameraFollow", "PlayAnim",
                             "CorroutineExamples"})
        EXPECT_TRUE(defs.contains(type)) << type;
    // ElementsAre fixes the order and number of the fields as well as their types, so adding,
    // renaming or moving a field of a script has to be matched here.
    EXPECT_THAT(registeredFields("Rotator"),
                ElementsAre(Pair("xForceDirection", "float"), Pair("yForceDirection", "float"),
                            Pair("zForceDirection", "float"), Pair("speedMultiplier", "float"),
                            Pair("worldPivote", "bool"), Pair("spacePivot", "rotation space")));
    EXPECT_THAT(registeredFields("LeftRight"), ElementsAre(Pair("maxSpeed", "float"), Pair("startPosition", "vector")));
    EXPECT_THAT(registeredFields("PoliceLight"),
                ElementsAre(Pair("light", "component reference"), Pair("minIntensity", "float"),
                            Pair("maxIntensity", "float"), Pair("smoothing", "int"),
                            Pair("smoothQueue", "list of float"), Pair("lastSum", "float")));
    EXPECT_THAT(registeredFields("WPWalk"),
                ElementsAre(Pair("waypoint", "list of object reference"), Pair("patrolSpeed", "float"),
                            Pair("loop", "bool"), Pair("dampingLook", "float"), Pair("pauseDuration", "float"),
                            Pair("curTime", "float"), Pair("currentWaypoint", "int"),
                            Pair("character", "component reference")));
    EXPECT_THAT(registeredFields("CameraFollow"), ElementsAre(Pair("Target", "object reference")));
    EXPECT_THAT(registeredFields("PlayAnim"), ElementsAre());
    EXPECT_THAT(registeredFields("CorroutineExamples"), ElementsAre(Pair("startCou", "bool")));
    EXPECT_THAT(defs["CorroutineExamples"]["x-routines"], Contains("CoroutineExample"));
    EXPECT_THAT(defs["PoliceLight"]["x-operations"], Contains("Reset"));

    // These components are built outside an engine, so they show the member defaults before a
    // scene file has set anything.
    Rotator rotator;
    EXPECT_EQ(rotator.speedMultiplier, 1);
    EXPECT_EQ(rotator.spacePivot, RotationSpace::Self);
    PoliceLight light;
    EXPECT_EQ(light.smoothing, 5);
    EXPECT_EQ(light.maxIntensity, 1);
    WPWalk walk;
    EXPECT_EQ(walk.patrolSpeed, 3);
    EXPECT_TRUE(walk.loop);
    EXPECT_EQ(walk.dampingLook, 6);
    EXPECT_EQ(walk.pauseDuration, 0);
}

// ---- Rotator --------------------------------------------------------------------

struct Spin {
    const char* what;
    Json fields;
    Vec3 degreesPerFrame;
    bool inWorld;
};

void PrintTo(const Spin& s, std::ostream* os) { *os << s.what; }

class RotatorTest : public AmbientTest, public ::testing::WithParamInterface<Spin> {};

TEST_P(RotatorTest, TurnsByItsAnglesEveryFrameInItsSpace) {
    Json rotator = {{"type", "Rotator"}};
    rotator.update(GetParam().fields);
    // Rolled over, so its own up is not the world's.
    const Quat start = quatFromEuler({0, 0, 90});
    load(oneScriptScene("Spinner", rotator, {{"rotation", {0, 0, 90}}}));
    const Quat perFrame = quatFromEuler(GetParam().degreesPerFrame);
    Quat expected = start;
    for (int frames = 1; frames <= 10; ++frames) {
        engine.step();
        // Multiplying on the left turns about the world's axes, on the right about the object's
        // own. The starting roll keeps the two apart: from no rotation, a repeated turn about one
        // axis would come out the same both ways.
        expected = GetParam().inWorld ? perFrame * expected : expected * perFrame;
        // Compares by angle, since a quaternion and its negative are the same rotation.
        ASSERT_NEAR(degreesBetween(named("Spinner").transform().rotation(), expected), 0, 1e-6) << "frame " << frames;
    }
    // The world up axis case sets worldPivote alone, so the script itself has to turn that into a
    // spacePivot of World.
    EXPECT_EQ(script<Rotator>("Spinner").spacePivot, GetParam().inWorld ? RotationSpace::World : RotationSpace::Self);
}

// The expected angles are per frame, not per second: direction times speedMultiplier, so 0.5 * 3 =
// 1.5 and -1 * 3 = -3 in the last case. The third case leaves the multiplier at its default of 1.
INSTANTIATE_TEST_SUITE_P(
    Spaces, RotatorTest,
    ::testing::Values(
        Spin{"own up axis", {{"yForceDirection", 1}, {"speedMultiplier", 2}}, {0, 2, 0}, false},
        Spin{"world up axis", {{"yForceDirection", 1}, {"speedMultiplier", 2}, {"worldPivote", true}}, {0, 2, 0}, true},
        Spin{"world space configured", {{"yForceDirection", 1}, {"spacePivot", "World"}}, {0, 1, 0}, true},
        Spin{"all three axes", {{"xForceDirection", 0.5}, {"zForceDirection", -1}, {"speedMultiplier", 3}}, {1.5, 0, -3},
             false}),
    [](const auto& info) {
        // A test name may not hold spaces, so "own up axis" becomes "ownupaxis".
        std::string name = info.param.what;
        std::erase(name, ' ');
        return name;
    });

// ---- LeftRight ------------------------------------------------------------------

TEST_F(AmbientTest, LeftRightSwingsAlongZWithPeriodTwoPiOverThreeWhateverMaxSpeedSays) {
    load(oneScriptScene("Swing", {{"type", "LeftRight"}, {"maxSpeed", 10}}, {{"position", {2, 1, 5}}}));
    // After the first step the configured maxSpeed of 10 must have given way to 3, and
    // startPosition must be where the object was placed.
    engine.step();
    EXPECT_EQ(script<LeftRight>("Swing").maxSpeed, 3);
    EXPECT_EQ(script<LeftRight>("Swing").startPosition, Vec3(2, 1, 5));
    double lowest = 5, highest = 5;
    // The run has to cover a whole period of sin(3t), about 2.094 s, for both extremes, 4 and 6,
    // to be met.
    for (int frame = 0; frame < 180; ++frame) {
        engine.step();
        const Vec3 p = named("Swing").transform().position();
        // The expected place comes from the engine's clock and not from a sum of steps, so no
        // error builds up and the tolerance can be this tight.
        ASSERT_NEAR(p.z, 5 + std::sin(3 * engine.time().time), 1e-9);
        lowest = std::min(lowest, p.z);
        highest = std::max(highest, p.z);
    }
    EXPECT_NEAR(lowest, 4, 1e-3);
    EXPECT_NEAR(highest, 6, 1e-3);
    EXPECT_NEAR(2 * std::numbers::pi / 3, 2.094, 1e-3);

    // X and Y are left to other movers.
    named("Swing").transform().setPosition({7, 3, 0});
    engine.step();
    const Vec3 p = named("Swing").transform().position();
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 3);
    // Z was set to 0 but is expected back on the curve around 5: it is worked out from
    // startPosition, whatever Z the script finds.
    EXPECT_NEAR(p.z, 5 + std::sin(3 * engine.time().time), 1e-9);
}

TEST_F(AmbientTest, LeftRightStandsStillWhileTheGameIsPaused) {
    load(oneScriptScene("Swing", {{"type", "LeftRight"}}));
    engine.runFrames(10);
    engine.setTimeScale(0);
    const double z = named("Swing").transform().position().z;
    // Frames still run at a time scale of 0, but the clock stands, so the sine has to give the
    // very same Z.
    engine.runFrames(30);
    EXPECT_EQ(named("Swing").transform().position().z, z);
}

// ---- PoliceLight ----------------------------------------------------------------

class PoliceLightTest : public AmbientTest {
protected:
    void loadLight(Json fields, bool ownLight = true) {
        Json script = {{"type", "PoliceLight"}};
        script.update(fields);
        Json object = ownLight ? Json{{"components", {{{"type", "Light"}}}}} : Json::object();
        load(oneScriptScene("Siren", script, object));
        // Seeded after the load, so the script's draws start from the known seed whatever loading
        // may have drawn.
        engine.random().seed(kSeed);
    }
    float intensity() { return named("Siren").getComponent<Light>()->intensity(); }
    static constexpr uint64_t kSeed = 7;
};

TEST_F(PoliceLightTest, ShowsTheMeanOfTheLastSmoothingDraws) {
    for (int smoothing : {3, 1, 50}) {
        SCOPED_TRACE(smoothing);
        Engine fresh;
        SceneLoader(fresh).load(oneScriptScene("Siren",
                                               {{"type", "PoliceLight"}, {"minIntensity", 0.2}, {"maxIntensity", 2},
                                                {"smoothing", smoothing}},
                                               {{"components", {{{"type", "Light"}}}}}),
                                "light.json");
        fresh.random().seed(kSeed);
        // A twin generator with the same seed foretells the draws. That holds as long as the
        // script draws once a frame over the same bounds and nothing else in the scene draws from
        // the engine's generator.
        Random same(kSeed);
        std::vector<float> draws;
        for (int frame = 0; frame < 120; ++frame) {
            fresh.step();
            draws.push_back(same.range(0.2f, 2.f));
            // Until the queue is full the mean is over the draws so far: with a smoothing of 3,
            // the second frame averages 2 draws and the fifth averages draws 3 to 5.
            size_t n = std::min<size_t>(draws.size(), smoothing);
            double mean = 0;
            for (size_t i = draws.size() - n; i < draws.size(); ++i) mean += draws[i];
            mean /= n;
            const PoliceLight& p = *fresh.find("Siren")->getComponent<PoliceLight>();
            ASSERT_NEAR(fresh.find("Siren")->getComponent<Light>()->intensity(), mean, 1e-4) << "frame " << frame;
            ASSERT_EQ(p.smoothQueue.size(), n);
            ASSERT_GE(p.smoothQueue.back(), 0.2f);
            ASSERT_LE(p.smoothQueue.back(), 2.f);
        }
    }
}

TEST_F(PoliceLightTest, EqualBoundsHoldTheIntensitySteadily) {
    loadLight({{"minIntensity", 0.6}, {"maxIntensity", 0.6}, {"smoothing", 10}});
    for (int frame = 0; frame < 300; ++frame) {
        engine.step();
        ASSERT_NEAR(intensity(), 0.6f, 1e-6) << "frame " << frame;
    }
    // An unchanged intensity must not be traced again and again: 300 frames may leave 2 events at
    // most.
    EXPECT_LE(engine.trace().count("light", {{"object", "Siren"}}), 2u);
}

TEST_F(PoliceLightTest, ASmoothingOfZeroOrLessShowsEachFreshDraw) {
    for (int smoothing : {0, -3}) {
        SCOPED_TRACE(smoothing);
        Engine fresh;
        SceneLoader(fresh).load(oneScriptScene("Siren", {{"type", "PoliceLight"}, {"smoothing", smoothing}},
                                               {{"components", {{{"type", "Light"}}}}}),
                                "light.json");
        for (int frame = 0; frame < 20; ++frame) {
            fresh.step();
            const PoliceLight& p = *fresh.find("Siren")->getComponent<PoliceLight>();
            // One entry, as with a smoothing of 1: an empty queue would leave nothing to average,
            // and a growing one would blend in older draws.
            ASSERT_EQ(p.smoothQueue.size(), 1u);
            ASSERT_FLOAT_EQ(fresh.find("Siren")->getComponent<Light>()->intensity(), p.smoothQueue.back());
        }
    }
}

TEST_F(PoliceLightTest, BoundsGivenTheWrongWayRoundStillBoundTheDraws) {
    // A smoothing of 1 shows each draw as it is; an average could hide one outside the bounds.
    loadLight({{"minIntensity", 3}, {"maxIntensity", 1}, {"smoothing", 1}});
    for (int frame = 0; frame < 60; ++frame) {
        engine.step();
        ASSERT_GE(intensity(), 1.f);
        ASSERT_LE(intensity(), 3.f);
    }
}

TEST_F(PoliceLightTest, FlickersTheConfiguredLightOrElseItsOwnAndWithoutOneDoesNothing) {
    // Four cases at once: Siren has a light of its own but names Lamp, Lamp is the target, Bulb
    // falls back on its own light, and Dark has none.
    load({{"objects",
           {{{"name", "Siren"}, {"components", {{{"type", "Light"}}, {{"type", "PoliceLight"}, {"light", "Lamp"}}}}},
            {{"name", "Lamp"}, {"components", {{{"type", "Light"}}}}},
            {{"name", "Bulb"}, {"components", {{{"type", "Light"}}, {{"type", "PoliceLight"}}}}},
            {{"name", "Dark"}, {"components", {{{"type", "PoliceLight"}}}}}}}});
    engine.runFrames(30);
    // The bound of 20 in 30 frames leaves room for frames whose mean comes out the same as before.
    EXPECT_GT(engine.trace().count("light", {{"object", "Lamp"}}), 20u);
    EXPECT_GT(engine.trace().count("light", {{"object", "Bulb"}}), 20u);
    EXPECT_EQ(engine.trace().count("light", {{"object", "Siren"}}), 0u);
    EXPECT_TRUE(script<PoliceLight>("Dark").smoothQueue.empty());
    EXPECT_TRUE(warnings(engine).empty());

    // A light destroyed later leaves the script idle, not failing.
    engine.destroy(named("Lamp"));
    engine.runFrames(5);
    EXPECT_TRUE(warnings(engine).empty());
}

TEST_F(PoliceLightTest, ResetForgetsTheDraws) {
    loadLight({{"smoothing", 4}});
    engine.runFrames(10);
    ASSERT_EQ(script<PoliceLight>("Siren").smoothQueue.size(), 4u);
    ASSERT_TRUE(engine.sendMessage(named("Siren"), "Reset"));
    EXPECT_TRUE(script<PoliceLight>("Siren").smoothQueue.empty());
    EXPECT_EQ(script<PoliceLight>("Siren").lastSum, 0);
    engine.step();
    // There has been one draw since the reset, so the mean is that draw and the old sum has no
    // part in it.
    EXPECT_FLOAT_EQ(intensity(), script<PoliceLight>("Siren").smoothQueue.front());
}

// ---- WPWalk ---------------------------------------------------------------------

class WalkTest : public AmbientTest {
protected:
    // A walker at the origin with a controller, and waypoints by position.
    void loadWalk(const std::vector<Vec3>& points, Json fields = Json::object(), bool controller = true) {
        // The waypoints are named WP1, WP2 and so on, which the test that destroys one relies on.
        // They stand after the walker in the scene, so its references point to objects listed
        // later.
        Json ids = Json::array();
        Json others = Json::array();
        for (size_t i = 0; i < points.size(); ++i) {
            std::string id = "WP" + std::to_string(i + 1);
            ids.push_back(id);
            others.push_back({{"name", id}, {"position", {points[i].x, points[i].y, points[i].z}}});
        }
        Json script = {{"type", "WPWalk"}, {"waypoint", ids}};
        script.update(fields);
        Json object = {{"position", {0, 1, 0}}};
        if (controller) object["components"] = {{{"type", "CharacterController"}, {"radius", 0.4}, {"height", 1.8}}};
        load(oneScriptScene("Walker", script, object, others));
    }
    WPWalk& walk() { return script<WPWalk>("Walker"); }
    Vec3 position() { return named("Walker").transform().position(); }
    // Measures on the ground plane alone: from (0, 1, 4) the point (0, 12, 4) is 0 away.
    double reach(const Vec3& point) {
        Vec3 d = point - position();
        d.y = 0;
        return glm::length(d);
    }
    // Steps until `done` holds, at most `limit` seconds; false if it never did.
    template <class F>
    bool stepUntil(F done, double limit = 30) {
        for (double t = 0; t < limit; t += kFrame) {
            // Steps before asking, so what done sees, and what the caller finds afterwards, is the
            // end of the frame in which it first held.
            engine.step();
            if (done()) return true;
        }
        return false;
    }
};

TEST_F(WalkTest, VisitsTheWaypointsInOrderAndWithoutLoopStopsAtTheLast) {
    const std::vector<Vec3> points{{0, 1, 4}, {4, 1, 4}, {4, 1, 0}};
    loadWalk(points, {{"loop", false}});
    for (int i = 0; i < 3; ++i) {
        // The index moves on when a waypoint is reached, so right after it becomes i + 1 the
        // walker must still be near point i. An index of 3, the size of the list, means the walk
        // is over.
        ASSERT_TRUE(stepUntil([&] { return walk().currentWaypoint == i + 1; })) << "waypoint " << i;
        EXPECT_LT(reach(points[i]), 0.5) << "waypoint " << i;
    }
    const Vec3 stopped = position();
    engine.runSeconds(3);
    EXPECT_EQ(walk().currentWaypoint, 3);
    EXPECT_EQ(position(), stopped);
    EXPECT_LT(reach(points[2]), 0.5);
}

TEST_F(WalkTest, WithLoopStartsAgainAtTheFirstWaypoint) {
    const std::vector<Vec3> points{{0, 1, 4}, {4, 1, 4}};
    loadWalk(points);
    ASSERT_TRUE(stepUntil([&] { return walk().currentWaypoint == 2; }));
    // The index rests one past the end for a frame; the next step wraps it to 0.
    engine.step();
    EXPECT_EQ(walk().currentWaypoint, 0);
    ASSERT_TRUE(stepUntil([&] { return walk().currentWaypoint == 1; }));
    EXPECT_LT(reach(points[0]), 0.5);
}

TEST_F(WalkTest, WalksAtPatrolSpeedAndTurnsTowardItsWay) {
    // At 2 units a second a waypoint 10 units off stays out of reach for the whole run, so no
    // arrival disturbs the measured distance.
    loadWalk({{10, 1, 0}}, {{"patrolSpeed", 2}});
    engine.step();  // turns and takes its first step
    const Vec3 start = position();
    engine.runSeconds(1);
    EXPECT_NEAR(glm::length(position() - start), 2, 0.05);
    EXPECT_EQ(position().y, 1);
    // 0.99 is the cosine of about 8 degrees, so the walker faces its way within that.
    EXPECT_GT(named("Walker").transform().forward().x, 0.99);
}

struct Pause {
    float seconds;
    int framesWaiting;  // frames that end in reach of the first waypoint while it is still current
    int tolerance;
};

class PauseTest : public WalkTest, public ::testing::WithParamInterface<Pause> {};

TEST_P(PauseTest, StandsAtEachWaypointForPauseDuration) {
    loadWalk({{0, 1, 3}, {3, 1, 3}}, {{"pauseDuration", GetParam().seconds}});
    int waiting = 0;
    bool timedTheWait = false;
    ASSERT_TRUE(stepUntil([&] {
        // Counts the frames spent in reach while the index has not moved on. A pause of 0 gives
        // the arrival frame alone; a pause of 1 s is expected at 61, give or take one: that frame
        // and about 60 of waiting.
        if (walk().currentWaypoint == 0 && reach({0, 1, 3}) < 0.5) {
            ++waiting;
            // curTime has to be seen above 0 during a pause and not at all without one; after the
            // wait it must be back at 0.
            timedTheWait |= walk().curTime > 0;
        }
        return walk().currentWaypoint == 1;
    }));
    EXPECT_NEAR(waiting, GetParam().framesWaiting, GetParam().tolerance);
    EXPECT_EQ(timedTheWait, GetParam().seconds > 0);
    EXPECT_EQ(walk().curTime, 0);
}

// Without a pause it moves on in the frame that finds it within reach.
INSTANTIATE_TEST_SUITE_P(Durations, PauseTest, ::testing::Values(Pause{0, 1, 0}, Pause{1, 61, 1}),
                         [](const auto& info) { return "Pause" + std::to_string(int(info.param.seconds)); });

TEST_F(WalkTest, AWaypointHighAboveIsReachedAtTheWalkersOwnHeight) {
    // The waypoint is 11 units above the walker, so a distance that counted height would never
    // fall below 0.5.
    loadWalk({{0, 12, 4}}, {{"loop", false}});
    ASSERT_TRUE(stepUntil([&] { return walk().currentWaypoint == 1; }));
    EXPECT_EQ(position().y, 1);
    EXPECT_LT(reach({0, 12, 4}), 0.5);
}

TEST_F(WalkTest, AnIndexOutsideTheListCountsAsDone) {
    loadWalk({{0, 1, 4}}, {{"currentWaypoint", -2}});
    engine.step();
    // An index of -2 is treated like one past the end, and with loop on by default that leads back
    // to the first waypoint within one step.
    EXPECT_EQ(walk().currentWaypoint, 0);
    ASSERT_TRUE(stepUntil([&] { return walk().currentWaypoint == 1; }));
}

TEST_F(WalkTest, StandsStillWhileTheGameIsPaused) {
    loadWalk({{0, 1, 4}});
    engine.runFrames(5);
    engine.setTimeScale(0);
    const Vec3 at = position();
    engine.runFrames(30);
    EXPECT_EQ(position(), at);
}

TEST_F(WalkTest, IsStoppedBySolidColliders) {
    loadWalk({{0, 1, 6}});
    engine.createObject("Wall").addComponent<BoxCollider>().size = Extent(4, 4, 0.2);
    named("Wall").transform().setPosition({0, 1, 3});
    // Four seconds at the default 3 units a second would cover 12 units, twice the way to the
    // waypoint, so it is the wall that holds the walker back. Its near face is at z = 2.9, and a
    // radius of 0.4 keeps the centre near 2.5, under the bound of 2.6.
    engine.runSeconds(4);
    EXPECT_LT(position().z, 3 - 0.4);
    EXPECT_EQ(walk().currentWaypoint, 0);
}

// ---- unset references --------------------------------------------------------------

struct Unset {
    const char* what;
    Json scene;
    const char* warning;
};

void PrintTo(const Unset& u, std::ostream* os) { *os << u.what; }

class UnsetReferenceTest : public AmbientTest, public ::testing::WithParamInterface<Unset> {};

TEST_P(UnsetReferenceTest, WarnsNamingTheFieldAndTheGameGoesOn) {
    load(GetParam().scene);
    engine.runFrames(30);
    auto lines = warnings(engine);
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.front(), HasSubstr(GetParam().warning));
    // All 30 frames were counted, so the unset field did not bring the engine to a stop.
    EXPECT_EQ(engine.time().frameCount, 30);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, UnsetReferenceTest,
    ::testing::Values(
        Unset{"no character controller",
              oneScriptScene("Walker", {{"type", "WPWalk"}, {"waypoint", {"Post"}}}, Json::object(),
                             {{{"name", "Post"}, {"position", {0, 0, 5}}}}),
              "field \"character\" of WPWalk on \"Walker\" is not set"},
        Unset{"a waypoint left empty",
              oneScriptScene("Walker", {{"type", "WPWalk"}, {"waypoint", {nullptr}}},
                             {{"components", {{{"type", "CharacterController"}}}}}),
              "field \"waypoint\" of WPWalk on \"Walker\" is not set"},
        Unset{"no target", oneScriptScene("Eye", {{"type", "CameraFollow"}}),
              "field \"Target\" of CameraFollow on \"Eye\" is not set"}),
    [](const auto& info) {
        std::string name = info.param.what;
        std::erase(name, ' ');
        return name;
    });

TEST_F(WalkTest, AWaypointDestroyedOnTheWayIsReportedAsGone) {
    loadWalk({{0, 1, 4}, {4, 1, 4}});
    engine.runFrames(5);
    // The reference was set and then lost, which has to give another message than a field left
    // empty.
    engine.destroy(named("WP1"));
    engine.runFrames(5);
    auto lines = warnings(engine);
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.front(), HasSubstr("field \"waypoint\" of WPWalk on \"Walker\" refers to a destroyed object"));
}

// ---- CameraFollow ---------------------------------------------------------------

TEST_F(AmbientTest, CameraFollowTakesTheTargetsXAndZOfThisFrameAndKeepsItsHeight) {
    // The follower comes first in the file, the swinging target after it: the
    // follow step still sees where the target went in this frame.
    load({{"objects",
           {{{"name", "Eye"}, {"position", {0, 8, 0}}, {"rotation", {90, 0, 0}},
             {"components", {{{"type", "CameraFollow"}, {"Target", "Swing"}}}}},
            {{"name", "Swing"}, {"position", {3, 1, -2}}, {"components", {{{"type", "LeftRight"}}}}}}}});
    for (int frame = 0; frame < 60; ++frame) {
        // The jump halfway changes X and lifts the target to 20; the follower must take the new X
        // and stay at its own height of 8.
        if (frame == 30) named("Swing").transform().setPosition({-4, 20, 0});  // climbs
        engine.step();
        const Vec3 eye = named("Eye").transform().position();
        const Vec3 target = named("Swing").transform().position();
        // Exact equality needs the follower to move after the target within the frame; a frame's
        // delay would show in Z, which the swing keeps changing.
        ASSERT_EQ(eye.x, target.x) << "frame " << frame;
        ASSERT_EQ(eye.z, target.z) << "frame " << frame;
        ASSERT_EQ(eye.y, 8) << "frame " << frame;
    }
    EXPECT_NEAR(degreesBetween(named("Eye").transform().rotation(), quatFromEuler({90, 0, 0})), 0, 1e-9);
}

// ---- PlayAnim -------------------------------------------------------------------

TEST_F(AmbientTest, PlayAnimRestoresNormalSpeedWhenASceneLeftPausedGivesWay) {
    TempDir dir;
    engine.setManifest(writeGame(dir, {{"paused", R"({"objects": [{"name": "Menu"}]})"},
                                       {"next", R"({"objects": [{"name": "Director", "components": [{"type": "PlayAnim"}]}]})"}}));
    engine.loadSceneNow("paused");
    engine.setTimeScale(0);
    engine.runFrames(3);
    EXPECT_EQ(engine.time().timeScale, 0);
    engine.loadScene("next");
    engine.step();  // the load takes effect at the end of this frame
    // Marks the trace's length after the load, so the check below sees the events of PlayAnim's
    // first frame alone and expects a single change of the time scale.
    const size_t before = engine.trace().events().size();
    engine.step();
    EXPECT_EQ(engine.time().timeScale, 1);
    EXPECT_THAT(traced(engine, {"timescale"}, before), ElementsAre("timescale"));
    // Its first frame still ran at the old scale; from then on time runs.
    const double resumed = engine.time().time;
    // Measured from after the frame that still ran at scale 0, so one second of running must add
    // one second of game time.
    engine.runSeconds(1);
    EXPECT_NEAR(engine.time().time - resumed, 1, 1e-6);
}

}  // namespace
}  // namespace shiver::testing
