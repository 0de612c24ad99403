/*
 * Turns the command line into a single command and an exit code. runCli registers the commands,
 * lets CLI11 fill one options struct per command, and then dispatches; run and play share runGame,
 * while check and report have functions of their own here. In a run, trace events flow from the
 * engine through a sink into RunRecorder, which writes the trace file and builds the account
 * printed at the end. The order inside a run matters: inputs are read and file clashes refused
 * before anything is opened for writing, and the sink is attached before the manifest is set. Data
 * and output errors travel as exceptions to runCli, which turns them into messages and exit codes.
 */
#include "cli.h"
#include "explore_command.h"
#include "test_command.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "cli_diagnostics.h"
#include "cli_help_files.h"
#include "cli_run_control.h"
#include "cli_streams.h"
#include "platform/core/engine.h"
#include "platform/core/manifest.h"
#include "platform/core/nearest_name.h"
#include "platform/core/file_schemas.h"
#include "review/run_account.h"
#include "review/scene_check.h"
#include "review/timeline_check.h"
#include "platform/core/scene_loader.h"
#include "platform/core/timeline.h"
#include "review/trace_page.h"
#include "run_files.h"

namespace shiver {

namespace {

// These values are repeated as numbers in the footers of the commands below, so a change here
// needs the help texts changed too. A run stopped by a signal returns 128 plus the signal instead
// of one of these.
constexpr int kExitOk = 0;
constexpr int kExitBadData = 1;
constexpr int kExitUsage = 2;
constexpr int kExitGoalFailed = 3;  // a timeline's goal could not be met
constexpr int kExitExpectationFailed = 4;  // the run played through, but an expectation did not hold
constexpr double kDefaultSeconds = 10;
constexpr double kDefaultTraceLimitMb = 1024;

// -q: errors only; -v: the stats as well.
enum class Verbosity { Quiet, Normal, Verbose };

// Filled by CLI11 for both `run` and `play`. Options that only one of them registers keep their
// defaults under the other, so `run` leaves screenshot and record empty and `play` leaves toEnd
// false.
struct RunOptions {
    std::string manifest;
    std::string scene;
    std::string inputs;
    // At most one of seconds and frames is set, since the options exclude each other. With
    // neither, `run` plays kDefaultSeconds (or up to kMaxSeconds with --to-end) and `play` goes on
    // until the window is closed.
    std::optional<double> seconds;
    std::optional<int64_t> frames;
    bool toEnd = false;  // stop once the timeline has finished
    std::string trace;
    std::vector<std::string> traceKinds;
    // Kept in megabytes as typed; traceLimitBytes does the conversion wherever bytes are needed.
    double traceLimitMb = kDefaultTraceLimitMb;  // 0: no limit
    std::string prefs;
    bool memoryPrefs = false;
    std::string browser;  // empty: pages are only recorded
    double fps = 60;
    bool stats = false;
    bool json = false;
    Verbosity verbosity = Verbosity::Normal;
    // `play`: in a window, until closed when no frames or seconds are given.
    bool window = false;
    std::string screenshot;
    std::string record;
    double viewScale = 0;  // 0: chosen by the window
};

struct CheckOptions {
    std::string manifest;
    std::string inputs;
    bool json = false;
    Verbosity verbosity = Verbosity::Normal;
};

// Together with kMaxFps this bounds a run at 1e7 * 1000 = 1e10 frames, which is beyond 32 bits;
// frame counts are therefore int64_t.
constexpr double kMaxSeconds = 1e7;  // about four months of play
constexpr double kMaxFps = 1000;

// A finite number from `least` to `most`; CLI11's ranges let NaN through.
CLI::Validator finiteRange(double least, double most) {
    // CLI11 takes an empty string from the function as acceptance and anything else as the error
    // to show. The bounds are captured by value because the validator outlives this call.
    return CLI::Validator(
        [least, most](std::string& text) -> std::string {
            double value = 0;
            if (!CLI::detail::lexical_cast(text, value)) return fmt::format("{} is not a number", text);
            // The isfinite test also turns away infinities, and is what makes the rule explicit
            // for NaN, for which both comparisons would be false.
            if (std::isfinite(value) && value >= least && value <= most) return {};
            return fmt::format("{} is not a number from {:g} to {:g}", text, least, most);
        },
        fmt::format("NUMBER in [{:g} - {:g}]", least, most));
}

// The trace file's limit in bytes; 0: none.
uint64_t traceLimitBytes(const RunOptions& o) { return static_cast<uint64_t>(o.traceLimitMb * 1024 * 1024); }

// Data errors go to stderr, one "file:line:column: /json/path: message" per line.
int reportProblems(const std::vector<SceneProblem>& problems) {
    Diagnostics diagnostics;
    for (auto& p : problems) fmt::print(stderr, "{}\n", diagnostics.format(p));
    // Returned from here so that a caller can end with the report and its exit code in one
    // statement.
    return kExitBadData;
}

// Streams the trace to its file and into the account, keeping nothing else.
class RunRecorder {
public:
    // A file limited to some kinds still gets the run's end, which its account needs.
    RunRecorder(TraceFile* out, std::set<std::string, std::less<>> fileKinds)
        : out_(out), fileKinds_(std::move(fileKinds)) {
        // An empty set means that every kind is written. Adding "end" to an empty set would turn
        // that into a file holding nothing but the end, hence the test.
        if (!fileKinds_.empty()) fileKinds_.insert("end");
    }

