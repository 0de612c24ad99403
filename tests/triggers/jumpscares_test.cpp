/*
 * Tests timed jump scares by running the engine for set times and reading from the trace what was
 * switched, when, and how many sounds played. Scares that take the player's view share one set of
 * objects and one script builder, and differ in type and waits. Through these tests runs one rule:
 * a scare gives the view back, whether it ends on time, is cut off or is held by paused time. Run
 * times are chosen to fall inside or just past a wait, so changing a wait means checking the run
 * times beside it.
 */
#include "triggers/jumpscares.h"

#include "triggers/trigger_fixture.h"

namespace shiver::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Allows one frame plus rounding for a single wait. Waits in a row can each add a frame, so longer
// chains need a multiple of it.
constexpr double kSlack = kFrame + 1e-9;

// The player's view as the scares leave it: the player on, the scare camera and image off.
Json viewObjects() { return {walker("Player"), speaker("Speaker"), thing("ScareCam", false), thing("ScareImage", false)}; }

// The four fields name objects made by viewObjects, so the script needs that set in its scene. The
// waits are merged in last and would replace a key of the same name.
Json cameraScare(const std::string& type, Json waits) {
    Json script = {{"type", type}, {"JS_Sound", "Speaker"}, {"JS_Player", "Player"}, {"JS_Cam", "ScareCam"},
                   {"JS_Image", "ScareImage"}};
    script.update(waits);
    return script;
}

class JumpscareTest : public TriggerTest {
protected:
    // Hides the base class's load, which is why that one is called by its full name; the view
    // objects always come first.
    void load(std::vector<Json> more) {
        Json objects = viewObjects();
        for (auto& o : more) objects.push_back(o);
        TriggerTest::load(objects);
    }
    void expectViewRestored() {
        EXPECT_TRUE(isOn("Player"));
        EXPECT_FALSE(isOn("ScareCam"));
        EXPECT_FALSE(isOn("ScareImage"));
    }
    // Asks for the complete scare, so it is false in a half-way state such as the camera on with
    // the player still on.
    bool scareShowing() { return isOn("ScareCam") && isOn("ScareImage") && !isOn("Player"); }
};

TEST_F(JumpscareTest, JumpScareShowsItsObjectForTwoSecondsForAnyVisitorThenLeaves) {
    load({thing("Ghost", false), walker("Rat", "Untagged"),
          volume("Scare", {{"type", "JumpScare"}, {"jumpScareOBJ", "Ghost"}, {"audioSource", "Speaker"}})});
    size_t from = mark();
    enter("Rat");
    // Exactly these two entries, in this order: the object is shown before the sound plays.
    EXPECT_THAT(traced(engine, {"activate", "sound"}, from), ElementsAre("activate Ghost", "sound"));
    // Runs just past the two-second wait, so the hiding and the removal are both in the trace.
    engine.runSeconds(2.1);
    EXPECT_NEAR(timeOf("deactivate", "Ghost") - timeOf("activate", "Ghost"), 2, kSlack);
    EXPECT_EQ(timeOf("destroy", "Scare"), timeOf("deactivate", "Ghost"));
}

TEST_F(JumpscareTest, JumpscareTriggerIgnoresOthersAndScaresThePlayerOnItsTimes) {
    load({walker("Rat", "Untagged"),
          volume("Scare", cameraScare("JumpscareTrigger", {{"firstTime", 1}, {"secondTime", 2}}))});
    enter("Rat");
    // Longer than the first wait of 1 second, so a scare wrongly started by the rat would have
    // sounded by now.
    engine.runSeconds(2);
    EXPECT_EQ(sounds(), 0u);
    leave("Rat");

    engine.runFrames(1);
    // Taken before the player moves in, which is why the check on the first wait uses the wider
    // kStepSlack.
    double entered = engine.time().time;
    size_t from = mark();
    enter();
    // The waits of 1 and 2 seconds and the 0.1 before the trigger goes add up to 3.1.
    engine.runSeconds(3.2);
    EXPECT_THAT(switches(engine, from), ElementsAre("+ScareCam", "-Player", "+ScareImage", "-ScareCam", "+Player", "-ScareImage"));
    double shown = timeOf("activate", "ScareCam");
    EXPECT_NEAR(shown - entered, 1, kStepSlack);
    EXPECT_NEAR(timeOf("deactivate", "ScareCam") - shown, 2, kSlack);
    EXPECT_NEAR(timeOf("destroy", "Scare") - timeOf("deactivate", "ScareCam"), 0.1, kSlack);
    // Compared exactly: sound and camera start in the same step.
    EXPECT_EQ(engine.trace().find("sound")->time, shown);
    expectViewRestored();
}

