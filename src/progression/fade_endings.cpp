#include "progression/fade_endings.h"

#include "platform/core/field_traits.h"
#include "platform/core/transform_math.h"

namespace shiver {
namespace {

constexpr double kEndingFadeRate = 10;
constexpr double kEndingDelay = 3;  // before the fade, and again before the load
constexpr const char* kEnemyTag = "Flesh";

}  // namespace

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
    if (now - tempTime <= kEndingDelay) return;
    alphaLerp = fadeStep(alphaLerp, kEndingFadeRate, engine().time().deltaTime);
    if (!oneShot) {
        oneShot = true;
        time = timeNow;
        recordObjective(*this, "every enemy dead");
    }
    engine().app().logInfo("won");
    advanceMenuCounter(engine().prefs(), levelNumber, nextLevel);
    if (now - time > kEndingDelay) engine().loadScene(isLast ? kClosingSlidesScene : kLevelChoiceScene);
}

void LevelManager::onGui(GuiPass& pass) {
    if (oneShot) drawFade(pass, fadeTexture, alphaLerp);
}

SHIVER_REGISTER(EndLevel);
SHIVER_REGISTER(EndLevel2);
SHIVER_REGISTER(LevelManager);

}  // namespace shiver
