/*
 * Checks the timed story triggers in two ways: table-driven tests run over kMembers, and single
 * tests follow one trigger's sequence through the trace. scriptOf() and stageOf() turn a table row
 * into a script and a scene, relying on field names to tell waits, sounds and objects apart. The
 * single tests enter the volume, hold "Use" where the trigger needs it, run the engine past the
 * waits and compare the times of traced events. Those times are compared with a tolerance, since
 * waits end on frames and entries are noticed on physics steps.
 */
#include "triggers/timed_message_triggers.h"

#include "triggers/trigger_fixture.h"

namespace shiver::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Times read from the trace land on frames: a wait ends in the first frame at or after it.
constexpr double kSlack = kFrame + 1e-9;

// One trigger type with its registered fields, in registration order, and the name of its only
// routine.
struct Member {
    const char* type;
    std::vector<std::string> fields;
    const char* routine;
};

void PrintTo(const Member& m, std::ostream* os) { *os << m.type; }

// UseMemberTest picks rows by index (1, 2, 3, 6 and 7), so inserting or moving a row means
// adjusting those indices. The order of names within a row matters too, as it is compared with the
// registry.
const Member kMembers[] = {
    {"TextTriggerNew1", {"textObject", "waitTime"}, "WaitForSec"},
    {"TextTriggerNew2", {"textObject", "waitTime"}, "WaitForSec"},
    {"TextTriggerNew3", {"textObject", "waitTime"}, "WaitForSec"},
    {"TimeTrigger", {"TriggerOBJ_1", "TriggerOBJ_2", "TriggerOBJ_3", "firstTime", "secondTime", "some_Sound"}, "EndJump"},
    {"TimeTextTrigger", {"Text_1", "firstTime", "secondTime"}, "EndJump"},
    {"TimeEndTrigger", {"EndTrigger", "firstTime"}, "EndJump"},
    {"NewTriggerPhoto", {"ObjTrigger1", "ObjTrigger2", "ObjTrigger3", "ObjTrigger4", "waitTime"}, "WaitForSec"},
    {"NewTriggerPhotoEnd", {"PhotoTrigger", "EndTrigger", "TextObj", "waitTime"}, "WaitForSec"},
    {"NewEndTriggerZel", {"ObjTrigger", "ObjTrigger2", "ObjTrigger3", "ObjTrigger4", "ObjTrigger5", "ObjTrigger6"},
     "ObjCompleted"},
};

// A member with every object field naming an object of the same name, the
// sound naming "Speaker" and every wait 1 second.
Json scriptOf(const Member& m) {
    Json script = {{"type", m.type}};
    for (const std::string& f : m.fields) {
        // The name alone decides the value: "some_Sound" refers to the speaker, a name ending in
        // "Time" gets 1 second, and the rest refer to an object called like the field. A new
        // object field ending in "Time" would wrongly receive a number.
        if (f == "some_Sound") script[f] = "Speaker";
        else if (f == "waitTime" || f.ends_with("Time")) script[f] = 1;
        else script[f] = f;
    }
    return script;
}

Json stageOf(const Member& m) {
    Json objects = {walker("Player"), walker("Crate", "Untagged"), speaker("Speaker"), volume("Trigger", scriptOf(m))};
    // Objects start switched on unless the field name ends in 2: "ObjTrigger1" is on,
    // "ObjTrigger2" is off. Fields that hold a wait or the sound get no object here.
    for (const std::string& f : m.fields)
        if (f != "some_Sound" && f != "waitTime" && !f.ends_with("Time")) objects.push_back(thing(f, f.back() != '2'));
    return objects;
}

class TimedMemberTest : public TriggerTest, public ::testing::WithParamInterface<Member> {};

TEST_P(TimedMemberTest, RegistersItsFieldsInOrderAndItsNamedRoutine) {
    std::vector<std::string> names;
    for (auto& [name, kind] : registeredFields(GetParam().type)) names.push_back(name);
    EXPECT_THAT(names, ElementsAreArray(GetParam().fields));
    const ClassInfo* info = Registry::instance().find(GetParam().type);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->routines.size(), 1u);
    EXPECT_EQ(info->routines[0].name, GetParam().routine);
}

INSTANTIATE_TEST_SUITE_P(Members, TimedMemberTest, ::testing::ValuesIn(kMembers),
                         [](const auto& info) { return std::string(info.param.type); });

// A suite of its own, so that it can run on fewer rows without repeating the registration test for
// them.
class UseMemberTest : public TimedMemberTest {};

