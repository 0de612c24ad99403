// The conventions a user expects of a command line: unknown commands named,
// "-" for standard streams, errors on stderr located by line and column,
// signals that still end with an account, a bounded trace, -q, -v and --json.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/cli_run.h"
#include "platform/core/json_position.h"
#include "platform/test_scene.h"

namespace shiver {
namespace {

namespace fs = std::filesystem;
using testing::CommandResult;
using testing::quoted;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// From the source folder, not __FILE__, which a compiler cache may make relative.
const fs::path kFileTour = fs::path(SHIVER_EXAMPLES).parent_path() / "tests/tools/file_tour";
// Already quoted for the shell, so it goes into commands as it is. For a file system call or an
// expected message, the plain path has to be built again, as EveryFileOptionTakesDash does.
const std::string kGame = quoted((kFileTour / "game.json").string());
const std::string kInputs = quoted((kFileTour / "inputs.json").string());

// Commands run inside the temp folder itself, so tests can use bare names such as t.jsonl, and
// error messages begin with those same short names.
class CommandLine : public ::testing::Test {
protected:
    testing::TempDir dir;

    // stdout in `output`, stderr in `errors`.
    CommandResult shiver(const std::string& args) {
        return testing::runShiver(args, {.workingDir = dir.path(), .errorsFile = dir.path() / "stderr.txt"});
    }
    // Takes a complete shell command rather than arguments for the program, for tests that need
    // background jobs, redirection to a file or another program in front.
    CommandResult shell(const std::string& command) {
        return testing::runCommand(command, {.workingDir = dir.path(), .errorsFile = dir.path() / "stderr.txt"});
    }
    // Json::parse throws on text that is not JSON, so a line of the account straying into the
    // trace fails the test here.
    std::vector<Json> traceLines(const std::string& text) {
        std::vector<Json> events;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) events.push_back(Json::parse(line));
        return events;
    }
};

TEST_F(CommandLine, AnUnknownCommandIsNamedWithTheKnownOnes) {
    // The first word resembles no command and the second is a slip for "run"; both must be named
    // and answered with the full list, while the suggestion is checked for the second alone.
    for (const char* word : {"frobnicate", "rnu"}) {
        SCOPED_TRACE(word);
        CommandResult r = shiver(word);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_THAT(r.output, IsEmpty());
        EXPECT_THAT(r.errors, HasSubstr(std::string("unknown command \"") + word + "\""));
        EXPECT_THAT(r.errors, HasSubstr("the commands are run, play, check, report, explore, test, schema"));
    }
    EXPECT_THAT(shiver("rnu").errors, HasSubstr("did you mean \"run\"?"));
}

TEST_F(CommandLine, DashReadsStandardInputAndWritesStandardOutput) {
    // The timeline from stdin, the trace to stdout: the account moves to stderr.
    CommandResult r = shiver("run " + kGame + " --memory-prefs --inputs - --trace - < " + kInputs);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    std::vector<Json> events = traceLines(r.output);
    ASSERT_FALSE(events.empty());
    // The closing event must be the last line, so a reader of the stream can tell a finished trace
    // from one cut short.
    EXPECT_EQ(events.back()["kind"], "end");
    EXPECT_THAT(r.errors, HasSubstr("Inputs: 9 of 9 timeline events applied"));
    EXPECT_THAT(r.errors, HasSubstr("events written to standard output"));
    EXPECT_FALSE(fs::exists(dir.path() / "-")) << "no file named \"-\"";

    // The trace read back from stdin; the page written to stdout, the account to stderr.
    dir.write("t.jsonl", r.output);
    // The trace captured from stdout is fed back through stdin, so both directions are tested on
    // the same data. The account's heading says "standard input" where it would otherwise name a
    // file.
    CommandResult report = shiver("report - < t.jsonl");
    ASSERT_EQ(report.exitCode, 0) << report.errors;
    EXPECT_THAT(report.output, HasSubstr("Account of the run in standard input\nScene \"yard\""));
    CommandResult page = shiver("report t.jsonl --html -");
    ASSERT_EQ(page.exitCode, 0) << page.errors;
    EXPECT_THAT(page.output, HasSubstr("<html"));
    EXPECT_THAT(page.errors, HasSubstr("Page: written to standard output"));
}

TEST_F(CommandLine, EveryFileOptionTakesDash) {
    // From the game's own folder, where a manifest on stdin finds its scenes.
    const std::string game = (kFileTour / "game.json").string(), inputs = (kFileTour / "inputs.json").string();
    // Runs in the source folder, but stderr still goes to a file in the temp folder, so capturing
    // it leaves nothing among the sources.
    auto inTour = [&](const std::string& args) {
        return testing::runShiver(args, {.workingDir = kFileTour, .errorsFile = dir.path() / "stderr.txt"});
    };
    struct Case {
        const char* command;
        std::string input;
        int exitCode;
        const char* output;
    };
    // 60 frames last 1 s, which is why 3 of the 9 timeline events are due in the second case. The
    // exit code is given per case because `explore` is expected to end with 3 here, not 0.
    const Case cases[] = {
        {"run - --memory-prefs --frames 10", game, 0, "Scene \"yard\""},
        {"run game.json --memory-prefs --inputs - --frames 60", inputs, 0, "Inputs: 3 of 9 timeline events applied"},
        {"check -", game, 0, "no problems"},
        {"check game.json --inputs -", inputs, 0, "no problems"},
        {"explore - --scene yard", game, 3, "Exploring scene \"yard\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        CommandResult r = inTour(std::string(c.command) + " < " + quoted(c.input));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.errors;
        EXPECT_THAT(r.output, HasSubstr(c.output));
    }

    // Elsewhere the scenes are not found, and the error is placed in standard input.
    CommandResult elsewhere = shiver("check - < " + kGame);
    EXPECT_EQ(elsewhere.exitCode, 1);
    EXPECT_THAT(elsewhere.errors, HasSubstr("standard input:4:5: /scenes/0: error: scene file yard.json does not exist"));

    // One file at most from standard input, one to standard output; no store on either.
    struct Refusal {
        std::string command;
        const char* message;
    };
    // A stream can serve one option: two readers would share out the same input, and two writers
    // would mix their bytes. The message names the option refused and the one that already holds
    // the stream. These count as usage errors, hence exit code 2.
    const Refusal refusals[] = {
        {"run - --memory-prefs --inputs - < game.json", "--inputs: standard input is already the manifest"},
        {"play game.json --memory-prefs --frames 1 --trace - --record -",
         "--record: standard output is already --trace; only one output can go to it"},
        {"run game.json --prefs -", "the store is a file; standard input or output cannot be one"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.command);
        CommandResult refused = inTour(r.command);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_THAT(refused.errors, HasSubstr(r.message));
    }
}

#ifdef SHIVER_WITH_WINDOW
// Runs that open a window, apart so that the checked build can run them without leak checks.
class PlayUnderXvfb : public CommandLine {};

// `play` writes its screenshot or its recording to standard output, and what it says to standard error.
TEST_F(PlayUnderXvfb, WritesItsScreenshotOrRecordingToStandardOutput) {
    // The shell's `command -v` fails when the program is not on the path, and the test is then
    // skipped instead of failing on machines without it.
    if (shell("command -v xvfb-run").exitCode != 0) GTEST_SKIP() << "xvfb-run is not installed";
    // Starts the search for a display at 500 to 899 depending on the process id, for example 845
    // for process 12345, so tests running side by side seldom try the same one. With -a, xvfb-run
    // moves on if the number is taken.
    const std::string xvfb = "xvfb-run -a -n " + std::to_string(500 + getpid() % 400) + " -s '-screen 0 1280x720x24' ";
    const std::string play = xvfb + quoted(SHIVER_CLI) + " play " + kGame + " --memory-prefs --frames 5 ";
    CommandResult shot = shell(play + "--inputs " + kInputs + " --screenshot - > shot.png");
    ASSERT_EQ(shot.exitCode, 0) << shot.errors;
    // These eight bytes are the PNG signature. Any message printed to stdout ahead of the image
    // would push them from the start of the file.
    EXPECT_EQ(testing::readFile(dir.path() / "shot.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_THAT(shot.errors, AllOf(HasSubstr("Screenshot of frame 5 written to -"), HasSubstr("Account of a run of Demo")));

    CommandResult recording = shell(play + "--record - > recording.json");
    ASSERT_EQ(recording.exitCode, 0) << recording.errors;
    // The parse covers the whole file, so text before or after the recording would fail it.
    EXPECT_TRUE(Json::parse(testing::readFile(dir.path() / "recording.json")).is_array());
    EXPECT_THAT(recording.errors, HasSubstr("input events in 5 frames to -"));
    EXPECT_FALSE(fs::exists(dir.path() / "-")) << "no file named \"-\"";
}
#endif

TEST_F(CommandLine, DataErrorsGoToStderrWithLineColumnAndPointer) {
    dir.write("scene.json", "{\n  \"objects\": [\n    {\"name\": \"Crate\",\n     \"components\": [{\"type\": \"BoxCollider\", "
                            "\"sizee\": [1, 1, 1]}]}\n  ]\n}\n");
    dir.write("broken.json", "{\n  \"objects\": [\n    {\"name\": \"Crate\",,}\n  ]\n}\n");
    struct Case {
        const char* scene;
        const char* where;
        const char* message;
    };
    const Case cases[] = {
        // The line and column of the member at fault.
        {"scene.json", "scene.json:4:54: /objects/0/components/0/sizee: ", "unknown field \"sizee\" of BoxCollider"},
        // A syntax error where the parser stopped.
        {"broken.json", "broken.json:3:22: ", "malformed JSON at line 3, column 22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        // Rewrites the manifest for each case so that it points at the scene under test; the
        // commands below can then stay the same.
        dir.write("game.json", std::string(R"({"name": "Tiny", "scenes": [")") + c.scene + "\"]}");
        // `run` and `check` must report the same mistake at the same place, with the same exit
        // code.
        for (const char* command : {"run game.json --memory-prefs --frames 1", "check game.json"}) {
            SCOPED_TRACE(command);
            CommandResult r = shiver(command);
            EXPECT_EQ(r.exitCode, 1);
            // The output has to start with file, line and column, with no program name or heading
            // before it, so that editors and scripts can pick out the position.
            EXPECT_THAT(r.errors, AllOf(::testing::StartsWith(c.where), HasSubstr(c.message))) << r.errors;
            EXPECT_THAT(r.output, Not(HasSubstr(c.scene))) << "no error on stdout";
        }
    }
}

TEST_F(CommandLine, EveryDataFileMayNameItsSchema) {
    // None of the three schema files exists in the temp folder, so naming one must not make the
    // program depend on it.
    dir.write("scene.json", R"({"$schema": "scene.schema.json", "objects": [{"name": "Crate"}]})");
    dir.write("game.json", R"({"$schema": "manifest.schema.json", "name": "Tiny", "scenes": ["scene.json"]})");
    // Here the timeline is an object with its list under "events", where other tests write a bare
    // array; both forms are accepted. The event at 0.1 s is due by frame 6, well within the 10
    // frames run below.
    dir.write("inputs.json", R"({"$schema": "timeline.schema.json", "events": [{"at": 0.1, "action": "hold", "button": "Use"}]})");
    CommandResult check = shiver("check game.json --inputs inputs.json");
    EXPECT_EQ(check.exitCode, 0) << check.errors;
    CommandResult run = shiver("run game.json --inputs inputs.json --memory-prefs --frames 10");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_THAT(run.output, HasSubstr("Inputs: 1 of 1 timeline events applied"));
}

TEST(JsonPosition, APointerIsLocatedAtItsValueOrTheDeepestValueItReaches) {
    const std::string text = "{\"a\": [1, {\"b~/\": \"x\", \"c\": {\"d\": [true]}}],\n \"e\": null}";
    struct Case {
        const char* pointer;
        size_t line, column;
    };
    // A pointer escapes "~" as ~0 and "/" as ~1, so b~0~1 means the key "b~/". The empty pointer
    // is the whole document. The last two lead nowhere and fall back to the deepest value reached:
    // /a/7 to the array at column 7, /a/1/zz to the object at column 11.
    const Case cases[] = {
        {"", 1, 1},         {"/a", 1, 7},      {"/a/1", 1, 11},    {"/a/1/b~0~1", 1, 19},
        {"/a/1/c/d/0", 1, 36}, {"/e", 2, 7},   {"/a/7", 1, 7},     {"/a/1/zz", 1, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer);
        TextPosition at = locateJsonPointer(text, c.pointer);
        EXPECT_EQ(at.line, c.line);
        EXPECT_EQ(at.column, c.column);
    }
}

TEST_F(CommandLine, ASignalEndsTheRunWithAnAccountAndAClosedTrace) {
    for (const char* signal : {"INT", "TERM"}) {
        SCOPED_TRACE(signal);
        // A run far longer than the test, stopped once it is under way.
        CommandResult r = shell(quoted(SHIVER_CLI) + " run " + kGame + " --memory-prefs --seconds 1000000 --trace t.jsonl & " +
                                "pid=$!; sleep 0.5; kill -" + signal + " $pid; wait $pid; echo exit $?");
        EXPECT_THAT(r.output, HasSubstr(std::string("Stopped by SIG") + signal + " at frame")) << r.errors;
        // By shell custom a run ended by a signal gives 128 plus its number: 128 + 2 = 130 for
        // SIGINT and 128 + 15 = 143 for SIGTERM.
        EXPECT_THAT(r.output, HasSubstr(std::string("exit ") + (std::string(signal) == "INT" ? "130" : "143")));
        EXPECT_THAT(r.output, HasSubstr("Totals: "));
        std::ifstream trace(dir.path() / "t.jsonl");
        std::string line, last;
        while (std::getline(trace, line)) last = line;
        // A trace cut off in the middle of a line would fail to parse here, and one left without
        // its closing event would end in another kind.
        EXPECT_EQ(Json::parse(last)["kind"], "end");
    }
}

TEST_F(CommandLine, TheTraceFileIsBoundedByDefaultAndTheAccountSaysSo) {
    const std::string run = "run " + kGame + " --memory-prefs --inputs " + kInputs + " --trace t.jsonl";
    EXPECT_THAT(shiver(run).output, HasSubstr("(limit 1024 MB; --trace-limit 0 lifts it)"));
    // Writes to the same t.jsonl as the full run before it, so the size check below also needs the
    // old, longer file to be replaced rather than added to.
    CommandResult bounded = shiver(run + " --trace-limit 0.001");
    EXPECT_THAT(bounded.output, HasSubstr("later events left out: the trace file reached its limit of 0.001 MB"));
    EXPECT_LE(fs::file_size(dir.path() / "t.jsonl"), 0.001 * 1024 * 1024);
    CommandResult unbounded = shiver(run + " --trace-limit 0 --json");
    ASSERT_EQ(unbounded.exitCode, 0) << unbounded.errors;
    Json account = Json::parse(unbounded.output);
    // A limit of 0 means no limit, and the data says so with null, so a reader cannot take it for
    // a limit of zero megabytes.
    EXPECT_TRUE(account["trace"]["limitMb"].is_null());
    EXPECT_EQ(account["trace"]["eventsLeftOut"], 0);
}

TEST_F(CommandLine, QuietVerboseAndJsonOutput) {
    const std::string run = "run " + kGame + " --memory-prefs --inputs " + kInputs;
    // The option stands before the command here, while -v below stands after it; both places must
    // work.
    CommandResult quiet = shiver("-q " + run);
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_THAT(quiet.output, IsEmpty());
    EXPECT_THAT(quiet.errors, IsEmpty()) << "no progress line off a terminal";
    EXPECT_THAT(shiver(run + " -v").output, HasSubstr("Stats: 600 frames"));

    CommandResult json = shiver(run + " --json --trace t.jsonl");
    ASSERT_EQ(json.exitCode, 0) << json.errors;
    // The parse takes all of stdout, so with --json no line of the ordinary account may be printed
    // there, even though a trace file is being written too.
    Json account = Json::parse(json.output);
    EXPECT_EQ(account["game"], "Demo");
    EXPECT_EQ(account["scenes"][0]["name"], "yard");
    EXPECT_EQ(account["inputs"]["applied"], 9);
    // The saved trace gives the same account as data (its times as the trace rounds them).
    Json report = Json::parse(shiver("report t.jsonl --json").output);
    EXPECT_EQ(report["scenes"][0]["name"], "yard");
    // Compared with a tolerance because the trace stores rounded times; the totals are counts and
    // must match exactly.
    EXPECT_NEAR(report["time"].get<double>(), account["time"].get<double>(), 1e-6);
    EXPECT_EQ(report["totals"], account["totals"]);
    // Without a trace file the kinds the account does not read are only counted: the totals are the same.
    Json untraced = Json::parse(shiver(run + " --json").output);
    EXPECT_EQ(untraced["totals"], account["totals"]);
    EXPECT_EQ(untraced["totals"]["input"], 9) << "a kind only counted";
}

}  // namespace
}  // namespace shiver
