// Hook dispatch against a plain loop of virtual calls, and tag counts at two scene sizes.
#include <benchmark/benchmark.h>

#include "bench_ratios.h"
#include "platform/core/engine.h"

namespace shiver {
namespace {

struct EmptyUpdate : ScriptComponent {
    void onUpdate() override {}
};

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
    for (int i = 0; i < state.range(0); ++i) engine.createObject("o").setTag(i % 10 == 0 ? "Ammo" : "Untagged");
    for (auto _ : state) benchmark::DoNotOptimize(engine.countActiveWithTag("Ammo"));
}
BENCHMARK(BM_CountTag)->Arg(1000)->Arg(100000);

BenchRatioRegistration hookRatio("frame of 10,000 empty hooks / plain virtual loop", "BM_FrameWithEmptyHooks/10000",
                                 "BM_PlainVirtualLoop/10000", 2.0);
BenchRatioRegistration tagRatio("tag count, 100,000 objects / 1,000 objects", "BM_CountTag/100000",
                                "BM_CountTag/1000", 1.5);

}  // namespace
}  // namespace shiver
