#pragma once
// What a headless run does besides stepping the game: it stops at the end of a
// frame on SIGINT or SIGTERM, and on a terminal it shows how far it has come.
#include <chrono>
#include <cstdint>

namespace shiver {

class Engine;
class InputTimeline;

/// Catches SIGINT and SIGTERM while it lives; the run then stops after the
/// frame it is in, so that the account is printed and the trace closed.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    /// The signal received, or 0.
    static int received();
    /// "SIGINT" or "SIGTERM".
    static const char* name(int signal);
};

/// One line on standard error, rewritten in place: game time, frames and speed.
/// It appears once a run has taken a second, and only when standard error is a terminal.
class ProgressLine {
public:
    explicit ProgressLine(bool wanted);
    ~ProgressLine() { finish(); }
    void update(const Engine& engine, int64_t framesToPlay);
    /// Clears the line.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point nextDraw_ = start_ + std::chrono::seconds(1);
};

/// Plays `frames` frames of `timeline` (fewer if the game quits, a stop signal
/// arrives or, with `toTimelineEnd`, the timeline has finished), keeping `progress` up to date.
void playFrames(Engine& engine, InputTimeline& timeline, int64_t frames, ProgressLine& progress,
                bool toTimelineEnd = false);

}  // namespace shiver
