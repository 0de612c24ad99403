#include "interaction/look_and_use.h"

#include <fmt/format.h>

#include <string_view>

#include "interaction/doors.h"
#include "interaction/drawers.h"
#include "platform/core/field_traits.h"
#include "platform/core/check_rules.h"
#include "platform/services/physics.h"
#include "platform/services/reach.h"
#include "platform/services/script_helpers.h"

namespace shiver {

namespace {

// Calls the use operation of the `T` on the object hit.
template <class T, auto use>
void useComponent(InteractionScript& by, SceneObject& target) {
    T* usable = target.getComponent<T>();
    if (!usable) {
        by.engine().app().logWarning(fmt::format("{} on \"{}\": \"{}\" is tagged \"{}\" but has no {}; nothing was used.",
                                                 by.className(), by.object().name(), target.name(), target.tag(),
                                                 Registry::instance().find(typeid(T))->name));
        return;
    }
    (usable->*use)();
}

template <class T>
const ClassInfo* usedClass() {
    return Registry::instance().find(typeid(T));
}

struct UsableKind {
    std::string_view tag;
    void (*use)(InteractionScript&, SceneObject&);  // null: the icon only
    const ClassInfo* (*component)();                // the class `use` calls, or null
};

// Compared in this order; a tag matches one entry at most.
constexpr UsableKind kUsableKinds[] = {
    {"Door", &useComponent<DoorScript, &DoorScript::use>, &usedClass<DoorScript>},
    {"DoorZ", &useComponent<DoorZScript, &DoorZScript::use>, &usedClass<DoorZScript>},
    {"Drawer", &useComponent<Drawer, &Drawer::changeState>, &usedClass<Drawer>},
    {"Radio", &useComponent<Radio, &Radio::ChangeRadioState>, &usedClass<Radio>},
    {"DoorUp", &useComponent<DoorUpScript, &DoorUpScript::ChangeDoorUpState>, &usedClass<DoorUpScript>},
    {"Objective", nullptr, nullptr},  // collected by the objective look ray of the missions
};

const UsableKind* usableKind(const SceneObject& object) {
    for (const UsableKind& kind : kUsableKinds)
        if (object.compareTag(kind.tag)) return &kind;
    return nullptr;
}

// Where a scene has a look-and-use script, every object bearing one of its
// tags is one the ray can hit and the press can reach.
void usableThingsCarryTheirComponent(const CheckedScene& scene, GameCheck& game) {
    if (scene.all<InteractionScript>().empty()) return;
    for (SceneObject* o : scene.objects) {
        const UsableKind* kind = usableKind(*o);
        if (!kind || !kind->component) continue;
        const ClassInfo* wanted = kind->component();
        bool carries = false, hittable = false;
        for (auto& c : o->components()) {
            carries |= c->classInfo() == wanted;
            if (auto* collider = dynamic_cast<Collider*>(c.get())) hittable |= !collider->isTrigger;
        }
        if (!carries)
            game.report(Severity::Error, scene, *o,
                        fmt::format("\"{}\" is tagged \"{}\", so the look-and-use press calls its {}, but it has none",
                                    o->name(), o->tag(), wanted->name),
                        fmt::format("add a {} to \"{}\", or give it another tag", wanted->name, o->name()));
        if (!hittable)
            game.report(Severity::Error, scene, *o,
                        fmt::format("\"{}\" is tagged \"{}\" but has no solid collider, so the look ray never hits it",
                                    o->name(), o->tag()),
                        "add a collider that is not a trigger (a BoxCollider, say) to the same object");
    }
}

const CheckRuleRegistration usableRule("look-and-use targets", usableThingsCarryTheirComponent);

// The player must be able to walk within reach of every usable thing.
const bool usableTagsRegistered = [] {
    for (const UsableKind& kind : kUsableKinds) ReachRoleRegistration({.useTag = std::string(kind.tag)});
    return true;
}();

}  // namespace

void InteractionScript::onUpdate() {
    auto hit = lookRay(*this, kReach);
    // A thing that cannot be used hides the hand as a miss does, so the icon
    // never stays on while the player looks at a wall.
    const UsableKind* kind = hit ? usableKind(*hit->object) : nullptr;
    showHand(kind != nullptr);
    if (!kind || !kind->use || !usePressed(engine())) return;
    kind->use(*this, hit->collider->object());
}

void InteractionScript::showHand(bool usable) {
    if (!switchObjects({{handIconObject, usable}, {Crosshair, !usable}})) return;
    looking = usable;
}

SHIVER_REGISTER(InteractionScript);
SHIVER_REGISTER(ShowUseIcon);

}  // namespace shiver
