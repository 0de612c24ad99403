// `shiver test` at scale: a hundred playtests of the demo game (its list of
// playtests repeated) run on every core this process may use, against the same
// list run one at a time; the figure is playtests per minute of wall time.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_ratios.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int kPlaytests = 100;

int coresAvailable() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The demo's manifest in a folder of its own, its files found where they are,
// with `count` playtests: its own list, repeated.
fs::path demoWithPlaytests(const fs::path& folder, int count) {
    const fs::path demo = fs::path(SHIVER_EXAMPLES) / "demo";
    Json game;
    std::ifstream(demo / "game.json") >> game;
    for (Json& scene : game["scenes"]) scene["file"] = (demo / scene["file"].get<std::string>()).string();
    const Json listed = game["playtests"];
    Json playtests = Json::array();
    for (int i = 0; i < count; ++i) {
        Json p = listed[i % listed.size()];
        if (p.is_string()) p = {{"timeline", p}};
        p["timeline"] = (demo / p["timeline"].get<std::string>()).string();
        playtests.push_back(std::move(p));
    }
    game["playtests"] = std::move(playtests);
    fs::create_directories(folder);
    std::ofstream(folder / "game.json") << game.dump(2);
    return folder / "game.json";
}

// Wall seconds of `shiver test` on the manifest with `jobs` at once, or a negative number if a playtest failed.
double secondsOfTest(const fs::path& manifest, int jobs) {
    const std::string command = std::string("'") + SHIVER_CLI + "' -q test '" + manifest.string() + "' -j " +
                                std::to_string(jobs) + " >/dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status == 0 ? seconds : -1;
}

// range(0): playtests at once (0: every core); range(1): how many.
void BM_ShiverTestDemo(benchmark::State& state) {
    const int jobs = state.range(0) > 0 ? static_cast<int>(state.range(0)) : coresAvailable();
    const int count = static_cast<int>(state.range(1));
    const fs::path folder = fs::temp_directory_path() / ("shiver_playtest_bench_" + std::to_string(::getpid()));
    const fs::path manifest = demoWithPlaytests(folder, count);
    double seconds = 0;
    for (auto _ : state) {
        seconds = secondsOfTest(manifest, jobs);
        if (seconds < 0) {
            fs::remove_all(folder);
            return state.SkipWithError("a playtest of the demo did not pass");
        }
        state.SetIterationTime(seconds);
    }
    fs::remove_all(folder);
    state.SetLabel(std::to_string(jobs) + " at once");
    state.counters["playtestsPerMinute"] = count / seconds * 60;
}
// One at a time, the demo's own list (15) is enough to measure the rate.
BENCHMARK(BM_ShiverTestDemo)->Args({1, 15})->Args({0, kPlaytests})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

const BenchFigureRegistration oneCore(11, "shiver test, demo playtests one at a time: playtests per minute",
                                      "BM_ShiverTestDemo/1/15", "playtestsPerMinute", 0, false);
const BenchFigureRegistration allCores(11, "shiver test, 100 demo playtests on every core: playtests per minute",
                                       "BM_ShiverTestDemo/0/100", "playtestsPerMinute", 0, false);
const BenchCounterRatioRegistration speedUp(11, "the same, on every core / one at a time (grows with the cores)",
                                            "BM_ShiverTestDemo/0/100", "BM_ShiverTestDemo/1/15", "playtestsPerMinute",
                                            0);

}  // namespace
