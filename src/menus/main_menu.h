#pragma once
// The self-drawn main menu: a main page, the list of the levels opened so far
// (the menu counter "level"), a slide show before the chosen level, and a
// controls page. `levelSelect` opens it on the level list with no way back;
// `lastLevel` plays the closing slide show and returns to "level0".
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/field_traits.h"
#include "platform/services/gui.h"

namespace shiver {

/// The menu's pages. `option` is never entered and draws nothing.
enum class menuState { main = 0, play = 1, slide = 2, option = 3, controls = 4 };

/// The slides of one level, shown in order.
struct slideShowClass {
    static constexpr std::string_view kRecordName = "slideShowClass";
    std::vector<Texture> imageSlides;

    template <class B>
    static void describe(B& b) { b.field("imageSlides", &slideShowClass::imageSlides); }
};

class MenuManager : public ScriptComponent {
public:
    bool levelSelect = false;
    bool lastLevel = false;
    float datTime = 0;
    bool load = false;
    Texture loadTexture;
    GuiStyle controlsBackground;
    std::vector<slideShowClass> imageClass;
    int currentSlide = 0;
    int selectedLevel = 0;
    std::string levelName;
    std::vector<std::string> levelStrings;
    menuState meState = menuState::main;
    int currentLevelUnlocked = 1;

    template <class B>
    static void describe(B& b) {
        b.summary("The self-drawn main menu: a main page, the list of the levels opened so far, a slide show before the chosen level, and a controls page.");
        b.field("levelSelect", &MenuManager::levelSelect)
            .field("lastLevel", &MenuManager::lastLevel)
            .field("datTime", &MenuManager::datTime)
            .field("load", &MenuManager::load).runTime()
            .field("loadTexture", &MenuManager::loadTexture)
            .field("controlsBackground", &MenuManager::controlsBackground)
            .field("imageClass", &MenuManager::imageClass)
            .field("currentSlide", &MenuManager::currentSlide).runTime()
            .field("selectedLevel", &MenuManager::selectedLevel).runTime()
            .field("levelName", &MenuManager::levelName)
            .field("levelStrings", &MenuManager::levelStrings).sceneName()
            .field("meState", &MenuManager::meState).runTime()
            .field("currentLevelUnlocked", &MenuManager::currentLevelUnlocked);
    }

    void onCreate() override;
    void onUpdate() override;
    void onGui(GuiPass& pass) override;

    /// One page each, drawn from the GUI pass only.
    void mainState(GuiPass& pass);
    void playState(GuiPass& pass);
    void slideShowState(GuiPass& pass);
    void controlState(GuiPass& pass);

private:
    /// The slides of the chosen level, or null (warned once) when the scene data gave none.
    const std::vector<Texture>* chosenSlides();

    bool loadRequested_ = false;
    bool slidesWarned_ = false;
};

}  // namespace shiver
