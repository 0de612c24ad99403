#pragma once
// Safe references: handles to scene objects and components that resolve to
// nothing once their target is destroyed. Scripts hold these, never raw pointers.
#include <cstdint>
#include <vector>

namespace shiver {

class SceneObject;
class Component;
class Transform;

/// A generation-checked slot in the process-wide table of live objects and
/// components. Generation 0 means "never set".
struct Handle {
    uint32_t index = 0;
    uint32_t generation = 0;
    bool isSet() const { return generation != 0; }
    bool operator==(const Handle&) const = default;
};

/// Base of everything a reference can point at: registers itself on
/// construction and leaves the table on destruction, so stale handles miss.
class Tracked {
public:
    Tracked();
    Tracked(const Tracked&);
    Tracked& operator=(const Tracked&) { return *this; }
    virtual ~Tracked();
    Handle handle() const { return handle_; }
    /// Inline: references are resolved at every use.
    static Tracked* resolve(Handle h);

private:
    Handle handle_;
};

namespace detail {
struct TrackedSlot {
    Tracked* target = nullptr;
    uint32_t generation = 0;
};
/// The table's slots, as the table points them out each time they move.
inline constinit const TrackedSlot* trackedSlots = nullptr;
inline constinit uint32_t trackedSlotCount = 0;
}  // namespace detail

inline Tracked* Tracked::resolve(Handle h) {
    if (!h.isSet() || h.index >= detail::trackedSlotCount) return nullptr;
    const detail::TrackedSlot& s = detail::trackedSlots[h.index];
    return s.generation == h.generation ? s.target : nullptr;
}

/// Logs the warning for a reference of `holder` (at `reference`, one of its
/// fields or a place in one) that was used while unset (`wasSet` false) or after
/// its target was destroyed. The warning names the object, the component and
/// the field; a repeated one is only counted.
void reportMissingReference(const Component& holder, const void* reference, bool wasSet);

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) : handle_(target ? static_cast<const Tracked*>(target)->handle() : Handle{}) {}
    Ref& operator=(T* target) { return *this = Ref(target); }

    /// nullptr when unset or destroyed.
    T* get() const { return static_cast<T*>(Tracked::resolve(handle_)); }
    /// The target, for `holder` to use: when it is unset or gone, nullptr after
    /// the warning, and the caller returns, which ends its hook or routine step.
    T* use(const Component& holder) const {
        T* target = get();
        if (!target) [[unlikely]] reportMissingReference(holder, this, handle_.isSet());
        return target;
    }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    bool isSet() const { return handle_.isSet(); }
    void reset() { handle_ = {}; }

private:
    Handle handle_;
};

using ObjectRef = Ref<SceneObject>;
template <class T>
using ComponentRef = Ref<T>;
using ObjectRefList = std::vector<ObjectRef>;

/// The transform of an object (a door's moving body is the transform of a child
/// object): missing once the object is destroyed.
class TransformRef {
public:
    TransformRef() = default;
    TransformRef(std::nullptr_t) {}
    TransformRef(Transform* target);
    TransformRef& operator=(Transform* target) { return *this = TransformRef(target); }

    Transform* get() const;  // nullptr when unset or destroyed
    Transform* use(const Component& holder) const;  // as Ref::use
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    bool isSet() const { return object_.isSet(); }
    void reset() { object_.reset(); }
    /// The object whose transform this is.
    ObjectRef& object() { return object_; }
    const ObjectRef& object() const { return object_; }

private:
    ObjectRef object_;
};

}  // namespace shiver