TEST_F(JumpscareTest, JumpscareMMScaresThreeTimesFromItsFirstFrame) {
    load({{{"name", "Scares"},
           {"components", {cameraScare("JumpscareMM", {{"firstIn", 1}, {"firstOut", 1}, {"secondIn", 2}, {"secondOut", 1},
                                                       {"thirdIn", 2}, {"thirdOut", 1}})}}}});
    // The six waits add up to 8 seconds, which leaves one second to see that no fourth scare
    // follows.
    engine.runSeconds(9);
    std::vector<double> shows, hides;
    for (int i = 0; i < 3; ++i) {
        shows.push_back(timeOf("activate", "ScareImage", i));
        hides.push_back(timeOf("deactivate", "ScareImage", i));
    }
    // Counts back over firstIn from the first show, as the start itself leaves no entry to read.
    double start = shows[0] - 1;
    for (int i = 0; i < 3; ++i) {
        // Each round adds one second shown and two seconds waiting, so the shows fall at 1, 4 and
        // 7 seconds. The wider slack covers the frames gathered over the waits between them.
        EXPECT_NEAR(shows[i] - start, 1 + 3 * i, 3 * kSlack) << i;
        EXPECT_NEAR(hides[i] - shows[i], 1, kSlack) << i;
    }
    EXPECT_EQ(sounds(), 3u);
    EXPECT_EQ(countOf("activate", "ScareImage"), 3u);
    expectViewRestored();
    EXPECT_TRUE(exists("Scares"));
}

TEST_F(JumpscareTest, JumpscareNewRunsOnceWhenSwitchedOnAndNotAgain) {
    load({{{"name", "Scares"}, {"active", false},
           {"components", {cameraScare("JumpscareNew", {{"firstTime", 0.5}, {"secondTime", 0.5}})}}}});
    engine.runSeconds(1);
    // The object starts switched off, so a full second passes without the scare beginning.
    EXPECT_EQ(sounds(), 0u);
    object("Scares").setActive(true);
    engine.runSeconds(1.2);
    EXPECT_EQ(countOf("activate", "ScareImage"), 1u);
    expectViewRestored();

    // Switched off and on with no frame between; the count must still be 1 after more time than a
    // second scare needs.
    object("Scares").setActive(false);
    object("Scares").setActive(true);
    engine.runSeconds(2);
    EXPECT_EQ(countOf("activate", "ScareImage"), 1u);
}

TEST_F(JumpscareTest, AnEntryDuringAScareStartsNoSecondOneAndTheScareEndsHidden) {
    load({walker("Friend"),
          volume("Scare", cameraScare("JumpscareTrigger", {{"firstTime", 0.5}, {"secondTime", 1}}))});
    enter();
    // The scare shows from 0.5 to 1.5 seconds, so 0.7 lands in the middle of it.
    engine.runSeconds(0.7);
    ASSERT_TRUE(scareShowing());
    enter("Friend");  // tagged "Player" too
    // The player goes out and comes back, so the trigger sees two more entries during the scare.
    leave();
    enter();
    engine.runSeconds(2);
    EXPECT_EQ(countOf("activate", "ScareCam"), 1u);
    EXPECT_EQ(sounds(), 1u);
    EXPECT_FALSE(exists("Scare"));
    expectViewRestored();
}

TEST_F(JumpscareTest, SecondVisitorsOfAJumpScareLeaveItsObjectOff) {
    load({thing("Ghost", false), walker("Rat", "Untagged"),
          volume("Scare", {{"type", "JumpScare"}, {"jumpScareOBJ", "Ghost"}, {"audioSource", "Speaker"}})});
    enter("Rat");
    engine.runSeconds(1.5);
    // The second visitor comes about 1.5 seconds into the two-second show. If the entry restarted
    // the wait, the ghost would still be on one second later.
    enter();
    engine.runSeconds(1);
    EXPECT_FALSE(isOn("Ghost"));
    EXPECT_FALSE(exists("Scare"));
    EXPECT_EQ(sounds(), 1u);
}

// One way to end a scare early: the object that carries it and the act that stops it.
struct CutOff {
    const char* name;
    Json scare;  // the volume or object carrying the scare
    // Takes both the engine and the object, since destroying goes through the engine and switching
    // off through the object. A plain function pointer accepts only lambdas that capture nothing.
    void (*cut)(Engine&, SceneObject&);
};

void PrintTo(const CutOff& c, std::ostream* os) { *os << c.name; }

class JumpscareCutOffTest : public JumpscareTest, public ::testing::WithParamInterface<CutOff> {};

