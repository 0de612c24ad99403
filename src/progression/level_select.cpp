/*
 * Sets whether level buttons can be pressed, handles the map-explore and paging presses, and
 * checks level numbering. Counter-driven buttons and the always-open one both set their state
 * through setOwnButtonInteractable. Separately, a check rule goes through a scene's buttons
 * campaign by campaign and reports numbers too low for the starting counter to lock.
 */
#include "progression/level_select.h"

#include <fmt/format.h>

#include "platform/core/field_traits.h"
#include "platform/core/check_rules.h"

namespace shiver {

void setOwnButtonInteractable(ScriptComponent& script, bool interactable) {
    if (auto* button = script.object().getComponent<UiButton>()) {
        button->setInteractable(interactable);
        return;
    }
    // The caller carries on after this warning, so a LevelButton still switches its lock image.
    script.engine().app().logWarning(fmt::format("{} on \"{}\" has no UiButton on its object to make {}; add one.",
                                                 script.className(), script.object().name(),
                                                 interactable ? "interactable" : "not interactable"));
}

void LoadTambMapExplore::LevelSelect(std::string level) {
    LevelString = std::move(level);
    // The number comes from the Level field, not from the scene name passed in; with 5 stored and
    // Level 3, 5 stays.
    progress::storeProgress(engine().prefs(), progress::kFirstCampaign.key, Level);
    engine().loadScene(LevelString, {this, &LevelString});
}

void NextSlideButton::ButtonNextSlide() {
    // The states are fixed, not toggled, so a second press changes nothing.
    switchObjects({{slideImage, false}, {slide2Image, true}, {nextSlideLevel, true}, {oldSlideLevel, false}});
}

SHIVER_REGISTER(LevelManagerUnlocked);
SHIVER_REGISTER(LevelManagerUnlocked1);
SHIVER_REGISTER(LevelManagerUnlocked2);
SHIVER_REGISTER(LoadTambMapExplore);
SHIVER_REGISTER(BackButton);
SHIVER_REGISTER(NextSlideButton);

namespace {

// Each campaign has its own counter, which starts at the campaign's first
// level: a button numbered below it is open from the start, whatever the
// progress. How far a campaign goes past its first level is the scene's to say.
template <class Button>
void levelNumbersStartAtTheCampaignsFirst(const CheckedScene& scene, GameCheck& game, int first) {
    for (Button* button : scene.all<Button>()) {
        const int level = button->*Button::kRow.level;
        // In the second campaign, 15 is reported because LevelButton::onStart finds 16 >= 15
        // before any progress.
        if (level >= first) continue;
        game.report(Severity::Warning, scene, *button, Button::kRow.levelName,
                    fmt::format("{} on \"{}\" has level number {}, below its campaign's first level {}, where the "
                                "campaign's counter starts, so the button is always open",
                                button->className(), button->object().name(), level, first),
                    fmt::format("number the campaign's levels from {}", first));
    }
}

void levelButtonsLieInTheirCampaigns(const CheckedScene& scene, GameCheck& game) {
    using namespace progress;
    // Class and first level must belong together: checking LevelManagerUnlocked2 against 16 would
    // let 18 pass unreported.
    levelNumbersStartAtTheCampaignsFirst<LevelManagerUnlocked>(scene, game, kFirstCampaign.firstLevel);
    levelNumbersStartAtTheCampaignsFirst<LevelManagerUnlocked1>(scene, game, kSecondCampaign.firstLevel);
    levelNumbersStartAtTheCampaignsFirst<LevelManagerUnlocked2>(scene, game, kThirdCampaign.firstLevel);
}

const CheckRuleRegistration levelRangeRule("level-select numbers", levelButtonsLieInTheirCampaigns);

}  // namespace

}  // namespace shiver
