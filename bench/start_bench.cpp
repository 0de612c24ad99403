// Process start: `shiver run` of a game with one empty scene for one frame,
// from the spawn to the exit, against spawning /bin/true the same way.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_ratios.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Spawns the program with its output to /dev/null and waits; false when it failed.
bool runToEnd(std::vector<std::string> command) {
    std::vector<char*> argv;
    for (auto& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int failed = posix_spawn(&child, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    return !failed && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The game: one scene without objects.
fs::path emptyGame() {
    const fs::path dir = fs::temp_directory_path() / ("shiver_start_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "empty.json") << R"({"objects": []})";
    std::ofstream(dir / "game.json") << R"({"name": "Empty", "scenes": [{"name": "Empty", "file": "empty.json"}]})";
    return dir;
}

// range 0: /bin/true; 1: `shiver run` of the empty game for one frame.
void BM_ProcessStart(benchmark::State& state) {
    const fs::path game = emptyGame();
    std::vector<std::string> command = {"/bin/true"};
    if (state.range(0) == 1) command = {SHIVER_CLI, "run", (game / "game.json").string(), "--frames", "1", "--memory-prefs"};
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!runToEnd(command)) {
            fs::remove_all(game);
            return state.SkipWithError("the program did not run");
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    fs::remove_all(game);
    state.counters["msPerStart"] = seconds * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ProcessStart)->Arg(0)->Arg(1)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

BenchFigureRegistration startFigure(11, "process start to the first frame: `shiver run` of an empty game, ms",
                                    "BM_ProcessStart/1", "msPerStart", 5, true);
BenchCounterRatioRegistration startRatio(11, "the same / starting /bin/true", "BM_ProcessStart/1", "BM_ProcessStart/0",
                                         "msPerStart", 0);

}  // namespace