    void operator()(const TraceEvent& e) {
        // Strings read back from a store file need not be valid UTF-8: the writer mends them.
        if (out_ && (fileKinds_.empty() || fileKinds_.contains(e.kind))) out_->write(e);
        // The account gets each event, whatever the file leaves out, so --trace-kinds narrows the
        // file without changing the counts in the account.
        account_.add(e);
    }
    // Called for kinds that the trace was told not to record: only the name arrives, so the event
    // can be counted but neither read nor written.
    void counted(std::string_view kind) { account_.addCounted(kind); }

    // The account as text, or as JSON with --json, to `to` (standard output,
    // or standard error when a file of the run goes to standard output).
    void printAccount(std::FILE* to, Engine& engine, const RunOptions& o, const InputTimeline& timeline,
                      double wallSeconds, int stopSignal) const {
        // Taken from the engine, since runGame has moved its own manifest there by the time the
        // account is printed.
        const GameManifest& game = engine.manifest();
        const std::string gameName = game.name.empty() ? game.file.filename().string() : game.name;
        const GameTime& time = engine.time();
        const bool stats = o.stats || o.verbosity == Verbosity::Verbose;
        const double limitMb = o.traceLimitMb;
        // Asked of the bytes rather than the megabytes, so that it agrees with the limit the file
        // was given. A limit of 0.0000005 MB is about half a byte, is cut to 0 and so counts as no
        // limit.
        const bool limited = traceLimitBytes(o) != 0;
        // The writer's thread cuts the file at its limit: its counts are whole once it wrote every line.
        const TraceWriter::Tally lines = out_ ? out_->lines() : TraceWriter::Tally{};
        // The JSON form is one document, so every optional part is added to the same object and
        // printed once. Parts that do not apply are left out, except stoppedBy and limitMb, which
        // are written as null.
        if (o.json) {
            Json account = account_.toJson();
            account["game"] = gameName;
            account["quit"] = engine.app().quitRequested();
            account["stoppedBy"] = stopSignal ? Json(StopSignals::name(stopSignal)) : Json();
            if (!o.inputs.empty()) account["inputs"] = {{"applied", timeline.applied()}, {"events", timeline.size()}};
            if (!timeline.failure().empty()) account["failure"] = timeline.failure();
            if (stats)
                account["stats"] = {{"frames", time.frameCount},         {"gameSeconds", time.time},
                                    {"unscaledSeconds", time.realTime},   {"timeScale", time.timeScale},
                                    {"physicsSteps", time.physicsStepCount},
                                    {"routinesResumed", engine.routines().resumedCount()},
                                    {"wallSeconds", wallSeconds}};
            if (out_)
                account["trace"] = {{"file", o.trace}, {"eventsWritten", lines.written}, {"eventsLeftOut", lines.leftOut},
                                    {"limitMb", limited ? Json(limitMb) : Json()}};
            // The replace handler puts a substitute character in place of invalid UTF-8. With the
            // default handler a game or file name with such bytes would make dump throw after the
            // run had been played.
            fmt::print(to, "{}\n", account.dump(2, ' ', false, Json::error_handler_t::replace));
            return;
        }
        fmt::print(to, "Account of a run of {}\n", gameName);
        fmt::print(to, "{}", account_.format());
        if (engine.app().quitRequested()) fmt::print(to, "The game quit at frame {}.\n", time.frameCount);
        if (stopSignal) fmt::print(to, "Stopped by {} at frame {}.\n", StopSignals::name(stopSignal), time.frameCount);
        if (!o.inputs.empty())
            fmt::print(to, "Inputs: {} of {} timeline events applied\n", timeline.applied(), timeline.size());
        if (stats) {
            fmt::print(to, "Stats: {} frames, {:.2f} s of game time, {:.2f} s unscaled, final time scale {}\n",
                       time.frameCount, time.time, time.realTime, time.timeScale);
            fmt::print(to, "  {} physics steps, {} routines resumed\n", time.physicsStepCount,
                       engine.routines().resumedCount());
            // Guards the division. As an example, 600 s of unscaled time played in 2 s of wall
            // time prints 300x.
            if (wallSeconds > 0)
                fmt::print(to, "  {:.0f}x faster than real time ({:.3f} s of wall time)\n", time.realTime / wallSeconds,
                           wallSeconds);
        }
        if (out_) {
            fmt::print(to, "Trace: {} events written to {}", lines.written, streamName(o.trace, true));
            if (limited) fmt::print(to, " (limit {:g} MB; --trace-limit 0 lifts it)", limitMb);
            fmt::print(to, "\n");
        }
        if (lines.leftOut > 0)
            fmt::print(to, "  {} later events left out: the trace file reached its limit of {:g} MB\n", lines.leftOut,
                       limitMb);
    }

private:
    // Borrowed from runGame and null without --trace. The file has to outlive the recorder, which
    // holds there because it is declared first.
    TraceFile* out_;
    // Empty stands for every kind; otherwise it holds the kinds asked for plus "end".
    std::set<std::string, std::less<>> fileKinds_;
    RunAccount account_;
};

// --prefs, else the manifest's "storePath" (relative to the manifest), else the
// per-user default; none with --memory-prefs.
std::optional<std::filesystem::path> storeFile(const RunOptions& o, const GameManifest& game) {
    // Having no store is a valid answer, distinct from the default path: runGame then sets no
    // preferences on the engine.
    if (o.memoryPrefs) return std::nullopt;
    if (!o.prefs.empty()) return o.prefs;
    auto it = game.settings.find("storePath");
    if (it == game.settings.end()) return defaultStorePath();
    // A storePath that is present but not a usable string is an error instead of falling back to
    // the default, so a mistyped manifest does not quietly play on the per-user store. The pointer
    // in the error leads the user to the entry.
    if (!it->is_string() || it->get<std::string>().empty())
        throw SceneLoadError({{game.file.string(), "/settings/storePath", "expected a file path"}});
    // The path operator replaces its left side when the right one is absolute, so an absolute
    // storePath is used as it stands and a relative one starts from the manifest's folder.
    return game.file.parent_path() / it->get<std::string>();
}

// Every file the run reads, and every file it writes.
RunFiles filesOf(const RunOptions& o, const GameManifest& game, const std::optional<std::filesystem::path>& store) {
    // The first argument of each entry is a description for people, and paths given by an option
    // carry the option's name. Optional files are added only when given, because an empty path
    // stands for "not asked for". A new option that reads or writes a file has to be added here to
    // take part in the check.
    RunFiles files;
    files.input("the manifest", o.manifest);
    for (auto& scene : game.scenes) files.input(fmt::format("the file of scene \"{}\"", scene.name), scene.file);
    if (!o.inputs.empty()) files.input("the --inputs timeline", o.inputs);
    // The store counts as an input although the game also writes it, so that it is compared with
    // the files named for output.
    if (store) files.input("the game's store", *store);
    if (!o.trace.empty()) files.output("--trace", o.trace);
    if (!o.screenshot.empty()) files.output("--screenshot", o.screenshot);
    if (!o.record.empty()) files.output("--record", o.record);
    return files;
}

// Plays one game from loading to exit code. A null player is fine as long as o.window is false,
// because only a window session calls it. RunErrors thrown while playing are handled here, so that
// the account is still printed; exceptions from the setup go on to runCli.
int runGame(const RunOptions& o, WindowPlayer player) {
    GameManifest game = loadManifest(inputFile(o.manifest, "the manifest"));
    InputTimeline timeline;
    if (!o.inputs.empty()) timeline = InputTimeline::load(inputFile(o.inputs, "--inputs"));

    // A copy, not a reference: `game` is moved into the engine further down while the name is
    // still needed to load the scene. Without --scene this relies on the manifest having at least
    // one scene.
    std::string scene = o.scene.empty() ? game.scenes.front().name : o.scene;
    // Checked before the store or any output is opened, so a misspelt scene name touches no files.
    // The known names are joined as "A, B, C" for the message.
    if (std::none_of(game.scenes.begin(), game.scenes.end(), [&](auto& s) { return s.name == scene; })) {
        std::string known;
        for (auto& s : game.scenes) known += fmt::format("{}{}", known.empty() ? "" : ", ", s.name);
        fmt::print(stderr, "--scene: the game has no scene \"{}\"; its scenes are {}\n", scene, known);
        return kExitUsage;
    }

    const std::optional<std::filesystem::path> store = storeFile(o, game);
    // Has to come before the lines below that open the store and create outputs; a clash found
    // later could already have cost the user a file. It throws FileClash, which runCli reports as
    // bad usage.
    filesOf(o, game, store).check();

    Engine engine(EngineConfig{.framesPerSecond = o.fps});
    if (store) engine.setPrefs(openSqliteStore(*store));
    // Outputs are optionals so that nothing is created unless asked for. They stand outside the
    // try block because they are finished or committed after the run, when the exit code is known.
    std::optional<TraceFile> traceFile;
    if (!o.trace.empty()) traceFile.emplace(o.trace, traceLimitBytes(o));
    std::optional<OutputFile> screenshot, record;
    // The window writes them by name.
    if (!o.screenshot.empty()) screenshot.emplace(o.screenshot, "the screenshot", OutputFile::Writer::ByName);
    if (!o.record.empty()) record.emplace(o.record, "the recorded input", OutputFile::Writer::ByName);
    std::set<std::string, std::less<>> fileKinds(o.traceKinds.begin(), o.traceKinds.end());
    // The recorder gets its own copy of fileKinds and adds "end" to that copy; the set here stays
    // as the user typed it and is used again below.
    RunRecorder recorder(traceFile ? &*traceFile : nullptr, fileKinds);
    if (!o.browser.empty()) engine.app().setUrlOpener(makeSystemUrlOpener(o.browser));
    // Recording is narrowed when kinds were named, or when there is neither a trace file nor a
    // window. So a plain `run` is narrowed, `run --trace f` and a plain `play` are not, and `play
    // --trace-kinds log` records log plus the kinds added below.
    if (!fileKinds.empty() || (!traceFile && !o.window)) {
        // Events of the other kinds are only counted (GUI draw lists are large).
        auto recorded = fileKinds;
        // The account and the timeline read the contents of some events, so those kinds must stay
        // recorded even if the user did not name them. They still do not reach the file, which
        // RunRecorder filters by its own set.
        recorded.insert(std::begin(RunAccount::kReadKinds), std::end(RunAccount::kReadKinds));
        recorded.insert(std::begin(InputTimeline::kObservedKinds), std::end(InputTimeline::kObservedKinds));
        // The window plays the sounds it hears of and applies the master volume.
        if (o.window) recorded.insert({"sound", "volume"});
        engine.trace().limitTo(std::move(recorded));
    }
    // What is said about the run leaves standard output to a file written there.
    std::FILE* messagesTo =
        std::ranges::any_of(std::array{&o.trace, &o.screenshot, &o.record}, [](auto* f) { return isStandardStream(*f); })
            ? stderr
            : stdout;
    std::optional<PlaySession> session;
    if (o.window) {
        // Stays empty when neither --frames nor --seconds was given, which tells the window to
        // play until it is closed.
        std::optional<int64_t> frames = o.frames;
        // Rounded, not truncated, because the product can fall just short of a whole number: 0.29
        // s at 100 fps is 28.999999999999996 in doubles and should be 29 frames.
        if (o.seconds) frames = std::llround(*o.seconds * o.fps);
        // The window is handed the temporary files next to the names the user gave. What it writes
        // there is committed at the end of this function, and only if the exit code is 0.
        session.emplace(PlaySession{engine, scene, timeline, o.inputs.empty(), frames, o.screenshot, o.record,
                                    screenshot ? screenshot->temporary().string() : "",
                                    record ? record->temporary().string() : "", {}, messagesTo});
        session->viewScale = o.viewScale;
        // The lambdas hold references to locals of this function, which is why the sink is taken
        // off again once the run has ended.
        engine.trace().setSink(
            [&](const TraceEvent& e) {
                recorder(e);
                // Looked up for each event because the callback starts out empty and is set, if at
                // all, by the player; events recorded before that go to the recorder alone.
                if (session->onTrace) session->onTrace(e);
            },
            false, [&](std::string_view kind) { recorder.counted(kind); });
    } else {
        // Without a window the timeline is fed straight from the trace, which is how it learns of
        // the events its goals and expectations wait for.
        engine.trace().setSink(
            [&](const TraceEvent& e) {
                recorder(e);
                timeline.observe(e);
            },
            false, [&](std::string_view kind) { recorder.counted(kind); });
    }
    // With the trace attached, so that warnings about the settings count.
    engine.setManifest(std::move(game));

    // Started after the files are loaded and opened, so the speed-up covers scene loading and play
    // but not the setup. The steady clock is not moved by changes to the system time.
    const auto wallStart = std::chrono::steady_clock::now();
    int code = kExitOk;
    int stopSignal = 0;
    // Covers playing only. A RunError in here becomes an exit code and the function goes on to the
    // account, whereas one from opening the store above leaves the function at once.
    try {
        if (session) {
            code = player(*session);
            // A window that never opened played nothing: its message is all there is to say.
            if (code != kExitOk && engine.time().frameCount == 0) return code;
        } else {
            // Lives only as long as this block, so a signal is watched for during headless play
            // and not while the account is printed. The window branch makes no such object here.
            StopSignals signals;
            ProgressLine progress(o.verbosity != Verbosity::Quiet);
            engine.loadSceneNow(scene);
            // An explicit --seconds wins. Otherwise --to-end gets kMaxSeconds as its bound, 6e8
            // frames at 60 fps, and relies on the timeline to stop it; a plain run gets 10 s, or
            // 600 frames. --frames overrides all of these on the next line.
            const double seconds = o.seconds.value_or(o.toEnd ? kMaxSeconds : kDefaultSeconds);
            playFrames(engine, timeline, o.frames ? *o.frames : std::llround(seconds * o.fps), progress, o.toEnd);
            stopSignal = StopSignals::received();
            // The shell convention for a process ended by a signal: SIGINT is 2 and gives 130,
            // SIGTERM is 15 and gives 143.
            if (stopSignal) code = 128 + stopSignal;
        }
    } catch (const RunError& e) {
        // The run ends here, and is accounted for like any other.
        fmt::print(stderr, "{}\n", e.message);
        code = kExitBadData;
    }
    // The run ends here; tearing the scene down at exit is not part of it.
    engine.trace().record("end", Json::object());
    // The recorder and the session are declared after the engine and so are destroyed before it.
    // With the sink off, events recorded while the engine is torn down cannot reach them.
    engine.trace().setSink({}, false);

    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;

    // A run cut short by a signal prints its account even with -q, since the user would otherwise
    // get no word of how far it came.
    if (o.verbosity != Verbosity::Quiet || stopSignal)
        recorder.printAccount(messagesTo, engine, o, timeline, wall.count(), stopSignal);
    for (auto& failed : timeline.expectationFailures()) fmt::print(stderr, "{}\n", failed.message);
    // A failed goal replaces whatever code was set before, even that of a signal: a run stopped
    // with 130 whose timeline also failed ends with 3. A failed expectation is weaker and counts
    // only if the code is still 0. The messages are printed either way, also with -q.
    if (!timeline.failure().empty()) {
        fmt::print(stderr, "{}\n", timeline.failure());
        code = kExitGoalFailed;
    } else if (code == kExitOk && !timeline.expectationFailures().empty()) {
        code = kExitExpectationFailed;
    }
    // A trace that could not be finished overrides every code so far with 1, and returning here
    // also leaves the screenshot and the recording uncommitted.
    if (traceFile && !traceFile->finish()) {
        fmt::print(stderr, "{}: writing the trace failed; what was written is in {}\n", o.trace,
                   traceFile->temporary().string());
        return kExitBadData;
    }
    // A failed run commits neither file. The test is made once, before the loop, so if the first
    // commit fails the second is still tried.
    if (code == kExitOk)
        for (auto* output : {&screenshot, &record})
            if (*output && !(*output)->commit()) code = kExitBadData;
    return code;
}

// Gathers findings from up to three sources into one list: the game itself, the timeline given
// with --inputs, and the playtests in the manifest. Nothing is printed until all are in, so the
// totals cover everything.
int runCheck(const CheckOptions& o) {
    const std::string manifest = inputFile(o.manifest, "the manifest");
    std::vector<Finding> findings = checkGame(manifest);
    if (!o.inputs.empty())
        for (auto& f : checkTimeline(inputFile(o.inputs, "--inputs"), manifest)) findings.push_back(std::move(f));
    try {
        // The manifest's playtests too, each from its own scene.
        for (const PlaytestEntry& p : loadManifest(manifest).playtests)
            for (auto& f : checkTimeline(p.timeline, manifest, p.scene)) findings.push_back(std::move(f));
    } catch (const SceneLoadError&) {
        // A manifest that cannot be read is among checkGame's findings.
    }
    Diagnostics diagnostics;
    // Whatever is not of severity Error is counted as a warning, so the two numbers add up to the
    // length of the list.
    size_t errors = std::count_if(findings.begin(), findings.end(), [](auto& f) { return f.severity == Severity::Error; });
    size_t warnings = findings.size() - errors;
    if (o.json) {
        Json list = Json::array();
        for (auto& f : findings) list.push_back(f.toJson());
        // Paths and names need not be valid UTF-8.
        fmt::print("{}\n", Json{{"findings", list}, {"errors", errors}, {"warnings", warnings}}.dump(
                              2, ' ', false, Json::error_handler_t::replace));
    } else if (findings.empty()) {
        if (o.verbosity != Verbosity::Quiet) fmt::print("no problems\n");
    } else {
        // The findings are diagnostics, on stderr; the count is the command's output.
        for (auto& f : findings) fmt::print(stderr, "{}\n", diagnostics.format(f));
        // Adds a plain "s" unless the count is one: 1 gives "1 error", while 0 gives "0 errors".
        auto count = [](size_t n, const char* word) { return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s"); };
        if (o.verbosity != Verbosity::Quiet)
            fmt::print("{} ({}, {})\n", count(findings.size(), "problem"), count(errors, "error"),
                       count(warnings, "warning"));
    }
    // Only errors decide the exit code, so a game with three warnings and no error ends with 0 and
    // can pass a build step.
    return errors ? kExitBadData : kExitOk;
}

struct ReportOptions {
    std::string trace;
    std::string html;  // empty: no page
    bool json = false;
    Verbosity verbosity = Verbosity::Normal;
};

// Rebuilds the account from a saved trace with the same RunAccount a live run uses, so both read
// alike. The trace is streamed once, feeding the account and, if wanted, the page together.
int reportTrace(const ReportOptions& o) {
    RunFiles files;
    files.input("the trace read", o.trace);
    if (!o.html.empty()) files.output("--html", o.html);
    // Has to run before the page is opened for writing, since the page could otherwise replace the
    // very trace it is to be made from.
    files.check();
    std::ifstream file;
    // For a standard stream the ifstream stays closed and std::cin is read in its place further
    // down.
    if (!isStandardStream(o.trace)) {
        checkInputFile(o.trace);
        file.open(o.trace, std::ios::binary);
        if (!file) {
            fmt::print(stderr, "{}: cannot read the trace file\n", o.trace);
            return kExitBadData;
        }
    }
    const std::string traceName = streamName(o.trace, false);
    RunAccount account;
    TracePage page;
    readTraceJsonLines(isStandardStream(o.trace) ? std::cin : file, traceName, [&](const TraceEvent& e) {
        account.add(e);
        // The page is fed only when it will be written, which spares a plain report from holding
        // rows it never prints.
        if (!o.html.empty()) page.add(e);
    });
    // Formatted once because it is used twice: printed as the account and embedded in the page.
    std::string text = account.format();
    // The page may take standard output; the account then goes to standard error.
    std::FILE* to = isStandardStream(o.html) ? stderr : stdout;
    // --json prints even with -q, which silences only the text form.
    if (o.json) fmt::print(to, "{}\n", account.toJson().dump(2, ' ', false, Json::error_handler_t::replace));
    else if (o.verbosity != Verbosity::Quiet) fmt::print(to, "Account of the run in {}\n{}", traceName, text);
    if (o.html.empty()) return kExitOk;

    // Opened only after the whole trace has been read, so a trace that fails to parse throws
    // before there is any output file to deal with.
    OutputFile out(o.html, "the page");
    // The title uses the last part of the name only: a trace at runs/a/trace.jsonl gives "Run of
    // trace.jsonl".
    if (!writeAll(out, page.html(fmt::format("Run of {}", std::filesystem::path(traceName).filename().string()), text))) {
        fmt::print(stderr, "{}: cannot write the page\n", o.html);
        return kExitBadData;
    }
    if (!out.commit()) return kExitBadData;
    // Left out with --json, because a line of text after the document would make the output
    // invalid for a JSON reader.
    if (!o.json && o.verbosity != Verbosity::Quiet)
        fmt::print(to, "Page: written to {} ({} trace events, {} kept once repeats are merged)\n",
                   streamName(o.html, true), page.eventsRead(), page.rows().size());
    return kExitOk;
}

// Built from the table of actions, so a new action shows up in the help by itself. Names are
// padded to 16 characters to line up the descriptions; a longer name pushes its own description to
// the right.
std::string timelineHelp() {
    std::string text = "Timeline actions ({\"at\": seconds, \"action\": name, ...}):\n";
    for (auto& [name, action] : timelineActions()) text += fmt::format("  {:<16} {}\n", name, action.help);
    return text;
}

// The store is a file SQLite opens and writes in place: no standard stream can be one.
CLI::Validator storeFilePath() {
    return CLI::Validator(
        [](std::string& text) {
            // An empty path is refused here because storeFile takes an empty prefs for "not
            // given": `--prefs ""` would otherwise play on the default store.
            if (text.empty()) return std::string("expected a file path");
            return isStandardStream(text) ? std::string("the store is a file; standard input or output cannot be one")
                                          : std::string();
        },
        "FILE");
}

constexpr const char* kManifestHelp =
    "The game's manifest (game.json; - for standard input, whose scene files are then found from the current folder)";

// Inputs larger than this are refused, on every command that reads files.
void addInputLimit(CLI::App& command, double& megabytes) {
    // The lower bound keeps the limit above zero once it is turned into bytes: 0.001 MB becomes
    // 1048. CLI11 keeps a reference to `megabytes`, so the variable must live until parsing is
    // done.
    command.add_option("--input-limit", megabytes, "Refuse input files larger than MB megabytes")
        ->check(finiteRange(0.001, 1e6))
        ->type_name("MB")
        ->capture_default_str();
}

// The options of `run`, which `play` shares.
void addRunOptions(CLI::App& command, RunOptions& o, const std::string& secondsHelp) {
    // Binds each option to a field of `o`, which CLI11 writes during parse, so `o` has to outlive
    // the app. Only the help of --seconds is passed in, as the default length differs between
    // `run` and `play`.
    command.add_option("MANIFEST", o.manifest, kManifestHelp)->required()->type_name("FILE");
    command.add_option("--scene", o.scene, "Scene to start in (default: the first of the manifest)")->type_name("NAME");
    command.add_option("--inputs", o.inputs, "Input timeline (JSON list of timed events; - for standard input)")
        ->type_name("FILE");
    // The pointer is kept so that --frames can exclude it; runGame depends on the two never being
    // given together.
    CLI::Option* seconds = command.add_option("--seconds", o.seconds, secondsHelp);
    seconds->check(finiteRange(0, kMaxSeconds))->type_name("S");
    command.add_option("--frames", o.frames, "Frames to play")
        ->check(CLI::Range(int64_t{0}, static_cast<int64_t>(kMaxSeconds * kMaxFps)))
        ->type_name("N")
        ->excludes(seconds);
    command.add_option("--trace", o.trace,
                       "Write the trace to FILE as JSON Lines while running (- for standard output; the account "
                       "then goes to standard error)")
        ->type_name("FILE");
    command.add_option("--trace-kinds", o.traceKinds, "Write only these kinds of events (scene,log,...); pose is written only when named")
        ->delimiter(',')
        ->type_name("KINDS");
    command.add_option("--trace-limit", o.traceLimitMb,
                       fmt::format("Write at most MB megabytes of trace; later events are left out of the file "
                                   "(default {:g}; 0: no limit)",
                                   kDefaultTraceLimitMb))
        ->check(finiteRange(0, 1e6))
        ->type_name("MB");
    // Kept for the exclusion on --memory-prefs below: storeFile looks at memoryPrefs first and
    // would ignore a path given with it.
    CLI::Option* prefs = command.add_option(
        "--prefs", o.prefs, "Preferences store file (default: the manifest's storePath, else the per-user store)");
    prefs->type_name("FILE")->check(storeFilePath());
    command.add_flag("--memory-prefs", o.memoryPrefs, "Keep the preferences in memory only")->excludes(prefs);
    command.add_option("--browser", o.browser,
                       "Open web pages with PROGRAM (e.g. xdg-open), given the address as its one argument; "
                       "only http and https pages are opened (default: pages are only recorded)")
        ->type_name("PROGRAM");
    command.add_option("--fps", o.fps, "Frames per second of the game's fixed clock")
        ->check(finiteRange(1, kMaxFps))
        ->type_name("N")
        ->capture_default_str();
    command.add_flag("--stats", o.stats, "Also print frames, physics steps, routines resumed, game and wall time, and the speed-up");
    command.add_flag("--json", o.json, "Print the account as JSON");
}

// An unknown subcommand (the first word that is not an option) is named with the known ones.
std::optional<int> refuseUnknownCommand(const CLI::App& app, int argc, char** argv) {
    // The empty filter asks for every registered subcommand. Nothing has been parsed yet, so
    // asking for the parsed ones would give an empty list.
    std::vector<std::string> known;
    for (const CLI::App* command : const_cast<CLI::App&>(app).get_subcommands({})) known.push_back(command->get_name());
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        // For `-q rnu game.json` the loop passes over -q, stops at rnu and refuses it. For `run
        // game.json` it stops at run and never looks at the file name.
        if (word.starts_with("-")) continue;
        if (std::find(known.begin(), known.end(), word) != known.end()) return std::nullopt;
        fmt::print(stderr, "shiver: unknown command \"{}\"{} (the commands are {}; see shiver --help)\n", word,
                   didYouMean(word, known), fmt::join(known, ", "));
        return kExitUsage;
    }
    // No word at all is left to parse(), which reports the missing subcommand itself or answers
    // --help and --version.
    return std::nullopt;
}

// Every command's name, so that a run builds only the command it names.
constexpr std::array<std::string_view, 7> kCommandNames = {"run", "play", "check", "report", "explore", "test", "schema"};

// The subcommand the arguments name, "" when they name none or the man page or
// completion (which describe every command) is wanted: the first word that is
// not an option, as the options before a subcommand take no value.
std::string_view commandWord(int argc, char** argv) {
    std::string_view word;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // The scan goes on after the first word so that these flags are noticed wherever they
        // stand: `run --man-page` gives "" and not "run", and every command then gets its options
        // described.
        if (arg == "--man-page" || arg == "--bash-completion") return {};
        if (word.empty() && !arg.starts_with("-")) word = arg;
    }
    return word;
}

}  // namespace

