/*
 * Runs stored calls on scene components; both fire overloads meet in fireWith, which gets a null
 * pointer when the caller gave no value.
 */
#include "platform/core/event_list.h"

namespace shiver {

void EventList::add(Component& target, const OperationInfo& operation, OpArg argument) {
    // Only the operation's address is kept, so the OperationInfo must outlive the list.
    calls_.push_back({&target, &operation, std::move(argument)});
}

// A target for which `map` returns null stays as it is. The operation pointer is not remapped, so
// a copy must be of its target's class.
void EventList::remapTargets(const std::function<Tracked*(const Tracked*)>& map) {
    for (Call& c : calls_)
        if (Component* target = c.target.get())
            if (Tracked* copy = map(target)) c.target = static_cast<Component*>(copy);
}

bool EventList::fire(const Component& holder) const { return fireWith(holder, nullptr); }
bool EventList::fire(const Component& holder, const OpArg& argument) const { return fireWith(holder, &argument); }

bool EventList::fireWith(const Component& holder, const OpArg* dynamicArgument) const {
    for (size_t i = 0; i < calls_.size(); ++i) {
        const Call& c = calls_[i];
        Component* target = c.target.get();
        if (!target) {
            // Calls earlier in the list have already run and are not undone.
            reportMissingReference(holder, this, true);
            return false;
        }
        bool useDynamic = dynamicArgument && c.operation->arg == ArgKind::Float;
        c.operation->call(*target, useDynamic ? *dynamicArgument : c.argument);
    }
    return true;
}

}  // namespace shiver
