/*
 * Slides the lifting door's body towards a target measured from the shut position that start
 * records, so start must run before the first update, and reports every door class's state through
 * one reach role.
 */
#include "interaction/doors.h"

#include "platform/core/field_traits.h"
#include "platform/services/reach.h"

namespace shiver {

void DoorUpScript::onStart() {
    // The door always starts shut, where the scene placed its body.
    if (Transform* body = doorBody.get()) defaultDoorPosition = body->localPosition();
    lookUpKit();
}

void DoorUpScript::onUpdate() {
    Transform* body = doorBody.get();
    int axis = static_cast<int>(direction);
    if (!body || axis < 0 || axis > 2) return;
    // Shut at 1 with openDistance 3, the target is 4; openSpeed 2 and a frame time of 0.02 cover
    // 0.04 of the gap, so the first step is 0.12.
    double target = defaultDoorPosition[axis] + (open ? openDistance : 0.0);
    Vec3 position = body->localPosition();
    position[axis] = lerpClamped(position[axis], target, engine().time().frameTime * openSpeed);
    body->setLocalPosition(position);
}

SHIVER_REGISTER(DoorScript);
SHIVER_REGISTER(DoorZScript);
SHIVER_REGISTER(DoorUpScript);

namespace {
template <class... Doors>
std::optional<DoorState> doorStateOf(const Component& c) {
    std::optional<DoorState> state;
    // At most one cast succeeds; a component that is no door leaves the state empty.
    auto read = [&](const auto* door) {
        if (door) state = DoorState{door->open, door->isLocked, door->doorName};
    };
    (read(dynamic_cast<const Doors*>(&c)), ...);
    return state;
}
const ReachRoleRegistration doorRoles({.door = &doorStateOf<DoorScript, DoorZScript, DoorUpScript>});
}  // namespace

}  // namespace shiver
