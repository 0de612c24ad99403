// The window's cost as a person plays: `shiver play` of each demo level for six
// game seconds at 1280x720 in a virtual display (Xvfb with Mesa's software
// OpenGL), its CPU time (user and system, the program alone, its start-up
// included) per game second. The player turns slowly all the while, so that
// every frame is drawn anew; the same with the player standing still is shown
// beside it, and with it the start-up alone: a play of the level's first frame.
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
constexpr double kGameSeconds = 6;
// The look's horizontal axis held from the start: a slow turn, some 40 degrees a second.
constexpr const char* kTurning = R"({"events": [{"action": "axis", "name": "Mouse X", "value": 0.2}]})";

// CPU seconds of one `shiver play` of the level for `length` (its options),
// or a negative number when it did not run.
double cpuSecondsOfPlay(const char* level, bool turning, const std::string& length) {
    const std::string stem = "shiver_window_bench_" + std::to_string(::getpid());
    const fs::path out = fs::temp_directory_path() / (stem + ".txt"), inputs = fs::temp_directory_path() / (stem + ".json");
    if (turning) std::ofstream(inputs) << kTurning;
    const std::string play = std::string("'") + SHIVER_CLI + "' play '" + SHIVER_EXAMPLES + "/demo/game.json' --scene " +
                             level + " " + length +
                             (turning ? " --inputs '" + inputs.string() + "'" : std::string()) +
                             " --memory-prefs >/dev/null 2>&1";
    const std::string command = "xvfb-run -a -s '-screen 0 1280x720x24' bash -c \"TIMEFORMAT='%U %S'; time " + play +
                                "\" 2>'" + out.string() + "'";
    const bool ran = std::system(command.c_str()) == 0;
    double user = 0, system = 0;
    std::ifstream(out) >> user >> system;
    fs::remove(out);
    fs::remove(inputs);
    return ran ? user + system : -1;
}

void BM_WindowCpuPerGameSecond(benchmark::State& state) {
    const char* level = kLevels[state.range(0)];
    const bool turning = state.range(1) != 0;
    state.SetLabel(std::string(level) + (turning ? ", turning" : ", still"));
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) return state.SkipWithError("xvfb-run is not installed");
    double cpu = 0, startUp = 0;
    for (auto _ : state) {
        cpu = cpuSecondsOfPlay(level, turning, "--seconds " + std::to_string(kGameSeconds));
        // The start-up is the same turning or not: measured once, standing.
        if (!turning) startUp = cpuSecondsOfPlay(level, false, "--frames 1");
        if (cpu < 0 || startUp < 0) return state.SkipWithError("shiver play did not run");
    }
    state.counters["cpuPerGameSecond"] = cpu / kGameSeconds;
    if (!turning) state.counters["startUpCpuSeconds"] = startUp;
}
BENCHMARK(BM_WindowCpuPerGameSecond)
    ->ArgsProduct({benchmark::CreateDenseRange(0, std::size(kLevels) - 1, 1), {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

const bool figuresRegistered = [] {
    for (int i = 0; i < static_cast<int>(std::size(kLevels)); ++i)
        for (bool turning : {true, false})
            BenchFigureRegistration(10,
                                    std::string("window at 1280x720, Mesa software: CPU s per game s, ") + kLevels[i] +
                                        (turning ? ", turning" : ", standing still"),
                                    "BM_WindowCpuPerGameSecond/" + std::to_string(i) + (turning ? "/1" : "/0"),
                                    "cpuPerGameSecond", turning ? 0.5 : 0, true);
    for (int i = 0; i < static_cast<int>(std::size(kLevels)); ++i)
        BenchFigureRegistration(10, std::string("window at 1280x720, Mesa software: start-up CPU s, ") + kLevels[i],
                                "BM_WindowCpuPerGameSecond/" + std::to_string(i) + "/0", "startUpCpuSeconds", 0, true);
    return true;
}();

}  // namespace

#endif
