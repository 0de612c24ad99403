/*
 * Steps a game frame by frame while watching for stop signals and showing progress. The signal
 * handler does no more than store the signal's number, and playFrames reads it between frames, so
 * a frame under way is completed. A StopSignals object has to be alive during the run for this to
 * work.
 */
#include "cli_run_control.h"

#include <fmt/format.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "platform/core/engine.h"
#include "platform/core/timeline.h"

namespace shiver {

namespace {

// The C++ standard lets a signal handler write to an object of this type.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void noteStopSignal(int signal) { stopSignal = signal; }

// There is one saved pair for the whole process, so StopSignals objects must not overlap: a second
// would overwrite the handlers the first has to restore.
struct sigaction previousInterrupt, previousTerminate;

}  // namespace

StopSignals::StopSignals() {
    // Cleared before the handlers go in, so a signal from an earlier run does not end this one and
    // a new one is not wiped.
    stopSignal = 0;
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInterrupt);
    sigaction(SIGTERM, &action, &previousTerminate);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &previousInterrupt, nullptr);
    sigaction(SIGTERM, &previousTerminate, nullptr);
}

int StopSignals::received() { return stopSignal; }

const char* StopSignals::name(int signal) { return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal"; }

ProgressLine::ProgressLine(bool wanted) : enabled_(wanted && isatty(STDERR_FILENO)) {}

void ProgressLine::update(const Engine& engine, int64_t framesToPlay) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    if (now < nextDraw_) return;
    nextDraw_ = now + std::chrono::milliseconds(200);
    const GameTime& time = engine.time();
    // The first draw comes at least a second after start_, which keeps this divisor well above
    // zero.
    const double wall = std::chrono::duration<double>(now - start_).count();
    fmt::print(stderr, "\r\033[K{:.1f} s of game time, frame {} of {}, {:.0f}x real time", time.time, time.frameCount,
               framesToPlay, time.realTime / wall);
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::finish() {
    if (!shown_) return;
    fmt::print(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
}

void playFrames(Engine& engine, InputTimeline& timeline, int64_t frames, ProgressLine& progress, bool toTimelineEnd) {
    for (int64_t i = 0; i < frames && !engine.app().quitRequested() && !StopSignals::received() &&
                        timeline.failure().empty() && !(toTimelineEnd && timeline.finished());
         ++i) {
        // One frame at a time, so that the loop's conditions, a failed timeline among them, are
        // tested before the next.
        timeline.run(engine, 1);
        progress.update(engine, frames);
    }
    progress.finish();
}

}  // namespace shiver