TEST_P(UseMemberTest, StandingInsideWithoutUseChangesNothing) {
    load(stageOf(GetParam()));
    engine.runFrames(2);
    // Marked after two frames, because the text triggers hide their message at the start and that
    // would otherwise show up as a change.
    size_t from = mark();
    enter();
    // Another button held for 3 seconds shows that it takes "Use" and not just any input. The
    // waits are 1 second, so a sequence started by the entry would have left events by now.
    engine.input().holdButton("Fire");
    engine.runSeconds(3);
    EXPECT_THAT(traced(engine, {"activate", "deactivate", "destroy", "sound"}, from), IsEmpty());

    engine.input().holdButton("Use");
    engine.runSeconds(1.1);  // past every member's first wait
    EXPECT_THAT(traced(engine, {"activate", "deactivate", "destroy", "sound"}, from), Not(IsEmpty()));
}

// The rows that wait for "Use": TextTriggerNew2, TextTriggerNew3, TimeTrigger, NewTriggerPhoto and
// NewTriggerPhotoEnd. The remaining four start on entry alone.
INSTANTIATE_TEST_SUITE_P(OnUse, UseMemberTest,
                         ::testing::Values(kMembers[1], kMembers[2], kMembers[3], kMembers[6], kMembers[7]),
                         [](const auto& info) { return std::string(info.param.type); });

TEST_F(TriggerTest, TextTriggerNew1ShowsItsMessageForItsWaitThenRemovesItAndItself) {
    load({walker("Player"), walker("Crate", "Untagged"), thing("Note"),
          volume("Trigger", {{"type", "TextTriggerNew1"}, {"textObject", "Note"}, {"waitTime", 4}})});
    engine.step();
    EXPECT_FALSE(isOn("Note")) << "hidden before the first frame";
    // The crate is untagged, so its entry must not show the note. It stays inside while the player
    // enters.
    enter("Crate");
    EXPECT_FALSE(isOn("Note"));

    enter();
    double shown = timeOf("activate", "Note");
    // timeOf() gives -1 when there is no such event, so this proves that the note was shown before
    // its time is used.
    EXPECT_GE(shown, 0);
    engine.runSeconds(4.1);
    EXPECT_NEAR(timeOf("destroy", "Note") - shown, 4, kSlack);
    EXPECT_EQ(timeOf("destroy", "Trigger"), timeOf("destroy", "Note"));
}

TEST_F(TriggerTest, TextTriggerNew2ShowsItsMessageForEachPressAndStays) {
    load({walker("Player"), thing("Note"),
          volume("Trigger", {{"type", "TextTriggerNew2"}, {"textObject", "Note"}, {"waitTime", 3}})});
    enter();
    engine.input().holdButton("Use");
    engine.runFrames(2);  // a short press: one or two physics steps
    engine.input().releaseButton("Use");
    engine.runSeconds(3.5);
    // The deactivation at index 0 is the hiding at the start; index 1 is the one that ends the 3
    // second wait.
    EXPECT_NEAR(timeOf("deactivate", "Note", 1) - timeOf("activate", "Note"), 3, kSlack);
    EXPECT_FALSE(isOn("Note"));
    EXPECT_TRUE(exists("Trigger"));

    engine.input().holdButton("Use");
    engine.runFrames(2);
    EXPECT_TRUE(isOn("Note"));
    // One activation for each press, even where a press spans two physics steps.
    EXPECT_EQ(countOf("activate", "Note"), 2u);
}

TEST_F(TriggerTest, HoldingUseInATextTriggerNew3EndsItAFixedTimeAfterTheFirstFiring) {
    load({walker("Player"), thing("Note"),
          volume("Trigger", {{"type", "TextTriggerNew3"}, {"textObject", "Note"}, {"waitTime", 2}})});
    enter();
    // Held for 5 seconds, "Use" keeps firing while the first wait of 2 seconds runs. The first
    // wait to end removes the trigger, and the waits begun later go with it.
    engine.input().holdButton("Use");
    engine.runSeconds(5);
    EXPECT_EQ(countOf("activate", "Note"), 1u);
    EXPECT_NEAR(timeOf("destroy", "Trigger") - timeOf("activate", "Note"), 2, kSlack);
    EXPECT_THAT(warnings(engine), IsEmpty()) << "later firings end with the trigger, not at the gone message";
}

