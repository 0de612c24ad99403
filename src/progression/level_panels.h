#pragma once
// The level-complete and mission-failed panels: UI panels of a level that the
// scene data keeps off until a mission ends. While active, a panel holds the
// game paused (time scale 0, which outlives the scene until a script sets it
// back) and keeps the level's sound off, every frame; a level-complete panel
// also raises its campaign counter every frame. Only the panel's buttons,
// bound by the scene data, leave it, each by loading a scene.
#include <string>

#include "platform/services/script_helpers.h"
#include "progression/campaign_counter.h"
#include "progression/level_scenes.h"

namespace shiver {

/// The hold step shared by every panel; false when the level's sound is missing.
inline bool holdPaused(ScriptComponent& panel, bool& isPaused, const ObjectRef& levelSound) {
    isPaused = true;
    panel.engine().setTimeScale(0);
    return panel.switchObject(levelSound, false);
}

template <class Self>
struct LevelCompleteRow {
    CampaignCounter<Self> counter;
    const char* nextName;
    std::string Self::*next;
    bool Self::*isPaused;
    ObjectRef Self::*levelSound;
    const char* raiseName;      // the raise operation, called every frame
    const char* startNextName;  // loads `next`
    const char* menuName;       // loads `menuScene`
    const char* menuScene;
};

template <class Self>
class LevelCompletePanel : public CampaignWriter<Self> {
public:
    void onUpdate() override {
        constexpr auto& row = Self::kRow;
        if (!holdPaused(*this, self().*row.isPaused, self().*row.levelSound)) return;
        shown_.record(*this, "level complete");
        NextMission();
    }

    void NextMission() { this->raiseCampaign(); }
    void StartNewLevel() { this->engine().loadScene(self().*Self::kRow.next, {this, &(self().*Self::kRow.next)}); }
    void mainMenu() { this->engine().loadScene(kMainMenuScene); }
    void ButtonMenu() { this->engine().loadScene(Self::kRow.menuScene); }

    template <class B>
    static void describe(B& b) {
        b.summary("A level-complete panel: while active it holds the game paused, keeps the level's sound off and raises its campaign counter; its buttons, bound by scene data, load the next level or a menu.");
        constexpr auto& row = Self::kRow;
        b.field("isPaused", row.isPaused).runTime().field("LevelSound", row.levelSound).required();
        CampaignWriter<Self>::describeCounter(b);
        b.field(row.nextName, row.next).required().sceneName()
            .operation(row.raiseName, &LevelCompletePanel::NextMission)
            .operation(row.startNextName, &LevelCompletePanel::StartNewLevel)
            .operation("mainMenu", &LevelCompletePanel::mainMenu)
            .operation(row.menuName, &LevelCompletePanel::ButtonMenu)
            .stopsTime({kMainMenuScene, row.menuScene});
    }

private:
    Self& self() { return static_cast<Self&>(*this); }
    ObjectiveMark shown_;
};

class LevelEndNextMM : public LevelCompletePanel<LevelEndNextMM> {
public:
    bool isPaused = false;
    ObjectRef LevelSound;
    static inline int releasedLevelStatic = progress::kFirstCampaign.firstLevel;
    int releasedLevel = 0;
    std::string nextLevel;
    static constexpr LevelCompleteRow<LevelEndNextMM> kRow{
        {progress::kFirstCampaign, "releasedLevelStatic", &releasedLevelStatic, "releasedLevel",
         &LevelEndNextMM::releasedLevel},
        "nextLevel", &LevelEndNextMM::nextLevel, &LevelEndNextMM::isPaused, &LevelEndNextMM::LevelSound,
        "NextMission", "StartNewLevel", "ButtonMenu", kLevelMenuScene};
};

class LevelEndNextMM1 : public LevelCompletePanel<LevelEndNextMM1> {
public:
    bool isPaused = false;
    ObjectRef LevelSound;
    static inline int releasedLevelStatic1 = progress::kSecondCampaign.firstLevel;
    int releasedLevel1 = 0;
    std::string nextLevel1;
    static constexpr LevelCompleteRow<LevelEndNextMM1> kRow{
        {progress::kSecondCampaign, "releasedLevelStatic1", &releasedLevelStatic1, "releasedLevel1",
         &LevelEndNextMM1::releasedLevel1},
        "nextLevel1", &LevelEndNextMM1::nextLevel1, &LevelEndNextMM1::isPaused, &LevelEndNextMM1::LevelSound,
        "NextMission1", "StartNewLevel1", "ButtonMenu1", kMainMenuScene};
};

class LevelEndNextMM2 : public LevelCompletePanel<LevelEndNextMM2> {
public:
    bool isPaused = false;
    ObjectRef LevelSound;
    static inline int releasedLevelStatic2 = progress::kThirdCampaign.firstLevel;
    int releasedLevel2 = 0;
    std::string nextLevel2;
    static constexpr LevelCompleteRow<LevelEndNextMM2> kRow{
        {progress::kThirdCampaign, "releasedLevelStatic2", &releasedLevelStatic2, "releasedLevel2",
         &LevelEndNextMM2::releasedLevel2},
        "nextLevel2", &LevelEndNextMM2::nextLevel2, &LevelEndNextMM2::isPaused, &LevelEndNextMM2::LevelSound,
        "NextMission2", "StartNewLevel2", "ButtonMenu2", kMainMenuScene};
};

/// The mission-failed panel: holds the game paused; replays the level or leaves for the main menu.
class MissionFailedNew : public ScriptComponent {
public:
    bool isPaused = false;
    ObjectRef LevelSound;

    void onUpdate() override {
        if (!holdPaused(*this, isPaused, LevelSound)) return;
        shown_.record(*this, "mission failed");
    }
    void replayLevel() { engine().loadScene(engine().activeSceneIndex()); }
    void mainMenu() { engine().loadScene(kMainMenuScene); }

    template <class B>
    static void describe(B& b) {
        b.summary("The mission-failed panel: while active it holds the game paused and keeps the level's sound off; its buttons replay the level or load the main menu.");
        b.field("isPaused", &MissionFailedNew::isPaused).runTime()
            .field("LevelSound", &MissionFailedNew::LevelSound).required()
            .operation("replayLevel", &MissionFailedNew::replayLevel)
            .operation("mainMenu", &MissionFailedNew::mainMenu)
            .stopsTime({kThisScene, kMainMenuScene});
    }

private:
    ObjectiveMark shown_;
};

}  // namespace shiver
