#pragma once
// Looking at things and using them. `InteractionScript`, on the player's
// camera, casts a 3-unit look ray each frame, shows the hand icon in place of
// the crosshair while it rests on a usable thing, and hands a fresh press of
// Use to the component that the hit object's tag names. `ShowUseIcon` shows an
// icon while the player stands in its trigger volume, and dispatches nothing.
#include "platform/core/engine.h"
#include "platform/services/physics.h"

namespace shiver {

class InteractionScript : public ScriptComponent {
public:
    static constexpr double kReach = 3;

    bool looking = false;  // the latest hit was a usable thing
    ObjectRef handIconObject;
    ObjectRef Crosshair;

    void onUpdate() override;

    template <class B>
    static void describe(B& b) {
        b.summary("The look ray on the player's camera: casts 3 units each frame, shows the hand icon while it rests on a usable thing, and hands a fresh press of Use to what the hit object's tag names.");
        b.field("looking", &InteractionScript::looking).runTime()
            .field("handIconObject", &InteractionScript::handIconObject).required()
            .field("Crosshair", &InteractionScript::Crosshair).required();
    }

private:
    void showHand(bool usable);
};

class ShowUseIcon : public ScriptComponent {
public:
    ObjectRef handIconObject;

    void onStart() override { switchObject(handIconObject, false); }
    /// Leaving switches the icon off even while the player stands in another
    /// volume that shows the same icon.
    void onTriggerEnter(Collider& other) override { showIfPlayer(other, true); }
    void onTriggerExit(Collider& other) override { showIfPlayer(other, false); }

    template <class B>
    static void describe(B& b) {
        b.summary("Shows the hand icon while the player stands in its trigger volume; dispatches nothing.");
        b.field("handIconObject", &ShowUseIcon::handIconObject).required();
    }

private:
    void showIfPlayer(Collider& other, bool show) {
        if (other.object().compareTag("Player")) switchObject(handIconObject, show);
    }
};

}  // namespace shiver
