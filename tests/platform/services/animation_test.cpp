/*
 * Runs Animator and LegacyAnimation on scenes built from JSON and checks the state, the clip
 * weights and the event calls after exact frame counts. The fixture puts the component under test
 * on one object beside a TestProbe, whose operations the clip events call by name, so the probe's
 * counter shows whether an event ran. The frame counts rest on 60 frames to one second of game
 * time. Other tests feed in wrong names or broken controller data and check the warnings and load
 * errors.
 */
#include "platform/services/animation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/probe.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

// Idle is listed first and is the state the animator starts in. The event sits exactly at the
// clip's end, 1.0 of 1.0, which is the latest time the loader accepts.
const Json kFade = {
    {"type", "Animator"},
    {"parameters", {{{"name", "FadeOut"}, {"kind", "trigger"}}}},
    {"states", {{{"name", "Idle"}}, {{"name", "FadeOut"}, {"length", 1.0}, {"events", {{{"time", 1.0}, {"operation", "Fire"}}}}}}},
    {"transitions", {{{"from", "any"}, {"to", "FadeOut"}, {"trigger", "FadeOut"}}}}};

// Happy returns to Closed without naming a parameter, so that transition waits for the clip to
// end, 1.0 s after Happy was entered.
const Json kDrawer = {
    {"type", "Animator"},
    {"parameters", {{{"name", "isOpen"}, {"kind", "bool"}}, {{"name", "IsHappy"}, {"kind", "trigger"}}}},
    {"states", {{{"name", "Closed"}}, {{"name", "Open"}, {"length", 0.5}}, {{"name", "Happy"}, {"length", 1.0}}}},
    {"transitions",
     {{{"from", "Closed"}, {"to", "Open"}, {"bool", "isOpen"}, {"value", true}},
      {{"from", "Open"}, {"to", "Closed"}, {"bool", "isOpen"}, {"value", false}},
      {{"from", "any"}, {"to", "Happy"}, {"trigger", "IsHappy"}},
      {{"from", "Happy"}, {"to", "Closed"}}}}};

class AnimationTest : public ::testing::Test {
protected:
    // The fired counter is class-level and would otherwise carry its value from one test into the
    // next.
    void SetUp() override { Registry::instance().restoreStatics(); }

    // One object "Fade" with the given animation component and a probe script.
    template <class T>
    T& load(const Json& component) {
        // The probe targets its own object, so SwitchTargetOff called from a clip event switches
        // off the animator that is calling it. The animator stays at component index 0, which the
        // error paths below rely on.
        Json probe = {{"type", "TestProbe"}, {"target", "Fade"}};
        Json scene = {{"objects", {{{"name", "Fade"}, {"components", {component, probe}}}}}};
        loadScene(engine, scene.dump());
        return *engine.objects().front()->getComponent<T>();
    }

    Engine engine;
};

// The step that takes the transition adds no time to the new state. The 30 frames after it give
// 0.5 s, the 600 stopped frames nothing, and 29 more reach 59/60 s, so the event is due on exactly
// the next step.
TEST_F(AnimationTest, EventCallsItsOperationAtTheClipsEndAndNeverWhileTimeIsStopped) {
    Animator& fade = load<Animator>(kFade);
    EXPECT_EQ(fade.currentState(), "Idle");
    fade.setTrigger("FadeOut");
    engine.step();
    EXPECT_EQ(fade.currentState(), "FadeOut");
    EXPECT_TRUE(engine.trace().find("animation", {{"object", "Fade"}, {"state", "FadeOut"}}));

    engine.runFrames(30);
    engine.setTimeScale(0);
    fade.setTrigger("FadeOut");  // set again during its own state: not taken, so no restart
    engine.runFrames(600);
    EXPECT_EQ(TestProbe::fired, 0);
    EXPECT_NEAR(fade.stateTime(), 0.5, 1e-9);

    engine.setTimeScale(1);
    engine.runFrames(29);
    EXPECT_EQ(TestProbe::fired, 0);
    engine.step();  // 1 s of game time in the state
    EXPECT_EQ(TestProbe::fired, 1);
    // The state does not loop, so two more seconds must neither repeat the event nor enter the
    // state again.
    engine.runFrames(120);
    EXPECT_EQ(TestProbe::fired, 1);
    EXPECT_EQ(engine.trace().count("animation", {{"state", "FadeOut"}}), 1u);
}

