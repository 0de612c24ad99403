#pragma once
// The base of every game script: the hooks the engine calls and the script's routines.
#include <array>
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
    // Which trigger reports the class acts on: the reports skip objects that
    // hear none of a phase.
    kHookTriggerEnter = 32, kHookTriggerStay = 64, kHookTriggerExit = 128,
    kHookTriggerPhases = kHookTriggerEnter | kHookTriggerStay | kHookTriggerExit,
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
        if (!std::is_same_v<decltype(&T::onTriggerEnter), Report>) mask |= kHookTriggerEnter;
        if (!std::is_same_v<decltype(&T::onTriggerStay), Report>) mask |= kHookTriggerStay;
        if (!std::is_same_v<decltype(&T::onTriggerExit), Report>) mask |= kHookTriggerExit;
        // A family whose template overrides hooks that a member compiles empty
        // names the phases the member acts on (`triggerPhases()`); one that acts
        // on none needs no trigger volume.
        if constexpr (requires { T::triggerPhases(); }) mask &= ~kHookTriggerPhases | T::triggerPhases();
        if ((mask & kHookTriggerPhases) != 0) mask |= kHookTrigger;
        return mask;
    }
}

/// A per-frame hook of a script as a plain function (update, after update,
/// physics step; the GUI pass has none): the engine's hook lists hold it beside
/// the script, so a pass calls the class's own override without a virtual lookup.
using HookCall = void (*)(ScriptComponent&);
constexpr int kHookCallSlots = 4;

/// T's direct hook calls, for the hooks T overrides; none for an abstract T,
/// which is never what a script is.
template <class T>
constexpr std::array<HookCall, kHookCallSlots> hookCallsOf() {
    std::array<HookCall, kHookCallSlots> calls{};
    if constexpr (std::is_base_of_v<ScriptComponent, T> && !std::is_abstract_v<T>) {
        constexpr unsigned mask = hookMaskOf<T>();
        if constexpr ((mask & kHookUpdate) != 0) calls[0] = [](ScriptComponent& s) { static_cast<T&>(s).T::onUpdate(); };
        if constexpr ((mask & kHookAfterUpdate) != 0)
            calls[1] = [](ScriptComponent& s) { static_cast<T&>(s).T::onAfterUpdate(); };
        if constexpr ((mask & kHookPhysicsStep) != 0)
            calls[2] = [](ScriptComponent& s) { static_cast<T&>(s).T::onPhysicsStep(); };
    }
    return calls;
}

}  // namespace shiver
