#pragma once
// Self-drawn objective counters: find the "Key" objects at creation, pick up
// the one looked at while Use is held, and draw the hand icon, the running
// count and, once everything is collected, a completion message; 1 second
// after the message first shows `ObjTrigger` is switched on.
#include <string>
#include <string_view>
#include <utility>

#include "platform/services/audio.h"
#include "platform/core/engine.h"
#include "platform/services/gui.h"
#include "platform/services/script_helpers.h"

namespace shiver {

/// What a member of the family draws and for how long.
struct ObjectiveWording {
    std::string_view noun;               // after "Collected n/m"
    std::string_view completionMessage;
    double countLabelTime;               // seconds the count label shows
    double completionTime;               // seconds the completion message shows
};

class ObjectiveCounter : public ScriptComponent {
public:
    Texture textureIcon;
    GuiStyle keyFont;  // kept for the scene data; not drawn with
    GuiStyle fontToUse;
    ObjectRef ObjTrigger;
    bool looking = false;
    int collectedKeys = 0;
    AudioClip pickupSound;
    ObjectRefList keys;
    int maxKeys = 0;
    bool keyCollected = false;  // the count label is showing
    bool once = false;          // an item was counted since the label's latest timer started
    bool once2 = false;         // the completion message has ended for good

    template <class B>
    static void describe(B& b) {
        b.summary("A self-drawn objective counter: picks up the Key object looked at while Use is held and draws the hand icon, the running count and, once all are found, a completion message; a second later it switches ObjTrigger on.");
        b.field("textureIcon", &ObjectiveCounter::textureIcon)
            .field("keyFont", &ObjectiveCounter::keyFont)
            .field("fontToUse", &ObjectiveCounter::fontToUse)
            .field("ObjTrigger", &ObjectiveCounter::ObjTrigger).required()
            .field("looking", &ObjectiveCounter::looking).runTime()
            .field("collectedKeys", &ObjectiveCounter::collectedKeys).runTime()
            .field("pickupSound", &ObjectiveCounter::pickupSound)
            .field("keys", &ObjectiveCounter::keys).runTime()
            .field("maxKeys", &ObjectiveCounter::maxKeys).runTime()
            .field("keyCollected", &ObjectiveCounter::keyCollected).runTime()
            .field("once", &ObjectiveCounter::once).runTime()
            .field("once2", &ObjectiveCounter::once2).runTime()
            .routine("GUIcountdown", &ObjectiveCounter::GUIcountdown)
            .routine("GUIcountdown2", &ObjectiveCounter::GUIcountdown2)
            .routine("waitForObj", &ObjectiveCounter::waitForObj);
    }

    void onCreate() override;            // fixes the target: the active "Key" objects
    void onUpdate() override;            // one 5-unit look ray, pick up while Use is held
    void onGui(GuiPass& pass) override;  // starts routines on every pass that draws

    TimedRoutine GUIcountdown();   // hides the count label after the count-label time
    TimedRoutine GUIcountdown2();  // ends the completion message after the completion time
    TimedRoutine waitForObj();     // switches `ObjTrigger` on after 1 second

protected:
    explicit ObjectiveCounter(const ObjectiveWording& wording) : wording_(wording) {}

private:
    ObjectiveWording wording_;
    std::string countLabel_;  // rebuilt in place when the counts it shows change
    std::pair<int, int> labelCounts_{-1, -1};  // collected and most, as countLabel_ shows them
    ObjectiveMark allFound_;
};

class ObjectiveScript : public ObjectiveCounter {
public:
    ObjectiveScript() : ObjectiveCounter({" Keys", "All Keys Collected. Get Out Of The Office!", 3, 3}) {}
};

class Objective2Script : public ObjectiveCounter {
public:
    Objective2Script()
        : ObjectiveCounter({" Documents", "All Documents Collected. Get Out Of The Office!", 8, 8}) {}
};

class Objective3Script : public ObjectiveCounter {
public:
    Objective3Script()
        : ObjectiveCounter(
              {" Gasoline Cans", "All Gasoline Cans Collected. You still have to find a key!", 3, 5}) {}
};

}  // namespace shiver
