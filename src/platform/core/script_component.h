#pragma once
// The base of every game script: the hooks the engine calls and the script's routines.
#include <initializer_list>
#include <string_view>
#include <type_traits>

#include "platform/core/routine.h"
#include "platform/core/scene_object.h"

namespace shiver {

class Collider;
class GuiPass;

class ScriptComponent : public Component {
public:
    ScriptComponent() = default;
    /// A copy is a fresh script: configured like the original, not yet started.
    ScriptComponent(const ScriptComponent& other) : Component(other) {}
    /// A script removed on its own (its object stays) takes its routines with it.
    ~ScriptComponent() override;

    /// Hooks, in the order an object meets them. A script implements only those it
    /// needs, as public overrides (the engine dispatches only what a class overrides).
    virtual void onCreate() {}                 // once, when first active
    virtual void onEnable() {}                 // each time it becomes live
    virtual void onStart() {}                  // once, before its first frame
    virtual void onPhysicsStep() {}            // each fixed physics step
    virtual void onTriggerEnter(Collider&) {}  // another collider entered this object's trigger
    virtual void onTriggerStay(Collider&) {}   // each physics step, per collider inside
    virtual void onTriggerExit(Collider&) {}
    virtual void onUpdate() {}                 // each frame
    virtual void onAfterUpdate() {}             // each frame, after every onUpdate and routine step
    virtual void onGui(GuiPass&) {}            // each immediate-mode GUI pass
    virtual void onDisable() {}
    virtual void onDestroy() {}                // once, when the object leaves the scene

    void startRoutine(std::string_view name, TimedRoutine routine);
    /// Starts the routine the class registered under this name.
    void startRoutine(std::string_view name);
    void stopRoutine(std::string_view name);  // every routine started under the name
    void stopAllRoutines();
    size_t runningRoutines(std::string_view name = {}) const;

    bool hasStarted() const { return started_; }

    /// Switches a referenced object on or off. A missing one is warned about
    /// (Ref::use) and gives false: the caller returns, ending its hook or step.
    bool switchObject(const ObjectRef& target, bool active);
    struct ObjectSwitch {
        const ObjectRef& target;
        bool active;
    };
    /// Switches the objects in turn; the first missing one ends the switching
    /// with false, the others after it staying as they were.
    bool switchObjects(std::initializer_list<ObjectSwitch> switches);

protected:
    void onLive() override;
    void onDead() override;
    void onAttached() override;
    void onRemoved() override;

private:
    friend class Engine;
    friend class RoutineScheduler;
    int firstRoutine_ = -1;  // the scheduler's list of this script's running routines
    bool started_ = false;
    bool startQueued_ = false;
    int hookSlot_[4] = {-1, -1, -1, -1};
};

enum HookBits : unsigned {
    kHookUpdate = 1, kHookAfterUpdate = 2, kHookPhysicsStep = 4, kHookGui = 8,
    kHookTrigger = 16,  // not a list: reports come from the object's trigger volumes
};

/// Which list-dispatched hooks T overrides, found from the type of &T::hook.
template <class T>
constexpr unsigned hookMaskOf() {
    if constexpr (!std::is_base_of_v<ScriptComponent, T>) {
        return 0;
    } else {
        using Plain = void (ScriptComponent::*)();
        unsigned mask = 0;
        if (!std::is_same_v<decltype(&T::onUpdate), Plain>) mask |= kHookUpdate;
        if (!std::is_same_v<decltype(&T::onAfterUpdate), Plain>) mask |= kHookAfterUpdate;
        if (!std::is_same_v<decltype(&T::onPhysicsStep), Plain>) mask |= kHookPhysicsStep;
        if (!std::is_same_v<decltype(&T::onGui), void (ScriptComponent::*)(GuiPass&)>) mask |= kHookGui;
        using Report = void (ScriptComponent::*)(Collider&);
        if (!std::is_same_v<decltype(&T::onTriggerEnter), Report> || !std::is_same_v<decltype(&T::onTriggerStay), Report> ||
            !std::is_same_v<decltype(&T::onTriggerExit), Report>)
            mask |= kHookTrigger;
        return mask;
    }
}

}  // namespace shiver
