/*
 * Stops and restarts time, sets the master volume, frees the cursor and quits. A pause is a time
 * scale of 0 and a resume a time scale of 1; one script switches a menu object and the level's
 * sound along with it, another draws its own buttons. Several scripts write the same master
 * volume, so the latest write wins. The creation steps set it to 1 without reading the stored
 * music volume, which the slider script reads when it starts.
 */
#include "menus/pause_and_volume.h"

#include "menus/gui_layout.h"
#include "platform/services/ad_sdks.h"
#include "platform/services/gui.h"
#include "progression/progress_keys.h"

namespace shiver {

namespace {

void setVolumeAndTime(Engine& engine, float volume, double timeScale) {
    engine.service<AudioSystem>().setMasterVolume(volume);
    engine.setTimeScale(timeScale);
}

using layout::part;
using layout::ratio;

}  // namespace

// ---- PauseMenu ------------------------------------------------------------------------

void PauseMenu::onCreate() {
    engine().service<AdSdks>().first().showDefaultInterstitial(InterstitialMode::Automatic);
    setVolumeAndTime(engine(), 1, 1);
}

void PauseMenu::onUpdate() {
    const Input& input = engine().input();
    // Both keys in one frame toggle twice: Escape pauses and Tab resumes at once.
    if (input.keyWentDown(Key::Escape)) toggle();
    if (input.keyWentDown(Key::Tab)) toggle();
}

void PauseMenu::PauseGame() {
    isPaused = true;
    // If the menu object cannot be switched on, time keeps running, so the game does not freeze
    // behind a menu that is not there. `isPaused` is already true by then, so the next toggle
    // resumes.
    if (!switchObject(pauseMenu, true)) return;
    engine().setTimeScale(0);
    switchObject(LevelSound, false);
}

void PauseMenu::ResumeGame() {
    isPaused = false;
    if (!switchObjects({{LevelSound, true}, {pauseMenu, false}})) return;
    engine().setTimeScale(1);
}

// Neither leaving nor replaying resets the time scale: the next scene's
// PauseMenu or MainMenuOstrel does.
void PauseMenu::MainMenu() { engine().loadScene("level0"); }

void PauseMenu::replayLevel() { engine().loadScene(engine().activeSceneIndex()); }

// ---- PauseScript ----------------------------------------------------------------------

void PauseScript::onUpdate() {
    if (!engine().input().keyWentDown(Key::Escape)) return;
    // This sets and does not toggle: a second Escape while paused changes nothing.
    pause = true;
    engine().setTimeScale(0);
    engine().input().setCursorLock(CursorLock::None);
}

void PauseScript::onGui(GuiPass& pass) {
    if (!pause) return;
    const int w = pass.width(), h = pass.height();
    // Time is still stopped when scene 0 loads, so that scene has to start it again.
    if (pass.button({part(w, 20), part(h, 4), part(w, 3), part(h, 4)}, "Main Menu")) engine().loadScene(0);
    if (pass.button({ratio(w, 1.75f), part(h, 4), part(w, 3), part(h, 4)}, "Return")) {
        engine().setTimeScale(1);
        pause = false;
    }
}

// ---- MainMenuOstrel -------------------------------------------------------------------

void MainMenuOstrel::onCreate() {
    AdSdks& ads = engine().service<AdSdks>();
    ads.first().showSplash();
    ads.second().initialize(GooglePlay_ID, testMode, {this, &GooglePlay_ID});
    setVolumeAndTime(engine(), 1, 1);
}

void MainMenuOstrel::PlayGame() {
    // With no ad ready, `ShowAds` does nothing and volume and time scale simply end at 1, whatever
    // they were before.
    setVolumeAndTime(engine(), 0, 0);
    engine().app().logInfo("ShowPlexaInter");
    ShowAds();
    setVolumeAndTime(engine(), 1, 1);
}

void MainMenuOstrel::ShowAds() {
    SecondAdSdk& sdk = engine().service<AdSdks>().second();
    if (sdk.isReady()) sdk.show();
}

// Mutes through the master volume, which `PauseMenu` leaves alone.
void MainMenuOstrel::PauseGame() { setVolumeAndTime(engine(), 0, 0); }

void MainMenuOstrel::ResumeGame() { setVolumeAndTime(engine(), 1, 1); }

void MainMenuOstrel::QuitGame() { engine().app().quit(); }

// ---- volume ---------------------------------------------------------------------------

void SetVolume::onStart() {
    // Without a slider there is nothing to set, and the stored volume is not read.
    if (UiSlider* shown = slider.use(*this))
        shown->setValue(engine().prefs().getFloat(progress::kMusicVolume, progress::kMusicVolumeMissing));
}

void SetVolume::SetLevel(float sliderValue) {
    // Stored under the key that `onStart` reads, so the slider comes back at this value.
    engine().prefs().setFloat(progress::kMusicVolume, sliderValue);
    engine().service<AudioSystem>().setMasterVolume(sliderValue);
}

void VolumeValueChange::SetVolume(float vol) {
    musicVolume = vol;
    engine().service<AudioSystem>().setMasterVolume(vol);
}

// ---- the cursor and quitting ------------------------------------------------------------

void ApplicationManager::Quit() { engine().app().quit(); }

void mouseUnlock::onStart() {
    Input& input = engine().input();
    input.setCursorLock(CursorLock::None);
    input.setCursorVisible(true);
}

SHIVER_REGISTER(PauseMenu);
SHIVER_REGISTER(PauseScript);
SHIVER_REGISTER(MainMenuOstrel);
SHIVER_REGISTER(SetVolume);
SHIVER_REGISTER(VolumeValueChange);
SHIVER_REGISTER(ApplicationManager);
SHIVER_REGISTER(mouseUnlock);

}  // namespace shiver
