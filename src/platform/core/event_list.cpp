#include "platform/core/event_list.h"

namespace shiver {

void EventList::add(Component& target, const OperationInfo& operation, OpArg argument) {
    calls_.push_back({&target, &operation, std::move(argument)});
}

void EventList::remapTargets(const std::function<Tracked*(const Tracked*)>& map) {
    for (Call& c : calls_)
        if (Component* target = c.target.get())
            if (Tracked* copy = map(target)) c.target = static_cast<Component*>(copy);
}

void EventList::fire() const { fireWith(nullptr); }
void EventList::fire(const OpArg& argument) const { fireWith(&argument); }

void EventList::fireWith(const OpArg* dynamicArgument) const {
    for (size_t i = 0; i < calls_.size(); ++i) {
        const Call& c = calls_[i];
        Component* target = c.target.get();
        if (!target) throw MissingReference{this, true};
        bool useDynamic = dynamicArgument && c.operation->arg == ArgKind::Float;
        c.operation->call(*target, useDynamic ? *dynamicArgument : c.argument);
    }
}

}  // namespace shiver
