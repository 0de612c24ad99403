/*
 * Checks the endings that draw their own full-screen fade and then load another scene: exits set
 * off by a collider inside them, and a manager that waits until the level has no enemies. Tests
 * step the engine by frames or seconds and compare the script's public fields with the latest GUI
 * repaint, the store and the active scene. A reference to a script is good only until its scene is
 * left, so checks on its fields come before the load.
 */
#include "progression/fade_endings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "progression/level_flow_test.h"

namespace shiver::testing {
namespace {

const Json kTextures = {{"textures", {{"black", Json::object()}}}};

// The exit at the origin; whoever walks in starts 10 units away.
Json exitLevel(const std::string& type, int levelNumber, const std::string& walkerTag = "Player") {
    // loadNewLevel is a build index: play() puts the scene under test at 0, so 1 is the scene
    // "next".
    return {playerAt({0, 0, -10}, walkerTag),
            {{"name", "Exit"},
             {"components",
              {{{"type", "BoxCollider"}, {"isTrigger", true}, {"size", {2, 2, 2}}},
               {{"type", type}, {"levelNumber", levelNumber}, {"loadNewLevel", 1}, {"fade", "black"}}}}}};
}

class FadeEndingTest : public LevelFlowTest {
protected:
    // The fade drawn in the latest repaint, if any.
    const GuiDraw* fadeDrawn() {
        // The first texture draw counts as the fade, so these scenes must draw no other texture.
        // Ask again after stepping instead of keeping the pointer.
        for (const GuiDraw& d : engine.service<GuiSystem>().lastRepaint())
            if (d.op == GuiDraw::Op::Texture) return &d;
        return nullptr;
    }
    void walkIn(const std::string& walker = "Player") {
        object(walker).transform().setPosition({0, 0, 0});
        engine.runFrames(2);
    }
};

TEST_F(FadeEndingTest, AnyColliderEnteringTheExitFadesTheScreenAndLoadsThreeSecondsLater) {
    play(exitLevel("EndLevel", 2, "Enemy"), kTextures);
    engine.runFrames(2);
    EXPECT_EQ(fadeDrawn(), nullptr);
    walkIn("Enemy");
    auto& exit = script<EndLevel>("Exit");
    EXPECT_TRUE(exit.triggerActive);
    EXPECT_EQ(exit.nextLevel, 3);
    const GuiDraw* fade = fadeDrawn();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->text, "black");
    EXPECT_EQ(fade->rect.width(), 1280);
    EXPECT_EQ(fade->rect.height(), 720);
    EXPECT_EQ((Color{1, 1, 1, exit.alphaLerp}), fade->color);

    // Each GUI pass (layout and repaint here) takes one step of 2 x the frame.
    float alpha = exit.alphaLerp;
    engine.step();
    float once = alpha + (1 - alpha) * float(2 * kFrame);
    // Two passes run in the frame, so the step is applied twice. At 60 frames a second a step
    // covers 1/30 of the way left to 1: from 0 the alpha goes to 0.0333 and then to 0.0656.
    EXPECT_NEAR(exit.alphaLerp, once + (1 - once) * float(2 * kFrame), 1e-6);
    EXPECT_EQ(script<EndLevel>("Exit").runningRoutines("waitForMenu"), 1u);

