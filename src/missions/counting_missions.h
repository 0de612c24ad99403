#pragma once
// Counting missions: collect, rescue, defuse or kill all of a kind. Each frame a
// mission shows its class-level counter (raised through scene-data event lists)
// and counts the active objects bearing its tag; in every frame where none is
// left it sets its end objects. The end never depends on the counter.
#include <array>
#include <string>

#include "platform/core/engine.h"
#include "platform/services/script_helpers.h"
#include "platform/services/ui.h"

namespace shiver {

/// One end object of a mission and the state it is set to when no tagged object remains.
template <class Self>
struct EndSwitch {
    const char* name;
    ObjectRef Self::*object;
    bool active;
};

/// A member's row of the mission table. The switches are listed in the order
/// they are set, which is also the order the fields are declared.
template <class Self, size_t kSwitches = 1>
struct MissionRow {
    const char* tag;
    const char* countName;
    int Self::*count;
    const char* counterName;
    int* counter;
    const char* incrementName;
    std::array<EndSwitch<Self>, kSwitches> whenNoneRemain;
};

/// `Self` declares its count field, its end-object references, `text` and its
/// own class-level counter, and names them all in `static constexpr kRow`.
template <class Self>
class CountingMission : public ScriptComponent {
public:
    void onStart() override {
        self().text = object().template getComponent<UiText>();
        *Self::kRow.counter = 0;
    }

    void onUpdate() override {
        constexpr auto& row = Self::kRow;
        UiText* shown = self().text.use(*this);
        if (!shown) return;
        shown->text = std::to_string(*row.counter);
        int remaining = engine().countActiveWithTag(row.tag);
        self().*row.count = remaining;
        if (remaining > 0) return;
        noneLeft_.record(*this, "none left");
        for (const auto& end : row.whenNoneRemain)
            if (!switchObject(self().*end.object, end.active)) return;
    }

    /// The increment operation, registered under the member's own name; every
    /// instance of the class raises the one class-level counter.
    void increment() { ++*Self::kRow.counter; }

