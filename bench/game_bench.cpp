// Whole-game figures: a level-complete panel writing its counter every frame, an
// example timeline played headlessly, and a scene of 100,000 objects loaded from
// JSON, measured for memory, and unloaded.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench_ratios.h"
#include "platform/core/engine.h"
#include "platform/core/manifest.h"
#include "platform/core/scene_loader.h"
#include "review/run_account.h"
#include "platform/core/timeline.h"
#include "platform/core/trace_writer.h"
#include "platform/services/navigation.h"

namespace shiver {
namespace {

namespace fs = std::filesystem;

fs::path benchDirectory() {
    fs::path dir = fs::temp_directory_path() / ("shiver_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// A trace writer's output into a file.
TraceWriter::Output writingTo(std::FILE* file) {
    return [file](std::string_view bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(); };
}

// Plays the scene with its trace streamed into the account of the run, as
// `shiver run` does: without a trace file, events of the kinds the account
// does not read are only counted; with one, every event is written to it by
// a trace writer.
struct HeadlessRun {
    explicit HeadlessRun(const fs::path& manifest, std::FILE* traceFile = nullptr) {
        if (traceFile) writer.emplace(writingTo(traceFile));
        engine.setManifest(loadManifest(manifest));
        if (!traceFile) engine.trace().limitTo({std::begin(RunAccount::kReadKinds), std::end(RunAccount::kReadKinds)});
        engine.trace().setSink(
            [this](const TraceEvent& e) {
                if (writer) writer->write(e);
                account.add(e);
                if (timeline) timeline->observe(e);
            },
            false, [this](std::string_view kind) { account.addCounted(kind); });
    }
    RunAccount account;  // outlives the engine, which records its unload
    InputTimeline* timeline = nullptr;  // sees the events, as its conditions wait for them
    std::optional<TraceWriter> writer;  // finishes after the engine's last event
    Engine engine;
};

// A file in the bench's directory, written from its start by each user.
struct ScratchFile {
    explicit ScratchFile(const char* name) : file(std::fopen((benchDirectory() / name).c_str(), "w")) {}
    ~ScratchFile() { std::fclose(file); }
    std::FILE* rewound() {
        std::rewind(file);
        return file;
    }
    std::FILE* file;
};

// ---- the level-complete panel --------------------------------------------------

// The depot level played 10,000 frames, with the store in an SQLite file:
// range 0, the level as it plays (no panel); range 1, its level-complete panel
// on, which holds the game paused and writes the same counter every frame;
// range 2, the level paused without the panel, to show what the panel adds to
// a paused frame.
void BM_LevelCompletePanel(benchmark::State& state) {
    fs::path store = benchDirectory() / "panel_prefs.sqlite";
    fs::remove(store);
    HeadlessRun run(fs::path(SHIVER_EXAMPLES) / "progression/game.json");
    run.engine.setPrefs(openSqliteStore(store));
    run.engine.loadSceneNow("Depot");
    run.engine.step();
    if (state.range(0) == 1) run.engine.findAny("CompletePanel")->setActive(true);
    if (state.range(0) == 2) run.engine.setTimeScale(0);
    run.engine.runFrames(10);
    for (auto _ : state) run.engine.runFrames(10000);
    const auto frames = static_cast<double>(run.engine.time().frameCount);
    state.counters["storeWritesPerFrame"] = static_cast<double>(run.engine.trace().countsByKind("store")) / frames;
    state.counters["switchedOn"] = static_cast<double>(run.engine.trace().countsByKind("activate"));
}
BENCHMARK(BM_LevelCompletePanel)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// ---- a whole timeline -----------------------------------------------------------

// The demo game's first timeline, played from the main menu to its end as
// `shiver run` plays it.
constexpr const char* kTimelineGame = "demo/game.json";
constexpr const char* kTimelineInputs = "demo/inputs/campaign.json";
constexpr double kTimelineBoundSeconds = 600;

// Plays the timeline with the trace streamed to `traceFile` (null: none) and
// the account; returns the seconds of play.
double playTimeline(std::FILE* traceFile, const std::function<void(Engine&, InputTimeline&)>& before = {}) {
    const fs::path examples(SHIVER_EXAMPLES);
    HeadlessRun run(examples / kTimelineGame, traceFile);
    InputTimeline timeline = InputTimeline::load(examples / kTimelineInputs);
    run.timeline = &timeline;
    if (before) before(run.engine, timeline);
    run.engine.loadSceneNow(run.engine.manifest().scenes.front().name);
    const int64_t bound = std::llround(kTimelineBoundSeconds * run.engine.config().framesPerSecond);
    for (int64_t frame = 0; frame < bound && !timeline.finished() && timeline.failure().empty(); ++frame)
        timeline.step(run.engine);
    if (!timeline.failure().empty()) throw std::runtime_error(timeline.failure());
    benchmark::DoNotOptimize(run.account.lastFrame());
    return run.engine.time().realTime;
}

// Range 0 writes every kind of event to a trace file, as `shiver run --trace`
// does; range 1 writes none and builds only the kinds the account reads, as
// `shiver run` does without --trace.
void BM_ExampleTimeline(benchmark::State& state) {
    ScratchFile trace("timeline_trace.jsonl");
    double gameSeconds = 0;
    for (auto _ : state) {
        // each play parses its files and builds its meshes as a new `shiver run` does
        ParsedSceneFiles::instance().clear();
        NavMesh::forgetBuilt();
        gameSeconds += playTimeline(state.range(0) ? nullptr : trace.rewound());
    }
    state.counters["gameSecondsPerSecond"] = benchmark::Counter(gameSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExampleTimeline)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Every event of the timeline's run, kept in memory.
const std::deque<TraceEvent>& timelineEvents() {
    static std::deque<TraceEvent> events;
    if (events.empty())
        playTimeline(nullptr, [](Engine& engine, InputTimeline& timeline) {
            engine.trace().limitTo({});
            engine.trace().setSink(
                [&timeline](const TraceEvent& e) {
                    events.push_back(e.owned());
                    timeline.observe(e);
                },
                false);
        });
    return events;
}

// Writing those events as `shiver run --trace` writes them: each event taped
// here, its line formatted and written by the trace writer's thread.
void BM_WriteTraceLines(benchmark::State& state) {
    ScratchFile trace("written.jsonl");
    for (auto _ : state) {
        TraceWriter writer(writingTo(trace.rewound()));
        for (const TraceEvent& e : timelineEvents()) writer.write(e);
        writer.finish();
    }
    state.counters["events"] = static_cast<double>(timelineEvents().size());
}
BENCHMARK(BM_WriteTraceLines)->UseRealTime()->Unit(benchmark::kMillisecond);

// The yardstick: nlohmann's own dump of the same events, made whole JSON
// objects beforehand, and the same writes.
void BM_DumpTraceJson(benchmark::State& state) {
    ScratchFile trace("dumped.jsonl");
    std::vector<Json> whole;
    for (const TraceEvent& e : timelineEvents()) whole.push_back(e.toJson());
    for (auto _ : state) {
        std::FILE* out = trace.rewound();
        for (const Json& j : whole) {
            std::string line = j.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
            std::fwrite(line.data(), 1, line.size(), out);
        }
    }
}
BENCHMARK(BM_DumpTraceJson)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- a scene of 100,000 objects -------------------------------------------------

constexpr int kLargeScene = 100000;

// A game of one scene: 100,000 counters, each with a UI text and a counting mission.
fs::path writeLargeScene() {
    static fs::path manifest;
    if (!manifest.empty()) return manifest;
    fs::path dir = benchDirectory();
    std::ofstream scene(dir / "large.json");
    scene << "{\"objects\": [\n  {\"name\": \"Done\", \"active\": false}";
    for (int i = 0; i < kLargeScene; ++i)
        scene << ",\n  {\"name\": \"Counter" << i << "\", \"tag\": \"Ammo\", \"position\": [" << i % 100 << ", 0, "
              << i / 100 << "], \"components\": [{\"type\": \"UiText\", \"text\": \"0\"}, "
              << "{\"type\": \"AmmoMission\", \"ObjTrigger\": \"Done\"}]}";
    scene << "\n]}\n";
    manifest = dir / "large_game.json";
    std::ofstream(manifest) << R"({"name": "Large", "scenes": [{"name": "Large", "file": "large.json"}]})";
    return manifest;
}

// Resident and peak resident size of the process, in bytes.
struct Resident {
    double now = 0, peak = 0;
};
Resident resident() {
    std::ifstream status("/proc/self/status");
    Resident r;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) r.now = std::stod(line.substr(6)) * 1024;
        if (line.rfind("VmHWM:", 0) == 0) r.peak = std::stod(line.substr(6)) * 1024;
    }
    return r;
}
// Returns what earlier benchmarks freed to the system and starts a new peak from
// here, so that each measurement starts from the same process shape.
void settleMemory() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Loading the scene from its file and playing its first frame, as `shiver run`
// does: the resident size is read as it is then, with nothing trimmed by the bench.
void BM_LoadLargeScene(benchmark::State& state) {
    fs::path manifest = writeLargeScene();
    double perObject = 0, peakPerObject = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto run = std::make_unique<HeadlessRun>(manifest);
        settleMemory();
        Resident before = resident();
        state.ResumeTiming();
        run->engine.loadSceneNow("Large");
        run->engine.step();
        state.PauseTiming();
        Resident after = resident();
        perObject = (after.now - before.now) / kLargeScene;
        peakPerObject = (after.peak - before.now) / kLargeScene;
        run.reset();
        state.ResumeTiming();
    }
    state.counters["bytesPerObject"] = perObject;
    state.counters["peakBytesPerObject"] = peakPerObject;
}
BENCHMARK(BM_LoadLargeScene)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reading and parsing the same file with nlohmann-json alone; freeing the
// document is left out of the time. Its peak is the yardstick of the load's.
void BM_ParseLargeSceneJson(benchmark::State& state) {
    fs::path scene = writeLargeScene().parent_path() / "large.json";
    double peakPerObject = 0;
    for (auto _ : state) {
        state.PauseTiming();
        settleMemory();
        Resident before = resident();
        state.ResumeTiming();
        std::ifstream in(scene, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        Json document = Json::parse(text.str());
        benchmark::DoNotOptimize(document);
        state.PauseTiming();
        peakPerObject = (resident().peak - before.now) / kLargeScene;
        document = Json();
        state.ResumeTiming();
    }
    state.counters["peakBytesPerObject"] = peakPerObject;
}
BENCHMARK(BM_ParseLargeSceneJson)->Unit(benchmark::kMillisecond)->Iterations(3);

// Unloading the loaded scene.
void BM_UnloadLargeScene(benchmark::State& state) {
    fs::path manifest = writeLargeScene();
    for (auto _ : state) {
        state.PauseTiming();
        auto run = std::make_unique<HeadlessRun>(manifest);
        run->engine.loadSceneNow("Large");
        run->engine.step();
        state.ResumeTiming();
        run.reset();
    }
}
BENCHMARK(BM_UnloadLargeScene)->Unit(benchmark::kMillisecond)->Iterations(3);

BenchRatioRegistration panelRatio(6, "10,000 frames with the level-complete panel / the level without it",
                                  "BM_LevelCompletePanel/1", "BM_LevelCompletePanel/0", 1.2);
BenchRatioRegistration pausedPanelRatio(6, "the same / the level paused without it", "BM_LevelCompletePanel/1",
                                        "BM_LevelCompletePanel/2", 0);
BenchFigureRegistration timelineFigure(7, "demo game's first timeline (to its end, 100 s), full trace written: game s / wall s",
                                       "BM_ExampleTimeline/0", "gameSecondsPerSecond", 20000, false);
BenchFigureRegistration timelineAccountFigure(7, "the same without a trace file (the account's kinds built)",
                                              "BM_ExampleTimeline/1", "gameSecondsPerSecond", 0, false);
BenchRatioRegistration traceWritingRatio(7, "writing its trace's events / nlohmann's own dump and write of them",
                                         "BM_WriteTraceLines", "BM_DumpTraceJson", 1.2);
BenchFigureRegistration residentFigure(8, "100,000 objects loaded: resident bytes per object", "BM_LoadLargeScene",
                                       "bytesPerObject", 1024, true);
BenchFigureRegistration peakFigure(8, "100,000 objects loading: peak resident bytes per object",
                                   "BM_LoadLargeScene", "peakBytesPerObject", 0, true);
BenchCounterRatioRegistration peakRatio(8, "peak resident size loading them / parsing the file alone",
                                        "BM_LoadLargeScene", "BM_ParseLargeSceneJson", "peakBytesPerObject", 1.5);
BenchRatioRegistration loadRatio(8, "loading 100,000 objects from JSON / parsing the file alone", "BM_LoadLargeScene",
                                 "BM_ParseLargeSceneJson", 2);
BenchRatioRegistration unloadRatio(8, "unloading 100,000 objects / loading them", "BM_UnloadLargeScene",
                                   "BM_LoadLargeScene", 1);

}  // namespace
}  // namespace shiver