TEST_F(TriggerTest, TimeTextTriggerShowsItsMessageAfterTheFirstWaitForTheSecond) {
    load({walker("Player"), thing("Message", false),
          volume("Trigger", {{"type", "TimeTextTrigger"}, {"Text_1", "Message"}, {"firstTime", 2}, {"secondTime", 5}})});
    engine.runFrames(2);
    // Taken before the entry, which is only noticed in a following physics step. That is why the
    // first wait is compared with kStepSlack and the second, measured between two traced events,
    // with the tighter kSlack.
    double entered = engine.time().time;
    enter();
    engine.runSeconds(7.2);
    EXPECT_NEAR(timeOf("activate", "Message") - entered, 2, kStepSlack);
    EXPECT_NEAR(timeOf("deactivate", "Message") - timeOf("activate", "Message"), 5, kSlack);
    EXPECT_EQ(timeOf("destroy", "Trigger"), timeOf("deactivate", "Message"));
}

TEST_F(TriggerTest, TimeEndTriggerSwitchesTheWayOutOnAfterItsWait) {
    load({walker("Player"), thing("Exit", false),
          volume("Trigger", {{"type", "TimeEndTrigger"}, {"EndTrigger", "Exit"}, {"firstTime", 3}})});
    engine.runFrames(2);
    double entered = engine.time().time;
    enter();
    // With the frames of enter() this is still short of 3 seconds; one more second passes it.
    engine.runSeconds(2.5);
    EXPECT_FALSE(isOn("Exit"));
    engine.runSeconds(1);
    EXPECT_TRUE(isOn("Exit"));
    EXPECT_NEAR(timeOf("activate", "Exit") - entered, 3, kStepSlack);
    EXPECT_FALSE(exists("Trigger"));
}

TEST_F(TriggerTest, NewEndTriggerZelSwapsAtOnceAndSwitchesTheThirdOnTenSecondsLaterAtEveryEntry) {
    Json script = {{"type", "NewEndTriggerZel"}};
    std::vector<Json> objects = {walker("Player")};
    for (const char* f : {"ObjTrigger", "ObjTrigger2", "ObjTrigger3", "ObjTrigger4", "ObjTrigger5", "ObjTrigger6"}) {
        script[f] = f;
        // Only the two objects that the trigger switches on start off; the four it switches off
        // start on.
        objects.push_back(thing(f, std::string_view(f) != "ObjTrigger2" && std::string_view(f) != "ObjTrigger3"));
    }
    objects.push_back(volume("Trigger", script));
    load(objects);
    size_t from = mark();
    enter();
    // A minus marks an object switched off and a plus one switched on, in the order they happened.
    EXPECT_THAT(switches(engine, from), ElementsAre("-ObjTrigger", "-ObjTrigger4", "-ObjTrigger5", "-ObjTrigger6", "+ObjTrigger2"));
    double swapped = timeOf("activate", "ObjTrigger2");
    // The script sets no wait, so the 10 seconds are the trigger's own. The checks at 9.9 and 10.1
    // seconds lie on either side of it.
    engine.runSeconds(9.9);
    EXPECT_FALSE(isOn("ObjTrigger3"));
    engine.runSeconds(0.2);
    EXPECT_NEAR(timeOf("activate", "ObjTrigger3") - swapped, 10, kSlack);
    EXPECT_TRUE(exists("Trigger"));

    // Puts two objects back by hand, so that the second entry has something to change and its
    // effect can be seen.
    object("ObjTrigger3").setActive(false);
    object("ObjTrigger").setActive(true);
    leave();
    enter();
    EXPECT_FALSE(isOn("ObjTrigger"));
    engine.runSeconds(10.1);
    EXPECT_TRUE(isOn("ObjTrigger3"));
}

TEST_F(TriggerTest, TimeTriggerRestartsItsSoundAtEachFiringUntilTheFirstSequenceRemovesIt) {
    load({walker("Player"), speaker("Speaker"), thing("One", false), thing("Two", false), thing("Three"),
          volume("Trigger", {{"type", "TimeTrigger"}, {"TriggerOBJ_1", "One"}, {"TriggerOBJ_2", "Two"},
                             {"TriggerOBJ_3", "Three"}, {"firstTime", 1}, {"secondTime", 2}, {"some_Sound", "Speaker"}})});
    enter();
    size_t from = mark();
    engine.input().holdButton("Use");
    engine.runSeconds(4);
    // Each object switches once although "Use" is held for 4 seconds and fires repeatedly; only
    // the sound shows the repeats.
    EXPECT_THAT(switches(engine, from), ElementsAre("+One", "+Two", "-Three"));
    const auto plays = engine.trace().ofKind("sound");
    ASSERT_GT(plays.size(), 1u);
    EXPECT_EQ(plays[0]->data["source"], "Speaker");
    EXPECT_EQ(plays[0]->data["mode"], "play");
    EXPECT_NEAR(plays[0]->time, timeOf("activate", "One"), 1e-9);
    EXPECT_NEAR(timeOf("destroy", "Trigger") - plays[0]->time, 2, kSlack);
    // No play comes after the removal; the tiny margin allows one at the very same time.
    EXPECT_LT(plays.back()->time, timeOf("destroy", "Trigger") + 1e-9);
}

