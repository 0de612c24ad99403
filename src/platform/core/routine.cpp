#include "platform/core/routine.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <exception>
#include <new>

#include "platform/core/engine.h"

namespace shiver {

namespace {
// Coroutine frames are cut one after another from large blocks, so the frames
// of routines started together lie side by side; a freed frame goes to the free
// list of its size class and is reused before a block is cut again.
struct FramePool {
    static constexpr std::size_t kGranule = 16;
    static constexpr std::size_t kLine = 64;
    static constexpr std::size_t kClasses = 64;
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 18;
    static constexpr std::align_val_t kAlignment{kLine};
    std::vector<void*> free[kClasses];
    std::vector<std::byte*> blocks;
    std::byte* next = nullptr;
    std::byte* end = nullptr;

    void* cut(std::size_t bytes) {
        // A frame of one cache line or less is cut within one line (a resume
        // then reads one line); the rest of the line goes to the free lists.
        const std::size_t intoLine = reinterpret_cast<std::uintptr_t>(next) % kLine;
        if (bytes <= kLine && intoLine + bytes > kLine) {
            free[(kLine - intoLine) / kGranule].push_back(next);
            next += kLine - intoLine;
        }
        if (static_cast<std::size_t>(end - next) < bytes) {
            next = static_cast<std::byte*>(::operator new(kBlockBytes, kAlignment));
            end = next + kBlockBytes;
            blocks.push_back(next);
        }
        return std::exchange(next, next + bytes);
    }
    ~FramePool() {
        for (std::byte* block : blocks) ::operator delete(block, kAlignment);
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
    if (c >= FramePool::kClasses) return ::operator new(size);
    auto& pool = framePool();
    if (pool.free[c].empty()) return pool.cut(c * FramePool::kGranule);
    void* p = pool.free[c].back();
    pool.free[c].pop_back();
    return p;
}

void TimedRoutine::promise_type::operator delete(void* p, std::size_t size) {
    std::size_t c = sizeClass(size);
    if (c < FramePool::kClasses) framePool().free[c].push_back(p);
    else ::operator delete(p);
}

namespace {
// The error the routine that ran last ended with; steps nest, and each is
// looked at as soon as it returns, so one is enough.
thread_local std::exception_ptr routineError;
}  // namespace

void TimedRoutine::promise_type::unhandled_exception() {
    routineError = std::current_exception();
    waitFor = kOver;
}

namespace {
constexpr double kWakeEpsilon = 1e-9;  // absorbs the rounding of summed frame times
// The heap's order: the earliest wake time on top, then the earliest start.
bool wakesLater(const auto& a, const auto& b) {
    return a.wakeAt != b.wakeAt ? a.wakeAt > b.wakeAt : a.sequence > b.sequence;
}
}  // namespace

RoutineScheduler::~RoutineScheduler() {
    for (auto& r : routines_)
        if (r.sequence) r.handle.destroy();
}

int RoutineScheduler::allocate(TimedRoutine::Handle handle, ScriptComponent& owner, std::string_view name) {
    int slot;
    if (!freeSlots_.empty()) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        slot = static_cast<int>(routines_.size());
        routines_.emplace_back();
        links_.emplace_back();
    }
    routines_[slot] = {handle, &owner, nextSequence_++};
    Links& links = links_[slot];
    if (links.name != name) links.name.assign(name);  // a freed slot is mostly reused by the same routine
    links.previousOfOwner = -1;
    links.nextOfOwner = owner.firstRoutine_;
    if (owner.firstRoutine_ >= 0) links_[owner.firstRoutine_].previousOfOwner = slot;
    owner.firstRoutine_ = slot;
    return slot;
}

void RoutineScheduler::start(ScriptComponent& owner, std::string_view name, TimedRoutine routine) {
    const TimedRoutine::Handle handle = routine.release();
    const int slot = allocate(handle, owner, name);
    ++busy_;
    const Engine::Running outer = std::exchange(engine_.running_, {&owner, slot});
    handle.resume();  // may start or stop routines: routines_ may grow
    engine_.running_ = outer;
    const bool alive = stillRunning(slot);
    --busy_;
    if (settle(slot, alive)) waitForNextFrame(slot);
    removeStopped();
}

bool RoutineScheduler::stillRunning(int slot) {
    if (routineError) {
        engine_.guarded(*routines_[slot].owner, [error = std::exchange(routineError, {})] { std::rethrow_exception(error); });
        return false;
    }
    return !routines_[slot].handle.done();
}

[[gnu::always_inline]] inline bool RoutineScheduler::settle(int slot, bool alive) {
    Routine& r = routines_[slot];
    if (r.stopped) return false;  // it stopped itself
    if (!alive) {
        markStopped(slot);
        return false;
    }
    const double seconds = r.handle.promise().waitFor;
    const double wakeAt = clock_ + seconds;
    if (wakeAt <= clock_ + kWakeEpsilon) return true;
    r.queued = true;
    enqueue({wakeAt, r.sequence, slot}, seconds);
    return false;
}

void RoutineScheduler::enqueue(const Queued& queued, double seconds) {
    ++queuedCount_;
    WaitRun* run = nullptr;
    for (WaitRun& candidate : waitRuns_)
        if (candidate.seconds == seconds) {
            run = &candidate;
            break;
        }
    if (!run && waitRuns_.size() < kMostWaitRuns) run = &waitRuns_.emplace_back(WaitRun{seconds, {}});
    // A clock set back would wake this one before the run's last: the heap takes it.
    if (run && (run->queued.empty() || run->queued.back().wakeAt <= queued.wakeAt)) {
        run->queued.push_back(queued);
        return;
    }
    queue_.push_back(queued);
    std::push_heap(queue_.begin(), queue_.end(), wakesLater<Queued, Queued>);
}

void RoutineScheduler::takeDue(double now) {
    const auto take = [this](const Queued& q) {
        --queuedCount_;
        if (!isCurrent(q)) {
            --staleInQueue_;
            return;
        }
        Routine& r = routines_[q.slot];
        r.queued = false;
        r.listed = true;  // due_ holds it as the next-frame list does
        due_.push_back(q.slot);
    };
    while (!queue_.empty() && queue_.front().wakeAt <= now) {
        std::pop_heap(queue_.begin(), queue_.end(), wakesLater<Queued, Queued>);
        take(queue_.back());
        queue_.pop_back();
    }
    for (WaitRun& run : waitRuns_) {
        while (run.first < run.queued.size() && run.queued[run.first].wakeAt <= now) take(run.queued[run.first++]);
        if (run.first == run.queued.size()) {
            run.queued.clear();
            run.first = 0;
        } else if (run.first * 2 > run.queued.size()) {
            run.queued.erase(run.queued.begin(), run.queued.begin() + static_cast<std::ptrdiff_t>(run.first));
            run.first = 0;
        }
    }
}

void RoutineScheduler::noteListed(uint64_t sequence) {
    if (sequence < lastInNextFrame_) nextFrameInOrder_ = false;
    lastInNextFrame_ = sequence;
}

void RoutineScheduler::waitForNextFrame(int slot) {
    Routine& r = routines_[slot];
    r.listed = true;
    noteListed(r.sequence);
    if (lastJoinFrame_ != frame_) {
        lastJoinFrame_ = frame_;
        firstJoinedInFrame_ = nextFrame_.size();
    }
    nextFrame_.push_back(slot);
}

void RoutineScheduler::markStopped(int slot) {
    Routine& r = routines_[slot];
    const Links& links = links_[slot];
    r.stopped = true;
    staleInQueue_ += r.queued;
    if (links.previousOfOwner >= 0) links_[links.previousOfOwner].nextOfOwner = links.nextOfOwner;
    else r.owner->firstRoutine_ = links.nextOfOwner;
    if (links.nextOfOwner >= 0) links_[links.nextOfOwner].previousOfOwner = links.previousOfOwner;
    stopped_.push_back(slot);
}

bool RoutineScheduler::isCurrent(const Queued& q) const {
    const Routine& r = routines_[q.slot];
    return r.sequence == q.sequence && !r.stopped;
}

void RoutineScheduler::stop(ScriptComponent& owner, std::string_view name) {
    for (int slot = owner.firstRoutine_; slot >= 0;) {
        int next = links_[slot].nextOfOwner;
        if (links_[slot].name == name) markStopped(slot);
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
    for (int slot = owner.firstRoutine_; slot >= 0; slot = links_[slot].nextOfOwner)
        count += name.empty() || links_[slot].name == name;
    return count;
}

void RoutineScheduler::resumeDue() {
    ++busy_;
    const double now = clock_ + kWakeEpsilon;
    const auto startedEarlier = [this](int a, int b) { return routines_[a].sequence < routines_[b].sequence; };
    // This pass: the routines waiting for the next frame (mostly in start order
    // already) merged with those of the queue whose time has come.
    due_.swap(nextFrame_);
    const bool inOrder = std::exchange(nextFrameInOrder_, true);
    lastInNextFrame_ = 0;
    if (lastJoinFrame_ == frame_) {  // those that began waiting in this frame wait for the next
        const size_t joinedBefore = firstJoinedInFrame_;
        lastJoinFrame_ = -1;
        for (size_t i = joinedBefore; i < due_.size(); ++i) waitForNextFrame(due_[i]);
        due_.resize(joinedBefore);
    }
    const auto fromQueue = static_cast<std::ptrdiff_t>(due_.size());
    if (!inOrder) std::sort(due_.begin(), due_.end(), startedEarlier);
    takeDue(now);
    if (due_.begin() + fromQueue != due_.end()) {
        std::sort(due_.begin() + fromQueue, due_.end(), startedEarlier);
        std::inplace_merge(due_.begin(), due_.begin() + fromQueue, due_.end(), startedEarlier);
    }
    // The routines that wait for the next frame again stay in due_, moved to its
    // front in the same order. Each step notes its routine as the one running;
    // what ran before the pass is restored once.
    const Engine::Running outer = engine_.running_;
    size_t kept = 0;
    size_t skipped = 0;
    for (size_t i = 0; i < due_.size(); ++i) {
        const int slot = due_[i];
        Routine& r = routines_[slot];
        if (!r.sequence || r.stopped) {
            r.listed = false;
            if (!r.sequence) freeSlots_.push_back(slot);  // its frame was destroyed while listed
            ++skipped;
            continue;
        }
        if (engine_.hasPendingDestroys() && r.owner->object().isDestroyPending()) {
            due_[kept++] = slot;  // its object is on its way out: it does not run again
            ++skipped;
            continue;
        }
        const TimedRoutine::Handle handle = r.handle;
        engine_.running_ = {r.owner, slot};
        handle.resume();  // may start or stop routines: routines_ may grow
        // A wait of 0 or less (never one that is over) is for the next frame.
        if (handle.promise().waitFor <= 0 && !routines_[slot].stopped) {
            due_[kept++] = slot;
            continue;
        }
        if (settle(slot, stillRunning(slot))) due_[kept++] = slot;
        else routines_[slot].listed = false;
    }
    engine_.running_ = outer;
    resumedCount_ += static_cast<int64_t>(due_.size() - skipped);
    // The next frame's list: those kept, in start order, then those listed
    // during the pass (started in this frame, like the ones listed before it).
    due_.resize(kept);
    nextFrameInOrder_ = true;
    lastInNextFrame_ = kept ? routines_[due_.back()].sequence : 0;
    for (int slot : nextFrame_) noteListed(routines_[slot].sequence);
    due_.insert(due_.end(), nextFrame_.begin(), nextFrame_.end());
    nextFrame_.swap(due_);
    due_.clear();
    lastJoinFrame_ = frame_;
    firstJoinedInFrame_ = 0;
    --busy_;
    removeStopped();
}

void RoutineScheduler::removeStopped() {
    if (stopped_.empty() || busy_ > 0) return;  // never free a frame that is running
    for (int slot : stopped_) {
        Routine& r = routines_[slot];
        r.handle.destroy();
        r.sequence = 0;
        r.owner = nullptr;
        if (!r.listed) freeSlots_.push_back(slot);
    }
    stopped_.clear();
    // Queued routines that were stopped stay in the queue until their wake time;
    // when they are most of it, it is rebuilt without them.
    if (staleInQueue_ * 2 > queuedCount_ + 16) {
        const auto stale = [&](const Queued& q) { return !isCurrent(q); };
        std::erase_if(queue_, stale);
        std::make_heap(queue_.begin(), queue_.end(), wakesLater<Queued, Queued>);
        queuedCount_ = queue_.size();
        for (WaitRun& run : waitRuns_) {
            run.queued.erase(run.queued.begin(), run.queued.begin() + static_cast<std::ptrdiff_t>(run.first));
            run.first = 0;
            std::erase_if(run.queued, stale);
            queuedCount_ += run.queued.size();
        }
        staleInQueue_ = 0;
    }
}

}  // namespace shiver
