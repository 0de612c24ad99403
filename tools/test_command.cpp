/*
 * Runs playtests as processes of this same program and turns what each leaves on disk into a
 * verdict. testCommand gives each entry a folder and a Playtest record, then polls from one loop:
 * it starts runs while there is room, reaps those that ended and signals those past their time. A
 * run reports through its files and its wait status, which resultOf reads once the process is
 * gone. Results are stored by list index, so the printed lines and both reports keep the list's
 * order. The folders must outlast the loop, as resultOf reads from them.
 */
#include "test_command.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "cli_run_control.h"
#include "cli_streams.h"
#include "platform/core/engine.h"
#include "platform/core/manifest.h"
#include "review/playtest_report.h"
#include "review/run_account.h"
#include "review/trace_page.h"
#include "run_files.h"

extern char** environ;

namespace shiver {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Kind = PlaytestResult::Problem::Kind;

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitNotAllPassed = 4;
// How long a playtest stopped with SIGTERM at its bound has to close its trace before SIGKILL.
constexpr auto kGrace = std::chrono::seconds(2);
constexpr auto kPoll = std::chrono::milliseconds(5);

int coresAvailable() {
    cpu_set_t set;
    // The affinity mask counts the cores this process may use: pinned to 2 of 16, it gives 2. The
    // fallback may return 0 when the number is unknown, hence the floor of 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// A folder of its own under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a string that can
        // be changed.
        std::string pattern = (fs::temp_directory_path() / "shiver-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw OutputError("cannot make a temporary folder in " + fs::temp_directory_path().string());
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// One playtest's process and its files.
struct Playtest {
    PlaytestEntry entry;
    fs::path folder;
    // Stays -1 until the process is started, and also when starting it fails.
    pid_t pid = -1;
    Clock::time_point started;
    double timeout = 0;
    bool stopped = false;  // sent SIGTERM at its bound
    bool killed = false;   // sent SIGKILL after the grace
    bool interrupted = false;  // sent SIGTERM because shiver test was stopped
    // The raw status from waitpid, to be taken apart with WIFEXITED and its kin; it is not an exit
    // code.
    int status = 0;
    bool done = false;
    double wallSeconds = 0;

    fs::path store() const { return folder / "store.sqlite"; }
    fs::path trace() const { return folder / "trace.jsonl"; }
    fs::path output() const { return folder / "account.json"; }
    fs::path errors() const { return folder / "errors.txt"; }
};

// `shiver run` of the playtest, by this program's own file, with its output in the playtest's folder.
pid_t spawnRun(const Playtest& p, const std::string& manifest, bool fullTrace) {
    std::vector<std::string> args = {"shiver", "run", manifest, "--inputs", p.entry.timeline.string(), "--prefs",
                                     p.store().string(), "--json", "--trace", p.trace().string()};
    // The kinds the account reads, unless a page or --keep wants the whole trace.
    if (!fullTrace)
        args.insert(args.end(), {"--trace-kinds", fmt::format("{}", fmt::join(RunAccount::kReadKinds, ","))});
    if (!p.entry.scene.empty()) args.insert(args.end(), {"--scene", p.entry.scene});
    // The option is given in MiB and may be a fraction: a limit of 1572864 bytes is passed as 1.5.
    args.insert(args.end(), {"--input-limit", fmt::format("{}", static_cast<double>(inputSizeLimit()) / (1 << 20))});
    if (p.entry.seconds) args.insert(args.end(), {"--seconds", fmt::format("{}", *p.entry.seconds)});
    else args.push_back("--to-end");
    // These pointers lead into the strings of `args`, which must not grow or change from here
    // until the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Several runs go at once, so none may read from, or wait on, the standard input of this
    // process.
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, p.output().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, p.errors().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const int error = posix_spawn(&pid, self.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    // posix_spawn returns the error number itself, 0 for success. The caller sees a failure as -1.
    return error == 0 ? pid : -1;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string firstLine(const std::string& text) {
    const size_t end = text.find('\n');
    // Without a newline `end` is npos, and substr then gives the whole text.
    return text.substr(0, end);
}

// The trace of the run: complete, or what a killed run left in its partial file.
void readTrace(const Playtest& p, const std::function<void(const TraceEvent&)>& each) {
    fs::path file = p.trace();
    if (!fs::exists(file)) file += ".partial";
    std::ifstream in(file, std::ios::binary);
    try {
        readTraceJsonLines(in, file.string(), each);
    } catch (const SceneLoadError&) {
        // The last line of a killed run may be cut short: what came before stands.
    }
}

// "003-restarts": the playtest's place in the list and its timeline's name, for its files.
std::string fileStem(size_t index, const PlaytestEntry& entry) {
    return fmt::format("{:03}-{}", index + 1, entry.timeline.stem().string());
}

// Judges one ended run from its trace, its JSON output, its wait status and its error text. Failed
// expectations are collected first, then at most one reason for how the run ended. The page, if
// wanted, is written for failed runs as well.
PlaytestResult resultOf(const Playtest& p, const fs::path& htmlFolder, size_t index) {
    PlaytestResult r;
    r.name = p.entry.name;
    r.wallSeconds = p.wallSeconds;
    RunAccount account;
    std::optional<TracePage> page;
    if (!htmlFolder.empty()) page.emplace();
    // One pass over the trace feeds both the account and the page, so the file is not read twice.
    readTrace(p, [&](const TraceEvent& e) {
        account.add(e);
        if (page) page->add(e);
    });
    r.account = account.format();
    // The playtest's name says which file; its reasons start at the place in it.
    for (auto& f : account.failedExpectations())
        r.problems.push_back({Kind::Expectation, fmt::format("{}: expected {}; seen: {}", f.path, f.condition, f.seen)});

    // Stays null when the run was cut off before its JSON was whole; the is_object test below then
    // passes over it.
    Json result;
    try {
        result = Json::parse(readText(p.output()));
    } catch (const Json::exception&) {
    }
    // -1 stands for a run that did not exit by itself, such as one ended by a signal, so it counts
    // as nonzero below.
    const int code = WIFEXITED(p.status) ? WEXITSTATUS(p.status) : -1;
    // The order matters: a run this command stopped also tends to end by a signal or with a
    // nonzero status, and would otherwise be reported as a run that broke. The bound is tested
    // before the interruption, so a run that met both counts as timed out.
    if (p.stopped) {
        r.problems.push_back({Kind::Timeout, fmt::format("timed out: stopped after {:g} s of wall time", p.timeout)});
    } else if (p.interrupted) {
        r.problems.push_back({Kind::Run, fmt::format("stopped: shiver test was stopped by {}",
                                                     StopSignals::name(StopSignals::received()))});
    } else if (result.is_object() && result.contains("failure") && result["failure"].is_string()) {
        std::string failure = result["failure"].get<std::string>();
        // Drops the timeline's name from the front, as the result already carries the playtest's
        // name: for timeline "a.txt", "a.txt: not reached" becomes "not reached".
        if (const std::string file = p.entry.timeline.string() + ": "; failure.starts_with(file)) failure.erase(0, file.size());
        // Status 4 with failed expectations is already explained by the problems listed above.
        // Status 4 without any still gets a reason here, so the failure is not lost.
        r.problems.push_back({Kind::Goal, std::move(failure)});
    } else if (code != 0 && !(code == 4 && !account.failedExpectations().empty())) {
        const std::string why = firstLine(readText(p.errors()));
        r.problems.push_back({Kind::Run, WIFSIGNALED(p.status)
                                             ? fmt::format("the run was ended by signal {}", WTERMSIG(p.status))
                                             : fmt::format("the run ended with status {}{}{}", code, why.empty() ? "" : ": ", why)});
    }
    if (page) {
        r.page = fileStem(index, p.entry) + ".html";
        OutputFile out(htmlFolder / r.page, "the page");
        // commit() is reached only if the whole text was written; otherwise the destructor of
        // `out` removes the temporary.
        if (!writeAll(out, page->html(fmt::format("Playtest {}", p.entry.name), r.account)) || !out.commit())
            throw OutputError(fmt::format("{}: cannot write the page", (htmlFolder / r.page).string()));
    }
    return r;
}

void printResult(const PlaytestResult& r, bool quiet) {
    switch (r.outcome()) {
        case PlaytestResult::Outcome::Passed:
            if (!quiet) fmt::print("passed     {} ({:.1f} s)\n", r.name, r.wallSeconds);
            break;
        case PlaytestResult::Outcome::Failed:
            fmt::print("FAILED     {}: {}\n", r.name, r.firstReason());
            break;
        case PlaytestResult::Outcome::TimedOut:
            fmt::print("TIMED OUT  {}: {}\n", r.name, r.firstReason());
            break;
    }
    // Shows each result as it comes, even when standard output is a pipe and would be buffered in
    // blocks.
    std::fflush(stdout);
}

void writeFile(const fs::path& target, const std::string& text, const char* what) {
    OutputFile out(target, what);
    if (!writeAll(out, text) || !out.commit()) throw OutputError(fmt::format("{}: cannot write {}", target.string(), what));
}

}  // namespace

// Works in stages: collect the entries, check the files, prepare the folders, run everything, then
// write the reports. Usage errors in the entries return early, before anything is created; later
// trouble with files is thrown as FileClash or OutputError.
int testCommand(const TestOptions& o) {
    GameManifest game = loadManifest(o.manifest);
    std::vector<PlaytestEntry> entries;
    for (auto& t : o.timelines) {
        if (!fs::is_regular_file(t)) {
            fmt::print(stderr, "{}: no such timeline file\n", t);
            return kExitUsage;
        }
        // A timeline the manifest lists is run as the manifest describes it.
        std::error_code error;
        // fs::equivalent compares the files, not the spelling, so "./a.txt" finds a listed
        // "a.txt". With the error argument, a listed timeline that does not exist is no match
        // instead of an exception.
        auto listed = std::find_if(game.playtests.begin(), game.playtests.end(),
                                   [&](const PlaytestEntry& p) { return fs::equivalent(p.timeline, t, error); });
        PlaytestEntry entry = listed == game.playtests.end() ? PlaytestEntry{} : *listed;
        // Only the name and the path follow the command line; the scene, length, store and timeout
        // of a listed entry stay.
        entry.name = t;
        entry.timeline = t;
        entries.push_back(std::move(entry));
    }
    if (o.timelines.empty()) entries = game.playtests;
    if (entries.empty()) {
        fmt::print(stderr, "{}: the manifest lists no playtests under \"playtests\", and none were named\n", o.manifest);
        return kExitUsage;
    }
    const fs::path html = o.html;
    RunFiles files;
    files.input("the manifest", o.manifest);
    for (auto& e : entries) files.input(fmt::format("the timeline of playtest {}", e.name), e.timeline);
    if (!o.junit.empty()) files.output("--junit", o.junit);
    if (!html.empty()) files.output("--html's index page", html / "index.html");
    // Comes before any folder is made, so a clash leaves the disk as it was.
    files.check();
    if (!html.empty()) {
        std::error_code error;
        fs::create_directories(html, error);
        if (!fs::is_directory(html)) throw OutputError(fmt::format("--html: cannot make the folder {}", o.html));
    }

    std::optional<TemporaryFolder> temporary;
    // create_directories returns false for a folder already there as well as for a failure.
    // is_empty then decides: an existing empty folder is accepted, while a full one, or one that
    // cannot be read, is refused.
    if (o.keep.empty()) temporary.emplace();
    else if (std::error_code error; !fs::create_directories(o.keep, error) && !fs::is_empty(o.keep, error))
        throw OutputError(fmt::format("--keep: {} is not an empty folder", o.keep));
    const fs::path folders = temporary ? temporary->path() : fs::path(o.keep);
    std::vector<Playtest> playtests;
    for (size_t i = 0; i < entries.size(); ++i) {
        // This reference holds for one round only, as the next emplace_back may move the vector.
        // Once the loop ends, the size is fixed.
        Playtest& p = playtests.emplace_back();
        p.entry = std::move(entries[i]);
        p.folder = folders / fileStem(i, p.entry);
        p.timeout = p.entry.timeout.value_or(o.timeout);
        std::error_code error;
        fs::create_directory(p.folder, error);
        // A store the playtest names is where it starts from: it plays a copy, so the file stays as it is.
        if (!error && !p.entry.store.empty()) fs::copy_file(p.entry.store, p.store(), error);
        if (error) throw OutputError(fmt::format("{}: cannot prepare the playtest's folder: {}", p.folder.string(), error.message()));
    }

    const size_t jobs = o.jobs > 0 ? o.jobs : coresAvailable();
    const auto start = Clock::now();
    // SIGINT or SIGTERM: the running playtests are stopped as at their bound, the rest not started.
    StopSignals signals;
    bool stopping = false;
    // One slot for each playtest, empty until its verdict is known. The loop below ends when all
    // are filled and printed.
    std::vector<std::optional<PlaytestResult>> results(playtests.size());
    // Playtests before `next` have been started, or at least tried; `running` counts those of them
    // not yet done.
    size_t next = 0, running = 0, printed = 0;
    while (printed < playtests.size()) {
        if (StopSignals::received() && !stopping) {
            // Makes this block run once, though the signal stays recorded. It also closes the
            // start loop below.
            stopping = true;
            // Those not started get a result at once, or the loop would wait for them without end.
            for (size_t i = next; i < playtests.size(); ++i)
                results[i] = PlaytestResult{playtests[i].entry.name,
                                            {{Kind::Run, fmt::format("not run: shiver test was stopped by {}",
                                                                     StopSignals::name(StopSignals::received()))}},
                                            0, "", ""};
            for (size_t i = 0; i < next; ++i)
                if (!playtests[i].done) {
                    // The `done` test above matters here: a playtest that failed to start has pid
                    // -1, and kill with -1 signals every process the user may signal. A reaped pid
                    // could by now belong to another process.
                    kill(playtests[i].pid, SIGTERM);
                    playtests[i].interrupted = true;
                }
        }
        for (; !stopping && running < jobs && next < playtests.size(); ++next, ++running) {
            Playtest& p = playtests[next];
            p.started = Clock::now();
            p.pid = spawnRun(p, o.manifest, !html.empty() || !o.keep.empty());
            if (p.pid < 0) {
                p.done = true;
                // The wait status of a process that exited with 127, so resultOf needs no special
                // case: WEXITSTATUS gives 127 back.
                p.status = 127 << 8;
                // Cancels the ++running in the loop's header, which still follows. From 0 the
                // unsigned count wraps round and comes back to 0.
                --running;
                results[next] = resultOf(p, html, next);
            }
        }
        for (size_t i = 0; i < next; ++i) {
            Playtest& p = playtests[i];
            if (p.done) continue;
            const auto now = Clock::now();
            // With WNOHANG the call returns 0 while the process runs. It yields the status only
            // once, so `done` must be set to keep later rounds from waiting on this pid again.
            if (waitpid(p.pid, &p.status, WNOHANG) == p.pid) {
                p.done = true;
                --running;
                // Measured when the end is noticed, so it includes the wait for this round of
                // polling.
                p.wallSeconds = std::chrono::duration<double>(now - p.started).count();
                results[i] = resultOf(p, html, i);
                continue;
            }
            const auto bound = p.started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(p.timeout));
            // With a timeout of 300 s, SIGTERM goes out at 300 s and SIGKILL at 302 s if the
            // process is still there. The two flags keep each from being sent again on every
            // round.
            if (!p.stopped && now >= bound) {
                kill(p.pid, SIGTERM);
                p.stopped = true;
            } else if (p.stopped && !p.killed && now >= bound + kGrace) {
                kill(p.pid, SIGKILL);
                p.killed = true;
            }
        }
        // Results go out in the order of the list, whatever the order they finish in.
        for (; printed < results.size() && results[printed]; ++printed) printResult(*results[printed], o.quiet);
        // Skipped after the last result, so the command does not end one poll late.
        if (printed < playtests.size()) std::this_thread::sleep_for(kPoll);
    }

    std::vector<PlaytestResult> all;
    // Each slot is filled by now, because the loop ends only after printing them all.
    for (auto& r : results) all.push_back(std::move(*r));
    size_t passed = 0, failed = 0, timedOut = 0;
    for (auto& r : all) {
        const auto outcome = r.outcome();
        passed += outcome == PlaytestResult::Outcome::Passed;
        failed += outcome == PlaytestResult::Outcome::Failed;
        timedOut += outcome == PlaytestResult::Outcome::TimedOut;
    }
    // A game without a name goes by the file name of its manifest in the reports.
    const std::string gameName = game.name.empty() ? game.file.filename().string() : game.name;
    if (!o.junit.empty()) writeFile(o.junit, junitXml(gameName, all), "the JUnit report");
    if (!html.empty()) writeFile(html / "index.html", playtestIndexPage(gameName, all), "the index page");
    // The last number is how many could run at once: 8 jobs for 3 playtests prints 3.
    fmt::print("{} playtest{}: {} passed, {} failed, {} timed out ({:.1f} s, {} at a time)\n", all.size(),
               all.size() == 1 ? "" : "s", passed, failed, timedOut,
               std::chrono::duration<double>(Clock::now() - start).count(), std::min(jobs, all.size()));
    // The shell's convention for a run ended by a signal: 130 for SIGINT, 143 for SIGTERM. It
    // comes after the reports, so a stopped suite still writes them, and it goes before the
    // verdict.
    if (StopSignals::received()) return 128 + StopSignals::received();
    return passed == all.size() ? kExitOk : kExitNotAllPassed;
}

}  // namespace shiver
