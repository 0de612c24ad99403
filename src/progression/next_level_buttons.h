#pragma once
// Next-level buttons: a press requests the load of the next scene, then raises
// the campaign counter (the load takes effect after the press, so the raise
// still happens). Their class-level copies are also what the level-select
// screens compare against; a button created in a scene, pressed or not,
// refreshes its copy from the store. They leave the time scale and sounds alone.
#include <string>

#include "progression/campaign_counter.h"
#include "progression/level_scenes.h"

namespace shiver {

template <class Self>
struct NextLevelButtonRow {
    CampaignCounter<Self> counter;
    const char* nextName;
    std::string Self::*next;
    const char* pressName;  // the next-level operation
    const char* menuName;   // loads `menuScene`
    const char* menuScene;
};

template <class Self>
class NextLevelButton : public CampaignWriter<Self> {
public:
    void ButtonNextLevel() {
        this->engine().loadScene(self().*Self::kRow.next, {this, &(self().*Self::kRow.next)});
        if (this->raiseCampaign()) self().onRaised();
    }
    void ButtonMenu() { this->engine().loadScene(Self::kRow.menuScene); }

    template <class B>
    static void describe(B& b) {
        b.summary("A next-level button: a press loads the next scene and raises its campaign counter; its class-level copy of the counter is what the level-select screens compare against.");
        constexpr auto& row = Self::kRow;
        CampaignWriter<Self>::describeCounter(b);
        b.field(row.nextName, row.next).sceneName()
            .operation(row.pressName, &NextLevelButton::ButtonNextLevel)
            .operation(row.menuName, &NextLevelButton::ButtonMenu);
    }

protected:
    /// Hidden by a member that does more when the raise rule writes.
    void onRaised() {}

private:
    Self& self() { return static_cast<Self&>(*this); }
};

class ButtonSettings : public NextLevelButton<ButtonSettings> {
public:
    static inline int releasedLevelStatic = progress::kFirstCampaign.firstLevel;
    int releasedLevel = 0;
    std::string nextLevel;
    static constexpr NextLevelButtonRow<ButtonSettings> kRow{
        {progress::kFirstCampaign, "releasedLevelStatic", &releasedLevelStatic, "releasedLevel",
         &ButtonSettings::releasedLevel},
        "nextLevel", &ButtonSettings::nextLevel, "ButtonNextLevel", "ButtonMenu", kMainMenuScene};
};

class ButtonSettings1 : public NextLevelButton<ButtonSettings1> {
public:
    static inline int releasedLevelStatic1 = progress::kSecondCampaign.firstLevel;
    int releasedLevel1 = 0;
    std::string nextLevel1;
    static constexpr NextLevelButtonRow<ButtonSettings1> kRow{
        {progress::kSecondCampaign, "releasedLevelStatic1", &releasedLevelStatic1, "releasedLevel1",
         &ButtonSettings1::releasedLevel1},
        "nextLevel1", &ButtonSettings1::nextLevel1, "ButtonNextLevel1", "ButtonMenu1", kMainMenuScene};
};

class ButtonSettings2 : public NextLevelButton<ButtonSettings2> {
public:
    static inline int releasedLevelStatic2 = progress::kThirdCampaign.firstLevel;
    int releasedLevel2 = 0;
    std::string nextLevel2;
    static constexpr NextLevelButtonRow<ButtonSettings2> kRow{
        {progress::kThirdCampaign, "releasedLevelStatic2", &releasedLevelStatic2, "releasedLevel2",
         &ButtonSettings2::releasedLevel2},
        "nextLevel2", &ButtonSettings2::nextLevel2, "ButtonNextLevel2", "ButtonMenu2", kMainMenuScene};
};

/// The next-level button of a slide: when the raise rule writes, the slide
/// picture gives way to the loading picture; otherwise the pictures stay.
class SlideButton : public NextLevelButton<SlideButton> {
public:
    static inline int releasedLevelStatic = progress::kFirstCampaign.firstLevel;
    int releasedLevel = 0;
    std::string nextLevel;
    ObjectRef slideImage;
    ObjectRef loadingImage;
    static constexpr NextLevelButtonRow<SlideButton> kRow{
        {progress::kFirstCampaign, "releasedLevelStatic", &releasedLevelStatic, "releasedLevel",
         &SlideButton::releasedLevel},
        "nextLevel", &SlideButton::nextLevel, "ButtonNextLevel", "ButtonMenu", kLevelMenuScene};

    template <class B>
    static void describe(B& b) {
        NextLevelButton::describe(b);
        b.field("slideImage", &SlideButton::slideImage).field("loadingImage", &SlideButton::loadingImage);
    }

private:
    friend class NextLevelButton<SlideButton>;
    void onRaised() { switchObjects({{slideImage, false}, {loadingImage, true}}); }
};

}  // namespace shiver