TEST_F(TriggerTest, PhotoTriggersSwapAtOnceAndLeaveAfterTheirWait) {
    load({walker("Player"), thing("Photo"), thing("Flash", false), thing("Print", false), thing("Frame", false),
          thing("PhotoSpot"), thing("Exit", false), thing("Caption", false),
          volume("Trigger", {{"type", "NewTriggerPhoto"}, {"ObjTrigger1", "Photo"}, {"ObjTrigger2", "Flash"},
                             {"ObjTrigger3", "Print"}, {"ObjTrigger4", "Frame"}, {"waitTime", 2}}),
          volume("Ending", {{"type", "NewTriggerPhotoEnd"}, {"PhotoTrigger", "PhotoSpot"}, {"EndTrigger", "Exit"},
                            {"TextObj", "Caption"}, {"waitTime", 3}})});
    // volume() puts both triggers at the origin, so this one is moved away before the player
    // enters. Otherwise a single press would start both.
    object("Ending").transform().setPosition({20, 0, 0});
    enter();
    size_t from = mark();
    engine.input().holdButton("Use");
    engine.runFrames(2);
    EXPECT_THAT(switches(engine, from), ElementsAre("-Photo", "+Flash", "+Print", "+Frame"));
    engine.runSeconds(2.1);
    EXPECT_NEAR(timeOf("destroy", "Trigger") - timeOf("deactivate", "Photo"), 2, kSlack);

    from = mark();
    // "Use" is still held from the first part, so arriving is enough to start the second trigger.
    place("Player", {20, 0, 0});
    engine.runFrames(2);
    EXPECT_THAT(switches(engine, from), ElementsAre("-PhotoSpot", "+Exit", "+Caption"));
    engine.runSeconds(3.1);
    EXPECT_NEAR(timeOf("deactivate", "Caption") - timeOf("activate", "Caption"), 3, kSlack);
    EXPECT_FALSE(exists("Ending"));
    EXPECT_TRUE(isOn("Exit"));
}

TEST_F(TriggerTest, PausedTimeHoldsATimedMessage) {
    load({walker("Player"), thing("Message", false),
          volume("Trigger", {{"type", "TimeTextTrigger"}, {"Text_1", "Message"}, {"firstTime", 1}, {"secondTime", 1}})});
    enter();
    // The message appears after 1 second and would go after 2; the pause falls at about 1.2. One
    // more second after resuming reaches about 2.2, so it goes then.
    engine.runSeconds(1.2);
    ASSERT_TRUE(isOn("Message"));
    engine.setTimeScale(0);
    engine.runSeconds(5);
    EXPECT_TRUE(isOn("Message"));
    engine.setTimeScale(1);
    engine.runSeconds(1);
    EXPECT_FALSE(isOn("Message"));
    EXPECT_FALSE(exists("Trigger"));
}

TEST_F(TriggerTest, SwitchingATimedTriggerOffEndsItsWait) {
    load({walker("Player"), thing("Exit", false),
          volume("Trigger", {{"type", "TimeEndTrigger"}, {"EndTrigger", "Exit"}, {"firstTime", 1}})});
    enter();
    // The player has to be outside before the trigger is switched on again, or a fresh entry could
    // start a new wait and switch the exit on.
    leave();
    object("Trigger").setActive(false);
    engine.runSeconds(0.5);
    object("Trigger").setActive(true);
    // Twice the 1 second wait: the interrupted one neither resumes nor starts over.
    engine.runSeconds(2);
    EXPECT_FALSE(isOn("Exit"));
    EXPECT_TRUE(exists("Trigger"));
}

TEST_F(TriggerTest, AnUnsetWayOutOfATimedTriggerIsWarnedOfWhenItsWaitEnds) {
    load({walker("Player"), volume("Trigger", {{"type", "TimeEndTrigger"}, {"firstTime", 1}})});
    enter();
    // Entering gives no warning, because the unset field is first needed when the wait ends.
    EXPECT_THAT(warnings(engine), IsEmpty());
    engine.runSeconds(1.1);
    EXPECT_THAT(warnings(engine),
                Contains(HasSubstr("field \"EndTrigger\" of TimeEndTrigger on \"Trigger\" is not set")));
    // No expectation follows; the engine only has to keep running after the warning.
    engine.runSeconds(1);
}

}  // namespace
}  // namespace shiver::testing
