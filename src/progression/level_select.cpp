#include "progression/level_select.h"

#include <fmt/format.h>

#include "platform/core/field_traits.h"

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

}  // namespace shiver
