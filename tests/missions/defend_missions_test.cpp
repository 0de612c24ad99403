/*
 * Builds small scenes around one trigger zone, moves a walker in and out, and checks two
 * countdowns: a return warning that runs while the player is outside, and a hold timer that runs
 * while the player is inside. zoneScene makes the JSON, SceneLoader turns it into a running
 * engine, and the tests then alternate between moving the walker and stepping frames. Results are
 * read from timeLeft, from the text, and from whether the warning and consequence objects are
 * active. A move has no effect until a physics step reports it, so steps must follow it before
 * anything is checked.
 */
#include "missions/defend_missions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/registry_checks.h"
#include "platform/services/physics.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// The zone's box is 4 units wide and centred on the origin, so it reaches from -2 to 2 on each
// axis. The walker's radius is 0.4, which leaves z = 20 far outside.
const Vec3 kInside{0, 0, 0};
const Vec3 kOutside{0, 0, 20};

// A zone at the origin with the mission on it, the warning text in an inactive
// object, the consequence inactive, and the player (or another walker) inside
// or outside.
Json zoneScene(const std::string& type, Vec3 playerAt, const std::string& walkerTag = "Player",
               Json extra = Json::object()) {
    Json mission = {{"type", type}, {"countdownText", "Warning"}, {"ObjTrigger", "Consequence"}, {"TextObj", "Warning"}};
    // Merged last so that extra wins over the defaults: {"timeLeft", 10} adds a field, while
    // {"countdownText", nullptr} replaces "Warning" with an unset reference.
    mission.update(extra);
    return {{"objects",
             {{{"name", "Zone"},
               {"components", {{{"type", "BoxCollider"}, {"isTrigger", true}, {"size", {4, 4, 4}}}, mission}}},
              {{"name", "Warning"}, {"active", false}, {"components", {{{"type", "UiText"}}}}},
              {{"name", "Consequence"}, {"active", false}},
              {{"name", "Walker"},
               {"tag", walkerTag},
               {"position", {playerAt.x, playerAt.y, playerAt.z}},
               {"components", {{{"type", "CharacterController"}, {"radius", 0.4}, {"height", 1.8}}}}}}}};
}

class DefendTest : public ::testing::Test {
protected:
    void SetUp() override { Registry::instance().restoreStatics(); }

    // Loads and plays until the first physics step has seen who is inside.
    void load(const Json& scene) {
        SceneLoader(engine).load(scene, "defend.json");
        engine.runFrames(3);
    }

    // Looks the component up by its base class, so the same helper serves the return warnings and
    // the hold timer. Nothing is checked for null: the scene must hold an active "Zone" with a
    // mission.
    DefendZone& mission() { return *engine.find("Zone")->getComponent<DefendZone>(); }
    // Goes through the mission's own reference instead of find, so the text can be read while the
    // warning object is inactive. It must not be called in a scene where countdownText is unset.
    std::string text() { return mission().countdownText.get()->text; }
    // find passes over inactive objects, so null here means switched off, not absent from the
    // scene.
    bool warningOn() { return engine.find("Warning") != nullptr; }
    bool consequenceOn() { return engine.find("Consequence") != nullptr; }

    // Moves the walker and steps until the physics step has reported it.
    void walkTo(Vec3 at) {
        walker().transform().setPosition(at);
        engine.runFrames(3);
    }
    SceneObject& walker() { return *engine.find("Walker"); }
    // Steps until `done` holds; returns the scaled seconds it took (or fails after `limit`).
    template <class F>
    double secondsUntil(F done, double limit = 200) {
        // The limit is in scaled time as well. Call this with a time scale above zero, because
        // stopped game time would never reach the limit.
        const double start = engine.time().time;
        // The condition is tested before the first step, so one that already holds returns 0 and
        // moves no frame.
        while (!done()) {
            if (engine.time().time - start > limit) {
                // A non-fatal failure: the loop ends and the caller carries on with the time spent
                // so far.
                ADD_FAILURE() << "condition not reached in " << limit << " s";
                break;
            }
            engine.step();
        }
        return engine.time().time - start;
    }

    Engine engine;
};

struct Member {
    const char* type;
    const char* prefix;
    // The value a newly created component holds, before entering the zone has set it.
    int startTime;
};

const Member kReturnWarnings[] = {
    {"DefendAmmoMission", "Get back to the Ammo Supply = ", 6},
    {"DefendCiviliansMission", "Get back to the Civilians = ", 6},
    {"DefendFoodMission", "Get back to the Food Supply = ", 6},
    {"DefendTruckMission", "Get back to the truck = ", 6},
};

// DefendTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class ReturnWarningTest : public DefendTest, public ::testing::WithParamInterface<Member> {};

