#pragma once
// End triggers of the first campaign: when the player reaches the exit (or, for
// the automatic one, in every frame its object is active) the screen fade is
// set going and the counter "Level" raised; the fade animation's closing event
// loads the next scene. The contact test has no memory: every passing contact
// sets the fade and raises again until the load replaces the scene.
#include <string>

#include "platform/services/animation.h"
#include "platform/services/physics.h"
#include "platform/services/script_helpers.h"
#include "progression/campaign_counter.h"
#include "progression/level_scenes.h"

namespace shiver {

enum class EndContact {
    Stay,        // each physics step, per collider inside the trigger volume
    Enter,       // when a collider enters the trigger volume
    EveryFrame,  // no volume: the member's own per-frame step ends the level
};

template <class Self>
struct EndTriggerRow {
    CampaignCounter<Self> counter;
    const char* nextName;
    std::string Self::*next;
    const char* animatorName;
    ComponentRef<Animator> Self::*animator;
    EndContact contact;
    const char* button;  // held (not pressed in this frame) to pass the test; nullptr: none
};

inline constexpr const char* kFadeTrigger = "FadeOut";

template <class Self>
class EndTrigger : public CampaignWriter<Self> {
public:
    static constexpr unsigned triggerPhases() {
        return Self::kRow.contact == EndContact::Stay    ? kHookTriggerStay
               : Self::kRow.contact == EndContact::Enter ? kHookTriggerEnter
                                                         : 0u;
    }
    void onTriggerStay(Collider& other) override {
        if constexpr (triggerPhases() == kHookTriggerStay) contact(other);
    }
    void onTriggerEnter(Collider& other) override {
        if constexpr (triggerPhases() == kHookTriggerEnter) contact(other);
    }

    void FadeToLevel() {
        if (Animator* fade = (self().*Self::kRow.animator).use(*this)) fade->setTrigger(kFadeTrigger);
    }
    /// Called by the fade animation's closing event.
    void OnFadeComplete() { this->engine().loadScene(self().*Self::kRow.next, {this, &(self().*Self::kRow.next)}); }
    void ButtonMenu() { this->engine().loadScene(kLevelMenuScene); }

    template <class B>
    static void describe(B& b) {
        b.summary("An end trigger of the first campaign: when the player reaches it, sets the screen fade going and raises the counter Level; the fade's closing event loads the next scene.");
        constexpr auto& row = Self::kRow;
        CampaignWriter<Self>::describeCounter(b);
        b.field(row.nextName, row.next).required().sceneName()
            .field(row.animatorName, row.animator).required()
            .operation("FadeToLevel", &EndTrigger::FadeToLevel)
            .operation("OnFadeComplete", &EndTrigger::OnFadeComplete)
            .operation("ButtonMenu", &EndTrigger::ButtonMenu);
    }

protected:
    void endLevel() {
        FadeToLevel();
        endReached_.record(*this, "end reached");
        this->raiseCampaign();
    }

private:
    ObjectiveMark endReached_;
    Self& self() { return static_cast<Self&>(*this); }
    void contact(Collider& other) {
        constexpr auto& row = Self::kRow;
        if constexpr (row.button != nullptr)
            if (!this->engine().input().buttonHeld(row.button)) return;
        if (!other.object().compareTag("Player")) return;
        endLevel();
    }
};

/// The player inside the volume holding Use.
class EndUnlockLevel : public EndTrigger<EndUnlockLevel> {
public:
    static inline int releasedLevelStatic = progress::kFirstCampaign.firstLevel;
    int releasedLevel = 0;
    std::string nextLevel;
    ComponentRef<Animator> animator;
    static constexpr EndTriggerRow<EndUnlockLevel> kRow{
        {progress::kFirstCampaign, "releasedLevelStatic", &releasedLevelStatic, "releasedLevel",
         &EndUnlockLevel::releasedLevel},
        "nextLevel", &EndUnlockLevel::nextLevel, "animator", &EndUnlockLevel::animator, EndContact::Stay, "Use"};
};

/// The player inside the volume holding Fire.
class EndUnlockLevelNew : public EndTrigger<EndUnlockLevelNew> {
public:
    static inline int releasedLevelStatic = progress::kFirstCampaign.firstLevel;
    int releasedLevel = 0;
    std::string nextLevel;
    ComponentRef<Animator> animator;
    static constexpr EndTriggerRow<EndUnlockLevelNew> kRow{
        {progress::kFirstCampaign, "releasedLevelStatic", &releasedLevelStatic, "releasedLevel",
         &EndUnlockLevelNew::releasedLevel},
        "nextLevel", &EndUnlockLevelNew::nextLevel, "animator", &EndUnlockLevelNew::animator, EndContact::Stay, "Fire"};
};

/// The player entering the volume, no button; each entry fires again.
class EnterUnlockLevel : public EndTrigger<EnterUnlockLevel> {
public:
    static inline int releasedLevelStatic = progress::kFirstCampaign.firstLevel;
    int releasedLevel = 0;
    std::string nextLevel;
    ComponentRef<Animator> animator;
    static constexpr EndTriggerRow<EnterUnlockLevel> kRow{
        {progress::kFirstCampaign, "releasedLevelStatic", &releasedLevelStatic, "releasedLevel",
         &EnterUnlockLevel::releasedLevel},
        "nextLevel", &EnterUnlockLevel::nextLevel, "animator", &EnterUnlockLevel::animator, EndContact::Enter, nullptr};
};

/// No volume and no button: ends the level in every frame its object is active,
/// so a counting mission that switches it on ends the level at once.
class EndAutoUnlockLevel : public EndTrigger<EndAutoUnlockLevel> {
public:
    static inline int releasedLevelStatic = progress::kFirstCampaign.firstLevel;
    int releasedLevel = 0;
    std::string nextLevel;
    ComponentRef<Animator> animator;
    int timeLeft = 5;  // kept for the scene data; nothing reads it
    static constexpr EndTriggerRow<EndAutoUnlockLevel> kRow{
        {progress::kFirstCampaign, "releasedLevelStatic", &releasedLevelStatic, "releasedLevel",
         &EndAutoUnlockLevel::releasedLevel},
        "nextLevel", &EndAutoUnlockLevel::nextLevel, "animator", &EndAutoUnlockLevel::animator,
        EndContact::EveryFrame, nullptr};

    void onUpdate() override { endLevel(); }

    template <class B>
    static void describe(B& b) {
        EndTrigger::describe(b);
        b.field("timeLeft", &EndAutoUnlockLevel::timeLeft);
    }
};

}  // namespace shiver