// Registers, parses and dispatches in that order. The option structs and flags are locals that
// CLI11 writes into during parse, so they are declared before the options bound to them and live
// until the command returns. A null player means that `play` can be described but not run.
int runCli(int argc, char** argv, WindowPlayer player) {
    // Only the command that runs gets its options (building every command's
    // options was a tenth of a start); the others are listed by name.
    // When the arguments name a known command, the others are not even listed:
    // each command is an object of CLI11's with a help flag of its own.
    const std::string_view wanted = commandWord(argc, argv);
    // False both for a missing and for a misspelt command. All commands are then registered, which
    // gives refuseUnknownCommand the full list to suggest from.
    const bool named = std::ranges::find(kCommandNames, wanted) != kCommandNames.end();
    // Three cases follow from this and addCommand. For `run` only that command exists, with its
    // options; for `rnu` all exist but none gets options; with no word, as in `--help`, all exist
    // with their options.
    auto described = [&](const CLI::App* command) {
        return command && (wanted.empty() || wanted == command->get_name());
    };
    // Commands that were not registered are null pointers, so the dispatch below has to go through
    // this test and not call parsed() directly.
    auto parsed = [](const CLI::App* command) { return command && command->parsed(); };
    CLI::App app{"Shiver plays games headlessly and checks their scene data."};
    auto addCommand = [&](std::string_view name, std::string description) -> CLI::App* {
        // Catches a command added below without being listed in kCommandNames, whose name would
        // then no longer be recognised as known.
        assert(std::ranges::find(kCommandNames, name) != kCommandNames.end());
        return named && wanted != name ? nullptr : app.add_subcommand(std::string(name), std::move(description));
    };
    app.set_version_flag("--version", SHIVER_VERSION);
    app.require_subcommand(1);
    // -q and -v may come before or after the subcommand.
    app.fallthrough();
    bool quiet = false, verbose = false, writeManPage = false, writeCompletion = false;
    CLI::Option* quietFlag = app.add_flag("-q,--quiet", quiet, "Print errors only");
    app.add_flag("-v,--verbose", verbose, "Print more: the stats of a run")->excludes(quietFlag);
    // For the build, which installs what they write.
    app.add_flag("--man-page", writeManPage)->group("");
    app.add_flag("--bash-completion", writeCompletion)->group("");

    RunOptions run;
    CLI::App* runCommand = addCommand("run", "Play a game headlessly and print a summary of what happened");
    if (described(runCommand)) {
        addRunOptions(*runCommand, run, fmt::format("Seconds of unscaled time to play (default {})", kDefaultSeconds));
        // Depends on --inputs because the end it waits for is that of the timeline; without one
        // there would be nothing to finish.
        runCommand->add_flag("--to-end", run.toEnd,
                             "Stop once the --inputs timeline's last event is applied and its goals met (--seconds or "
                             "--frames then bound the run; default: no bound)")
            ->needs("--inputs");
        runCommand->footer(timelineHelp() +
                           "\nExits with 0 when the run played through, 1 for bad data or a store that failed, 2 for bad "
                           "usage, 3 when a goal of the timeline could not be met, 4 when an expectation of the timeline "
                           "did not hold, and 128 + the signal when stopped by SIGINT or SIGTERM.");
    }

    RunOptions play;
    // Set here and not by an option: this field alone makes runGame take the window branch.
    play.window = true;
    CLI::App* playCommand = addCommand(
        "play", "Play a game in a window, in real time: W, A, S, D walk, the mouse looks, E uses, the left button fires");
    if (described(playCommand)) {
        addRunOptions(*playCommand, play, "Seconds of unscaled time to play (default: until the window is closed)");
        playCommand->add_option("--screenshot", play.screenshot,
                                "Save the last frame as a PNG image (- for standard output; what is said of the run then "
                                "goes to standard error)")->type_name("FILE");
        playCommand->add_option("--record", play.record,
                                "Write what the player did as an input timeline, for `run --inputs` to replay (- for standard "
                                "output)")
            ->type_name("FILE")
            ->excludes("--inputs");
        // The range does not admit 0, so a viewScale of 0 can only mean that the option was absent
        // and the window is to choose.
        playCommand
            ->add_option("--view-scale", play.viewScale,
                         "Draw the 3D view at S times the window's size and scale it up; panels and text stay sharp "
                         "(default: 1 with a graphics card, 0.4 with a software renderer such as Mesa's llvmpipe)")
            ->type_name("S")
            ->check(CLI::Range(0.25, 1.0));
    }

    CheckOptions check;
    CLI::App* checkCommand = addCommand(
        "check", "Check the manifest and every scene: the loader's problems and what the levels would get wrong");
    if (described(checkCommand)) {
        checkCommand->add_option("MANIFEST", check.manifest, kManifestHelp)->required()->type_name("FILE");
        checkCommand->add_option("--inputs", check.inputs, "Also check this input timeline (- for standard input)")->type_name("FILE");
        checkCommand->add_flag("--json", check.json, "Print the findings as JSON (severity, file, path, object, component, "
                                                     "field, message, hint)");
        checkCommand->footer("Also checks the timelines the manifest lists under \"playtests\". Exits with 1 when it "
                             "finds an error; warnings alone exit with 0.");
    }

    ReportOptions report;
    CLI::App* reportCommand = addCommand("report", "Print the account of a run from its saved trace");
    if (described(reportCommand)) {
        reportCommand->add_option("TRACE", report.trace, "A trace written by run --trace (JSON Lines; - for standard input)")
            ->required()
            ->type_name("FILE");
        reportCommand->add_option("--html", report.html,
                                  "Also write a page that draws the run as a timeline (one HTML file, opens offline; "
                                  "- for standard output)")
            ->type_name("FILE");
        reportCommand->add_flag("--json", report.json, "Print the account as JSON");
    }

    std::string exploreManifest, exploreScene;
    CLI::App* exploreCmd = addCommand(
        "explore", "Walk the player to every use target and trigger volume of a level it can reach, press Use there, "
                   "and report what happened and any soft lock");
    if (described(exploreCmd)) {
        exploreCmd->add_option("MANIFEST", exploreManifest, kManifestHelp)->required()->type_name("FILE");
        exploreCmd->add_option("--scene", exploreScene, "The level to explore")->required()->type_name("NAME");
        exploreCmd->footer("Exits with 0 when the level ended, 3 when nothing more could be reached before it did.");
    }

    TestOptions test;
    CLI::App* testCmd = addCommand(
        "test", "Run the game's playtests (the timelines its manifest lists under \"playtests\", or those named), "
                "several at once, each from an empty store of its own, and report each result");
    if (described(testCmd)) {
        testCmd->add_option("MANIFEST", test.manifest, "The game's manifest (game.json)")->required()->type_name("FILE");
        testCmd->add_option("TIMELINE", test.timelines, "Run these timelines instead of the manifest's playtests")
            ->type_name("FILE");
        testCmd->add_option("-j,--jobs", test.jobs, "Playtests run at once (default: one per core)")
            ->check(CLI::Range(1, 1024))
            ->type_name("N");
        testCmd->add_option("--timeout", test.timeout, "Wall seconds a playtest may take unless it names its own bound")
            ->check(finiteRange(0.001, kMaxSeconds))
            ->type_name("S")
            ->capture_default_str();
        testCmd->add_option("--junit", test.junit, "Write the results as JUnit XML, for CI servers")->type_name("FILE");
        testCmd->add_option("--html", test.html, "Write each playtest's trace page and an index.html linking them into DIR")
            ->type_name("DIR");
        testCmd->add_option("--keep", test.keep,
                            "Keep each playtest's files (store.sqlite, trace.jsonl, account.json, errors.txt) in a folder "
                            "of its own in DIR, which must be empty")
            ->type_name("DIR");
        testCmd->footer("Prints one line per playtest, in the order listed, and a total. Exits with 0 when every "
                        "playtest passed, 4 when one failed or timed out, 1 for a bad manifest, 2 for bad usage, and "
                        "128 + the signal when stopped by SIGINT or SIGTERM (the running playtests are stopped, the "
                        "rest not run).");
    }

    CLI::App* schemaCommand = addCommand("schema", "Print the JSON Schema of scene files");
    bool manifestSchemaWanted = false, timelineSchemaWanted = false;
    if (described(schemaCommand)) {
        // Kept so that --timeline can exclude it; the choice of schema at the end tests the
        // manifest flag first.
        CLI::Option* manifestFlag =
            schemaCommand->add_flag("--manifest", manifestSchemaWanted, "Print the schema of game manifests instead");
        schemaCommand->add_flag("--timeline", timelineSchemaWanted, "Print the schema of input timelines instead")
            ->excludes(manifestFlag);
    }

    // Set from the default in bytes (shifting by 20 divides by 1024 * 1024) before the options are
    // added, because capture_default_str reads the variable at that moment for the help text.
    double inputLimitMb = static_cast<double>(kDefaultInputSizeLimit >> 20);
    for (CLI::App* command : {runCommand, playCommand, checkCommand, reportCommand, testCmd})
        if (described(command)) addInputLimit(*command, inputLimitMb);

    // Comes before parse() so that a misspelt command gets a suggestion and the list of commands.
    if (std::optional<int> code = refuseUnknownCommand(app, argc, argv)) return *code;
    try {
        // The man page and the completion need no subcommand.
        for (int i = 1; i < argc; ++i) {
            std::string_view arg = argv[i];
            // The requirement is lifted before parsing, since parse() itself would fail on the
            // missing subcommand.
            if (arg == "--man-page" || arg == "--bash-completion") app.require_subcommand(0);
        }
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 delivers --help and --version as ParseErrors too: exit() prints the text and
        // returns 0 for them. Its own codes for real errors are all folded into kExitUsage.
        return app.exit(e) == 0 ? kExitOk : kExitUsage;
    }
    if (writeManPage) return fmt::print("{}", manPage(app, SHIVER_VERSION)), kExitOk;
    if (writeCompletion) return fmt::print("{}", bashCompletion(app)), kExitOk;
    const Verbosity verbosity = quiet ? Verbosity::Quiet : verbose ? Verbosity::Verbose : Verbosity::Normal;
    run.verbosity = play.verbosity = check.verbosity = report.verbosity = verbosity;

    // Has to precede the dispatch, as the commands start reading files at once. The fraction of a
    // byte is cut off.
    setInputSizeLimit(static_cast<uint64_t>(inputLimitMb * 1024 * 1024));
    try {
        // The null player is never called, because run.window stays false.
        if (parsed(runCommand)) return runGame(run, nullptr);
        if (parsed(playCommand)) {
            // Tested only after parsing, so that `play --help` works in a build without a window
            // as well.
            if (!player) {
                fmt::print(stderr,
                           "play: this shiver was built without a window (building one needs SDL2, SDL2_ttf, "
                           "SDL2_image and libepoxy); install them and build again, or play headlessly with `shiver run`\n");
                return kExitUsage;
            }
            return runGame(play, player);
        }
        if (parsed(checkCommand)) return runCheck(check);
        if (parsed(reportCommand)) return reportTrace(report);
        if (parsed(exploreCmd)) return exploreCommand(inputFile(exploreManifest, "the manifest"), exploreScene);
        if (parsed(testCmd)) {
            test.quiet = verbosity == Verbosity::Quiet;
            return testCommand(test);
        }
        if (parsed(schemaCommand))
            fmt::print("{}\n", (manifestSchemaWanted   ? manifestSchema()
                                : timelineSchemaWanted ? timelineSchema()
                                                       : sceneSchema())
                                   .dump(2));
        return kExitOk;
    } catch (const SceneLoadError& e) {
        return reportProblems(e.problems);
    } catch (const FileClash& e) {
        // The user named one file for two uses, so this counts as bad usage and not as bad data.
        fmt::print(stderr, "{}\n", e.what());
        return kExitUsage;
    } catch (const OutputError& e) {
        fmt::print(stderr, "{}\n", e.what());
        return kExitBadData;
    } catch (const RunError& e) {  // the store, at open
        fmt::print(stderr, "{}\n", e.message);
        return kExitBadData;
    }
}

}  // namespace shiver
