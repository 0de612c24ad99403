#pragma once
// Level-select screens: one button per level, open or locked by its
// campaign's counter as the class-level copy of that campaign's next-level
// button class holds it (not the store), decided once in the button's first
// frame. Beside them: the always-open map-explore button, a back button and a
// paging button.
#include <string>

#include "platform/services/ui.h"
#include "progression/next_level_buttons.h"

namespace shiver {

/// Sets the interactable flag of the UI button on the script's object; without
/// one, the log says so and nothing changes.
void setOwnButtonInteractable(ScriptComponent& script, bool interactable);

template <class Self>
struct LevelButtonRow {
    const char* levelName;
    int Self::*level;
    const char* imageName;
    ComponentRef<UiImage> Self::*image;
    const char* levelStringName;
    std::string Self::*levelString;
    const char* selectName;
    const int* openUpTo;  // the copy compared with the level number
    bool storeResetKey;   // P going down in the first frame clears the whole store
};

template <class Self>
class LevelButton : public ScriptComponent {
public:
    void onStart() override {
        constexpr auto& row = Self::kRow;
        if constexpr (row.storeResetKey)
            if (engine().input().keyWentDown(Key::P)) engine().prefs().deleteAll();
        if (*row.openUpTo >= self().*row.level) Levelunlocked();
        else Levellocked();
    }

    void Levelunlocked() {
        setOwnButtonInteractable(*this, true);
        showLock(false);
    }
    void Levellocked() {
        setOwnButtonInteractable(*this, false);
        showLock(true);
    }
    void LevelSelect(std::string level) {
        self().*Self::kRow.levelString = level;
        engine().loadScene(level, {this, &(self().*Self::kRow.levelString)});
    }

    template <class B>
    static void describe(B& b) {
        b.summary("A level button of a level-select screen: open or locked, decided in its first frame by its campaign's class-level counter; an open one loads its level.");
        constexpr auto& row = Self::kRow;
        b.field(row.levelName, row.level)
            .field(row.imageName, row.image).required()
            .field(row.levelStringName, row.levelString)
            .operation("Levelunlocked", &LevelButton::Levelunlocked)
            .operation("Levellocked", &LevelButton::Levellocked)
            .operation(row.selectName, &LevelButton::LevelSelect).argumentNamesScene();
    }

private:
    void showLock(bool shown) {
        if (UiImage* lock = (self().*Self::kRow.image).use(*this)) lock->setEnabled(shown);
    }

    Self& self() { return static_cast<Self&>(*this); }
};

class LevelManagerUnlocked : public LevelButton<LevelManagerUnlocked> {
public:
    int Level = 0;
    ComponentRef<UiImage> Image;
    std::string LevelString;
    static constexpr LevelButtonRow<LevelManagerUnlocked> kRow{
        "Level", &LevelManagerUnlocked::Level, "Image", &LevelManagerUnlocked::Image, "LevelString",
        &LevelManagerUnlocked::LevelString, "LevelSelect", &ButtonSettings::releasedLevelStatic, false};
};

class LevelManagerUnlocked1 : public LevelButton<LevelManagerUnlocked1> {
public:
    int LevelNew = 0;
    ComponentRef<UiImage> Image1;
    std::string LevelString1;
    static constexpr LevelButtonRow<LevelManagerUnlocked1> kRow{
        "LevelNew", &LevelManagerUnlocked1::LevelNew, "Image1", &LevelManagerUnlocked1::Image1, "LevelString1",
        &LevelManagerUnlocked1::LevelString1, "LevelSelect1", &ButtonSettings1::releasedLevelStatic1, true};
};

class LevelManagerUnlocked2 : public LevelButton<LevelManagerUnlocked2> {
public:
    int LevelNew2 = 0;
    ComponentRef<UiImage> Image2;
    std::string LevelString2;
    static constexpr LevelButtonRow<LevelManagerUnlocked2> kRow{
        "LevelNew2", &LevelManagerUnlocked2::LevelNew2, "Image2", &LevelManagerUnlocked2::Image2, "LevelString2",
        &LevelManagerUnlocked2::LevelString2, "LevelSelect2", &ButtonSettings2::releasedLevelStatic2, false};
};

/// Always open; a press writes its configured level to "Level" (never lowering
/// what is stored) and loads the scene. No class-level copy changes.
class LoadTambMapExplore : public ScriptComponent {
public:
    int Level = 0;
    std::string LevelString;

    void onStart() override { Levelunlocked(); }
    void Levelunlocked() { setOwnButtonInteractable(*this, true); }
    void LevelSelect(std::string level);

    template <class B>
    static void describe(B& b) {
        b.summary("The always-open map-explore button of a level-select screen: loads its level.");
        b.field("Level", &LoadTambMapExplore::Level)
            .field("LevelString", &LoadTambMapExplore::LevelString)
            .operation("Levelunlocked", &LoadTambMapExplore::Levelunlocked)
            .operation("LevelSelect", &LoadTambMapExplore::LevelSelect).argumentNamesScene();
    }
};

class BackButton : public ScriptComponent {
public:
    std::string nextLevel;

    void BackButtonMenu() { engine().loadScene(nextLevel, {this, &nextLevel}); }

    template <class B>
    static void describe(B& b) {
        b.summary("A back button: loads nextLevel.");
        b.field("nextLevel", &BackButton::nextLevel).required().sceneName().operation("BackButtonMenu", &BackButton::BackButtonMenu);
    }
};

/// Pages between two sets of pictures or buttons on one screen.
class NextSlideButton : public ScriptComponent {
public:
    ObjectRef slideImage;
    ObjectRef slide2Image;
    ObjectRef nextSlideLevel;
    ObjectRef oldSlideLevel;

    void ButtonNextSlide();

    template <class B>
    static void describe(B& b) {
        b.summary("A paging button: swaps the slide images of a level-select screen.");
        b.field("slideImage", &NextSlideButton::slideImage).required()
            .field("slide2Image", &NextSlideButton::slide2Image).required()
            .field("nextSlideLevel", &NextSlideButton::nextSlideLevel).required()
            .field("oldSlideLevel", &NextSlideButton::oldSlideLevel).required()
            .operation("ButtonNextSlide", &NextSlideButton::ButtonNextSlide);
    }
};

}  // namespace shiver
