#include "interaction/look_and_use.h"

#include <fmt/format.h>

#include <string_view>

#include "interaction/doors.h"
#include "interaction/drawers.h"
#include "platform/core/field_traits.h"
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

struct UsableKind {
    std::string_view tag;
    void (*use)(InteractionScript&, SceneObject&);  // null: the icon only
};

// Compared in this order; a tag matches one entry at most.
constexpr UsableKind kUsableKinds[] = {
    {"Door", &useComponent<DoorScript, &DoorScript::use>},
    {"DoorZ", &useComponent<DoorZScript, &DoorZScript::use>},
    {"Drawer", &useComponent<Drawer, &Drawer::changeState>},
    {"Radio", &useComponent<Radio, &Radio::ChangeRadioState>},
    {"DoorUp", &useComponent<DoorUpScript, &DoorUpScript::ChangeDoorUpState>},
    {"Objective", nullptr},  // collected by the objective look ray of the missions
};

const UsableKind* usableKind(const SceneObject& object) {
    for (const UsableKind& kind : kUsableKinds)
        if (object.compareTag(kind.tag)) return &kind;
    return nullptr;
}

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
    handIconObject->setActive(usable);
    Crosshair->setActive(!usable);
    looking = usable;
}

SHIVER_REGISTER(InteractionScript);
SHIVER_REGISTER(ShowUseIcon);

}  // namespace shiver