TEST_P(ReturnWarningTest, LeavingCountsDownOneASecondAndSwitchesTheConsequenceOnAtZero) {
    const Member& m = GetParam();
    load(zoneScene(m.type, kInside));
    EXPECT_EQ(text(), m.prefix + std::string("6"));
    EXPECT_FALSE(warningOn());

    // Moved directly and not with walkTo, whose three frames would run past the moment the warning
    // comes on. That moment is the zero point for the times below.
    walker().transform().setPosition(kOutside);
    secondsUntil([&] { return warningOn(); });
    EXPECT_EQ(text(), m.prefix + std::string("6"));
    // The decrement lands after the frame's text is written: seen one frame later.
    double elapsed = 0;
    // Each wait starts where the last one ended, so elapsed is the time since the warning
    // appeared: 5 is due after 1 s and 0 after 6 s. The consequence must still be off at 1 and on
    // when 0 is seen.
    for (int left = 5; left >= 0; --left) {
        elapsed += secondsUntil([&] { return text() == m.prefix + std::to_string(left); });
        EXPECT_NEAR(elapsed, 6 - left, 2 * kFrame) << left;
        EXPECT_EQ(consequenceOn(), left == 0) << left;
    }

    // Five more seconds outside show that the count stops at 0 instead of going negative, and that
    // both objects stay on.
    engine.runSeconds(5);
    EXPECT_EQ(text(), m.prefix + std::string("0"));
    EXPECT_EQ(mission().timeLeft, 0);
    EXPECT_TRUE(consequenceOn());
    EXPECT_TRUE(warningOn());
}

TEST_P(ReturnWarningTest, DeclaresItsFieldsAndStartValue) {
    const Member& m = GetParam();
    EXPECT_THAT(registeredFields(m.type),
                ElementsAre(Pair("timeLeft", "int"), Pair("countdownText", "component reference"),
                            Pair("ObjTrigger", "object reference"), Pair("TextObj", "object reference")));
    // Created straight from the registry, without a scene, so no trigger event can have changed
    // the start value.
    auto created = Registry::instance().find(m.type)->create();
    EXPECT_EQ(static_cast<DefendZone&>(*created).timeLeft, m.startTime);
}

INSTANTIATE_TEST_SUITE_P(Members, ReturnWarningTest, ::testing::ValuesIn(kReturnWarnings),
                         [](const auto& info) { return std::string(info.param.type); });

TEST_F(DefendTest, ComingBackHidesTheWarningAndTheNextLeaveStartsFromSixAgain) {
    // Entering sets six whatever the start value was; the player starts inside.
    load(zoneScene("DefendAmmoMission", kInside, "Player", {{"timeLeft", 10}}));
    EXPECT_EQ(mission().timeLeft, 6);
    walkTo(kOutside);
    // Drops come at 1, 2 and 3 s, so 3.5 s lands between two of them: 6 - 3 = 3.
    engine.runSeconds(3.5);
    EXPECT_EQ(mission().timeLeft, 3);

    walkTo(kInside);
    EXPECT_FALSE(warningOn());
    EXPECT_EQ(mission().timeLeft, 6);
    // Coming back must end the running countdown. One left behind would go on lowering timeLeft
    // while the player is inside, which the next three seconds would show.
    EXPECT_EQ(mission().runningRoutines("LoseTime"), 0u);
    engine.runSeconds(3);
    EXPECT_EQ(mission().timeLeft, 6);

    walker().transform().setPosition(kOutside);
    secondsUntil([&] { return warningOn(); });
    // A full second again: the half-finished wait from the first leave must not shorten the first
    // step of the second.
    EXPECT_NEAR(secondsUntil([&] { return mission().timeLeft == 5; }), 1, kFrame);
    EXPECT_FALSE(consequenceOn());
}

TEST_F(DefendTest, ComingBackAfterExpiryResetsTheWarningButLeavesTheConsequenceOn) {
    load(zoneScene("DefendFoodMission", kInside));
    walkTo(kOutside);
    // One second longer than the countdown of six, so the consequence has been switched on before
    // the player returns.
    engine.runSeconds(7);
    ASSERT_TRUE(consequenceOn());

    walkTo(kInside);
    engine.runSeconds(2);
    EXPECT_FALSE(warningOn());
    EXPECT_EQ(text(), "Get back to the Food Supply = 6");
    EXPECT_TRUE(consequenceOn());
}

