#pragma once
// The general story trigger: an entry by an object with one of two tags plays
// a sound, shows a subtitle line at the bottom of the screen for a while,
// sends a message, cross-fades an animation, creates a copy of a template and
// switches an object, each only when the scene data fills its fields. The box
// fires `triggerCount` times and removes its object on the entry after the last
// firing, or at once when something with another tag enters.
//
// A headless engine has no scene editor, so the editor-time steps (the
// outline in `triggerboxColor`, placing `spawnPosition` once through
// `onetime`) never run; those fields are kept as scene data.
#include <string>

#include "platform/core/engine.h"
#include "platform/services/audio.h"
#include "platform/services/gui.h"
#include "platform/services/physics.h"

namespace shiver {

class TriggerBox2 : public ScriptComponent {
public:
    static constexpr const char* kNoSubtitle = "Subtitle text here...";

    ObjectRef animationTarget;
    float audioVolume = 0;
    bool isEnabled = false;
    bool gotext = false;  // the subtitle is on screen
    ObjectRef messageTarget;
    std::string playAnimation;
    AudioClip playAudio;
    std::string sendMessage;
    std::string showText = kNoSubtitle;
    ObjectRef spawnGameobject;
    Vec3 spawnPosition{0};
    GuiStyle style;  // built on creation from the text fields
    ObjectRef targetgameObject;
    Color textColor{0, 0, 0, 0};
    Font textFont;
    FontStyle textFontStyle = FontStyle::Normal;
    int textSize = 18;
    float textTime = 0;
    std::string triggerByTag1 = "Player";
    std::string triggerByTag2;  // empty matches no object
    int triggerCount = 1;
    Color triggerboxColor{0, 0, 0, 0};
    bool onetime = false;
    Vec3 last{0};

    void onCreate() override;
    void onTriggerEnter(Collider& other) override;
    void onGui(GuiPass& pass) override;
    TimedRoutine textCount();

    template <class B>
    static void describe(B& b) {
        b.summary("The general story trigger: an entry by an object with one of its tags plays a sound, shows a subtitle line for a while, sends a message, cross-fades an animation, creates a copy and switches an object, as its fields say.");
        b.field("animationTarget", &TriggerBox2::animationTarget)
            .field("audioVolume", &TriggerBox2::audioVolume)
            .field("isEnabled", &TriggerBox2::isEnabled)
            .field("gotext", &TriggerBox2::gotext).runTime()
            .field("messageTarget", &TriggerBox2::messageTarget)
            .field("playAnimation", &TriggerBox2::playAnimation)
            .field("playAudio", &TriggerBox2::playAudio)
            .field("sendMessage", &TriggerBox2::sendMessage)
            .field("showText", &TriggerBox2::showText)
            .field("spawnGameobject", &TriggerBox2::spawnGameobject)
            .field("spawnPosition", &TriggerBox2::spawnPosition)
            .field("style", &TriggerBox2::style).runTime()
            .field("targetgameObject", &TriggerBox2::targetgameObject)
            .field("textColor", &TriggerBox2::textColor)
            .field("textFont", &TriggerBox2::textFont)
            .field("textFontStyle", &TriggerBox2::textFontStyle)
            .field("textSize", &TriggerBox2::textSize)
            .field("textTime", &TriggerBox2::textTime)
            .field("triggerByTag1", &TriggerBox2::triggerByTag1)
            .field("triggerByTag2", &TriggerBox2::triggerByTag2)
            .field("triggerCount", &TriggerBox2::triggerCount)
            .field("triggerboxColor", &TriggerBox2::triggerboxColor)
            .field("onetime", &TriggerBox2::onetime)
            .field("last", &TriggerBox2::last)
            .routine("textCount", &TriggerBox2::textCount);
    }

private:
    bool firedBy(const SceneObject& entering) const;
    void playSound();
    void crossFade();
    /// A component the box's fields need is missing: the step is skipped and the log says why.
    void warnMissing(const SceneObject& holder, const char* component, const char* field);
};

}  // namespace shiver
