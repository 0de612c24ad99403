// The engine's frame: hook dispatch against a plain loop of virtual calls, tag
// counts and waiting routines at two scene sizes, resuming routines against
// plain calls through a pointer, and a frame full of missing references.
#include <benchmark/benchmark.h>

#include "bench_ratios.h"
#include "platform/core/engine.h"
#include "platform/core/field_traits.h"
#include "review/run_account.h"

namespace shiver {
namespace {

struct EmptyUpdate : ScriptComponent {
    void onUpdate() override {}
};

// Keeps the trace as a headless run does: streamed into the account of the run, not kept.
void streamToAccount(Engine& engine, RunAccount& account) {
    engine.trace().setSink([&account](const TraceEvent& e) { account.add(e); }, false);
}

// One engine frame with 10,000 scripts that each have an empty per-frame hook.
void BM_FrameWithEmptyHooks(benchmark::State& state) {
    Engine engine;
    for (int i = 0; i < state.range(0); ++i) engine.createObject("o").addComponent<EmptyUpdate>();
    engine.step();
    for (auto _ : state) engine.step();
}
BENCHMARK(BM_FrameWithEmptyHooks)->Arg(10000);

// The same 10,000 scripts, called through a plain loop of virtual calls.
void BM_PlainVirtualLoop(benchmark::State& state) {
    Engine engine;
    std::vector<ScriptComponent*> scripts;
    for (int i = 0; i < state.range(0); ++i) scripts.push_back(&engine.createObject("o").addComponent<EmptyUpdate>());
    engine.step();
    for (auto _ : state)
        for (ScriptComponent* s : scripts) {
            s->onUpdate();
            benchmark::ClobberMemory();
        }
}
BENCHMARK(BM_PlainVirtualLoop)->Arg(10000);

void BM_CountTag(benchmark::State& state) {
    Engine engine;
    for (int i = 0; i < state.range(0); ++i) {
        engine.createObject("o").setTag(i % 10 == 0 ? "Ammo" : "Untagged");
        if ((i + 1) % engine.config().maxObjectsCreatedPerFrame == 0) engine.step();  // within the bound of a frame
    }
    engine.step();
    for (auto _ : state) benchmark::DoNotOptimize(engine.countActiveWithTag("Ammo"));
}
BENCHMARK(BM_CountTag)->Arg(1000)->Arg(100000);

// A script that waits, as a defend mission's clock does between its ticks.
struct Waiter : ScriptComponent {
    static inline int64_t resumes = 0;
    TimedRoutine Wait(double seconds) {
        for (;;) {
            co_await waitSeconds(seconds);
            ++resumes;
        }
    }
};

// A frame in which every routine waits and none is due.
void BM_FrameWithWaitingRoutines(benchmark::State& state) {
    Engine engine;
    for (int i = 0; i < state.range(0); ++i) {
        auto& w = engine.createObject("o").addComponent<Waiter>();
        w.startRoutine("Wait", w.Wait(1e6 + i));
        if ((i + 1) % engine.config().maxObjectsCreatedPerFrame == 0) engine.step();  // within the bound of a frame
    }
    engine.step();
    for (auto _ : state) engine.step();
}
BENCHMARK(BM_FrameWithWaitingRoutines)->Arg(1000)->Arg(100000);

// A frame in which 10,000 routines are due: each counts and waits for the next frame.
void BM_FrameResumingRoutines(benchmark::State& state) {
    Engine engine;
    for (int i = 0; i < state.range(0); ++i) {
        auto& w = engine.createObject("o").addComponent<Waiter>();
        w.startRoutine("Wait", w.Wait(0));
    }
    engine.step();
    for (auto _ : state) engine.step();
}
BENCHMARK(BM_FrameResumingRoutines)->Arg(10000);

// The same counting, through 10,000 calls of a plain function through a pointer.
void countOnce(int64_t& counter) { ++counter; }
void BM_PlainFunctionPointer(benchmark::State& state) {
    std::vector<void (*)(int64_t&)> calls(state.range(0), &countOnce);
    int64_t counter = 0;
    for (auto _ : state)
        for (auto* call : calls) {
            benchmark::DoNotOptimize(call);
            call(counter);
            benchmark::ClobberMemory();
        }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_PlainFunctionPointer)->Arg(10000);

// A script that reads where its target stands every frame.
struct TargetReader : ScriptComponent {
    ObjectRef target;
    double seen = 0;
    void onUpdate() override {
        SceneObject* watched = target.use(*this);
        if (!watched) return;
        seen += watched->transform().position().x;
    }
    template <class B>
    static void describe(B& b) {
        b.field("target", &TargetReader::target);
    }
};
SHIVER_REGISTER(TargetReader);

// 1,000 scripts whose target is there (range 0) or was never set (range 1): the
// latter all hit the same missing reference, so each frame logs one warning 1,000 times.
void BM_FrameWithMissingReferences(benchmark::State& state) {
    RunAccount account;  // outlives the engine, which records its unload
    Engine engine;
    streamToAccount(engine, account);
    SceneObject& target = engine.createObject("Target");
    for (int i = 0; i < 1000; ++i) {
        auto& reader = engine.createObject("Crate").addComponent<TargetReader>();
        if (state.range(0) == 0) reader.target = &target;
    }
    engine.step();
    for (auto _ : state) engine.step();
    size_t warnings = account.warnings().empty() ? 0 : account.warnings().front().count;
    state.counters["warningsPerFrame"] =
        static_cast<double>(warnings) / static_cast<double>(state.iterations() + 1);
}
BENCHMARK(BM_FrameWithMissingReferences)->Arg(0)->Arg(1);

BenchRatioRegistration hookRatio(1, "frame of 10,000 empty hooks / plain virtual loop", "BM_FrameWithEmptyHooks/10000",
                                 "BM_PlainVirtualLoop/10000", 1.3);
BenchRatioRegistration tagRatio(2, "tag count, 100,000 objects / 1,000 objects", "BM_CountTag/100000",
                                "BM_CountTag/1000", 1.2);
BenchRatioRegistration waitRatio(3, "frame, 100,000 routines waiting / 1,000 (none due)",
                                 "BM_FrameWithWaitingRoutines/100000", "BM_FrameWithWaitingRoutines/1000", 1.5);
BenchRatioRegistration resumeRatio(3, "10,000 due routines resumed / 10,000 calls through a pointer",
                                   "BM_FrameResumingRoutines/10000", "BM_PlainFunctionPointer/10000", 3);
BenchRatioRegistration missingRatio(9, "frame, 1,000 scripts hit a missing reference / no fault",
                                    "BM_FrameWithMissingReferences/1", "BM_FrameWithMissingReferences/0", 3);

}  // namespace
}  // namespace shiver
