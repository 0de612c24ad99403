/*
 * Draws a menu as a small state machine: `meState` picks the page, and the buttons on a page
 * change it. Choosing a level stores its index and its name; the slide show then walks
 * `currentSlide` through that level's textures, and stepping past the last one sets `load`, after
 * which the scene called `levelName` is requested once. The unlocked count is read again from the
 * preferences in every update, so the list follows stored progress. The check rule at the end
 * reports scene data whose levels lack slides, the same lack that stops the running slide show
 * with a warning.
 */
#include "menus/main_menu.h"

#include <fmt/format.h>

#include <algorithm>

#include "menus/gui_layout.h"
#include "platform/core/check_rules.h"
#include "progression/progress_keys.h"

namespace shiver {

namespace {

using layout::part;
using layout::ratio;

int storedMenuLevel(Engine& engine) {
    return engine.prefs().getInt(progress::kMenuLevel, progress::kMenuLevelMissing);
}

// The "Return" button of the level list and the controls page, at the same place.
bool returnButton(GuiPass& pass) {
    // On a 1920 by 1080 screen the button starts at about x 847.5 (927.5 less 80) and y 54, and
    // measures 320 by 120.
    const int w = pass.width(), h = pass.height();
    return pass.button({ratio(w, 2.07f) - part(w, 24), part(h, 20), part(w, 6), part(h, 9)}, "Return");
}

}  // namespace

void MenuManager::onCreate() {
    Input& input = engine().input();
    input.setCursorVisible(true);
    input.setCursorLock(CursorLock::None);
    meState = levelSelect ? menuState::play : menuState::main;
    currentLevelUnlocked = storedMenuLevel(engine());
    // A count of zero or less would leave the level list empty. The 1 is also written back,
    // because `onUpdate` reads the preference again and would otherwise restore the old value.
    if (currentLevelUnlocked <= 0) {
        currentLevelUnlocked = 1;
        engine().prefs().setInt(progress::kMenuLevel, 1);
    }
}

void MenuManager::onUpdate() { currentLevelUnlocked = storedMenuLevel(engine()); }

void MenuManager::onGui(GuiPass& pass) {
    // Closing mode goes round `meState` altogether. The name is set before the slide show runs,
    // since that is the scene it loads at its end.
    if (lastLevel) {
        levelName = "level0";
        return slideShowState(pass);
    }
    switch (meState) {
        case menuState::main: return mainState(pass);
        case menuState::play: return playState(pass);
        case menuState::slide: return slideShowState(pass);
        case menuState::controls: return controlState(pass);
        case menuState::option: return;
    }
}

void MenuManager::mainState(GuiPass& pass) {
    const int w = pass.width(), h = pass.height();
    const float left = ratio(w, 1.7f) - part(w, 7);
    if (pass.button({left, part(h, 3), part(w, 6), part(h, 8)}, "Play")) meState = menuState::play;
    if (pass.button({left, part(h, 2), part(w, 6), part(h, 8)}, "Controls")) meState = menuState::controls;
    if (pass.button({left, ratio(h, 1.5f), part(w, 6), part(h, 8)}, "Exit")) engine().app().quit();
}

void MenuManager::playState(GuiPass& pass) {
    const int w = pass.width(), h = pass.height();
    // The stored count may exceed the list: with 7 unlocked and 5 names, 5 buttons are drawn and
    // `levelStrings[j]` stays in range.
    const int listed = std::min<int>(currentLevelUnlocked, static_cast<int>(levelStrings.size()));
    for (int j = 0; j < listed; ++j) {
        // Rows are as far apart as they are high, so they touch: at height 1080 they start at 180,
        // 300, 420 and so on, each 120 high.
        const Rect rect{ratio(w, 1.9f) - part(w, 12), static_cast<float>(h / 6 + (h / 9) * j), part(w, 6), part(h, 9)};
        if (pass.button(rect, levelStrings[j])) {
            // The index picks the entry of `imageClass` and the name is the scene to load, so both
            // lists must keep the same order.
            selectedLevel = j;
            levelName = levelStrings[j];
            meState = menuState::slide;
        }
        if (!levelSelect && returnButton(pass)) meState = menuState::main;
    }
}

void MenuManager::slideShowState(GuiPass& pass) {
    const int w = pass.width(), h = pass.height();
    // This must come before the slides are looked up, because `currentSlide` is already past the
    // end once the last slide was left. With 3 slides, the third press of "Next" makes it 3 and
    // sets `load`, and the next pass returns from here.
    if (load) {
        pass.drawTexture({0, 0, static_cast<float>(w), static_cast<float>(h)}, loadTexture);
        // The load takes effect at the end of the frame; asking once keeps a
        // refused load from being retried (and reported) in every pass.
        if (!loadRequested_) {
            loadRequested_ = true;
            engine().loadScene(levelName, {this, &levelName});
        }
        return;
    }
    const std::vector<Texture>* slides = chosenSlides();
    if (!slides) return;
    pass.drawTexture({0, 0, static_cast<float>(w), static_cast<float>(h)}, (*slides)[currentSlide]);
    if (pass.button({ratio(w, 1.3f), ratio(h, 1.2f), part(w, 6), part(h, 9)}, "Next")) {
        ++currentSlide;
        if (currentSlide >= static_cast<int>(slides->size())) load = true;
    }
}

void MenuManager::controlState(GuiPass& pass) {
    const int w = pass.width(), h = pass.height();
    if (returnButton(pass)) meState = menuState::main;
    pass.box({10, part(h, 6), static_cast<float>(w - 20), static_cast<float>(h - 130)}, "", &controlsBackground);
}

const std::vector<Texture>* MenuManager::chosenSlides() {
    // The level index is tested before it is used, as `imageClass` may be shorter than
    // `levelStrings`.
    const bool hasEntry = selectedLevel >= 0 && selectedLevel < static_cast<int>(imageClass.size());
    const std::vector<Texture>* slides = hasEntry ? &imageClass[selectedLevel].imageSlides : nullptr;
    // An entry without slides fails here too, since 0 < 0 is false. A caller may therefore index a
    // returned list with `currentSlide` unchecked.
    if (slides && currentSlide >= 0 && currentSlide < static_cast<int>(slides->size())) return slides;
    if (!slidesWarned_) {
        slidesWarned_ = true;
        engine().app().logWarning(fmt::format(
            "MenuManager on \"{}\": field \"imageClass\" has {} for level {} (\"{}\"); the slide show cannot go on. "
            "Give every entry of \"levelStrings\" an entry of \"imageClass\" with at least one slide.",
            object().name(), hasEntry ? fmt::format("no slide {}", currentSlide) : "no entry", selectedLevel,
            levelName));
    }
    return nullptr;
}

SHIVER_REGISTER(MenuManager);

namespace {

// Each level of the list has its slide show, of at least one slide (in closing
// mode the first entry is shown).
void everyLevelHasItsSlides(const CheckedScene& scene, GameCheck& game) {
    for (MenuManager* menu : scene.all<MenuManager>()) {
        // Closing mode needs one entry even with an empty level list: no names and `lastLevel` set
        // gives 1, while 5 names give 5 in either mode.
        const size_t levels = std::max<size_t>(menu->levelStrings.size(), menu->lastLevel ? 1 : 0);
        const std::string who = fmt::format("MenuManager on \"{}\"", menu->object().name());
        if (menu->imageClass.size() < levels)
            game.report(Severity::Error, scene, *menu, "imageClass",
                        fmt::format("{} has {} slide shows in \"imageClass\" for {} levels, so a level past them "
                                    "has nothing to show and its slide show cannot go on",
                                    who, menu->imageClass.size(), levels),
                        "give \"imageClass\" an entry for every entry of \"levelStrings\", in the same order");
        // Missing entries were reported above, so only existing ones are opened: with 4 levels and
        // 3 entries, 0 to 2 are checked.
        for (size_t i = 0; i < std::min(levels, menu->imageClass.size()); ++i)
            if (menu->imageClass[i].imageSlides.empty())
                game.report(Severity::Error, scene, *menu, fmt::format("imageClass[{}]", i),
                            fmt::format("{} has no slide in entry {} of \"imageClass\", so its slide show cannot go on",
                                        who, i),
                            "give the entry at least one texture in \"imageSlides\"");
    }
}

const CheckRuleRegistration slidesRule("every menu level has its slides", everyLevelHasItsSlides);

}  // namespace

}  // namespace shiver
