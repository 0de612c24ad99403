/*
 * Implements the fade and counter steps shared by the fade endings, the ending that waits for the
 * enemies to be gone, and a check on the scenes these endings load. LevelManager counts enemies in
 * each update, and ChangeLevel moves through its waits using times and flags kept in the
 * component; the GUI pass only draws the opacity reached so far.
 */
#include "progression/fade_endings.h"

#include <fmt/format.h>

#include "platform/core/field_traits.h"
#include "platform/core/check_rules.h"
#include "platform/core/transform_math.h"

namespace shiver {
namespace {

constexpr double kEndingFadeRate = 10;
constexpr double kEndingDelay = 3;  // before the fade, and again before the load
constexpr const char* kEnemyTag = "Flesh";

}  // namespace

// At rate 2 and 0.02 s frames each step covers 0.04 of the rest: 0, 0.04, 0.0784. At rate 10 a
// frame of 0.1 s or longer finishes the fade at once.
float fadeStep(float alpha, double rate, double frameSeconds) {
    return static_cast<float>(lerpClamped(alpha, 1.0, rate * frameSeconds));
}

void drawFade(GuiPass& pass, const Texture& picture, float alpha) {
    pass.setColor({1, 1, 1, alpha});
    pass.drawTexture({0, 0, pass.width(), pass.height()}, picture);
}

void advanceMenuCounter(PrefsStore& store, int levelNumber, int nextLevel) {
    if (store.getInt(progress::kMenuLevel, progress::kMenuLevelMissing) >= levelNumber)
        progress::storeProgress(store, progress::kMenuLevel, nextLevel);
}

void LevelManager::onUpdate() {
    // ChangeLevel reads `nextLevel` and `timeNow`, so both are set before it is called.
    nextLevel = levelNumber + 1;
    timeNow = static_cast<float>(engine().time().time);
    enemy = engine().countActiveWithTag(kEnemyTag);
    if (enemy <= 0) ChangeLevel();
}

void LevelManager::ChangeLevel() {
    const double now = engine().time().time;
    if (!tempReturn) {
        tempTime = static_cast<float>(now);
        tempReturn = true;
    }
    // With the last enemy gone at 20 s, nothing shows until just after 23 s; the load follows just
    // after 26 s.
    if (now - tempTime <= kEndingDelay) return;
    alphaLerp = fadeStep(alphaLerp, kEndingFadeRate, engine().time().frameTime);
    if (!oneShot) {
        oneShot = true;
        // Starts the second wait once; restarting it each frame would keep the load from ever
        // coming.
        time = timeNow;
        recordObjective(*this, "every enemy dead");
    }
    engine().app().logInfo("won");
    // Runs in each frame of the fade; once raised, the counter is just stored again with the same
    // value.
    advanceMenuCounter(engine().prefs(), levelNumber, nextLevel);
    if (now - time > kEndingDelay) engine().loadScene(isLast ? kClosingSlidesScene : kLevelChoiceScene);
}

void LevelManager::onGui(GuiPass& pass) {
    // Keeps the picture off the screen during the first wait.
    if (oneShot) drawFade(pass, fadeTexture, alphaLerp);
}

SHIVER_REGISTER(EndLevel);
SHIVER_REGISTER(EndLevel2);
SHIVER_REGISTER(LevelManager);

namespace {

// The fade endings load a scene by build index, or one of two fixed names.
template <class Exit>
void exitIndexIsAScene(const CheckedScene& scene, GameCheck& game) {
    // With 5 scenes, indices 0 to 4 pass while -1 and 5 are reported.
    const int scenes = static_cast<int>(game.manifest().scenes.size());
    for (Exit* exit : scene.all<Exit>()) {
        const int index = exit->*Exit::kRow.loadNewLevel;
        if (index >= 0 && index < scenes) continue;
        game.report(Severity::Error, scene, *exit, "loadNewLevel",
                    fmt::format("{} on \"{}\" loads the scene of build index {}, but the game has scenes 0 to {}",
                                exit->className(), exit->object().name(), index, scenes - 1),
                    "give \"loadNewLevel\" the position of the scene in the manifest's \"scenes\", counting from 0");
    }
}

void fadeEndingsLoadScenesOfTheGame(const CheckedScene& scene, GameCheck& game) {
    exitIndexIsAScene<EndLevel>(scene, game);
    exitIndexIsAScene<EndLevel2>(scene, game);
    for (LevelManager* manager : scene.all<LevelManager>()) {
        // Mirrors the choice in ChangeLevel; the two must change together.
        const char* next = manager->isLast ? kClosingSlidesScene : kLevelChoiceScene;
        if (game.hasScene(next)) continue;
        game.report(Severity::Error, scene, *manager, "isLast",
                    fmt::format("LevelManager on \"{}\" loads \"{}\" when every enemy is dead, but the game has no "
                                "such scene",
                                manager->object().name(), next),
                    fmt::format("add a scene named \"{}\" to the manifest's \"scenes\"", next));
    }
}

const CheckRuleRegistration fadeEndingRule("fade endings load scenes of the game", fadeEndingsLoadScenesOfTheGame);

}  // namespace

}  // namespace shiver