TEST_P(JumpscareCutOffTest, AScareCutOffWhileShowingGivesTheViewBack) {
    load({GetParam().scare});
    // Starts the two trigger rows. The sequence row has no volume and begins by itself, so there
    // the entry changes nothing.
    enter();
    engine.runSeconds(0.7);
    // Without this check the test could pass on a scare that had never taken the view.
    ASSERT_TRUE(scareShowing());
    GetParam().cut(engine, object("Scare"));
    engine.runFrames(2);
    expectViewRestored();
    // Long enough for the waits left over to run out. In the sequence row the second scare would
    // be due about 2.5 seconds in, so a routine still alive would show here.
    engine.runSeconds(3);
    expectViewRestored();
    EXPECT_THAT(warnings(engine), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, JumpscareCutOffTest,
    ::testing::Values(
        CutOff{"TriggerSwitchedOff", volume("Scare", cameraScare("JumpscareTrigger", {{"firstTime", 0.5}, {"secondTime", 1}})),
               [](Engine&, SceneObject& o) { o.setActive(false); }},
        CutOff{"TriggerDestroyed", volume("Scare", cameraScare("JumpscareTrigger", {{"firstTime", 0.5}, {"secondTime", 1}})),
               [](Engine& e, SceneObject& o) { e.destroy(o); }},
        CutOff{"SequenceSwitchedOff",
               {{"name", "Scare"},
                {"components", {cameraScare("JumpscareMM", {{"firstIn", 0.5}, {"firstOut", 1}, {"secondIn", 1},
                                                            {"secondOut", 1}, {"thirdIn", 1}, {"thirdOut", 1}})}}},
               [](Engine&, SceneObject& o) { o.setActive(false); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JumpscareTest, ASceneLoadDuringAScareLeavesTheNewSceneAlone) {
    TempDir dir;
    // Changing scenes by name needs a manifest, so this test writes a small game instead of
    // calling load().
    Json first = {{"objects", viewObjects()}};
    // The second wait of 5 seconds keeps the scare showing when the scene changes half a second
    // in.
    first["objects"].push_back({{"name", "Scare"}, {"components", {cameraScare("JumpscareNew", {{"firstTime", 0.1}, {"secondTime", 5}})}}});
    engine.setManifest(writeGame(dir, {{"haunted", first.dump()}, {"calm", R"({"objects": [{"name": "Floor"}]})"}},
                                Json::object(), {{"clips", {{"scream", {{"length", 1.0}}}}}}));
    engine.loadSceneNow("haunted");
    engine.runSeconds(0.5);
    // Taken once the scare is showing, so only switches caused by the change of scene are counted,
    // and there must be none.
    size_t from = mark();
    engine.loadScene("calm");
    engine.runFrames(3);
    EXPECT_THAT(switches(engine, from), IsEmpty());
    EXPECT_THAT(warnings(engine), IsEmpty());
}

TEST_F(JumpscareTest, PausedTimeHoldsAScareWhereItIs) {
    load({volume("Scare", cameraScare("JumpscareTrigger", {{"firstTime", 0.5}, {"secondTime", 1}}))});
    enter();
    engine.runSeconds(0.7);
    engine.setTimeScale(0);
    // Five times the second wait, yet the scare must not move on while the time scale is 0.
    engine.runSeconds(5);
    EXPECT_TRUE(scareShowing());
    engine.setTimeScale(1);
    // About 0.2 of the 1 second shown had passed before the pause, so some 0.8 are left to run.
    engine.runSeconds(1.5);
    expectViewRestored();
}

TEST_F(JumpscareTest, AnUnsetScareCameraIsWarnedOfAndTheGameGoesOn) {
    Json script = cameraScare("JumpscareNew", {{"firstTime", 0.2}, {"secondTime", 0.2}});
    // Removing the key leaves the field unset, where an unknown object name would be a different
    // case.
    script.erase("JS_Cam");
    load({{{"name", "Scares"}, {"components", {script}}}});
    engine.runSeconds(1);
    EXPECT_THAT(warnings(engine), Contains(HasSubstr("field \"JS_Cam\" of JumpscareNew on \"Scares\" is not set")));
    // The camera comes before the player in the switching order, so the firing ends with the
    // player still on.
    EXPECT_TRUE(isOn("Player"));
}

TEST_F(JumpscareTest, MembersRegisterTheirFieldsAndRoutines) {
    // The first pair is written out to give the list its element type; the others are converted
    // from plain braces.
    for (auto [type, routine] : {std::pair{"JumpScare", "JumpScare_CR"}, {"JumpscareTrigger", "EndJump"},
                                 {"JumpscareNew", "EndJump"}, {"JumpscareMM", "EndJump"}}) {
        const ClassInfo* info = Registry::instance().find(type);
        // Must be an ASSERT, because the next line reads through the pointer.
        ASSERT_NE(info, nullptr) << type;
        EXPECT_NE(info->routine(routine), nullptr) << type;
    }
    EXPECT_THAT(registeredFields("JumpScare"), ElementsAre(std::pair<std::string, std::string>{"jumpScareOBJ", "object reference"},
                                                           std::pair<std::string, std::string>{"audioSource", "component reference"}));
    std::vector<std::string> names;
    for (auto& [name, kind] : registeredFields("JumpscareMM")) names.push_back(name);
    // The four view fields come first and the type's own waits after them, which is also the order
    // expected of JumpscareTrigger below.
    EXPECT_THAT(names, ElementsAre("JS_Sound", "JS_Player", "JS_Cam", "JS_Image", "firstIn", "firstOut", "secondIn",
                                   "secondOut", "thirdIn", "thirdOut"));
    names.clear();
    for (auto& [name, kind] : registeredFields("JumpscareTrigger")) names.push_back(name);
    EXPECT_THAT(names, ElementsAre("JS_Sound", "JS_Player", "JS_Cam", "JS_Image", "firstTime", "secondTime"));
}

}  // namespace
}  // namespace shiver::testing