    template <class B>
    static void describe(B& b) {
        b.summary("A counting mission: each frame it shows its class-level counter (raised by event lists) and counts the active objects bearing its tag; in every frame in which none is left it sets its end objects.");
        constexpr auto& row = Self::kRow;
        b.field(row.countName, row.count);
        for (const auto& end : row.whenNoneRemain) b.field(end.name, end.object).required();
        b.field("text", &Self::text).operation(row.incrementName, &CountingMission::increment);
    }
    static void describeStatics(StaticFieldBuilder& b) { b.staticField(Self::kRow.counterName, Self::kRow.counter); }

private:
    Self& self() { return static_cast<Self&>(*this); }
    ObjectiveMark noneLeft_;  // the end objects are set again in every such frame
};

class AmmoMission : public CountingMission<AmmoMission> {
public:
    int briefcase = 0;
    ObjectRef ObjTrigger;
    ComponentRef<UiText> text;
    static inline int ammoCount = 0;
    static constexpr MissionRow<AmmoMission> kRow{
        "Ammo", "briefcase", &AmmoMission::briefcase, "ammoCount", &ammoCount, "SaveCivilian",
        {{{"ObjTrigger", &AmmoMission::ObjTrigger, true}}}};
};

class BriefcaseMission : public CountingMission<BriefcaseMission> {
public:
    int briefcase = 0;
    ObjectRef ObjTrigger;
    ComponentRef<UiText> text;
    static inline int briefcaseCount = 0;
    static constexpr MissionRow<BriefcaseMission> kRow{
        "Briefcase", "briefcase", &BriefcaseMission::briefcase, "briefcaseCount", &briefcaseCount, "SaveCivilian",
        {{{"ObjTrigger", &BriefcaseMission::ObjTrigger, true}}}};
};

class CivilianSaveMission : public CountingMission<CivilianSaveMission> {
public:
    int civilian = 0;
    ObjectRef ObjTrigger;
    ComponentRef<UiText> text;
    static inline int saveCount = 0;
    static constexpr MissionRow<CivilianSaveMission> kRow{
        "Civilian", "civilian", &CivilianSaveMission::civilian, "saveCount", &saveCount, "SaveCivilian",
        {{{"ObjTrigger", &CivilianSaveMission::ObjTrigger, true}}}};
};

class DefuseBombMission : public CountingMission<DefuseBombMission> {
public:
    int bomb = 0;
    ObjectRef ObjTrigger;
    ComponentRef<UiText> text;
    static inline int bombCount = 0;
    static constexpr MissionRow<DefuseBombMission> kRow{
        "Bomb", "bomb", &DefuseBombMission::bomb, "bombCount", &bombCount, "SaveCivilian",
        {{{"ObjTrigger", &DefuseBombMission::ObjTrigger, true}}}};
};

class DefuseBombMission2 : public CountingMission<DefuseBombMission2> {
public:
    int bomb = 0;
    ObjectRef ObjTrigger;
    ObjectRef ObjTrigger1;
    ObjectRef ObjTrigger2;
    ComponentRef<UiText> text;
    static inline int bombCount = 0;
    static constexpr MissionRow<DefuseBombMission2, 3> kRow{
        "Bomb", "bomb", &DefuseBombMission2::bomb, "bombCount", &bombCount, "SaveCivilian",
        {{{"ObjTrigger", &DefuseBombMission2::ObjTrigger, true},
          {"ObjTrigger1", &DefuseBombMission2::ObjTrigger1, true},
          {"ObjTrigger2", &DefuseBombMission2::ObjTrigger2, false}}}};
};

class EnemyKillMission : public CountingMission<EnemyKillMission> {
public:
    int enemy = 0;
    ObjectRef ObjTrigger;
    ComponentRef<UiText> text;
    static inline int killCount = 0;
    static constexpr MissionRow<EnemyKillMission> kRow{
        "Flesh", "enemy", &EnemyKillMission::enemy, "killCount", &killCount, "CountingKills",
        {{{"ObjTrigger", &EnemyKillMission::ObjTrigger, true}}}};
};

class BossKillMission : public CountingMission<BossKillMission> {
public:
    int enemy = 0;
    ObjectRef ObjTrigger;
    ComponentRef<UiText> text;
    static inline int killCount = 0;
    static constexpr MissionRow<BossKillMission> kRow{
        "BossZombie", "enemy", &BossKillMission::enemy, "killCount", &killCount, "CountingKills",
        {{{"ObjTrigger", &BossKillMission::ObjTrigger, true}}}};
};

class FoodMission : public CountingMission<FoodMission> {
public:
    int briefcase = 0;
    ObjectRef ObjTrigger;
    ComponentRef<UiText> text;
    static inline int foodCount = 0;
    static constexpr MissionRow<FoodMission> kRow{
        "Food", "briefcase", &FoodMission::briefcase, "foodCount", &foodCount, "SaveCivilian",
        {{{"ObjTrigger", &FoodMission::ObjTrigger, true}}}};
};

class GasMission : public CountingMission<GasMission> {
public:
    int briefcase = 0;
    ObjectRef ObjTrigger;
    ComponentRef<UiText> text;
    static inline int gasCount = 0;
    static constexpr MissionRow<GasMission> kRow{
        "Gasoline", "briefcase", &GasMission::briefcase, "gasCount", &gasCount, "SaveCivilian",
        {{{"ObjTrigger", &GasMission::ObjTrigger, true}}}};
};

class PageMission : public CountingMission<PageMission> {
public:
    int page = 0;
    ObjectRef ObjTrigger;
    ObjectRef ObjTrigger1;
    ObjectRef ObjTrigger2;
    ObjectRef ObjTrigger3;
    ObjectRef ObjTrigger4;
    ComponentRef<UiText> text;
    static inline int pageCount = 0;
    static constexpr MissionRow<PageMission, 5> kRow{
        "Page", "page", &PageMission::page, "pageCount", &pageCount, "PagePickup",
        {{{"ObjTrigger", &PageMission::ObjTrigger, true},
          {"ObjTrigger1", &PageMission::ObjTrigger1, true},
          {"ObjTrigger2", &PageMission::ObjTrigger2, false},
          {"ObjTrigger3", &PageMission::ObjTrigger3, false},
          {"ObjTrigger4", &PageMission::ObjTrigger4, true}}}};
};

}  // namespace shiver
