#include "missions/objective_counters.h"

#include <fmt/format.h>

#include <iterator>

#include "platform/services/reach.h"
#include "platform/services/script_helpers.h"

namespace shiver {

namespace {
constexpr std::string_view kItemTag = "Key";
// What the counters pick up is a use target of the reach check and the explorer.
const ReachRoleRegistration itemRole({.useTag = std::string(kItemTag)});
constexpr double kTriggerDelay = 1;
constexpr double kLookRange = 5;

// Whole-number division of the screen size, as the layout is given in
// pixels: truncated toward zero, then taken as a float.
float part(int size, int divisor) { return static_cast<float>(size / divisor); }
}  // namespace

void ObjectiveCounter::onCreate() {
    keys.clear();
    for (SceneObject* item : engine().findActiveWithTag(kItemTag)) keys.emplace_back(item);
    maxKeys = static_cast<int>(keys.size());
}

void ObjectiveCounter::onUpdate() {
    SceneObject* item = lookedAt(*this, kItemTag, kLookRange);
    looking = item != nullptr;
    if (!item || !useHeld(engine())) return;
    playAtPoint(*this, pickupSound, transform().position());
    keyCollected = true;
    engine().destroy(*item);
    // Only the first pickup since the label's latest timer started is counted.
    if (!once) {
        once = true;
        ++collectedKeys;
    }
}

void ObjectiveCounter::onGui(GuiPass& pass) {
    const int w = pass.width();
    const int h = pass.height();
    if (looking) pass.drawTexture({part(w, 2), part(h, 2), part(w, 20), part(w, 20)}, textureIcon);
    if (keyCollected) {
        if (labelCounts_ != std::pair(collectedKeys, maxKeys)) {
            labelCounts_ = {collectedKeys, maxKeys};
            countLabel_.assign("Collected ");
            fmt::format_to(std::back_inserter(countLabel_), "{}/{}{}", collectedKeys, maxKeys, wording_.noun);
        }
        pass.label({part(w, 100), part(h, 10), float(w), float(h)}, countLabel_, &fontToUse);
        startRoutine("GUIcountdown", GUIcountdown());
    }
    if (collectedKeys == maxKeys && !keyCollected && !once2) {
        // The top is negative: a tenth of the screen above its top edge.
        pass.label({part(w, 100), part(h, -10), float(w), float(h)}, wording_.completionMessage, &fontToUse);
        allFound_.record(*this, "all found");
        startRoutine("waitForObj", waitForObj());
        startRoutine("GUIcountdown2", GUIcountdown2());
    }
}

TimedRoutine ObjectiveCounter::GUIcountdown() {
    once = false;
    co_await waitSeconds(wording_.countLabelTime);
    keyCollected = false;
}

TimedRoutine ObjectiveCounter::GUIcountdown2() {
    co_await waitSeconds(wording_.completionTime);
    once2 = true;
}

TimedRoutine ObjectiveCounter::waitForObj() {
    co_await waitSeconds(kTriggerDelay);
    switchObject(ObjTrigger, true);
}

SHIVER_REGISTER(ObjectiveScript);
SHIVER_REGISTER(Objective2Script);
SHIVER_REGISTER(Objective3Script);

}  // namespace shiver
