#pragma once
// Fade-out endings of the menu-driven levels: the script draws a picture over
// the whole screen in the GUI pass, tinted white with a rising opacity, raises
// the menu counter "level" and loads the next scene after a wait. Opacity and
// waits follow scaled time, so a paused game holds the fade where it stands.
#include <string>

#include "platform/services/gui.h"
#include "platform/services/script_helpers.h"
#include "progression/level_scenes.h"
#include "progression/progress_keys.h"

namespace shiver {

/// One step towards full opacity: a fraction rate × the last frame's scaled
/// duration (at most all) of what is left.
float fadeStep(float alpha, double rate, double frameSeconds);
/// `picture` over the rectangle from (0, 0) to the screen's size, tinted white with `alpha`.
void drawFade(GuiPass& pass, const Texture& picture, float alpha);
/// The menu counter moves on to `nextLevel` only when the stored value (0 when
/// missing) shows the finished level as offered.
void advanceMenuCounter(PrefsStore& store, int levelNumber, int nextLevel);

enum class ExitContact {
    Enter,         // any collider entering the volume
    StayUseHeld,   // any collider inside the volume, each physics step, with Use held
};

template <class Self>
struct FadeExitRow {
    int Self::*nextLevel;
    int Self::*loadNewLevel;
    bool Self::*triggerActive;
    float Self::*alphaLerp;
    Texture Self::*fade;
    int Self::*levelNumber;
    ExitContact contact;
};

inline constexpr double kExitFadeRate = 2;
inline constexpr double kExitWait = 3;

template <class Self>
class FadeExit : public ScriptComponent {
public:
    static constexpr unsigned triggerPhases() {
        return Self::kRow.contact == ExitContact::Enter ? kHookTriggerEnter : kHookTriggerStay;
    }
    void onTriggerEnter(Collider&) override {
        if constexpr (triggerPhases() == kHookTriggerEnter) fire();
    }
    void onTriggerStay(Collider&) override {
        if constexpr (triggerPhases() == kHookTriggerStay)
            if (shiver::useHeld(engine())) fire();
    }

    void onGui(GuiPass& pass) override {
        constexpr auto& row = Self::kRow;
        if (!(self().*row.triggerActive)) return;
        lerpAlpha();
        drawFade(pass, self().*row.fade, self().*row.alphaLerp);
        if (waitStarted_) return;
        waitStarted_ = true;
        recordObjective(*this, "exit reached");
        startRoutine("waitForMenu");
    }

    void lerpAlpha() {
        float& alpha = self().*Self::kRow.alphaLerp;
        alpha = fadeStep(alpha, kExitFadeRate, engine().time().frameTime);
    }

    TimedRoutine waitForMenu() {
        constexpr auto& row = Self::kRow;
        advanceMenuCounter(engine().prefs(), self().*row.levelNumber, self().*row.nextLevel);
        co_await waitSeconds(kExitWait);
        engine().loadScene(self().*row.loadNewLevel, {this, &(self().*row.loadNewLevel)});
    }

    template <class B>
    static void describe(B& b) {
        b.summary("A fade-out ending of a menu-driven level: draws a picture over the screen with rising opacity, raises the menu counter level and loads the next scene after a wait.");
        constexpr auto& row = Self::kRow;
        b.field("nextLevel", row.nextLevel).runTime()
            .field("loadNewLevel", row.loadNewLevel)
            .field("triggerActive", row.triggerActive).runTime()
            .field("alphaLerp", row.alphaLerp).runTime()
            .field("fade", row.fade)
            .field("levelNumber", row.levelNumber)
            .operation("lerpAlpha", &FadeExit::lerpAlpha)
            .routine("waitForMenu", &FadeExit::waitForMenu);
    }

private:
    Self& self() { return static_cast<Self&>(*this); }
    /// Firing again changes nothing further.
    void fire() {
        constexpr auto& row = Self::kRow;
        self().*row.triggerActive = true;
        self().*row.nextLevel = self().*row.levelNumber + 1;
    }

    bool waitStarted_ = false;
};

class EndLevel : public FadeExit<EndLevel> {
public:
    int nextLevel = 0;
    int loadNewLevel = 0;
    bool triggerActive = false;
    float alphaLerp = 0;
    Texture fade;
    int levelNumber = 0;
    static constexpr FadeExitRow<EndLevel> kRow{&EndLevel::nextLevel,   &EndLevel::loadNewLevel, &EndLevel::triggerActive,
                                                &EndLevel::alphaLerp,   &EndLevel::fade,         &EndLevel::levelNumber,
                                                ExitContact::Enter};
};

class EndLevel2 : public FadeExit<EndLevel2> {
public:
    int nextLevel = 0;
    int loadNewLevel = 0;
    bool triggerActive = false;
    float alphaLerp = 0;
    Texture fade;
    int levelNumber = 0;
    static constexpr FadeExitRow<EndLevel2> kRow{&EndLevel2::nextLevel, &EndLevel2::loadNewLevel,
                                                 &EndLevel2::triggerActive, &EndLevel2::alphaLerp,
                                                 &EndLevel2::fade,      &EndLevel2::levelNumber,
                                                 ExitContact::StayUseHeld};
};

/// The ending after every enemy (tag "Flesh") is dead: 3 seconds without
/// enemies, then the fade, then 3 more seconds before the level choice (or the
/// closing slides after the last level). The timers never reset: enemies that
/// reappear only hold the ending where it stands.
class LevelManager : public ScriptComponent {
public:
    bool isLast = false;
    bool tempReturn = false;
    float tempTime = 0;
    ObjectRef player;
    Texture fadeTexture;
    int enemy = 0;
    int levelNumber = 0;
    int nextLevel = 0;
    float time = 0;
    float timeNow = 0;
    bool oneShot = false;
    float alphaLerp = 0;

    void onUpdate() override;
    void onGui(GuiPass& pass) override;
    void ChangeLevel();

    template <class B>
    static void describe(B& b) {
        b.summary("The level manager of a menu-driven level: ends it when every enemy is dead, with the fade, the raise of the menu counter and the load of the next scene.");
        b.field("isLast", &LevelManager::isLast)
            .field("tempReturn", &LevelManager::tempReturn).runTime()
            .field("tempTime", &LevelManager::tempTime).runTime()
            .field("player", &LevelManager::player)
            .field("fadeTexture", &LevelManager::fadeTexture)
            .field("enemy", &LevelManager::enemy).runTime()
            .field("levelNumber", &LevelManager::levelNumber)
            .field("nextLevel", &LevelManager::nextLevel).runTime()
            .field("time", &LevelManager::time).runTime()
            .field("timeNow", &LevelManager::timeNow).runTime()
            .field("oneShot", &LevelManager::oneShot).runTime()
            .field("alphaLerp", &LevelManager::alphaLerp).runTime()
            .operation("ChangeLevel", &LevelManager::ChangeLevel);
    }
};

}  // namespace shiver
