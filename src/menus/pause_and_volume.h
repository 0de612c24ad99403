#pragma once
// Pausing and resuming, the music volume, the cursor and quitting. The time
// scale and the master volume are engine state that outlives scene loads:
// the creation steps of `PauseMenu` and `MainMenuOstrel` set both back to 1,
// so every scene that holds one starts running and at full volume.
#include <string>

#include "platform/core/engine.h"
#include "platform/core/field_traits.h"
#include "platform/services/audio.h"
#include "platform/services/ui.h"

namespace shiver {

/// A level's pause: Escape or Tab toggles it, UI buttons pause, resume, replay
/// or leave. It silences the level by switching `LevelSound` off, never through
/// the master volume. Each scene that holds it asks for an interstitial ad.
class PauseMenu : public ScriptComponent {
public:
    ObjectRef pauseMenu;
    bool isPaused = false;
    ObjectRef LevelSound;

    template <class B>
    static void describe(B& b) {
        b.summary("The pause menu: Escape or Tab, or its buttons, pause and resume the game (time scale 0 and 1, the level's sound off and on); its creation sets the time scale and the master volume back to 1.");
        b.field("pauseMenu", &PauseMenu::pauseMenu).required()
            .field("isPaused", &PauseMenu::isPaused).runTime()
            .field("LevelSound", &PauseMenu::LevelSound).required()
            .operation("PauseGame", &PauseMenu::PauseGame)
            .operation("ResumeGame", &PauseMenu::ResumeGame)
            .operation("MainMenu", &PauseMenu::MainMenu)
            .operation("replayLevel", &PauseMenu::replayLevel)
            .stopsTime({kThisScene, "level0"})
            .startsTimeRunning();
    }

    void onCreate() override;
    void onUpdate() override;  // the key toggles

    void PauseGame();
    void ResumeGame();
    void MainMenu();
    void replayLevel();  // the active scene again, by its build index

private:
    void toggle() { isPaused ? ResumeGame() : PauseGame(); }
};

/// A self-drawn pause: Escape shows it and stops time; only its "Return"
/// button hides it again.
class PauseScript : public ScriptComponent {
public:
    bool pause = false;

    template <class B>
    static void describe(B& b) {
        b.summary("A self-drawn pause: Escape shows it and stops time; only its Return button hides it again.");
        b.field("pause", &PauseScript::pause).runTime().stopsTime({"#0"});
    }

    void onUpdate() override;
    void onGui(GuiPass& pass) override;
};

/// The main menu's services: both ad SDKs started, an ad when play is pressed, quitting.
class MainMenuOstrel : public ScriptComponent {
public:
    std::string GooglePlay_ID;
    bool testMode = false;

    template <class B>
    static void describe(B& b) {
        b.summary("The main menu's services: starts both ad SDKs, shows an ad on play, and sets the time scale and the master volume back to 1 when created.");
        b.field("GooglePlay_ID", &MainMenuOstrel::GooglePlay_ID)
            .fromSetting("adGameId")
            .field("testMode", &MainMenuOstrel::testMode)
            .operation("PlayGame", &MainMenuOstrel::PlayGame)
            .operation("ShowAds", &MainMenuOstrel::ShowAds)
            .operation("PauseGame", &MainMenuOstrel::PauseGame)
            .operation("ResumeGame", &MainMenuOstrel::ResumeGame)
            .operation("QuitGame", &MainMenuOstrel::QuitGame)
            .startsTimeRunning();
    }

    void onCreate() override;

    /// Shows the second SDK's ad with silence and time stopped around it; loads no scene.
    void PlayGame();
    void ShowAds();  // the second SDK's default placement, only if it is ready
    void PauseGame();
    void ResumeGame();
    void QuitGame();
};

/// A UI slider bound to the stored music volume.
class SetVolume : public ScriptComponent {
public:
    ComponentRef<Component> mixer;
    ComponentRef<UiSlider> slider;

    template <class B>
    static void describe(B& b) {
        b.summary("The music-volume slider: sets the master volume from its slider and stores it as MusicVolume.");
        b.field("mixer", &SetVolume::mixer)
            .field("slider", &SetVolume::slider).required()
            .operation("SetLevel", &SetVolume::SetLevel);
    }

    /// The slider shows the stored volume; its change event, when bound, applies it.
    void onStart() override;
    void SetLevel(float sliderValue);
};

/// A volume slider's target that applies the value without storing it.
class VolumeValueChange : public ScriptComponent {
public:
    ComponentRef<AudioSource> audioSrc;
    float musicVolume = 1;

    template <class B>
    static void describe(B& b) {
        b.summary("A volume slider's target: applies the value to its audio source without storing it.");
        b.field("audioSrc", &VolumeValueChange::audioSrc)
            .field("musicVolume", &VolumeValueChange::musicVolume)
            .operation("SetVolume", &VolumeValueChange::SetVolume);
    }

    void SetVolume(float vol);
};

class ApplicationManager : public ScriptComponent {
public:
    template <class B>
    static void describe(B& b) {
        b.summary("The quit button: quits the application.");
        b.operation("Quit", &ApplicationManager::Quit);
    }

    void Quit();
};

/// Frees and shows the cursor on a menu screen.
class mouseUnlock : public ScriptComponent {
public:
    template <class B>
    static void describe(B& b) {
        b.summary("Frees and shows the cursor on a menu screen.");
    }

    void onStart() override;
};

}  // namespace shiver
