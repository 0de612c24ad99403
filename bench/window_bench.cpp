// The window's cost as a person plays: `shiver play` of each demo level for two
// game seconds at 1280x720 in a virtual display (Xvfb with Mesa's software
// OpenGL), its CPU time (user and system, the program alone) per game second.
#ifdef SHIVER_WITH_WINDOW

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_ratios.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kLevels[] = {"Office", "Storeroom", "Supply", "Zones", "FuseRoom", "Rescue",
                                   "Graveyard", "HauntedHouse", "Gallery", "Courtyard", "Canvas", "Crypt"};
constexpr double kGameSeconds = 2;

// CPU seconds of one `shiver play` of the level, or a negative number when it did not run.
double cpuSecondsOfPlay(const char* level) {
    const fs::path out = fs::temp_directory_path() / ("shiver_window_bench_" + std::to_string(::getpid()) + ".txt");
    const std::string play = std::string("'") + SHIVER_CLI + "' play '" + SHIVER_EXAMPLES + "/demo/game.json' --scene " +
                             level + " --seconds " + std::to_string(kGameSeconds) + " --memory-prefs >/dev/null 2>&1";
    const std::string command = "xvfb-run -a -s '-screen 0 1280x720x24' bash -c \"TIMEFORMAT='%U %S'; time " + play +
                                "\" 2>'" + out.string() + "'";
    if (std::system(command.c_str()) != 0) return -1;
    double user = 0, system = 0;
    std::ifstream(out) >> user >> system;
    fs::remove(out);
    return user + system;
}

void BM_WindowCpuPerGameSecond(benchmark::State& state) {
    const char* level = kLevels[state.range(0)];
    state.SetLabel(level);
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) return state.SkipWithError("xvfb-run is not installed");
    double cpu = 0;
    for (auto _ : state) {
        cpu = cpuSecondsOfPlay(level);
        if (cpu < 0) return state.SkipWithError("shiver play did not run");
    }
    state.counters["cpuPerGameSecond"] = cpu / kGameSeconds;
}
BENCHMARK(BM_WindowCpuPerGameSecond)->DenseRange(0, std::size(kLevels) - 1)->Iterations(1)->Unit(benchmark::kSecond);

const bool figuresRegistered = [] {
    for (int i = 0; i < static_cast<int>(std::size(kLevels)); ++i)
        BenchFigureRegistration(10, std::string("window at 1280x720, Mesa software: CPU seconds per game second, ") + kLevels[i],
                                "BM_WindowCpuPerGameSecond/" + std::to_string(i), "cpuPerGameSecond", 0.5, true);
    return true;
}();

}  // namespace

#endif
