// Rays and physics steps in a level of 100 colliders beside the same at 10,000.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench_ratios.h"
#include "platform/services/physics.h"

namespace shiver {
namespace {

// Counts the reports of its volume, as a pickup's collection test would look at them.
class ReportCounter : public ScriptComponent {
public:
    static inline int64_t reports = 0;
    void onTriggerEnter(Collider&) override { ++reports; }
    void onTriggerStay(Collider&) override { ++reports; }
    void onTriggerExit(Collider&) override { ++reports; }
};

// A level on a grid 3 units apart, the same around the player whatever its
// size: nine solid boxes for each trigger volume, a floor, and the player's
// capsule standing in three volumes at the centre.
struct Level {
    explicit Level(int colliders) : engine(EngineConfig{50, 0.02}) {
        auto& floor = engine.createObject("Floor");
        floor.transform().setPosition(Vec3(0, -0.5, 0));
        floor.addComponent<BoxCollider>().size = Vec3(1000, 1, 1000);
        for (int i = 0; i < 3; ++i) volume(Vec3(0.5 * i, 1.5, 0));
        int side = static_cast<int>(std::ceil(std::sqrt(colliders - 4)));
        for (int i = 0; i < colliders - 4; ++i) {
            int x = i % side - side / 2, z = i / side - side / 2;
            Vec3 at(3.0 * x + 1.5, 1, 3.0 * z + 1.5);
            if (((x * 3 + z * 7) % 10 + 10) % 10 == 0) {
                volume(at + Vec3(0, 0.5, 0));
            } else {
                auto& box = engine.createObject("Crate");
                box.transform().setPosition(at);
                box.addComponent<BoxCollider>();
            }
        }
        auto& p = engine.createObject("Player");
        p.setTag("Player");
        p.transform().setPosition(Vec3(0, 1.01, 0));
        player = &p.addComponent<CharacterController>();
        engine.step();
    }
    void volume(const Vec3& at) {
        auto& o = engine.createObject("Volume");
        o.transform().setPosition(at);
        auto& box = o.addComponent<BoxCollider>();
        box.size = Vec3(2);
        box.isTrigger = true;
        o.addComponent<ReportCounter>();
    }
    Engine engine;
    CharacterController* player;
};

void BM_PhysicsLookRay(benchmark::State& state) {
    Level level(static_cast<int>(state.range(0)));
    PhysicsWorld& world = level.engine.service<PhysicsWorld>();
    Vec3 eye(0, 1.6, 0);
    int turn = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        double angle = 0.785 * (turn++ & 7);
        auto hit = world.raycast(eye, Vec3(std::sin(angle), -0.1, std::cos(angle)), 3);
        hits += hit.has_value();
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hitRate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PhysicsLookRay)->Arg(100)->Arg(10000);

void BM_PhysicsStepWithReports(benchmark::State& state) {
    Level level(static_cast<int>(state.range(0)));
    double sway = 0.05;
    ReportCounter::reports = 0;
    for (auto _ : state) {
        level.player->move(Vec3(sway, -0.02, 0));
        sway = -sway;
        level.engine.step();  // one physics step per frame
    }
    state.counters["reportsPerStep"] =
        static_cast<double>(ReportCounter::reports) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PhysicsStepWithReports)->Arg(100)->Arg(10000);

// A look ray goes down the broadphase, not through every collider.
BenchRatioRegistration rayRatio("physics: look ray, 10,000 colliders / 100", "BM_PhysicsLookRay/10000",
                                "BM_PhysicsLookRay/100", 4);
// Each step visits every collider once to follow its transform, so the step is linear in the level's size.
BenchRatioRegistration stepRatio("physics: step with trigger reports, 10,000 colliders / 100",
                                 "BM_PhysicsStepWithReports/10000", "BM_PhysicsStepWithReports/100", 100);

}  // namespace
}  // namespace shiver
