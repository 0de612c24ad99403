#include "platform/core/refs.h"

namespace shiver {
namespace {

struct Slot {
    Tracked* target = nullptr;
    uint32_t generation = 0;
};

struct LiveTable {
    std::vector<Slot> slots{1};  // slot 0 stays empty
    std::vector<uint32_t> freeSlots;

    Handle add(Tracked* t) {
        uint32_t index;
        if (!freeSlots.empty()) {
            index = freeSlots.back();
            freeSlots.pop_back();
        } else {
            index = static_cast<uint32_t>(slots.size());
            slots.push_back({});
        }
        Slot& s = slots[index];
        s.target = t;
        if (++s.generation == 0) s.generation = 1;
        return {index, s.generation};
    }
    void remove(Handle h) {
        slots[h.index].target = nullptr;
        freeSlots.push_back(h.index);
    }
};

LiveTable& table() {
    static LiveTable t;
    return t;
}

}  // namespace

Tracked::Tracked() : handle_(table().add(this)) {}
Tracked::Tracked(const Tracked&) : handle_(table().add(this)) {}
Tracked::~Tracked() { table().remove(handle_); }

Tracked* Tracked::resolve(Handle h) {
    if (!h.isSet()) return nullptr;
    const auto& slots = table().slots;
    if (h.index >= slots.size()) return nullptr;
    const Slot& s = slots[h.index];
    return s.generation == h.generation ? s.target : nullptr;
}

}  // namespace shiver
