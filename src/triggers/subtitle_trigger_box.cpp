/*
 * Carries out a trigger box's steps on an accepted entry, draws its subtitle, and adds two scene
 * checks that report boxes set up wrongly. An entry spends a count and is matched against the
 * tags; if it passes, the filled fields are worked through in a fixed order inside the same call.
 * Only the subtitle outlasts that call: the entry raises `gotext`, `onGui` draws while it is up,
 * and the `textCount` routine lowers it. The style that `onGui` uses comes from `onCreate`, so
 * creation has to come first. The checks test the same conditions as the entry code and have to
 * change along with it.
 */
#include "triggers/subtitle_trigger_box.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/core/check_rules.h"
#include "platform/services/animation.h"

namespace shiver {

// Starts from a fresh GuiStyle, so whatever the field held before creation is dropped.
void TriggerBox2::onCreate() {
    // Built once: later changes to the text fields do not reach it.
    style = GuiStyle{};
    style.alignment = TextAlignment::MiddleCenter;
    style.fontSize = textSize;
    style.textColor = textColor;
    style.fontStyle = textFontStyle;
    style.font = textFont;
}

// One matching tag is enough. With the defaults, "Player" and an empty second tag, only objects
// tagged "Player" fire the box.
bool TriggerBox2::firedBy(const SceneObject& entering) const {
    // An empty tag matches no object, not even an untagged one.
    return (!triggerByTag1.empty() && entering.compareTag(triggerByTag1)) ||
           (!triggerByTag2.empty() && entering.compareTag(triggerByTag2));
}

void TriggerBox2::onTriggerEnter(Collider& other) {
    // An entry can still be reported after the box has asked for its removal; it must not run the
    // steps again.
    if (object().isDestroyPending()) return;
    // Every entry spends a count, firing or not.
    if (--triggerCount < 0 || !firedBy(other.object())) {
        // With triggerCount 1, the first matching entry lowers it to 0 and fires; the second
        // lowers it to -1 and ends here. A starting count of 0 removes the box at its first entry
        // without firing. A wrong tag ends here whatever the count.
        engine().destroy(object());
        return;
    }
    if (playAudio.isSet()) playSound();
    // Text left at its placeholder default means that no subtitle is wanted, so neither the flag
    // nor the timer is touched.
    if (showText != kNoSubtitle) {
        gotext = true;
        startRoutine("textCount");
    }
    // An unset target or an empty message skips this step silently; the warning is for a receiver
    // that exists but does not know the operation.
    SceneObject* receiver = messageTarget.get();
    if (!sendMessage.empty() && receiver && !engine().sendMessage(*receiver, sendMessage))
        engine().app().logWarning(fmt::format("TriggerBox2 on \"{}\": no script on \"{}\" has the operation \"{}\" named by sendMessage.",
                                              object().name(), receiver->name(), sendMessage));
    // crossFade dereferences the target unchecked, so this test must stay in front of the call.
    if (!playAnimation.empty() && animationTarget) crossFade();
    if (SceneObject* original = spawnGameobject.get()) engine().instantiate(*original, spawnPosition, Quat(1, 0, 0, 0));
    // isEnabled is the state given to the target, not a switch for this step: at its default,
    // false, the target is turned off.
    if (SceneObject* target = targetgameObject.get()) target->setActive(isEnabled);
}

// Looks for the source on the box's own object, not on the one that entered. If there is none, it
// logs and returns, and the caller goes on with its remaining steps.
void TriggerBox2::playSound() {
    auto* source = object().getComponent<AudioSource>();
    if (!source) return warnMissing(object(), "AudioSource", "playAudio");
    source->playOneShot(playAudio, audioVolume, {this});
}

void TriggerBox2::crossFade() {
    SceneObject& target = *animationTarget.get();  // set: the caller looked
    auto* animation = target.getComponent<LegacyAnimation>();
    if (!animation) return warnMissing(target, "LegacyAnimation", "playAnimation");
    animation->crossFade(playAnimation, 0.3, {this, &playAnimation});
}

void TriggerBox2::warnMissing(const SceneObject& holder, const char* component, const char* field) {
    engine().app().logWarning(fmt::format("TriggerBox2 on \"{}\": \"{}\" has no {} for field \"{}\"; that step was skipped.",
                                          object().name(), holder.name(), component, field));
}

// Started by its registered name from `onTriggerEnter`. The flag stays up while this waits, which
// is what keeps the label on screen.
TimedRoutine TriggerBox2::textCount() {
    co_await waitSeconds(textTime);
    gotext = false;
}

void TriggerBox2::onGui(GuiPass& pass) {
    if (!gotext) return;
    // Whole-number halving: a 1281-pixel screen puts the left edge at 540, like 1280.
    Rect rect(pass.width() / 2 - 100, pass.height() - 100, 200, 100);
    // On a screen 720 pixels high the label covers 620 to 720, flush with the bottom edge, and its
    // text is centred in that box.
    pass.label(rect, showText, &style);
}

SHIVER_REGISTER(TriggerBox2);

namespace {

// The box plays its sound on its own object's audio source and cross-fades a
// clip of its target's legacy animation; both must be there to be found.
void triggerBoxesFindWhatTheyPlay(const CheckedScene& scene, GameCheck& game) {
    for (TriggerBox2* box : scene.all<TriggerBox2>()) {
        if (box->playAudio.isSet()) requireOnOwnObject<AudioSource>(scene, game, *box, "playAudio", "plays \"playAudio\" on");
        const SceneObject* target = box->animationTarget.get();
        // The same condition as in `onTriggerEnter`: without a clip name or a target the
        // cross-fade never runs, so there is nothing to report.
        if (box->playAnimation.empty() || !target) continue;
        const std::string who = fmt::format("TriggerBox2 on \"{}\"", box->object().name());
        const auto* animation = target->getComponent<LegacyAnimation>();
        if (!animation) {
            game.report(Severity::Error, scene, *box, "animationTarget",
                        fmt::format("{} cross-fades \"{}\" on \"{}\", which has no LegacyAnimation", who,
                                    box->playAnimation, target->name()),
                        fmt::format("add a LegacyAnimation with the clip to \"{}\"", target->name()));
            continue;
        }
        const auto& clips = animation->clips;
        if (std::ranges::any_of(clips, [&](const LegacyClip& c) { return c.name == box->playAnimation; })) continue;
        // Lists the clips for the advice, as in "open", "close". It stays empty when the animation
        // has no clips, and the advice then asks for the clip to be added.
        std::string known;
        for (const LegacyClip& c : clips) known += fmt::format("{}\"{}\"", known.empty() ? "" : ", ", c.name);
        game.report(Severity::Error, scene, *box, "playAnimation",
                    fmt::format("{} cross-fades the clip \"{}\", which the LegacyAnimation of \"{}\" lacks", who,
                                box->playAnimation, target->name()),
                    known.empty() ? fmt::format("give the LegacyAnimation of \"{}\" the clip", target->name())
                                  : fmt::format("name one of its clips: {}", known));
    }
}

const CheckRuleRegistration triggerBoxRule("trigger boxes find what they play", triggerBoxesFindWhatTheyPlay);

// A copy of the trigger's own object, or of one above it, holds a copy of the
// trigger: each one fired spawns another, and the objects grow without end.
void spawnsNoCopyOfItself(const CheckedScene& scene, GameCheck& game) {
    for (TriggerBox2* trigger : scene.all<TriggerBox2>()) {
        const SceneObject* spawned = trigger->spawnGameobject.get();
        // Climbs from the trigger's object to the root. For a trigger on a door inside a room,
        // spawning the door or the room is reported, while spawning a lamp beside the door is not.
        // With no spawned object the loop ends at once.
        for (const SceneObject* o = &trigger->object(); spawned && o; o = o->parent())
            if (o == spawned) {
                game.report(Severity::Error, scene, *trigger, "spawnGameobject",
                            fmt::format("TriggerBox2 on \"{}\" spawns \"{}\", which holds the trigger itself, so every "
                                        "copy spawns another",
                                        trigger->object().name(), spawned->name()),
                            "spawn an object outside the trigger's own branch of the hierarchy");
                break;
            }
    }
}

const CheckRuleRegistration spawnRule("spawned objects do not hold their spawner", spawnsNoCopyOfItself);

}  // namespace

}  // namespace shiver
