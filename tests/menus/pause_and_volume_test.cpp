/*
 * Tests the pause scripts, the main menu's ad and quit operations and the volume sliders in a game
 * of two scenes, level0 for the menu and level1 for the level. start() writes both scenes, loads
 * one and steps a frame, so operations that change scene have somewhere to go. Most checks rest on
 * the engine trace: a test takes mark() before an action and then compares the events recorded
 * since, which proves the order of effects and not just the end state. Time scale and master
 * volume belong to the engine and outlive a scene, so several tests follow them across loads.
 */
#include "menus/pause_and_volume.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "menus/menu_checks.h"
#include "platform/registry_checks.h"
#include "platform/services/ad_sdks.h"
#include "platform/services/audio.h"
#include "platform/test_scene.h"
#include "progression/progress_keys.h"

namespace shiver::testing {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Goes into the manifest as adGameId and is expected back in the second SDK's initialize call.
constexpr const char* kGameId = "123456789";

// The main menu holds MainMenuOstrel and the volume sliders; the level holds
// PauseMenu with its panel (off) and its sound object, or else PauseScript.
Json mainMenu(Json ostrel = Json::object()) {
    // Both sliders target their own object but call different operations: "Volume" calls SetLevel
    // beside a SetVolume component, while "Preview" calls an operation named SetVolume beside a
    // VolumeValueChange. Mixing up the names binds the wrong behaviour.
    Json script = {{"type", "MainMenuOstrel"}};
    script.update(ostrel);
    return {{"objects",
             {{{"name", "Services"}, {"components", {script, {{"type", "ApplicationManager"}}, {{"type", "mouseUnlock"}}}}},
              {{"name", "Volume"},
               {"components",
                {{{"type", "UiSlider"}, {"onValueChanged", {{{"target", "Volume"}, {"operation", "SetLevel"}}}}},
                 {{"type", "SetVolume"}, {"slider", "Volume"}}}}},
              {{"name", "Preview"},
               {"components",
                {{{"type", "UiSlider"}, {"onValueChanged", {{{"target", "Preview"}, {"operation", "SetVolume"}}}}},
                 {{"type", "VolumeValueChange"}}}}}}}};
}

// The selfDrawn flag enables PauseMenu or activates the "SelfDrawn" object, not both, so that one
// Escape press is not answered by two pause scripts. Fields in `pause` are merged last and can
// override this.
Json level(Json pause = Json::object(), bool selfDrawn = false) {
    Json script = {{"type", "PauseMenu"}, {"pauseMenu", "Panel"}, {"LevelSound", "Sound"}, {"enabled", !selfDrawn}};
    script.update(pause);
    return {{"objects",
             {{{"name", "Pause"}, {"components", {script}}},
              {{"name", "Panel"}, {"active", false}},
              {{"name", "Sound"}, {"components", {{{"type", "AudioSource"}}}}},
              {{"name", "SelfDrawn"}, {"active", selfDrawn}, {"components", {{{"type", "PauseScript"}}}}}}}};
}

class PauseTest : public ::testing::Test {
protected:
    // The registry is one instance for the whole process, so static values changed by an earlier
    // test would otherwise carry over into this one.
    void SetUp() override { Registry::instance().restoreStatics(); }

    // Can be called more than once in a test; the engine, its preferences and its trace carry on
    // from the call before.
    void start(const std::string& scene, Json levelScene = level(), Json menuScene = mainMenu()) {
        engine.setManifest(writeGame(dir, {{"level0", menuScene.dump()}, {"level1", levelScene.dump()}},
                                     {{"screenWidth", kWidth}, {"screenHeight", kHeight}, {"adGameId", kGameId}}));
        engine.loadSceneNow(scene);
        engine.step();
    }
    // One key press followed by the frame that handles it.
    void press(Key key) {
        engine.input().pressKey(key);
        engine.step();
    }
    // Fetch the script again after a scene change, because the reference belongs to an object of
    // the scene it was found in.
    template <class T>
    T& script(const std::string& object) {
        return *objectNamed(engine, object).getComponent<T>();
    }
    double timeScale() { return engine.time().timeScale; }
    float volume() { return engine.service<AudioSystem>().masterVolume(); }
    // The ad SDK calls since event `from`: "first showInterstitial", "second show video", ...
    std::vector<std::string> sdkCalls(size_t from = 0) {
        std::vector<std::string> calls;
        const auto& events = engine.trace().events();
        for (size_t i = from; i < events.size(); ++i) {
            const Json& d = events[i].data;
            // SDK events without a "call" entry are left out. A placement is added when there is
            // one, so a shown video reads "second show video" and a start just "second
            // initialize".
            if (events[i].kind != "sdk" || !d.contains("call")) continue;
            std::string call = d["sdk"].get<std::string>() + " " + d["call"].get<std::string>();
            if (d.contains("placement")) call += " " + d["placement"].get<std::string>();
            calls.push_back(call);
        }
        return calls;
    }
    // Time-scale, volume and log events since `from`, as "timescale 0", "volume 1", "log ShowPlexaInter".
    std::vector<std::string> settingsAndLog(size_t from) {
        // Gathers the three kinds in one pass to keep their order relative to each other, which
        // separate lists would lose.
        std::vector<std::string> seen;
        const auto& events = engine.trace().events();
        for (size_t i = from; i < events.size(); ++i) {
            const TraceEvent& e = events[i];
            if (e.kind == "timescale") seen.push_back(fmt::format("timescale {}", e.data["scale"].get<double>()));
            // The value is compared as text, which works for 0, 0.75 and 1 because they are exact
            // in binary. Tests with 0.4 or 0.3 compare floats instead.
            if (e.kind == "volume") seen.push_back(fmt::format("volume {}", e.data["volume"].get<double>()));
            if (e.kind == "log") seen.push_back("log " + e.data["line"].get<std::string>());
        }
        return seen;
    }
    // The index the next event will get. Passed as `from`, it leaves out everything recorded so
    // far, such as the effects of start().
    size_t mark() { return engine.trace().events().size(); }