TEST_F(AnimationTest, BoolAndTriggerTransitionsAndClipEndsDriveTheStateMachine) {
    Animator& drawer = load<Animator>(kDrawer);
    struct Step {
        const char* act;  // "open", "shut", "happy" or "" for a plain frame
        int frames;
        const char* state;
    };
    // Each row acts first, then runs its frames, then compares. Happy is entered on one frame,
    // still holds after 59 more and gives way on the 60th, which completes its 1.0 s. Open
    // outlasts its 0.5 s clip because its only way back waits for the bool.
    const Step steps[] = {{"", 1, "Closed"},  {"open", 1, "Open"},   {"", 60, "Open"},   {"shut", 1, "Closed"},
                          {"happy", 1, "Happy"}, {"", 59, "Happy"}, {"", 1, "Closed"}, {"", 60, "Closed"}};
    for (const Step& s : steps) {
        std::string act = s.act;
        if (act == "open" || act == "shut") drawer.setBool("isOpen", act == "open");
        if (act == "happy") drawer.setTrigger("IsHappy");
        engine.runFrames(s.frames);
        EXPECT_EQ(drawer.currentState(), s.state) << "after " << act << " and " << s.frames << " frames";
    }

    // Switched off and on, it starts again in its entry state with default parameters.
    drawer.setBool("isOpen", true);
    // This frame takes the drawer to Open, so the checks below show a real reset and not a state
    // that never changed.
    engine.step();
    drawer.object().setActive(false);
    drawer.object().setActive(true);
    EXPECT_EQ(drawer.currentState(), "Closed");
    EXPECT_FALSE(drawer.getBool("isOpen"));
}

TEST_F(AnimationTest, LoopingStateFiresItsEventsEveryCycleUntilAnEventSwitchesItsObjectOff) {
    Json spin = {{"type", "Animator"},
                 {"states", {{{"name", "Spin"}, {"length", 1.0}, {"loop", true}, {"events", {{{"time", 0.5}, {"operation", "Fire"}}}}}}}};
    load<Animator>(spin);
    engine.runSeconds(3);
    // The event at 0.5 s in a 1 s loop comes due at 0.5, 1.5 and 2.5 s, which makes three calls in
    // 3 s.
    EXPECT_EQ(TestProbe::fired, 3);

    Json stopper = spin;
    // Both events are due at the same moment, so the first must stop the second within a single
    // frame.
    stopper["states"][0]["events"] = {{{"time", 0.5}, {"operation", "SwitchTargetOff"}}, {{"time", 0.5}, {"operation", "Fire"}}};
    Engine fresh;
    loadScene(fresh, Json({{"objects", {{{"name", "Fade"}, {"components", {stopper, {{"type", "TestProbe"}, {"target", "Fade"}}}}}}}}).dump());
    // The first engine left the class-level counter at 3, and a new engine does not clear it.
    TestProbe::fired = 0;
    fresh.runSeconds(3);
    EXPECT_FALSE(fresh.objects().front()->activeSelf());
    EXPECT_EQ(TestProbe::fired, 0);  // the second event died with the animator
}

// Ten rounds of two mistakes must give two warnings, not twenty. Staying in Closed also shows that
// setting a trigger as a bool does not fire it, since Happy can be reached from any state.
TEST_F(AnimationTest, UnknownOrMismatchedParametersWarnOnceNamingTheObject) {
    Animator& drawer = load<Animator>(kDrawer);
    for (int i = 0; i < 10; ++i) {
        drawer.setTrigger("Nope");
        drawer.setBool("IsHappy", true);
        engine.step();
    }
    EXPECT_EQ(drawer.currentState(), "Closed");
    auto lines = warnings(engine);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], AllOf(HasSubstr("\"Fade\""), HasSubstr("no parameter \"Nope\"")));
    EXPECT_THAT(lines[1], AllOf(HasSubstr("\"IsHappy\" is a trigger, not a bool")));
}

