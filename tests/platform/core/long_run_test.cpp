// An hour of game time stays within bounded memory: routines started every
// frame are freed as they end, and a kept trace can be capped.
#include <gtest/gtest.h>

#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

// Starts a routine in every frame, as scripts do while a condition holds.
class RoutineEveryFrame : public ScriptComponent {
public:
    int ended = 0;
    size_t mostRunning = 0;
    void onUpdate() override {
        startRoutine("Wait", Wait());
        mostRunning = std::max(mostRunning, runningRoutines("Wait"));
    }
    TimedRoutine Wait() {
        co_await waitSeconds(0.5);
        ++ended;
    }
};

TEST(LongRun, AnHourOfARoutinePerFrameKeepsRoutinesAndTraceBounded) {
    Engine engine;
    engine.trace().keepAtMost(1000);
    auto& script = engine.createObject("Looper").addComponent<RoutineEveryFrame>();
    constexpr int64_t kHour = 60 * 60 * 60;
    for (int64_t frame = 0; frame < kHour; ++frame) {
        engine.step();
        if (frame % 600 == 0) engine.app().logInfo("tick");
    }
    // Each routine lives 0.5 s: 31 frames' worth at 60 frames a second.
    EXPECT_LE(script.mostRunning, 32u);
    EXPECT_LE(script.runningRoutines(), 32u);
    EXPECT_GT(script.ended, kHour - 40);
    EXPECT_LE(engine.trace().events().size(), 1000u);
    EXPECT_EQ(engine.trace().countsByKind("log"), 360u) << "every event is still counted";
}

TEST(LongRun, TheKeptTraceDropsTheOldestEvents) {
    Trace trace;
    trace.keepAtMost(3);
    for (int i = 0; i < 5; ++i) trace.record("log", {{"line", std::to_string(i)}});
    ASSERT_EQ(trace.events().size(), 3u);
    EXPECT_EQ(trace.events().front().data["line"], "2");
    EXPECT_EQ(trace.dropped(), 2u);
}

}  // namespace
}  // namespace shiver::testing