    TempDir dir;
    Engine engine;
};

// One key sequence, with the final state and the object switches it must cause; "+Panel" means the
// panel was switched on and "-Sound" that the sound object was switched off.
struct ToggleCase {
    const char* name;
    std::vector<std::vector<Key>> frames;  // the keys pressed in each frame
    bool paused;
    std::vector<std::string> switched;
};

void PrintTo(const ToggleCase& c, std::ostream* os) { *os << c.name; }

class PauseKeysTest : public PauseTest, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(PauseKeysTest, EscapeAndTabToggleThePanelTimeAndLevelSound) {
    const ToggleCase& c = GetParam();
    start("level1");
    const size_t from = mark();
    for (auto& keys : c.frames) {
        // All keys of a frame are pressed before the step. Escape and Tab together thus toggle
        // twice in that frame: the game ends running, yet all four switches have happened.
        for (Key k : keys) engine.input().pressKey(k);
        engine.step();
    }
    EXPECT_EQ(script<PauseMenu>("Pause").isPaused, c.paused);
    EXPECT_EQ(timeScale(), c.paused ? 0 : 1);
    EXPECT_EQ(volume(), 1) << "pausing never touches the master volume";
    EXPECT_EQ(switches(engine, from), c.switched);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PauseKeysTest,
    ::testing::Values(ToggleCase{"EscapePauses", {{Key::Escape}}, true, {"+Panel", "-Sound"}},
                      ToggleCase{"EscapeTwiceResumes", {{Key::Escape}, {Key::Escape}}, false,
                                 {"+Panel", "-Sound", "+Sound", "-Panel"}},
                      ToggleCase{"TabPauses", {{Key::Tab}}, true, {"+Panel", "-Sound"}},
                      ToggleCase{"EscapeAndTabInOneFrameEndRunning", {{Key::Escape, Key::Tab}}, false,
                                 {"+Panel", "-Sound", "+Sound", "-Panel"}},
                      ToggleCase{"OtherKeysDoNothing", {{Key::P}, {Key::Space}}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PauseTest, ButtonsPauseAndResumeInTheirOrder) {
    start("level1");
    const size_t from = mark();
    auto& pause = script<PauseMenu>("Pause");
    // Called directly without a step, so the effects below happen within the call. Pausing sets
    // the time scale between the two switches, resuming sets it last.
    pause.PauseGame();
    EXPECT_THAT(traced(engine, {"activate", "timescale", "deactivate"}, from),
                ElementsAre("activate Panel", "timescale", "deactivate Sound"));
    const size_t resumed = mark();
    pause.ResumeGame();
    EXPECT_THAT(traced(engine, {"activate", "timescale", "deactivate"}, resumed),
                ElementsAre("activate Sound", "deactivate Panel", "timescale"));
}

TEST_F(PauseTest, EveryCreationAsksForAnInterstitialAndRestoresTimeAndVolume) {
    // Values left over from an earlier scene: stopped time and a low volume, both of which the
    // level's creation has to put back to 1.
    engine.setTimeScale(0);
    engine.service<AudioSystem>().setMasterVolume(0.2f);
    start("level1");
    EXPECT_EQ(timeScale(), 1);
    EXPECT_EQ(volume(), 1);
    script<PauseMenu>("Pause").replayLevel();
    // replayLevel takes effect in this frame. The fresh PauseMenu asks for its own interstitial,
    // hence two calls in the list.
    engine.step();
    EXPECT_EQ(engine.activeSceneName(), "level1");
    EXPECT_THAT(sdkCalls(), ElementsAre("first showInterstitial", "first showInterstitial"));
    const Json& call = engine.trace().ofKind("sdk").front()->data;
    EXPECT_EQ(call["mode"], "automatic");
    EXPECT_EQ(call["tag"], "");
}

TEST_F(PauseTest, LeavingAPausedLevelKeepsTimeStoppedUntilTheMainMenuIsCreated) {
    start("level1");
    press(Key::Escape);
    const size_t from = mark();
    script<PauseMenu>("Pause").MainMenu();
    // A single step loads the menu and creates its objects, but the volume slider has not had its
    // first frame yet. That is why no "volume 0.75" appears among the events.
    engine.step();
    EXPECT_EQ(engine.activeSceneName(), "level0");
    // The menu's creation step is the first thing after the load to set the time scale (the volume was 1 already).
    EXPECT_THAT(settingsAndLog(from), ElementsAre("timescale 1"));
    EXPECT_THAT(sdkCalls(from), ElementsAre("first showSplash", "second initialize"));
}

TEST_F(PauseTest, AnUnsetPanelEndsTheStepWithTheReferenceWarning) {
    start("level1", level({{"pauseMenu", nullptr}}));
    press(Key::Escape);
    EXPECT_THAT(warnings(engine), ElementsAre(AllOf(HasSubstr("\"pauseMenu\""), HasSubstr("PauseMenu"),
                                                    HasSubstr("\"Pause\""))));
    // The flag is set before the panel is used, so the script counts as paused although time still
    // runs.
    EXPECT_TRUE(script<PauseMenu>("Pause").isPaused);
    EXPECT_EQ(timeScale(), 1) << "the steps after the missing panel were skipped";
    // This press takes the resume path, which needs the panel as well and warns a second time.
    press(Key::Escape);
    EXPECT_EQ(warnings(engine).size(), 2u);
}

TEST_F(PauseTest, TheSelfDrawnPauseShowsOnEscapeAndOnlyReturnHidesIt) {
    start("level1", level(Json::object(), true));
    EXPECT_THAT(repainted(engine), IsEmpty());
    // Locked first, so that the None below can be put down to the pause and not to the starting
    // state.
    engine.input().setCursorLock(CursorLock::Locked);
    press(Key::Escape);
    EXPECT_TRUE(script<PauseScript>("SelfDrawn").pause);
    EXPECT_EQ(timeScale(), 0);
    EXPECT_EQ(engine.input().cursorLock(), CursorLock::None);
    EXPECT_THAT(repainted(engine), ElementsAre(IsDrawn("button", "Main Menu", (Rect{68, 192, 455, 192})),
                                               IsDrawn("button", "Return", (Rect{780.5714111f, 192, 455, 192}))));
    // A second Escape leaves the pause as it is, unlike PauseMenu, where the same key toggles.
    press(Key::Escape);
    EXPECT_TRUE(script<PauseScript>("SelfDrawn").pause);

    // Escape had freed the cursor. Locking it again before the click shows that the frame which
    // hides the pause leaves the lock alone.
    engine.input().setCursorLock(CursorLock::Locked);
    engine.service<GuiSystem>().queueClickLabel("Return");
    engine.step();
    EXPECT_FALSE(script<PauseScript>("SelfDrawn").pause);
    EXPECT_EQ(timeScale(), 1);
    EXPECT_EQ(engine.input().cursorLock(), CursorLock::Locked);

    press(Key::Escape);
    engine.service<GuiSystem>().queueClickLabel("Main Menu");
    // Taken after the pause, so its own "timescale 0" is not in the list and the one event left
    // comes from the menu's creation.
    const size_t from = mark();
    engine.step();
    EXPECT_EQ(engine.activeSceneName(), "level0");
    EXPECT_THAT(settingsAndLog(from), ElementsAre("timescale 1")) << "time stood still until the menu";
}

TEST_F(PauseTest, TheMainMenuStartsBothSdksWithTheConfiguredIdentifierAndTestMode) {
    // Recorded in the trace as well, which explains the leading "timescale 0" when the events are
    // read from index 0.
    engine.setTimeScale(0);
    start("level0", level(), mainMenu({{"testMode", true}}));
    EXPECT_THAT(sdkCalls(), ElementsAre("first showSplash", "second initialize"));
    // Index 1 is the second SDK's initialize; the first SDK's showSplash comes before it.
    const Json& init = engine.trace().ofKind("sdk")[1]->data;
    EXPECT_EQ(init["gameId"], kGameId);
    EXPECT_EQ(init["testMode"], true);
    // The volume slider's first frame applies the stored volume after that.
    EXPECT_THAT(settingsAndLog(0), ElementsAre("timescale 0", "timescale 1", "volume 0.75"));
}

TEST_F(PauseTest, PlayGameShowsTheAdOnlyWhenReadyAndEndsWithSoundAndTime) {
    for (bool ready : {false, true}) {
        SCOPED_TRACE(ready ? "ready" : "not ready");
        start("level0");
        // Set after start() and before mark(), so only PlayGame's own calls are compared.
        // Readiness is asked for in both rounds, but the video is shown in the second alone.
        engine.service<AdSdks>().second().setReady("video", ready);
        const size_t from = mark();
        // The slider had left the volume at 0.75, yet PlayGame ends at 1: it does not return to
        // the earlier value. Sound and time go through the same steps whether or not an ad is
        // shown, and the scene stays the same.
        script<MainMenuOstrel>("Services").PlayGame();
        EXPECT_THAT(settingsAndLog(from), ElementsAre("volume 0", "timescale 0", "log ShowPlexaInter", "volume 1",
                                                      "timescale 1"));
        std::vector<std::string> expected{"second isReady video"};
        if (ready) expected.push_back("second show video");
        EXPECT_EQ(sdkCalls(from), expected);
        EXPECT_EQ(engine.activeSceneName(), "level0");
    }
}

TEST_F(PauseTest, MainMenuPauseResumeAndQuit) {
    start("level0");
    auto& menu = script<MainMenuOstrel>("Services");
    menu.PauseGame();
    EXPECT_EQ(timeScale(), 0);
    EXPECT_EQ(volume(), 0);
    menu.ResumeGame();
    EXPECT_EQ(timeScale(), 1);
    EXPECT_EQ(volume(), 1);
    EXPECT_FALSE(engine.app().quitRequested());
    menu.QuitGame();
    EXPECT_TRUE(engine.app().quitRequested());
}

TEST_F(PauseTest, ApplicationManagerQuitsAndMouseUnlockFreesTheCursor) {
    engine.input().setCursorVisible(false);
    // Confined instead of Locked, to show that mouseUnlock frees the cursor from this state too.
    engine.input().setCursorLock(CursorLock::Confined);
    start("level0");
    EXPECT_TRUE(engine.input().cursorVisible());
    EXPECT_EQ(engine.input().cursorLock(), CursorLock::None);
    script<ApplicationManager>("Services").Quit();
    EXPECT_TRUE(engine.app().quitRequested());
}

TEST_F(PauseTest, TheVolumeSliderShowsStoresAndAppliesTheMusicVolumeUntilTheNextPauseScene) {
    start("level0");
    // Nothing has been stored at this point, so 0.75 is the value the slider starts from.
    EXPECT_FLOAT_EQ(script<UiSlider>("Volume").value, 0.75f);
    // The change event, bound to SetLevel, applies and stores the value shown.
    EXPECT_FLOAT_EQ(volume(), 0.75f);
    EXPECT_FLOAT_EQ(engine.prefs().getFloat(progress::kMusicVolume), 0.75f);
    dragUiSlider(engine, "Volume", 0.4f);
    EXPECT_FLOAT_EQ(engine.prefs().getFloat(progress::kMusicVolume), 0.4f);
    EXPECT_FLOAT_EQ(volume(), 0.4f);

    // Unlike loadSceneNow in start(), this load waits for the step. The level then sets the volume
    // to 1 but leaves the stored 0.4 alone, so the player's choice survives.
    engine.loadScene("level1");
    engine.step();
    EXPECT_EQ(volume(), 1);
    EXPECT_FLOAT_EQ(engine.prefs().getFloat(progress::kMusicVolume), 0.4f);

    engine.loadScene("level0");
    engine.runFrames(2);  // the load, then the slider's first frame
    EXPECT_FLOAT_EQ(script<UiSlider>("Volume").value, 0.4f);
    EXPECT_FLOAT_EQ(volume(), 0.4f);
}

TEST_F(PauseTest, VolumeValueChangeAppliesWithoutStoring) {
    start("level0");
    dragUiSlider(engine, "Preview", 0.3f);
    EXPECT_FLOAT_EQ(script<VolumeValueChange>("Preview").musicVolume, 0.3f);
    EXPECT_FLOAT_EQ(volume(), 0.3f);
    // The stored 0.75 was written by the other slider in its first frame. The fallback of -1 would
    // show up if nothing had been stored.
    EXPECT_FLOAT_EQ(engine.prefs().getFloat(progress::kMusicVolume, -1), 0.75f);
}

}  // namespace
}  // namespace shiver::testing