TEST_F(AnimationTest, BadControllerDataIsALoadErrorNamingObjectFieldAndFix) {
    struct Case {
        // A merge patch replaces a whole array, so a case that lists new states drops the old
        // ones. Such cases empty the transitions too; otherwise a transition to a dropped state
        // could add a second problem.
        const char* change;  // JSON merge patch applied to the fade animator
        const char* field;
        std::vector<const char*> message;
    };
    const Case cases[] = {
        {R"({"states": [{"name": "FadeOut", "length": 1, "events": [{"time": 1, "operation": "OnFadeComplete"}]}],
             "transitions": []})",
         "states/0/events/0/operation",
         {"object \"Fade\"", "field \"states\"", "\"OnFadeComplete\"", "no component of \"Fade\" has that operation"}},
        {R"({"transitions": [{"from": "Idle", "to": "Gone", "trigger": "FadeOut"}]})", "transitions/0/to",
         {"object \"Fade\"", "state \"Gone\""}},
        {R"({"parameters": [{"name": "FadeOut", "kind": "bool"}]})", "transitions/0/trigger",
         {"waits for the trigger \"FadeOut\"", "\"kind\": \"trigger\""}},
        {R"({"transitions": [{"from": "any", "to": "Idle"}]})", "transitions/0", {"needs a \"trigger\" or a \"bool\""}},
        {R"({"states": [{"name": "Idle", "length": 0.5, "events": [{"time": 1, "operation": "Fire"}]}], "transitions": []})",
         "states/0/events/0/time", {"state \"Idle\"", "beyond the clip's end"}},
        {R"({"states": [{"name": "Idle", "lenght": 2}], "transitions": []})", "states/0/lenght",
         {"unknown field \"lenght\" of AnimatorState", "\"length\""}},
        {R"({"states": [{"name": "Idle"}, {"name": "Idle"}], "transitions": []})", "states/1/name", {"two states are named \"Idle\""}},
    };
    for (const Case& c : cases) {
        Json animator = kFade;
        animator.merge_patch(Json::parse(c.change));
        try {
            load<Animator>(animator);
            ADD_FAILURE() << c.change << " was accepted";
        } catch (const SceneLoadError& e) {
            // Exactly one problem is expected, so a case must break one thing only and a mistake
            // must not be reported twice.
            ASSERT_EQ(e.problems.size(), 1u) << e.what();
            EXPECT_EQ(e.problems[0].path, std::string("/objects/0/components/0/") + c.field) << c.change;
            for (const char* part : c.message) EXPECT_THAT(e.problems[0].message, HasSubstr(part)) << c.change;
        }
    }
    // The cases share one engine, so this also shows that no rejected scene left an object behind.
    EXPECT_TRUE(engine.objects().empty());
}

// Frames are counted from the start of the fade: 9 of its 18 frames give both clips weight 0.5,
// and at 18 the old clip stops.
TEST_F(AnimationTest, LegacyCrossFadeBlendsToTheClipAndStopsTheOthers) {
    Json clips = {{"type", "LegacyAnimation"},
                  {"clips", {{{"name", "Idle"}, {"length", 1.0}, {"loop", true}}, {{"name", "Open"}, {"length", 0.6}}}}};
    LegacyAnimation& anim = load<LegacyAnimation>(clips);
    EXPECT_FALSE(anim.isPlaying());
    anim.play("Idle");
    engine.runSeconds(2);
    EXPECT_TRUE(anim.isPlaying("Idle"));

    anim.crossFade("Open", 0.3);
    EXPECT_TRUE(engine.trace().find("animation", {{"object", "Fade"}, {"clip", "Open"}, {"fade", 0.3}}));
    engine.runFrames(9);  // 0.15 s: halfway through the fade
    EXPECT_TRUE(anim.isPlaying("Idle"));
    EXPECT_NEAR(anim.weight("Open"), 0.5, 1e-6);
    EXPECT_NEAR(anim.weight("Idle"), 0.5, 1e-6);
    engine.runFrames(9);
    EXPECT_FALSE(anim.isPlaying("Idle"));
    EXPECT_DOUBLE_EQ(anim.weight("Open"), 1);

    anim.play("Missing");  // warns, changes nothing
    EXPECT_THAT(warnings(engine), ::testing::ElementsAre(HasSubstr("\"Fade\" has no clip \"Missing\"")));
    EXPECT_TRUE(anim.isPlaying("Open"));
    engine.setTimeScale(0);
    engine.runFrames(100);
    EXPECT_TRUE(anim.isPlaying("Open"));
    engine.setTimeScale(1);
    // The 18 frames of the fade and these 18 make 36, or 0.6 s, which is the length of Open. The
    // 100 frames at time scale 0 do not count.
    engine.runFrames(18);  // 0.6 s after the fade began, the clip has ended
    EXPECT_FALSE(anim.isPlaying());
}

}  // namespace
}  // namespace shiver::testing
