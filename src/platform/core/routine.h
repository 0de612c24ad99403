#pragma once
// Timed routines: C++20 coroutines that wait seconds of scaled game time.
//
//   TimedRoutine LoseTime() {
//       for (;;) { co_await waitSeconds(1); --timeLeft; }
//   }
//   startRoutine("LoseTime", LoseTime());
#include <charconv>
#include <concepts>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shiver {

class ScriptComponent;
class Engine;

/// What a routine waits for: `co_await waitSeconds(s)`.
struct WaitSeconds {
    double seconds;
};

class TimedRoutine {
public:
    struct promise_type {
        /// The seconds of the current wait; not a number once the routine is
        /// over. The promise holds nothing else, so that small frames fit a cache line.
        double waitFor = 0;

        TimedRoutine get_return_object() { return TimedRoutine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() { waitFor = kOver; }
        /// Keeps the error for the scheduler, which reports it as soon as the step returns.
        void unhandled_exception();
        /// The wait is noted here, so that the frame keeps no awaiter and no
        /// handle across the suspension.
        std::suspend_always await_transform(WaitSeconds wait) noexcept {
            waitFor = wait.seconds;
            return {};
        }
        /// Frames are cut in start order from large blocks and reused through
        /// free lists: scripts start routines every frame, and a pass reads
        /// the frames it resumes one after another.
        static void* operator new(std::size_t size);
        static void operator delete(void* p, std::size_t size);
        static constexpr double kOver = std::numeric_limits<double>::quiet_NaN();
    };
    using Handle = std::coroutine_handle<promise_type>;

    TimedRoutine(TimedRoutine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    TimedRoutine& operator=(TimedRoutine&&) = delete;
    ~TimedRoutine() {
        if (handle_) handle_.destroy();
    }
    Handle release() { return std::exchange(handle_, {}); }

private:
    explicit TimedRoutine(Handle h) : handle_(h) {}
    Handle handle_;
};

/// Suspends for `seconds` of scaled game time, and at least until the next frame
/// (a wait of 0 resumes in the next frame).
inline WaitSeconds waitSeconds(double seconds) { return {seconds}; }

/// The value a single-precision field was written as (0.3, not 0.300000012), so
/// that a wait of a field's value ends in the first frame whose clock reaches it.
inline double decimalSeconds(float seconds) {
    char text[32];
    auto written = std::to_chars(text, text + sizeof text, seconds);
    double value = seconds;
    std::from_chars(text, written.ptr, value);
    return value;
}
template <std::same_as<float> F>
WaitSeconds waitSeconds(F seconds) {
    return {decimalSeconds(seconds)};
}

/// Runs the routines of every script after the frame's per-frame hooks. A pass
/// costs what is due in it: routines waiting for the next frame sit in a list,
/// the others in a queue by wake time, and each script links its own routines,
/// so starting, stopping and counting them never searches the others.
class RoutineScheduler {
public:
    RoutineScheduler(Engine& engine, const double& clock, const int64_t& frame)
        : engine_(engine), clock_(clock), frame_(frame) {}
    ~RoutineScheduler();

    /// Runs the routine's first step at once, then keeps it until it ends.
    void start(ScriptComponent& owner, std::string_view name, TimedRoutine routine);
    void stop(ScriptComponent& owner, std::string_view name);
    void stopAll(ScriptComponent& owner);
    size_t runningCount(const ScriptComponent& owner, std::string_view name = {}) const;
    /// The name the routine in `slot` was started under.
    const std::string& nameOf(int slot) const { return links_[slot].name; }

    /// Resumes every routine whose wait is over, in the order they were started
    /// (routines started meanwhile wait for the next call).
    void resumeDue();
    /// Resumptions after a wait since the engine started (first steps, run at the start, are not counted).
    int64_t resumedCount() const { return resumedCount_; }

private:
    /// What a pass reads of a routine: small, and contiguous with the others.
    struct Routine {
        TimedRoutine::Handle handle;
        ScriptComponent* owner = nullptr;
        uint64_t sequence = 0;  // start order; 0 while the slot is free
        bool stopped = false;
        bool queued = false;  // in the queue
        bool listed = false;  // in the next-frame list or the pass, which let go of the slot before it is reused
    };
    /// The rest of a routine, in the same slot: its name and its owner's links.
    struct Links {
        std::string name;
        int previousOfOwner = -1;
        int nextOfOwner = -1;
    };
    /// A routine in the queue; stale once its slot is stopped or reused.
    struct Queued {
        double wakeAt;
        uint64_t sequence;
        int slot;
    };
    /// Routines that wait the same seconds wake in the order they began
    /// waiting while the clock runs forward: such a run is a list taken from
    /// its front. A pass sorts what it takes by start order, so the order of
    /// taking does not matter.
    struct WaitRun {
        double seconds;
        std::vector<Queued> queued;  // by wake time
        size_t first = 0;            // those before it were taken
    };
    static constexpr size_t kMostWaitRuns = 8;  // other waits go to the heap

    int allocate(TimedRoutine::Handle handle, ScriptComponent& owner, std::string_view name);
    /// After a step: false when the routine is over (an error it ended with is reported here).
    bool stillRunning(int slot);
    /// After a step: stopped if it ended, queued if it waits past the next
    /// frame; true when it waits for the next frame (the caller lists it).
    bool settle(int slot, bool alive);
    void enqueue(const Queued& queued, double seconds);
    /// Moves the due routines of the queue to due_; stale ones are dropped.
    void takeDue(double now);
    /// Keeps track of whether the next-frame list is in start order.
    void noteListed(uint64_t sequence);
    void markStopped(int slot);
    void waitForNextFrame(int slot);
    bool isCurrent(const Queued& q) const;
    void removeStopped();

    Engine& engine_;
    const double& clock_;
    const int64_t& frame_;
    std::vector<Routine> routines_;  // by slot
    std::vector<Links> links_;       // by slot
    std::vector<int> freeSlots_;
    std::vector<int> stopped_;    // frames to destroy once none is running
    std::vector<int> nextFrame_;  // slots due at the next pass
    bool nextFrameInOrder_ = true;       // nextFrame_ is in start order (no sort needed)
    uint64_t lastInNextFrame_ = 0;       // the start order of the slot last added to it
    int64_t lastJoinFrame_ = -1;         // the frame in which a slot was last added to it,
    size_t firstJoinedInFrame_ = 0;      // and where that frame's slots begin
    std::vector<WaitRun> waitRuns_;
    std::vector<Queued> queue_;   // the other waits: a heap, earliest wake time first
    size_t queuedCount_ = 0;      // in the runs and the heap
    size_t staleInQueue_ = 0;     // queued routines that were stopped since
    std::vector<int> due_;        // the slots of the current pass, reused
    uint64_t nextSequence_ = 1;
    int busy_ = 0;  // > 0 while a routine runs or the due ones are resumed
    int64_t resumedCount_ = 0;
};

}  // namespace shiver
