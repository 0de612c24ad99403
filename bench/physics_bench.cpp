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
// size: nine solid boxes for each trigger volume, a floor, the player's
// capsule standing in three volumes at the centre, and nine crates that slide
// to and fro beside it (ten moving colliders in all).
struct Level {
    // The whole level is made in its first frame, past the scripts' bound of a frame.
    static EngineConfig config() {
        EngineConfig c{50, 0.02};
        c.maxObjectsCreatedPerFrame = 20'000;
        return c;
    }
    explicit Level(int colliders) : engine(config()) {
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
        for (int i = 0; i < kSliders; ++i) {
            auto& crate = engine.createObject("Slider");
            crate.transform().setPosition(Vec3(1.5 * (i % 3) - 1.5, 2.2, 1.5 * (i / 3) - 1.5));  // above the player
            crate.addComponent<BoxCollider>().size = Vec3(0.4);
            sliders.push_back(&crate.transform());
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
    // Moves the player and the sliders a little, back and forth, then runs one frame with one physics step.
    void stepWithMoves() {
        player->move(Vec3(sway, -0.02, 0));
        for (Transform* t : sliders) t->setPosition(t->position() + Vec3(0, 0, sway));
        sway = -sway;
        engine.step();
    }
    static constexpr int kSliders = 9;
    Engine engine;
    CharacterController* player;
    std::vector<Transform*> sliders;
    double sway = 0.05;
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
    ReportCounter::reports = 0;
    for (auto _ : state) level.stepWithMoves();
    state.counters["reportsPerStep"] =
        static_cast<double>(ReportCounter::reports) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PhysicsStepWithReports)->Arg(100)->Arg(10000);

BenchRatioRegistration rayRatio(4, "look ray among 10,000 colliders / among 100", "BM_PhysicsLookRay/10000",
                                "BM_PhysicsLookRay/100", 2);
BenchRatioRegistration stepRatio(5, "step, 10 moving among 10,000 static colliders / among 100, with reports",
                                 "BM_PhysicsStepWithReports/10000", "BM_PhysicsStepWithReports/100", 2);

}  // namespace
}  // namespace shiver
