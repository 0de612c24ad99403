/*
 * Describes timed triggers as data: a class holds its scene fields and a `kRow`, and the
 * StoryTrigger base does the work. When the row's condition holds, the first list of steps runs
 * inside the trigger call, and its `startSequence` step launches the named routine that runs the
 * second list. A step that meets a missing reference ends its list, so the order of steps decides
 * what still happens, including whether `removeSelf` is reached. None of these rows sets
 * `oneSequenceAtATime`, so firing again during a wait starts a further sequence.
 */
#pragma once
// Timed message triggers: volumes that react to the player by switching scene
// objects, then, after one or two waits, switch more and mostly remove
// themselves. They show a message for a while, switch on the way out after a
// delay or at once, stage a short event with a sound, or swap sets of objects.
#include "triggers/story_trigger.h"

namespace shiver {

// Hides its text before the first frame and shows it when the player enters. With waitTime 5, the
// text is destroyed five seconds after the entry and the trigger removes itself right after it.
class TextTriggerNew1 : public StoryTrigger<TextTriggerNew1> {
public:
    ObjectRef textObject;
    // Being an int, this picks the whole-seconds overload of `wait`; a float field takes the other
    // one and passes through decimalSeconds.
    int waitTime = 0;
    static constexpr auto kRow =
        row(Fires::PlayerEntry, fields(field("textObject", &TextTriggerNew1::textObject), field("waitTime", &TextTriggerNew1::waitTime)),
            steps(on(&TextTriggerNew1::textObject), startSequence()), "WaitForSec",
            steps(wait(&TextTriggerNew1::waitTime), destroyObject(&TextTriggerNew1::textObject), removeSelf()),
            {.hiddenBeforeFirstFrame = &TextTriggerNew1::textObject});
};

/// Stays: it shows its message again at the next Use after hiding it.
class TextTriggerNew2 : public StoryTrigger<TextTriggerNew2> {
public:
    ObjectRef textObject;
    int waitTime = 0;
    // Fires at each physics step while Use is held, and each firing starts its own wait. With
    // waitTime 3 and Use held for one second, the first wait hides the text at second 3, and the
    // later ones, up to about second 4, switch it off again.
    static constexpr auto kRow =
        row(Fires::PlayerUseStay, fields(field("textObject", &TextTriggerNew2::textObject), field("waitTime", &TextTriggerNew2::waitTime)),
            steps(on(&TextTriggerNew2::textObject), startSequence()), "WaitForSec",
            steps(wait(&TextTriggerNew2::waitTime), off(&TextTriggerNew2::textObject)),
            {.hiddenBeforeFirstFrame = &TextTriggerNew2::textObject});
};

// Works as TextTriggerNew1 does, but needs Use held inside the volume instead of an entry. The
// first wait to finish destroys the text and removes the trigger, after which `admits` turns down
// further reports.
class TextTriggerNew3 : public StoryTrigger<TextTriggerNew3> {
public:
    ObjectRef textObject;
    int waitTime = 0;
    static constexpr auto kRow =
        row(Fires::PlayerUseStay, fields(field("textObject", &TextTriggerNew3::textObject), field("waitTime", &TextTriggerNew3::waitTime)),
            steps(on(&TextTriggerNew3::textObject), startSequence()), "WaitForSec",
            steps(wait(&TextTriggerNew3::waitTime), destroyObject(&TextTriggerNew3::textObject), removeSelf()),
            {.hiddenBeforeFirstFrame = &TextTriggerNew3::textObject});
};

/// Each firing restarts the sound at its switch step, until the first sequence removes the trigger.
class TimeTrigger : public StoryTrigger<TimeTrigger> {
public:
    ObjectRef TriggerOBJ_1;
    ObjectRef TriggerOBJ_2;
    ObjectRef TriggerOBJ_3;
    // Counts from the firing to the sound and the switches; secondTime counts from there to the
    // removal. With 2 and 3, the sound plays at second 2 and the trigger goes at second 5.
    float firstTime = 0;
    float secondTime = 0;
    ComponentRef<AudioSource> some_Sound;
    // The sound comes before the switches, so a missing some_Sound ends the routine with no object
    // switched and the trigger still in place.
    static constexpr auto kRow =
        row(Fires::PlayerUseStay,
            fields(field("TriggerOBJ_1", &TimeTrigger::TriggerOBJ_1), field("TriggerOBJ_2", &TimeTrigger::TriggerOBJ_2),
                   field("TriggerOBJ_3", &TimeTrigger::TriggerOBJ_3), field("firstTime", &TimeTrigger::firstTime),
                   field("secondTime", &TimeTrigger::secondTime), field("some_Sound", &TimeTrigger::some_Sound)),
            steps(startSequence()), "EndJump",
            steps(wait(&TimeTrigger::firstTime), play(&TimeTrigger::some_Sound), on(&TimeTrigger::TriggerOBJ_1),
                  on(&TimeTrigger::TriggerOBJ_2), off(&TimeTrigger::TriggerOBJ_3), wait(&TimeTrigger::secondTime),
                  removeSelf()));
};

class TimeTextTrigger : public StoryTrigger<TimeTextTrigger> {
public:
    ObjectRef Text_1;
    float firstTime = 0;
    float secondTime = 0;
    static constexpr auto kRow =
        row(Fires::PlayerEntry,
            fields(field("Text_1", &TimeTextTrigger::Text_1), field("firstTime", &TimeTextTrigger::firstTime),
                   field("secondTime", &TimeTextTrigger::secondTime)),
            steps(startSequence()), "EndJump",
            steps(wait(&TimeTextTrigger::firstTime), on(&TimeTextTrigger::Text_1), wait(&TimeTextTrigger::secondTime),
                  off(&TimeTextTrigger::Text_1), removeSelf()));
};

// Switches EndTrigger on firstTime seconds after the player enters, then removes itself without a
// second wait. If EndTrigger is missing, the routine stops there and the trigger stays.
class TimeEndTrigger : public StoryTrigger<TimeEndTrigger> {
public:
    ObjectRef EndTrigger;
    float firstTime = 0;
    static constexpr auto kRow =
        row(Fires::PlayerEntry, fields(field("EndTrigger", &TimeEndTrigger::EndTrigger), field("firstTime", &TimeEndTrigger::firstTime)),
            steps(startSequence()), "EndJump",
            steps(wait(&TimeEndTrigger::firstTime), on(&TimeEndTrigger::EndTrigger), removeSelf()));
};

class NewTriggerPhoto : public StoryTrigger<NewTriggerPhoto> {
public:
    ObjectRef ObjTrigger1;
    ObjectRef ObjTrigger2;
    ObjectRef ObjTrigger3;
    ObjectRef ObjTrigger4;
    int waitTime = 0;
    // The swap happens at once; waitTime delays only the removal. Until then, holding Use repeats
    // the swap, so an object switched back elsewhere in the meantime is switched again.
    // `startSequence` is last: a missing object among the four means that no routine starts and
    // the trigger is not removed.
    static constexpr auto kRow =
        row(Fires::PlayerUseStay,
            fields(field("ObjTrigger1", &NewTriggerPhoto::ObjTrigger1), field("ObjTrigger2", &NewTriggerPhoto::ObjTrigger2),
                   field("ObjTrigger3", &NewTriggerPhoto::ObjTrigger3), field("ObjTrigger4", &NewTriggerPhoto::ObjTrigger4),
                   field("waitTime", &NewTriggerPhoto::waitTime)),
            steps(off(&NewTriggerPhoto::ObjTrigger1), on(&NewTriggerPhoto::ObjTrigger2), on(&NewTriggerPhoto::ObjTrigger3),
                  on(&NewTriggerPhoto::ObjTrigger4), startSequence()),
            "WaitForSec", steps(wait(&NewTriggerPhoto::waitTime), removeSelf()));
};

/// Shows the way out at once and hides its message after the wait.
class NewTriggerPhotoEnd : public StoryTrigger<NewTriggerPhotoEnd> {
public:
    ObjectRef PhotoTrigger;
    ObjectRef EndTrigger;
    ObjectRef TextObj;
    int waitTime = 0;
    // With waitTime 4, TextObj is on for four seconds after a single firing, while PhotoTrigger
    // stays off and EndTrigger stays on after the trigger has gone.
    static constexpr auto kRow =
        row(Fires::PlayerUseStay,
            fields(field("PhotoTrigger", &NewTriggerPhotoEnd::PhotoTrigger), field("EndTrigger", &NewTriggerPhotoEnd::EndTrigger),
                   field("TextObj", &NewTriggerPhotoEnd::TextObj), field("waitTime", &NewTriggerPhotoEnd::waitTime)),
            steps(off(&NewTriggerPhotoEnd::PhotoTrigger), on(&NewTriggerPhotoEnd::EndTrigger), on(&NewTriggerPhotoEnd::TextObj),
                  startSequence()),
            "WaitForSec",
            steps(wait(&NewTriggerPhotoEnd::waitTime), off(&NewTriggerPhotoEnd::TextObj), removeSelf()));
};

/// Stays: every entry repeats the swap and starts another fixed 10-second wait.
class NewEndTriggerZel : public StoryTrigger<NewEndTriggerZel> {
public:
    ObjectRef ObjTrigger;
    ObjectRef ObjTrigger2;
    ObjectRef ObjTrigger3;
    ObjectRef ObjTrigger4;
    ObjectRef ObjTrigger5;
    ObjectRef ObjTrigger6;
    // Here `startSequence` comes first, so the wait for ObjTrigger3 is under way even if one of
    // the switches after it meets a missing object. ObjTrigger2 is switched on only after the four
    // others have gone off.
    static constexpr auto kRow =
        row(Fires::PlayerEntry,
            fields(field("ObjTrigger", &NewEndTriggerZel::ObjTrigger), field("ObjTrigger2", &NewEndTriggerZel::ObjTrigger2),
                   field("ObjTrigger3", &NewEndTriggerZel::ObjTrigger3), field("ObjTrigger4", &NewEndTriggerZel::ObjTrigger4),
                   field("ObjTrigger5", &NewEndTriggerZel::ObjTrigger5), field("ObjTrigger6", &NewEndTriggerZel::ObjTrigger6)),
            steps(startSequence(), off(&NewEndTriggerZel::ObjTrigger), off(&NewEndTriggerZel::ObjTrigger4),
                  off(&NewEndTriggerZel::ObjTrigger5), off(&NewEndTriggerZel::ObjTrigger6), on(&NewEndTriggerZel::ObjTrigger2)),
            "ObjCompleted", steps(wait(10.0), on(&NewEndTriggerZel::ObjTrigger3)));
};

}  // namespace shiver
