#include "platform/core/routine.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "platform/core/engine.h"

namespace shiver {

namespace {
// Coroutine frames of one size class are reused, so starting a routine every
// frame allocates only until the pool has grown to the peak.
struct FramePool {
    static constexpr std::size_t kGranule = 64;
    static constexpr std::size_t kClasses = 16;
    std::vector<void*> free[kClasses];
    ~FramePool() {
        for (auto& list : free)
            for (void* p : list) ::operator delete(p);
    }
};
FramePool& framePool() {
    static FramePool pool;
    return pool;
}
std::size_t sizeClass(std::size_t size) { return (size + FramePool::kGranule - 1) / FramePool::kGranule; }
}  // namespace

void* TimedRoutine::promise_type::operator new(std::size_t size) {
    std::size_t c = sizeClass(size);
    if (c < FramePool::kClasses) {
        auto& list = framePool().free[c];
        if (!list.empty()) {
            void* p = list.back();
            list.pop_back();
            return p;
        }
        return ::operator new(c * FramePool::kGranule);
    }
    return ::operator new(size);
}

void TimedRoutine::promise_type::operator delete(void* p, std::size_t size) {
    std::size_t c = sizeClass(size);
    if (c < FramePool::kClasses) framePool().free[c].push_back(p);
    else ::operator delete(p);
}

namespace {
constexpr double kWakeEpsilon = 1e-9;  // absorbs the rounding of summed frame times
// The heap's order: the earliest wake time on top, then the earliest start.
bool wakesLater(const auto& a, const auto& b) {
    return a.wakeAt != b.wakeAt ? a.wakeAt > b.wakeAt : a.sequence > b.sequence;
}
bool startedEarlier(const auto& a, const auto& b) { return a.sequence < b.sequence; }
}  // namespace

RoutineScheduler::~RoutineScheduler() {
    for (auto& e : entries_)
        if (e.sequence) e.handle.destroy();
}

int RoutineScheduler::allocate(TimedRoutine::Handle handle, ScriptComponent& owner, std::string_view name) {
    int slot;
    if (!freeSlots_.empty()) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        slot = static_cast<int>(entries_.size());
        entries_.emplace_back();
    }
    Entry& e = entries_[slot];
    e.handle = handle;
    e.owner = &owner;
    e.name.assign(name);
    e.sequence = nextSequence_++;
    e.previousOfOwner = -1;
    e.nextOfOwner = owner.firstRoutine_;
    e.stopped = false;
    e.queued = false;
    if (owner.firstRoutine_ >= 0) entries_[owner.firstRoutine_].previousOfOwner = slot;
    owner.firstRoutine_ = slot;
    return slot;
}

void RoutineScheduler::start(ScriptComponent& owner, std::string_view name, TimedRoutine routine) {
    auto handle = routine.release();
    handle.promise().clock = &clock_;
    handle.promise().frame = &frame_;
    int slot = allocate(handle, owner, name);
    afterStep(slot, step(slot));
    removeStopped();
}

bool RoutineScheduler::step(int slot) {
    auto handle = entries_[slot].handle;
    ScriptComponent* owner = entries_[slot].owner;
    ++busy_;
    const Engine::Running outer = std::exchange(engine_.running_, {owner, slot});
    handle.resume();  // may start or stop routines: entries_ may grow
    engine_.running_ = outer;
    --busy_;
    if (auto error = handle.promise().error) {
        engine_.guarded(*owner, [error] { std::rethrow_exception(error); });
        return false;
    }
    return !handle.done();
}

void RoutineScheduler::afterStep(int slot, bool alive) {
    Entry& e = entries_[slot];
    if (e.stopped) return;  // it stopped itself
    if (!alive) return markStopped(slot);
    double wakeAt = e.handle.promise().wakeAt;
    if (wakeAt <= clock_ + kWakeEpsilon) {
        waitForNextFrame({wakeAt, e.sequence, slot});
    } else {
        e.queued = true;
        queue_.push_back({wakeAt, e.sequence, slot});
        std::push_heap(queue_.begin(), queue_.end(), wakesLater<Waiting, Waiting>);
    }
}

