#pragma once
// Jumpscares: for a moment a scare object, or a scare camera and image in
// place of the player's view, with a sound; then the view comes back.
// `JumpScare` and `JumpscareTrigger` fire on entry and remove themselves when
// done; `JumpscareNew` and `JumpscareMM` run once, before their first frame.
//
// Every scare ends with its hide step: an entry while a sequence runs starts
// nothing, and a sequence cut off while the scare shows (its object switched
// off or removed) still restores the view.
#include "triggers/story_trigger.h"

namespace shiver {

class JumpScare : public StoryTrigger<JumpScare> {
public:
    ObjectRef jumpScareOBJ;
    ComponentRef<AudioSource> audioSource;
    static constexpr auto kRow =
        row(Fires::AnyEntry, fields(field("jumpScareOBJ", &JumpScare::jumpScareOBJ), field("audioSource", &JumpScare::audioSource)),
            steps(startSequence()), "JumpScare_CR", steps(show(), wait(2.0), hide(), removeSelf()),
            {.scare = {.sound = &JumpScare::audioSource, .image = &JumpScare::jumpScareOBJ, .soundFirst = false},
             .oneSequenceAtATime = true});
};

class JumpscareTrigger : public StoryTrigger<JumpscareTrigger> {
public:
    ComponentRef<AudioSource> JS_Sound;
    ObjectRef JS_Player;
    ObjectRef JS_Cam;
    ObjectRef JS_Image;
    float firstTime = 0;
    float secondTime = 0;
    static constexpr auto kRow =
        row(Fires::PlayerEntry,
            fields(field("JS_Sound", &JumpscareTrigger::JS_Sound), field("JS_Player", &JumpscareTrigger::JS_Player),
                   field("JS_Cam", &JumpscareTrigger::JS_Cam), field("JS_Image", &JumpscareTrigger::JS_Image),
                   field("firstTime", &JumpscareTrigger::firstTime), field("secondTime", &JumpscareTrigger::secondTime)),
            steps(startSequence()), "EndJump",
            steps(wait(&JumpscareTrigger::firstTime), show(), wait(&JumpscareTrigger::secondTime), hide(), wait(0.1),
                  removeSelf()),
            {.scare = {&JumpscareTrigger::JS_Sound, &JumpscareTrigger::JS_Player, &JumpscareTrigger::JS_Cam,
                       &JumpscareTrigger::JS_Image},
             .oneSequenceAtATime = true});
};

class JumpscareNew : public StoryTrigger<JumpscareNew> {
public:
    ComponentRef<AudioSource> JS_Sound;
    ObjectRef JS_Player;
    ObjectRef JS_Cam;
    ObjectRef JS_Image;
    float firstTime = 0;
    float secondTime = 0;
    static constexpr auto kRow =
        row(Fires::BeforeFirstFrame,
            fields(field("JS_Sound", &JumpscareNew::JS_Sound), field("JS_Player", &JumpscareNew::JS_Player),
                   field("JS_Cam", &JumpscareNew::JS_Cam), field("JS_Image", &JumpscareNew::JS_Image),
                   field("firstTime", &JumpscareNew::firstTime), field("secondTime", &JumpscareNew::secondTime)),
            steps(startSequence()), "EndJump",
            steps(wait(&JumpscareNew::firstTime), show(), wait(&JumpscareNew::secondTime), hide()),
            {.scare = {&JumpscareNew::JS_Sound, &JumpscareNew::JS_Player, &JumpscareNew::JS_Cam, &JumpscareNew::JS_Image}});
};

/// Three scares in a row, restarting the sound at each.
class JumpscareMM : public StoryTrigger<JumpscareMM> {
public:
    ComponentRef<AudioSource> JS_Sound;
    ObjectRef JS_Player;
    ObjectRef JS_Cam;
    ObjectRef JS_Image;
    float firstIn = 0;
    float firstOut = 0;
    float secondIn = 0;
    float secondOut = 0;
    float thirdIn = 0;
    float thirdOut = 0;
    static constexpr auto kRow =
        row(Fires::BeforeFirstFrame,
            fields(field("JS_Sound", &JumpscareMM::JS_Sound), field("JS_Player", &JumpscareMM::JS_Player),
                   field("JS_Cam", &JumpscareMM::JS_Cam), field("JS_Image", &JumpscareMM::JS_Image),
                   field("firstIn", &JumpscareMM::firstIn), field("firstOut", &JumpscareMM::firstOut),
                   field("secondIn", &JumpscareMM::secondIn), field("secondOut", &JumpscareMM::secondOut),
                   field("thirdIn", &JumpscareMM::thirdIn), field("thirdOut", &JumpscareMM::thirdOut)),
            steps(startSequence()), "EndJump",
            steps(wait(&JumpscareMM::firstIn), show(), wait(&JumpscareMM::firstOut), hide(),
                  wait(&JumpscareMM::secondIn), show(), wait(&JumpscareMM::secondOut), hide(),
                  wait(&JumpscareMM::thirdIn), show(), wait(&JumpscareMM::thirdOut), hide()),
            {.scare = {&JumpscareMM::JS_Sound, &JumpscareMM::JS_Player, &JumpscareMM::JS_Cam, &JumpscareMM::JS_Image}});
};

}  // namespace shiver
