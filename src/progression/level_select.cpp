#include "progression/level_select.h"

#include <fmt/format.h>

#include <climits>

#include "platform/core/field_traits.h"
#include "platform/core/check_rules.h"

namespace shiver {

void setOwnButtonInteractable(ScriptComponent& script, bool interactable) {
    if (auto* button = script.object().getComponent<UiButton>()) {
        button->setInteractable(interactable);
        return;
    }
    script.engine().app().logWarning(fmt::format("{} on \"{}\" has no UiButton on its object to make {}; add one.",
                                                 script.className(), script.object().name(),
                                                 interactable ? "interactable" : "not interactable"));
}

void LoadTambMapExplore::LevelSelect(std::string level) {
    LevelString = std::move(level);
    progress::storeProgress(engine().prefs(), progress::kFirstCampaign.key, Level);
    engine().loadScene(LevelString);
}

void NextSlideButton::ButtonNextSlide() {
    slideImage->setActive(false);
    slide2Image->setActive(true);
    nextSlideLevel->setActive(true);
    oldSlideLevel->setActive(false);
}

SHIVER_REGISTER(LevelManagerUnlocked);
SHIVER_REGISTER(LevelManagerUnlocked1);
SHIVER_REGISTER(LevelManagerUnlocked2);
SHIVER_REGISTER(LoadTambMapExplore);
SHIVER_REGISTER(BackButton);
SHIVER_REGISTER(NextSlideButton);

namespace {

// Each campaign numbers its levels from its first number up to the one before
// the next campaign's first.
template <class Button>
void levelNumbersLieInTheCampaign(const CheckedScene& scene, GameCheck& game, int first, int last) {
    for (Button* button : scene.all<Button>()) {
        const int level = button->*Button::kRow.level;
        if (level >= first && level <= last) continue;
        std::string range = last == INT_MAX ? fmt::format("{} or more", first) : fmt::format("{} to {}", first, last);
        game.report(Severity::Error, scene, *button, Button::kRow.levelName,
                    fmt::format("{} on \"{}\" has level number {}, outside its campaign's levels ({}), so the campaign's "
                                "counter never opens it as meant",
                                button->className(), button->object().name(), level, range),
                    fmt::format("give \"{}\" a number from {}", Button::kRow.levelName, range));
    }
}

void levelButtonsLieInTheirCampaigns(const CheckedScene& scene, GameCheck& game) {
    using namespace progress;
    levelNumbersLieInTheCampaign<LevelManagerUnlocked>(scene, game, kFirstCampaign.firstLevel,
                                                       kSecondCampaign.firstLevel - 1);
    levelNumbersLieInTheCampaign<LevelManagerUnlocked1>(scene, game, kSecondCampaign.firstLevel,
                                                        kThirdCampaign.firstLevel - 1);
    levelNumbersLieInTheCampaign<LevelManagerUnlocked2>(scene, game, kThirdCampaign.firstLevel, INT_MAX);
}

const CheckRuleRegistration levelRangeRule("level-select numbers", levelButtonsLieInTheirCampaigns);

}  // namespace

}  // namespace shiver
