#pragma once
// Timed routines: C++20 coroutines that wait seconds of scaled game time.
//
//   TimedRoutine LoseTime() {
//       for (;;) { co_await waitSeconds(1); --timeLeft; }
//   }
//   startRoutine("LoseTime", LoseTime());
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shiver {

class ScriptComponent;
class Engine;

class TimedRoutine {
public:
    struct promise_type {
        double wakeAt = 0;
        int64_t waitingSince = 0;        // the frame in which the current wait began
        const double* clock = nullptr;   // the scheduler's scaled time
        const int64_t* frame = nullptr;  // the scheduler's frame count
        std::exception_ptr error;

        TimedRoutine get_return_object() { return TimedRoutine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
        // Frames come from a free list: scripts start routines every frame.
        static void* operator new(std::size_t size);
        static void operator delete(void* p, std::size_t size);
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

struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(TimedRoutine::Handle h) const noexcept {
        h.promise().wakeAt = *h.promise().clock + seconds;
        h.promise().waitingSince = *h.promise().frame;
    }
    void await_resume() const noexcept {}
};
// Suspends for `seconds` of scaled game time, and at least until the next frame
// (a wait of 0 resumes in the next frame).
inline WaitSeconds waitSeconds(double seconds) { return {seconds}; }

// Runs the routines of every script after the frame's per-frame hooks.
class RoutineScheduler {
public:
    RoutineScheduler(Engine& engine, const double& clock, const int64_t& frame)
        : engine_(engine), clock_(clock), frame_(frame) {}
    ~RoutineScheduler();

    // Runs the routine's first step at once, then keeps it until it ends.
    void start(ScriptComponent& owner, std::string_view name, TimedRoutine routine);
    void stop(const ScriptComponent& owner, std::string_view name);
    void stopAll(const ScriptComponent& owner);
    size_t runningCount(const ScriptComponent& owner, std::string_view name = {}) const;

    // Resumes every routine whose wait is over (routines started meanwhile wait for the next call).
    void resumeDue();
    // Resumptions after a wait since the engine started (first steps, run at the start, are not counted).
    int64_t resumedCount() const { return resumedCount_; }

private:
    struct Entry {
        TimedRoutine::Handle handle;
        ScriptComponent* owner;
        std::string name;
        bool stopped = false;
    };
    // Runs one step; returns false when the routine is over.
    bool step(Entry& e);
    void removeStopped();

    Engine& engine_;
    const double& clock_;
    const int64_t& frame_;
    std::vector<Entry> entries_;
    int busy_ = 0;  // > 0 while a routine runs or the due ones are resumed
    size_t stoppedCount_ = 0;
    int64_t resumedCount_ = 0;
};

}  // namespace shiver
