#pragma once
// Typed lookups of components without a dynamic_cast per component: each
// class placed in a scene keeps, per type asked for, the offset of that type's
// base within its objects, or that it has none.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace shiver {

class Component;

/// What `dynamic_cast<T*>` from a Component gives for one class, learnt per
/// type T on its first question: the offset of the T base (the same for every
/// object of the class), or none. The engine runs on one thread.
class ComponentCasts {
public:
    template <class T>
    T* cast(Component* c) {
        const size_t type = typeNumber<std::remove_cv_t<T>>();
        std::ptrdiff_t offset = type < offsets_.size() ? offsets_[type] : kUnknown;
        if (offset == kUnknown) offset = learn(type, c, dynamic_cast<T*>(c));
        if (offset == kNone) return nullptr;
        return static_cast<T*>(static_cast<void*>(reinterpret_cast<char*>(c) + offset));
    }

private:
    static constexpr std::ptrdiff_t kUnknown = PTRDIFF_MIN;
    static constexpr std::ptrdiff_t kNone = PTRDIFF_MIN + 1;

    static size_t nextTypeNumber();
    template <class T>
    static size_t typeNumber() {
        static const size_t number = nextTypeNumber();
        return number;
    }
    std::ptrdiff_t learn(size_t type, const Component* c, const void* base);

    std::vector<std::ptrdiff_t> offsets_;  // by type number
};

}  // namespace shiver