    // With the few frames already run this stays just under the 3 second wait, and the 0.2 seconds
    // below go past it.
    engine.runSeconds(2.9);
    EXPECT_EQ(scene(), "level");
    EXPECT_GT(exit.alphaLerp, 0.99f);
    engine.runSeconds(0.2);
    EXPECT_EQ(scene(), "next");
}

TEST_F(FadeEndingTest, EndLevel2FiresOnlyWhileUseIsHeld) {
    play(exitLevel("EndLevel2", 1), kTextures);
    walkIn();
    engine.runFrames(10);
    EXPECT_FALSE(script<EndLevel2>("Exit").triggerActive);
    engine.input().holdButton("Use");
    engine.runFrames(2);
    EXPECT_TRUE(script<EndLevel2>("Exit").triggerActive);
    EXPECT_NE(fadeDrawn(), nullptr);
}

TEST_F(FadeEndingTest, APauseHoldsTheFadeAndTheWait) {
    play(exitLevel("EndLevel", 1), kTextures);
    walkIn();
    engine.setTimeScale(0);
    float alpha = script<EndLevel>("Exit").alphaLerp;
    // Longer than the 3 second wait, so a wait that ignored the time scale would have left the
    // level by now.
    engine.runSeconds(5);
    EXPECT_EQ(script<EndLevel>("Exit").alphaLerp, alpha);
    EXPECT_EQ(scene(), "level");
    engine.setTimeScale(1);
    engine.runSeconds(3.1);
    EXPECT_EQ(scene(), "next");
}

// The counter moves on just when it equals the finished level's number, and then to that number
// plus one: stored 1 with level 1 gives 2, while stored 5 with level 2 and stored 1 with level 3
// stay as they are. The key is "level", separate from the "Level" that the unlocking exits raise.
struct MenuCounterCase {
    const char* name;
    std::optional<int> storedBefore;
    int levelNumber;
    std::optional<int> storedAfter;
};

void PrintTo(const MenuCounterCase& c, std::ostream* os) { *os << c.name; }

const MenuCounterCase kMenuCounters[] = {
    {"FinishingTheLastOfferedLevelOffersTheNext", 1, 1, 2},
    {"ReplayingAnEarlierLevelKeepsTheCounter", 5, 2, 5},
    {"ALevelBeyondTheCounterWritesNothing", 1, 3, 1},
    {"AMissingCounterIsNeverWritten", std::nullopt, 1, std::nullopt},
};

class MenuCounterTest : public FadeEndingTest, public ::testing::WithParamInterface<MenuCounterCase> {};

TEST_P(MenuCounterTest, TheExitMovesTheMenuCounterOnOnlyFromTheFinishedLevel) {
    const MenuCounterCase& c = GetParam();
    if (c.storedBefore) engine.prefs().setInt("level", *c.storedBefore);
    play(exitLevel("EndLevel", c.levelNumber), kTextures);
    walkIn();
    EXPECT_EQ(stored("level"), c.storedAfter);
}

TEST_P(MenuCounterTest, TheEnemyEndingMovesTheMenuCounterOnOnlyFromTheFinishedLevel) {
    const MenuCounterCase& c = GetParam();
    if (c.storedBefore) engine.prefs().setInt("level", *c.storedBefore);
    play({{{"name", "Manager"}, {"components", {{{"type", "LevelManager"}, {"levelNumber", c.levelNumber}}}}}});
    // Past the 3 seconds without enemies, when the ending begins, and before the 6 seconds at
    // which the scene is left.
    engine.runSeconds(3.5);
    EXPECT_EQ(stored("level"), c.storedAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, MenuCounterTest, ::testing::ValuesIn(kMenuCounters),
                         [](const auto& info) { return std::string(info.param.name); });

size_t wonLines(Engine& engine) { return engine.trace().count("log", {{"level", "info"}, {"line", "won"}}); }

// 3 seconds without enemies, then the fade, then 3 more seconds.
TEST_F(FadeEndingTest, TheEnemyEndingWaitsFadesAndLeavesForTheLevelChoiceOrTheClosingSlides) {
    for (auto [isLast, destination] : {std::pair{false, "LevelChooseScene"}, {true, "Slide1"}}) {
        play({{{"name", "Enemy"}, {"tag", "Flesh"}},
              {{"name", "Manager"},
               {"components",
                {{{"type", "LevelManager"}, {"levelNumber", 1}, {"isLast", isLast}, {"fadeTexture", "black"}}}}}},
             kTextures);
        auto& manager = script<LevelManager>("Manager");
        // Both rounds share one engine and its trace, so the won lines are counted from here.
        size_t wonBefore = wonLines(engine);
        engine.runSeconds(1);
        EXPECT_EQ(manager.enemy, 1);
        EXPECT_FALSE(manager.tempReturn);
        engine.destroy(object("Enemy"));
        engine.runFrames(2);
        EXPECT_TRUE(manager.tempReturn);
        double emptySince = manager.tempTime;

        engine.runSeconds(2.9);
        EXPECT_FALSE(manager.oneShot);
        EXPECT_EQ(fadeDrawn(), nullptr);
        EXPECT_EQ(wonLines(engine), wonBefore);
        engine.runSeconds(0.2);
        EXPECT_TRUE(manager.oneShot);
        ASSERT_NE(fadeDrawn(), nullptr);
        EXPECT_EQ(fadeDrawn()->color.a, manager.alphaLerp);
        EXPECT_GE(wonLines(engine) - wonBefore, 2u);  // every frame of the fade
        // About 3.1 seconds have passed, yet manager.time is within two frames of 3: it stops
        // moving once the fade begins.
        EXPECT_NEAR(manager.time - emptySince, 3, 2 * kFrame);

        while (scene() == "level" && engine.time().time - emptySince < 10) engine.step();
        // The loop's 10 second limit turns an ending that never leaves into a failure here instead
        // of a hang.
        EXPECT_EQ(scene(), destination);
        EXPECT_NEAR(engine.time().time - emptySince, 6, 3 * kFrame) << destination;
    }
}

// The timers never reset: an enemy back in the level only holds the ending.
TEST_F(FadeEndingTest, EnemiesThatReturnHoldTheEndingWhereItStands) {
    play({{{"name", "Enemy"}, {"tag", "Flesh"}, {"active", false}},
          {{"name", "Manager"}, {"components", {{{"type", "LevelManager"}, {"levelNumber", 1}}}}}});
    auto& manager = script<LevelManager>("Manager");
    engine.runSeconds(3.5);
    ASSERT_TRUE(manager.oneShot);
    object("Enemy").setActive(true);
    float alpha = manager.alphaLerp;
    engine.runSeconds(4);
    EXPECT_EQ(scene(), "level");
    EXPECT_EQ(manager.alphaLerp, alpha);
    // At 7.5 seconds the scene would have been left long ago. The timers kept their start, so the
    // ending is already due and two steps are enough once the enemy is gone.
    object("Enemy").setActive(false);
    engine.step();
    engine.step();
    EXPECT_EQ(scene(), "LevelChooseScene");
}

// Its player reference is never used: unset, it costs no warning; without a
// picture nothing is drawn, and the ending still happens.
TEST_F(FadeEndingTest, AnEndingWithoutPlayerOrPictureStillLeaves) {
    play({{{"name", "Manager"}, {"components", {{{"type", "LevelManager"}, {"levelNumber", 1}}}}}});
    engine.runSeconds(6.2);
    EXPECT_EQ(scene(), "LevelChooseScene");
    EXPECT_TRUE(warnings(engine).empty());
}

}  // namespace
}  // namespace shiver::testing