void RoutineScheduler::waitForNextFrame(const Waiting& w) {
    if (!nextFrame_.empty() && w.sequence < nextFrame_.back().sequence) nextFrameInOrder_ = false;
    nextFrame_.push_back(w);
}

void RoutineScheduler::markStopped(int slot) {
    Entry& e = entries_[slot];
    e.stopped = true;
    staleInQueue_ += e.queued;
    if (e.previousOfOwner >= 0) entries_[e.previousOfOwner].nextOfOwner = e.nextOfOwner;
    else e.owner->firstRoutine_ = e.nextOfOwner;
    if (e.nextOfOwner >= 0) entries_[e.nextOfOwner].previousOfOwner = e.previousOfOwner;
    stopped_.push_back(slot);
}

bool RoutineScheduler::isCurrent(const Waiting& w) const {
    const Entry& e = entries_[w.slot];
    return e.sequence == w.sequence && !e.stopped;
}

void RoutineScheduler::stop(ScriptComponent& owner, std::string_view name) {
    for (int slot = owner.firstRoutine_; slot >= 0;) {
        int next = entries_[slot].nextOfOwner;
        if (entries_[slot].name == name) markStopped(slot);
        slot = next;
    }
    removeStopped();
}

void RoutineScheduler::stopAll(ScriptComponent& owner) {
    while (owner.firstRoutine_ >= 0) markStopped(owner.firstRoutine_);
    removeStopped();
}

size_t RoutineScheduler::runningCount(const ScriptComponent& owner, std::string_view name) const {
    size_t count = 0;
    for (int slot = owner.firstRoutine_; slot >= 0; slot = entries_[slot].nextOfOwner)
        count += name.empty() || entries_[slot].name == name;
    return count;
}

void RoutineScheduler::resumeDue() {
    ++busy_;
    const double now = clock_ + kWakeEpsilon;
    // This pass: the routines waiting for the next frame (mostly in start order
    // already) merged with those of the queue whose time has come.
    due_.swap(nextFrame_);
    const auto fromQueue = static_cast<std::ptrdiff_t>(due_.size());
    if (!nextFrameInOrder_) std::sort(due_.begin(), due_.end(), startedEarlier<Waiting, Waiting>);
    nextFrameInOrder_ = true;
    while (!queue_.empty() && queue_.front().wakeAt <= now) {
        std::pop_heap(queue_.begin(), queue_.end(), wakesLater<Waiting, Waiting>);
        if (isCurrent(queue_.back())) {
            entries_[queue_.back().slot].queued = false;
            due_.push_back(queue_.back());
        } else {
            --staleInQueue_;
        }
        queue_.pop_back();
    }
    if (due_.begin() + fromQueue != due_.end()) {
        std::sort(due_.begin() + fromQueue, due_.end(), startedEarlier<Waiting, Waiting>);
        std::inplace_merge(due_.begin(), due_.begin() + fromQueue, due_.end(), startedEarlier<Waiting, Waiting>);
    }
    for (const Waiting& w : due_) {
        if (!isCurrent(w)) continue;
        const Entry& e = entries_[w.slot];
        // Not yet due: it began waiting in this frame. A routine whose object
        // is on its way out does not run again.
        if (e.handle.promise().waitingSince == frame_ ||
            (engine_.hasPendingDestroys() && e.owner->object().isDestroyPending())) {
            waitForNextFrame(w);
            continue;
        }
        ++resumedCount_;
        afterStep(w.slot, step(w.slot));
    }
    due_.clear();
    --busy_;
    removeStopped();
}

void RoutineScheduler::removeStopped() {
    if (stopped_.empty() || busy_ > 0) return;  // never free a frame that is running
    for (int slot : stopped_) {
        Entry& e = entries_[slot];
        e.handle.destroy();
        e.sequence = 0;
        e.owner = nullptr;
        freeSlots_.push_back(slot);
    }
    stopped_.clear();
    // Queued routines that were stopped stay in the queue until their wake time;
    // when they are most of it, it is rebuilt without them.
    if (staleInQueue_ * 2 > queue_.size() + 16) {
        std::erase_if(queue_, [&](const Waiting& w) { return !isCurrent(w); });
        std::make_heap(queue_.begin(), queue_.end(), wakesLater<Waiting, Waiting>);
        staleInQueue_ = 0;
    }
}

}  // namespace shiver
