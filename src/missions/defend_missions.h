#pragma once
// Defend-zone missions: a trigger volume the player must return to in time
// (return warning) or stay in for a total time (hold timer). Each frame the
// seconds left are written into a UI text; at zero `ObjTrigger` is switched on.
#include <string_view>

#include "platform/core/engine.h"
#include "platform/services/ui.h"

namespace shiver {

/// What a member of the family says and when its countdown runs.
struct ZoneRule {
    std::string_view prefix;  // written before the seconds left
    bool countsWhileInside;   // hold timer: counts inside, pauses outside
    int startTime;            // `timeLeft` at construction
};

class DefendZone : public ScriptComponent {
public:
    int timeLeft;
    ComponentRef<UiText> countdownText;
    ObjectRef ObjTrigger;
    ObjectRef TextObj;

    template <class B>
    static void describe(B& b) {
        b.summary("A defend-zone mission: a trigger volume the player must return to in time, or, for the hold timer, stay in for a total time; the seconds left are shown each frame and at zero ObjTrigger is switched on.");
        b.field("timeLeft", &DefendZone::timeLeft)
            .field("countdownText", &DefendZone::countdownText).required()
            .field("ObjTrigger", &DefendZone::ObjTrigger).required()
            .field("TextObj", &DefendZone::TextObj).required()
            .routine("LoseTime", &DefendZone::LoseTime);
    }

    void onTriggerEnter(Collider& other) override;
    void onTriggerExit(Collider& other) override;
    void onUpdate() override;  // display, then expiry

    /// Takes a second off every second until stopped.
    TimedRoutine LoseTime();

protected:
    explicit DefendZone(const ZoneRule& rule) : timeLeft(rule.startTime), rule_(rule) {}

private:
    void startCounting();  // `TextObj` on, a fresh `LoseTime`
    void stopCounting();   // `TextObj` off, every routine stopped

    ZoneRule rule_;
};

/// Return warning: leaving the zone starts a 6-second countdown; coming back
/// hides it and sets it back to 6.
inline constexpr int kReturnTime = 6;

class DefendAmmoMission : public DefendZone {
public:
    DefendAmmoMission() : DefendZone({"Get back to the Ammo Supply = ", false, kReturnTime}) {}
};

class DefendCiviliansMission : public DefendZone {
public:
    DefendCiviliansMission() : DefendZone({"Get back to the Civilians = ", false, kReturnTime}) {}
};

class DefendFoodMission : public DefendZone {
public:
    DefendFoodMission() : DefendZone({"Get back to the Food Supply = ", false, kReturnTime}) {}
};

class DefendTruckMission : public DefendZone {
public:
    DefendTruckMission() : DefendZone({"Get back to the truck = ", false, kReturnTime}) {}
};

/// Hold timer: counts only while the player is inside; the seconds of all
/// visits add up, each visit losing what it spent after its last full second.
class DefendTruckTimer : public DefendZone {
public:
    DefendTruckTimer() : DefendZone({"Time Left = ", true, 120}) {}
};

}  // namespace shiver
