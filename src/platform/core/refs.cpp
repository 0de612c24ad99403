/*
 * Gives every live Tracked object a slot and a generation, and publishes the slot array through
 * the detail globals that the inline resolve reads. Construction takes a freed slot or appends
 * one. Destruction empties the slot for reuse.
 */
#include "platform/core/refs.h"

namespace shiver {
namespace {

using Slot = detail::TrackedSlot;

struct LiveTable {
    std::vector<Slot> slots{1};  // slot 0 stays empty
    std::vector<uint32_t> freeSlots;

    LiveTable() { showSlots(); }
    ~LiveTable() {
        detail::trackedSlots = nullptr;
        detail::trackedSlotCount = 0;
    }
    void showSlots() {
        detail::trackedSlots = slots.data();
        detail::trackedSlotCount = static_cast<uint32_t>(slots.size());
    }

    Handle add(Tracked* t) {
        uint32_t index;
        if (!freeSlots.empty()) {
            index = freeSlots.back();
            freeSlots.pop_back();
        } else {
            index = static_cast<uint32_t>(slots.size());
            slots.push_back({});
            // Growing the vector may move its storage, so the published pointer and count are
            // renewed.
            showSlots();
        }
        Slot& s = slots[index];
        s.target = t;
        // A reused slot at generation 2 rejects handles holding 1; wrapping skips 0, which means
        // unset.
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

}  // namespace shiver