TEST_F(DefendTest, ObjectsNotTaggedPlayerChangeNothing) {
    for (const char* type : {"DefendAmmoMission", "DefendTruckTimer"}) {
        SCOPED_TRACE(type);
        Engine fresh;
        // The start value 4 differs from the 6 that entering sets and from the hold timer's 120,
        // so a reset would show as clearly as a decrement.
        SceneLoader(fresh).load(zoneScene(type, kOutside, "Enemy", {{"timeLeft", 4}}), "defend.json");
        SceneObject* enemy = fresh.find("Walker");
        for (Vec3 at : {kInside, kOutside, kInside}) {
            enemy->transform().setPosition(at);
            // Two seconds at each place are enough for a one-second countdown to show itself if
            // the enemy had started one.
            fresh.runSeconds(2);
        }
        EXPECT_EQ(fresh.trace().count("activate"), 0u);
        EXPECT_EQ(fresh.find("Zone")->getComponent<DefendZone>()->timeLeft, 4);
    }
}

TEST_F(DefendTest, GamePausedFreezesTheCountdown) {
    load(zoneScene("DefendCiviliansMission", kInside));
    walkTo(kOutside);
    engine.runSeconds(2.5);
    ASSERT_EQ(text(), "Get back to the Civilians = 4");

    engine.setTimeScale(0);
    engine.runSeconds(10);
    EXPECT_EQ(text(), "Get back to the Civilians = 4");
    EXPECT_FALSE(consequenceOn());

    // The wait that was half over when the game stopped goes on where it stood.
    engine.setTimeScale(1);
    // At 2.5 s the count was 4 with half a second left of the current wait: 0.5 + 3 = 3.5 s to
    // zero.
    EXPECT_NEAR(secondsUntil([&] { return consequenceOn(); }), 3.5, 2 * kFrame);
}

// ---- hold timer -------------------------------------------------------------------

TEST_F(DefendTest, TruckTimerSucceedsAfterAHundredAndTwentySecondsInside) {
    load(zoneScene("DefendTruckTimer", kOutside));
    EXPECT_EQ(text(), "Time Left = 120");
    walker().transform().setPosition(kInside);
    // Timing starts at the frame the entry is noticed, not at the move.
    secondsUntil([&] { return warningOn(); });
    EXPECT_NEAR(secondsUntil([&] { return consequenceOn(); }), 120, 2 * kFrame);
    EXPECT_EQ(text(), "Time Left = 0");
    engine.runSeconds(3);
    EXPECT_EQ(mission().timeLeft, 0);
}

TEST_F(DefendTest, TruckTimerAddsUpWholeSecondsOverVisitsAndPausesOutside) {
    load(zoneScene("DefendTruckTimer", kOutside));
    // Each visit loses only the whole seconds it lasted; short ones lose nothing.
    const struct {
        double inside;
        // timeLeft after the visit, carried over from the earlier ones: 120 - 2 = 118, unchanged
        // twice, 118 - 1 = 117, 117 - 3 = 114.
        int expected;
    } visits[] = {{2.5, 118}, {0.5, 118}, {0.9, 118}, {1.2, 117}, {3.0, 114}};
    for (auto& v : visits) {
        walker().transform().setPosition(kInside);
        secondsUntil([&] { return warningOn(); });
        engine.runSeconds(v.inside);
        walkTo(kOutside);
        EXPECT_FALSE(warningOn());
        // Time spent outside must cost nothing, and a tick left over from the visit would land
        // within these four seconds.
        engine.runSeconds(4);
        EXPECT_EQ(mission().timeLeft, v.expected) << "after a visit of " << v.inside << " s";
    }
    EXPECT_FALSE(consequenceOn());
}

TEST_F(DefendTest, TruckTimerStartingAtZeroOrLessSucceedsInTheFirstFrame) {
    for (int start : {0, -3}) {
        Engine fresh;
        // The player is outside, so success here depends on the value alone and not on an entry.
        // The load helper is avoided because it would run three frames, and the first one is what
        // counts.
        SceneLoader(fresh).load(zoneScene("DefendTruckTimer", kOutside, "Player", {{"timeLeft", start}}), "t.json");
        fresh.step();
        EXPECT_NE(fresh.find("Consequence"), nullptr) << start;
        EXPECT_EQ(fresh.find("Zone")->getComponent<DefendZone>()->countdownText.get()->text,
                  "Time Left = " + std::to_string(start));
    }
}

TEST_F(DefendTest, UnsetReferencesAreWarnedAboutWithoutStoppingTheGame) {
    load(zoneScene("DefendTruckMission", kInside, "Player",
                   {{"countdownText", nullptr}, {"TextObj", nullptr}}));
    walkTo(kOutside);
    engine.runSeconds(1);
    auto lines = warnings(engine);
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.front(), HasSubstr("field \"countdownText\" of DefendTruckMission on \"Zone\" is not set"));
    bool textObjWarned = false;
    // Searches all lines, since the position of the TextObj warning is not fixed here; only
    // countdownText is required to come first.
    for (auto& l : lines) textObjWarned |= l.find("field \"TextObj\"") != std::string::npos;
    EXPECT_TRUE(textObjWarned);
}

}  // namespace
}  // namespace shiver::testing
