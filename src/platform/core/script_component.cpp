/*
 * Turns a component's changes of state into script hooks and forwards routine calls to the
 * engine's scheduler. Going live runs onEnable, then either queues the script's start or, if it
 * has already started, puts it back in the hook lists; going dead undoes this.
 */
#include "platform/core/script_component.h"

#include <fmt/format.h>

#include "platform/core/engine.h"

namespace shiver {

ScriptComponent::~ScriptComponent() {
    // An unattached script has no object, and engine() would go through a null pointer; the index
    // is still -1 then, so the call is skipped.
    if (firstRoutine_ >= 0) engine().routines().stopAll(*this);
}

void ScriptComponent::startRoutine(std::string_view name, TimedRoutine routine) {
    // None starts on an object that is off or on its way out.
    if (!object().activeInTree() || object().isDestroyPending()) return;
    engine().routines().start(*this, name, std::move(routine));
}

void ScriptComponent::startRoutine(std::string_view name) {
    const RoutineInfo* routine = classInfo() ? classInfo()->routine(name) : nullptr;
    if (!routine) {
        engine().app().logWarning(
            fmt::format("{} on \"{}\" has no routine named \"{}\"; nothing was started.", className(), object().name(), name));
        return;
    }
    // The routine is built for this instance first; the overload above then drops it if the object
    // is off or being destroyed.
    startRoutine(name, routine->make(*this));
}

void ScriptComponent::stopRoutine(std::string_view name) { engine().routines().stop(*this, name); }
void ScriptComponent::stopAllRoutines() { engine().routines().stopAll(*this); }
size_t ScriptComponent::runningRoutines(std::string_view name) const {
    return engine().routines().runningCount(*this, name);
}

bool ScriptComponent::switchObject(const ObjectRef& target, bool active) {
    SceneObject* o = target.use(*this);
    if (o) o->setActive(active);
    return o != nullptr;
}

bool ScriptComponent::switchObjects(std::initializer_list<ObjectSwitch> switches) {
    for (const ObjectSwitch& s : switches)
        if (!switchObject(s.target, s.active)) return false;
    return true;
}

void ScriptComponent::onAttached() { onCreate(); }

void ScriptComponent::onLive() {
    engine().guarded(*this, [&] { onEnable(); });
    if (started_) engine().joinHookLists(*this);
    else engine().queueStart(*this);
}

void ScriptComponent::onDead() {
    engine().leaveHookLists(*this);
    // Disabling only the component leaves its routines running; they stop when the object itself
    // is off or about to be destroyed.
    if (!object().activeInTree() || object().isDestroyPending()) stopAllRoutines();
    engine().guarded(*this, [&] { onDisable(); });
}

void ScriptComponent::onRemoved() { onDestroy(); }

}  // namespace shiver
