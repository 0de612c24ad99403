#pragma once
// Drawers, a lid and a radio. `Drawer` slides between two fixed world
// positions at constant speed in the physics step; `DrawerScript` and
// `SarcScript` mirror their state into their animator's bool "isOpen" every
// frame; `Radio` plays its clip once more on each use.
#include "platform/core/engine.h"
#include "platform/services/animation.h"
#include "platform/services/audio.h"

namespace shiver {

/// Slides along its own forward axis: the open position lies `openDistance`
/// units behind the shut one. The positions are fixed before the first frame,
/// so a drawer pushed by anything else returns to them.
class Drawer : public ScriptComponent {
public:
    static constexpr double kStopDistance = 0.01;

    Vec3 positionClosed{0};
    Vec3 positionOpen{0};
    bool isOpen = false;  // as placed in the scene, then the state the drawer moves towards
    float openDistance = 0;
    float openSpeed = 0;
    Vec3 openDirection{0};

    void onStart() override;
    void onPhysicsStep() override;

    void openDrawer() { isOpen = true; }
    void closeDrawer() { isOpen = false; }
    void changeState() { isOpen = !isOpen; }

    template <class B>
    static void describe(B& b) {
        b.summary("A drawer used through the look ray: slides between two fixed world positions at constant speed.");
        b.field("positionClosed", &Drawer::positionClosed).runTime()
            .field("positionOpen", &Drawer::positionOpen).runTime()
            .field("isOpen", &Drawer::isOpen)
            .field("openDistance", &Drawer::openDistance)
            .field("openSpeed", &Drawer::openSpeed)
            .field("openDirection", &Drawer::openDirection).runTime()
            .operation("openDrawer", &Drawer::openDrawer)
            .operation("closeDrawer", &Drawer::closeDrawer)
            .operation("changeState", &Drawer::changeState);
    }
};

/// A member's row: its use operation's name and its sound field.
template <class Self>
struct AnimatedLidRow {
    const char* useOperation;
    const char* soundName;
    AudioClip Self::*sound;
};

/// Opened and shut by its animator. No script calls the use operation; scene
/// bindings (event lists, buttons, animation events) do.
template <class Self>
class AnimatedLid : public ScriptComponent {
public:
    ComponentRef<Animator> newAnimator;  // looked up before the first frame
    bool open = false;
    ComponentRef<AudioSource> myFx;

    void onStart() override { newAnimator = object().template getComponent<Animator>(); }
    /// Rewritten each frame, so a value set on the animator by anything else lasts one frame at most.
    void onUpdate() override {
        if (Animator* animator = newAnimator.use(*this)) animator->setBool("isOpen", open);
    }

    void use() {
        open = !open;
        if (AudioSource* fx = myFx.use(*this)) fx->playOneShot(static_cast<Self&>(*this).*Self::kRow.sound, 1, {this});
    }

    template <class B>
    static void describe(B& b) {
        b.summary("An animated drawer or lid used through the look ray: mirrors its open state into its animator's bool isOpen every frame.");
        b.field("newAnimator", &AnimatedLid::newAnimator).runTime()
            .field("open", &AnimatedLid::open)
            .field("myFx", &AnimatedLid::myFx).required()
            .field(Self::kRow.soundName, Self::kRow.sound)
            .operation(Self::kRow.useOperation, &AnimatedLid::use);
    }
};

class DrawerScript : public AnimatedLid<DrawerScript> {
public:
    AudioClip doorSound;
    static constexpr AnimatedLidRow<DrawerScript> kRow{"ChangeDrawerState", "doorSound", &DrawerScript::doorSound};
};

class SarcScript : public AnimatedLid<SarcScript> {
public:
    AudioClip sarcSound;
    static constexpr AnimatedLidRow<SarcScript> kRow{"ChangeSarcState", "sarcSound", &SarcScript::sarcSound};
};

/// Each use plays the clip once more, over any play still sounding.
class Radio : public ScriptComponent {
public:
    ComponentRef<AudioSource> myFx;
    AudioClip radioSound;
    bool play = false;  // alternates with each use; nothing reads it

    void ChangeRadioState() {
        play = !play;
        if (AudioSource* fx = myFx.use(*this)) fx->playOneShot(radioSound, 1, {this});
    }

    template <class B>
    static void describe(B& b) {
        b.summary("A radio used through the look ray: plays its clip once more on each use.");
        b.field("myFx", &Radio::myFx).required()
            .field("radioSound", &Radio::radioSound)
            .field("play", &Radio::play)
            .operation("ChangeRadioState", &Radio::ChangeRadioState);
    }
};

}  // namespace shiver
