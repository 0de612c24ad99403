#pragma once
// Safe references: handles to scene objects and components that resolve to
// nothing once their target is destroyed. Scripts hold these, never raw pointers.
#include <cstdint>
#include <vector>

namespace shiver {

class SceneObject;
class Component;
class Transform;

// A generation-checked slot in the process-wide table of live objects and
// components. Generation 0 means "never set".
struct Handle {
    uint32_t index = 0;
    uint32_t generation = 0;
    bool isSet() const { return generation != 0; }
    bool operator==(const Handle&) const = default;
};

// Base of everything a reference can point at: registers itself on
// construction and leaves the table on destruction, so stale handles miss.
class Tracked {
public:
    Tracked();
    Tracked(const Tracked&);
    Tracked& operator=(const Tracked&) { return *this; }
    virtual ~Tracked();
    Handle handle() const { return handle_; }
    static Tracked* resolve(Handle h);

private:
    Handle handle_;
};

// Thrown when a script uses a reference that is unset or whose target is gone.
// The engine catches it around every hook call and routine step and logs a
// warning naming the object, the component and the field.
struct MissingReference {
    const void* reference;  // address of the reference that was used
    bool wasSet;            // false: never set; true: target destroyed
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) : handle_(target ? static_cast<const Tracked*>(target)->handle() : Handle{}) {}
    Ref& operator=(T* target) { return *this = Ref(target); }

    // nullptr when unset or destroyed.
    T* get() const { return static_cast<T*>(Tracked::resolve(handle_)); }
    T& operator*() const { return *checked(); }
    T* operator->() const { return checked(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    bool isSet() const { return handle_.isSet(); }
    void reset() { handle_ = {}; }

private:
    T* checked() const {
        T* target = get();
        if (!target) throw MissingReference{this, handle_.isSet()};
        return target;
    }
    Handle handle_;
};

using ObjectRef = Ref<SceneObject>;
template <class T>
using ComponentRef = Ref<T>;
using ObjectRefList = std::vector<ObjectRef>;

// The transform of an object (a door's moving body is the transform of a child
// object): missing, and throwing when used, once the object is destroyed.
class TransformRef {
public:
    TransformRef() = default;
    TransformRef(std::nullptr_t) {}
    TransformRef(Transform* target);
    TransformRef& operator=(Transform* target) { return *this = TransformRef(target); }

    Transform* get() const;  // nullptr when unset or destroyed
    Transform& operator*() const { return *checked(); }
    Transform* operator->() const { return checked(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    bool isSet() const { return object_.isSet(); }
    void reset() { object_.reset(); }
    // The object whose transform this is.
    ObjectRef& object() { return object_; }
    const ObjectRef& object() const { return object_; }

private:
    Transform* checked() const;
    ObjectRef object_;
};

}  // namespace shiver
