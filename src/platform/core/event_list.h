#pragma once
// A configured event list: calls of named operations on scene objects, set in
// scene data and fired at once, in list order.
#include <vector>

#include "platform/core/registry.h"

namespace shiver {

class EventList {
public:
    struct Call {
        Ref<Component> target;
        const OperationInfo* operation;
        OpArg argument;
    };

    void add(Component& target, const OperationInfo& operation, OpArg argument = {});
    /// Runs every call for `holder`, the script whose field this is. A target
    /// that is gone ends the firing with a missing-reference warning, and false:
    /// the caller returns, ending its hook as for any missing reference.
    bool fire(const Component& holder) const;
    /// The same, with the value given here for operations that take a number (a slider's value);
    /// the others keep their configured argument.
    bool fire(const Component& holder, const OpArg& argument) const;
    const std::vector<Call>& calls() const { return calls_; }
    bool empty() const { return calls_.empty(); }
    void clear() { calls_.clear(); }
    /// Points calls whose target lies in a copied tree at the copy.
    void remapTargets(const std::function<Tracked*(const Tracked*)>& map);

private:
    bool fireWith(const Component& holder, const OpArg* dynamicArgument) const;
    std::vector<Call> calls_;
};

}  // namespace shiver
