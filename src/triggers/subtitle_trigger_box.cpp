#include "triggers/subtitle_trigger_box.h"

#include <fmt/format.h>

#include "platform/core/check_rules.h"
#include "platform/services/animation.h"

namespace shiver {

void TriggerBox2::onCreate() {
    // Built once: later changes to the text fields do not reach it.
    style = GuiStyle{};
    style.alignment = TextAnchor::MiddleCenter;
    style.fontSize = textSize;
    style.textColor = textColor;
    style.fontStyle = textFontStyle;
    style.font = textFont;
}

bool TriggerBox2::firedBy(const SceneObject& entering) const {
    // An empty tag matches no object, not even an untagged one.
    return (!triggerByTag1.empty() && entering.compareTag(triggerByTag1)) ||
           (!triggerByTag2.empty() && entering.compareTag(triggerByTag2));
}

void TriggerBox2::onTriggerEnter(Collider& other) {
    if (object().isDestroyPending()) return;
    // Every entry spends a count, firing or not.
    if (--triggerCount < 0 || !firedBy(other.object())) {
        engine().destroy(object());
        return;
    }
    if (playAudio.isSet()) playSound();
    if (showText != kNoSubtitle) {
        gotext = true;
        startRoutine("textCount");
    }
    if (!sendMessage.empty() && messageTarget && !engine().sendMessage(*messageTarget, sendMessage))
        engine().app().logWarning(fmt::format("TriggerBox2 on \"{}\": no script on \"{}\" has the operation \"{}\" named by sendMessage.",
                                              object().name(), messageTarget->name(), sendMessage));
    if (!playAnimation.empty() && animationTarget) crossFade();
    if (spawnGameobject) engine().instantiate(*spawnGameobject, spawnPosition, Quat(1, 0, 0, 0));
    if (targetgameObject) targetgameObject->setActive(isEnabled);
}

void TriggerBox2::playSound() {
    auto* source = object().getComponent<AudioSource>();
    if (!source) return warnMissing(object(), "AudioSource", "playAudio");
    source->playOneShot(playAudio, audioVolume);
}

void TriggerBox2::crossFade() {
    auto* animation = animationTarget->getComponent<LegacyAnimation>();
    if (!animation) return warnMissing(*animationTarget, "LegacyAnimation", "playAnimation");
    animation->crossFade(playAnimation, 0.3);
}

void TriggerBox2::warnMissing(const SceneObject& holder, const char* component, const char* field) {
    engine().app().logWarning(fmt::format("TriggerBox2 on \"{}\": \"{}\" has no {} for field \"{}\"; that step was skipped.",
                                          object().name(), holder.name(), component, field));
}

TimedRoutine TriggerBox2::textCount() {
    co_await waitSeconds(textTime);
    gotext = false;
}

void TriggerBox2::onGui(GuiPass& pass) {
    if (!gotext) return;
    // Whole-number halving: a 1281-pixel screen puts the left edge at 540, like 1280.
    Rect rect(pass.width() / 2 - 100, pass.height() - 100, 200, 100);
    pass.label(rect, showText, &style);
}

SHIVER_REGISTER(TriggerBox2);

namespace {

// A copy of the trigger's own object, or of one above it, holds a copy of the
// trigger: each one fired spawns another, and the objects grow without end.
void spawnsNoCopyOfItself(const CheckedScene& scene, GameCheck& game) {
    for (TriggerBox2* trigger : scene.all<TriggerBox2>()) {
        const SceneObject* spawned = trigger->spawnGameobject.get();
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
