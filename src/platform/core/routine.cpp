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

RoutineScheduler::~RoutineScheduler() {
    for (auto& e : entries_)
        if (e.handle) e.handle.destroy();
}

void RoutineScheduler::start(ScriptComponent& owner, std::string_view name, TimedRoutine routine) {
    auto handle = routine.release();
    handle.promise().clock = &clock_;
    handle.promise().frame = &frame_;
    entries_.push_back({handle, &owner, std::string(name)});
    size_t index = entries_.size() - 1;
    if (!step(entries_[index]) && !entries_[index].stopped) {
        entries_[index].stopped = true;
        ++stoppedCount_;
    }
    removeStopped();
}

bool RoutineScheduler::step(Entry& e) {
    auto handle = e.handle;
    ScriptComponent* owner = e.owner;
    ++busy_;
    handle.resume();  // may start or stop routines: `e` may move
    --busy_;
    if (auto error = handle.promise().error) {
        try {
            std::rethrow_exception(error);
        } catch (const MissingReference& missing) {
            engine_.reportMissingReference(*owner, missing);
        }
        return false;
    }
    return !handle.done();
}

void RoutineScheduler::stop(const ScriptComponent& owner, std::string_view name) {
    for (auto& e : entries_)
        if (!e.stopped && e.owner == &owner && e.name == name) {
            e.stopped = true;
            ++stoppedCount_;
        }
    removeStopped();
}

void RoutineScheduler::stopAll(const ScriptComponent& owner) {
    for (auto& e : entries_)
        if (!e.stopped && e.owner == &owner) {
            e.stopped = true;
            ++stoppedCount_;
        }
    removeStopped();
}

size_t RoutineScheduler::runningCount(const ScriptComponent& owner, std::string_view name) const {
    return std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return !e.stopped && e.owner == &owner && (name.empty() || e.name == name);
    });
}

void RoutineScheduler::resumeDue() {
    ++busy_;
    const double now = clock_ + 1e-9;  // absorbs the rounding of summed frame times
    const size_t count = entries_.size();
    for (size_t i = 0; i < count; ++i) {
        Entry& e = entries_[i];
        const auto& promise = e.handle.promise();
        if (e.stopped || promise.wakeAt > now || promise.waitingSince == frame_) continue;
        // A routine whose object is on its way out does not run again.
        if (e.owner->object().isDestroyPending()) continue;
        ++resumedCount_;
        bool alive = step(e);
        Entry& after = entries_[i];  // the vector may have grown
        if (!alive && !after.stopped) {
            after.stopped = true;
            ++stoppedCount_;
        }
    }
    --busy_;
    removeStopped();
}

void RoutineScheduler::removeStopped() {
    if (stoppedCount_ == 0 || busy_ > 0) return;  // never free a frame that is running
    std::erase_if(entries_, [](Entry& e) {
        if (!e.stopped) return false;
        e.handle.destroy();
        return true;
    });
    stoppedCount_ = 0;
}

}  // namespace shiver
