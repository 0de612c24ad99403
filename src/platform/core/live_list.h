#pragma once
// A service's list of live members (texts, animators, players, listeners), in
// the order they joined. Each member keeps its place in the list, so leaving is
// a constant-time hole instead of a search: unloading a scene of n members is
// linear, not quadratic. Holes are closed before a walk, never during one, so
// members may join (and are walked in the same pass) or leave while it runs.
#include <cstddef>
#include <vector>

namespace shiver {

template <class T, int T::*Slot>
class LiveList {
public:
    void join(T& member) {
        if (member.*Slot >= 0) return;
        member.*Slot = static_cast<int>(members_.size());
        members_.push_back(&member);
    }

    void leave(T& member) {
        int& slot = member.*Slot;
        if (slot < 0) return;
        members_[slot] = nullptr;
        slot = -1;
        ++holes_;
        /// Closing after half the list has left keeps leaving constant time on average
        /// and the list no longer than twice its members, even if it is never walked.
        if (walking_ == 0 && holes_ * 2 > members_.size()) compact();
    }

    bool contains(const T& member) const { return member.*Slot >= 0; }

    /// Calls `visit` on each member in the order they joined, including members
    /// that join during the walk; members that leave during it are skipped.
    template <class F>
    void forEach(F&& visit) {
        if (walking_ == 0) compact();
        Walk walk(walking_);
        for (size_t i = 0; i < members_.size(); ++i)
            if (T* member = members_[i]) visit(*member);
    }

    /// Unlinks every member (for the owner's destructor).
    void clear() {
        for (T* member : members_)
            if (member) member->*Slot = -1;
        members_.clear();
        holes_ = 0;
    }

private:
    struct Walk {
        explicit Walk(int& depth) : depth(depth) { ++depth; }
        ~Walk() { --depth; }
        int& depth;
    };

    void compact() {
        if (holes_ == 0) return;
        size_t out = 0;
        for (T* member : members_) {
            if (!member) continue;
            member->*Slot = static_cast<int>(out);
            members_[out++] = member;
        }
        members_.resize(out);
        holes_ = 0;
    }

    std::vector<T*> members_;
    size_t holes_ = 0;
    int walking_ = 0;
};

}  // namespace shiver
