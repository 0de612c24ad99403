// Runs the `shiver` program as a user would and checks what it prints and writes.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/cli_run.h"
#include "platform/core/trace.h"
#include "platform/test_scene.h"

namespace shiver {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::contains;
using testing::CommandResult;

// A two-scene game of engine components only, kept beside this test.
// From the source folder, not __FILE__, which a compiler cache may make relative.
const fs::path kFileTour = fs::path(SHIVER_EXAMPLES).parent_path() / "tests/tools/file_tour";
// The path is kept without shell quotes, so each command below puts single quotes around it. It is
// absolute or not as SHIVER_EXAMPLES is, and the program runs from another folder.
const std::string kDemo = (kFileTour / "game.json").string();
const std::string kDemoInputs = (kFileTour / "inputs.json").string();

// Each test runs the real program as a child process and judges it by exit code, stdout, stderr
// and the files it leaves. GoogleTest builds a fresh fixture per test, so the temp folder, and
// with it fixed names such as t.jsonl, is not shared between tests.
class Cli : public ::testing::Test {
protected:
    testing::TempDir dir;

    CommandResult shiver(const std::string& args) {
        // From a folder of its own, so that paths are not found relative to the working folder by chance.
        fs::create_directories(dir.path() / "cwd");
        // The working folder is the subfolder cwd, while the tests' files lie one level above it.
        // A bare file name in the arguments would therefore miss them, which is why arguments go
        // through path(). Stderr gets a file of its own, so that `errors` and `output` can be
        // checked apart.
        return testing::runShiver(args, {.workingDir = dir.path() / "cwd", .errorsFile = dir.path() / "stderr.txt"});
    }
    // Gives the bare path with no quotes, fit both for fs calls and for expected error text; a
    // command line has to add the quotes itself.
    std::string path(const std::string& name) { return (dir.path() / name).string(); }

    // A one-scene game in the temp folder.
    std::string writeGame(const std::string& scene, const std::string& settings = "{}") {
        // The file names are fixed, so a second call in one test replaces the game of the first.
        // The manifest names its scene relative to itself, and `settings` is pasted in as raw
        // JSON, so it must be a complete value.
        dir.write("scene.json", scene);
        return dir.write("game.json", R"({"name": "Tiny", "scenes": ["scene.json"], "settings": )" + settings + "}").string();
    }
};

// Covers one whole run three ways: the account on stdout, the trace file line by line, and the
// account that `report` rebuilds from that trace.
TEST_F(Cli, RunPlaysTheDemoAndWritesATraceAsJsonLines) {
    CommandResult r =
        shiver("run '" + kDemo + "' --inputs '" + kDemoInputs + "' --memory-prefs --trace '" + path("t.jsonl") + "'");
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_TRUE(contains(r.output, "Account of a run of Demo\nScene \"yard\": 0.00 s to 8.00 s")) << r.output;
    EXPECT_TRUE(contains(r.output, "Warnings: none")) << r.output;
    // At the default 60 frames per second, 600 frames would last 10 s. Game time reaches 8.00 s
    // because the time scale changes on the way, which is also why a "timescale" event is expected
    // in the trace below.
    EXPECT_TRUE(contains(r.output, "sounds 1; to frame 600, 8.00 s of game time")) << r.output;
    EXPECT_TRUE(contains(r.output, "Inputs: 9 of 9 timeline events applied")) << r.output;

    std::ifstream trace(path("t.jsonl"));
    std::set<std::string> kinds;
    size_t lines = 0;
    int64_t lastFrame = 0;
    // The counter goes up in the loop header, after the body, so it ends as the number of lines
    // read and can be held against the number the program claims to have written.
    for (std::string line; std::getline(trace, line); ++lines) {
        Json event = Json::parse(line);
        ASSERT_TRUE(event["frame"].is_number_integer() && event["time"].is_number() && event["kind"].is_string()) << line;
        // Equal frames are allowed, since several events can fall in one frame; a step backwards
        // is not.
        EXPECT_GE(event["frame"].get<int64_t>(), lastFrame) << "events are written in order";
        lastFrame = event["frame"];
        kinds.insert(event["kind"]);
    }
    EXPECT_TRUE(contains(r.output, "Trace: " + std::to_string(lines) + " events written")) << r.output;
    for (const char* kind : {"scene", "create", "input", "timescale", "end"}) EXPECT_TRUE(kinds.contains(kind)) << kind;
    EXPECT_FALSE(kinds.contains("pose")) << "poses are written only when asked for";

    // The saved trace tells the same account.
    CommandResult report = shiver("report '" + path("t.jsonl") + "'");
    ASSERT_EQ(report.exitCode, 0) << report.errors;
    // Cuts out the part both commands share, from the first scene line to the end of the "Totals"
    // line. The heading before it names the source and differs, and the line about the trace file
    // belongs to `run`. The search for the closing newline starts at to + 1, because `to` is
    // itself the newline before "Totals".
    auto account = [](const std::string& out) {
        size_t from = out.find("\nScene"), to = out.find("\nTotals");
        return out.substr(from, out.find('\n', to + 1) - from);
    };
    EXPECT_EQ(account(report.output), account(r.output));
}

// Poses are left out of a trace by default, so this run asks for that kind by name and follows one
// object to where it comes to rest.
TEST_F(Cli, PosesOfMovingObjectsAreWrittenWhenAskedFor) {
    CommandResult r = shiver("run '" + kDemo + "' --inputs '" + kDemoInputs + "' --memory-prefs --seconds 3 --trace '" +
                             path("t.jsonl") + "' --trace-kinds pose");
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    std::ifstream trace(path("t.jsonl"));
    // Stays null until a pose of Player turns up, so the assertion after the loop tells "no pose
    // written" from "wrong position".
    Json last;
    for (std::string line; std::getline(trace, line);) {
        Json event = Json::parse(line);
        if (event["kind"] == "end") continue;  // kept in every trace file, for its account
        ASSERT_EQ(event["kind"], "pose") << line;
        // Overwritten by each later pose, so what remains is the final one.
        if (event["object"] == "Player") last = event;
    }
    ASSERT_FALSE(last.is_null());
    EXPECT_EQ(last["position"], Json::parse("[0.0, 1.0, 6.0]"));  // walked 6 forward over two seconds
}

// The same game, timeline and store give the same trace, line for line.
TEST_F(Cli, RunsRepeatExactly) {
    // Uses a larger example game than the demo, so that more of the engine has a chance to differ
    // between runs.
    const std::string game = std::string(SHIVER_EXAMPLES) + "/missions/game.json";
    const std::string inputs = std::string(SHIVER_EXAMPLES) + "/missions/inputs/rescue.json";
    // Two separate processes with the store in memory: no preference saved by the first run can
    // reach the second and change its trace.
    for (const char* trace : {"a.jsonl", "b.jsonl"})
        ASSERT_EQ(shiver("run '" + game + "' --scene rescue --inputs '" + inputs + "' --seconds 6 --memory-prefs --trace '" +
                         path(trace) + "'").exitCode, 0);
    std::string first = readFile(path("a.jsonl"));
    // Two empty or nearly empty files would also compare equal, so the trace must have some
    // substance first.
    EXPECT_GT(first.size(), 1000u);
    EXPECT_EQ(first, readFile(path("b.jsonl")));
}

TEST_F(Cli, TraceKindsLimitTheFileButNotTheSummary) {
    // An unknown object name in the timeline is a warning during the run, not a data error: the
    // exit code stays 0. The event at 0.5 s falls inside the run, since 60 frames last 1 s.
    dir.write("inputs.json", R"([{"at": 0.5, "action": "move", "object": "Nobody", "by": [1, 0, 0]}])");
    CommandResult r = shiver("run '" + kDemo + "' --memory-prefs --frames 60 --inputs '" + path("inputs.json") +
                             "' --trace '" + path("t.jsonl") + "' --trace-kinds input,create");
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    std::ifstream trace(path("t.jsonl"));
    std::set<std::string> kinds;
    for (std::string line; std::getline(trace, line);) kinds.insert(Json::parse(line)["kind"].get<std::string>());
    // Compares the whole set, so a kind that slips past the filter fails too. "end" was not asked
    // for but is written all the same.
    EXPECT_EQ(kinds, (std::set<std::string>{"input", "create", "end"}));
    // "scene" is not among the kinds asked for, yet the account names the scene: the filter
    // applies to the file, not to what the account is built from.
    EXPECT_TRUE(contains(r.output, "Scene \"yard\"")) << r.output;
    EXPECT_TRUE(contains(r.output, "at 0.50 s: ")) << r.output;
    EXPECT_TRUE(contains(r.output, "inputs.json: /0/object: no object named \"Nobody\" in scene \"yard\"")) << r.output;
}

TEST_F(Cli, TraceLimitKeepsTheFileSmallAndWhole) {
    CommandResult r = shiver("run '" + kDemo + "' --memory-prefs --seconds 30 --inputs '" + kDemoInputs + "' --trace '" +
                             path("t.jsonl") + "' --trace-limit 0.001");
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    // 0.001 MB is 0.001 * 1048576 = 1048.576 bytes, so 1048 is the largest whole size within the
    // limit.
    EXPECT_LE(fs::file_size(path("t.jsonl")), 1048u);
    std::ifstream trace(path("t.jsonl"));
    size_t lines = 0;
    // A line cut off at the limit would not be valid JSON, so this shows that the writer stops
    // between events.
    for (std::string line; std::getline(trace, line); ++lines) EXPECT_TRUE(Json::accept(line)) << line;
    EXPECT_GT(lines, 0u);
    EXPECT_TRUE(contains(r.output, "later events left out: the trace file reached its limit of 0.001 MB")) << r.output;
    EXPECT_TRUE(contains(r.output, "Scene \"yard\"")) << "the account still sees every event";
}

TEST_F(Cli, RunLengthSceneAndClock) {
    struct Case {
        std::string args;
        std::string summary;
    };
    // 12 frames at 60 per second give 0.20 s, and 10 physics steps in that time mean one per 0.02
    // s, apart from the frame rate. In the second case 0.5 s at 20 frames per second gives 10
    // frames. With 0 frames the chosen scene is still loaded and appears in the account.
    const Case cases[] = {
        {"--frames 12 --stats",
         "Stats: 12 frames, 0.20 s of game time, 0.20 s unscaled, final time scale 1\n  10 physics steps, 0 routines resumed"},
        {"--seconds 0.5 --fps 20 --stats", "Stats: 10 frames, 0.50 s of game time, 0.50 s unscaled"},
        {"--frames 0 --scene shed", "Scene \"shed\""},
    };
    for (const Case& c : cases) {
        CommandResult r = shiver("run '" + kDemo + "' --memory-prefs " + c.args);
        EXPECT_EQ(r.exitCode, 0) << c.args << r.errors;
        EXPECT_TRUE(contains(r.output, c.summary)) << c.args << "\n" << r.output;
    }
}

TEST_F(Cli, StoreFileFromOptionOrManifestSetting) {
    // The folder saves does not exist beforehand, so the run has to create it as well as the file.
    std::string game = writeGame(R"({"objects": []})", R"({"storePath": "saves/prefs.sqlite"})");
    ASSERT_EQ(shiver("run '" + game + "' --frames 1").exitCode, 0);
    EXPECT_TRUE(fs::exists(dir.path() / "saves" / "prefs.sqlite")) << "relative to the manifest";
    // The manifest still has its storePath, so this also shows the option being accepted beside
    // the setting.
    ASSERT_EQ(shiver("run '" + game + "' --frames 1 --prefs '" + path("other.sqlite") + "'").exitCode, 0);
    EXPECT_TRUE(fs::exists(dir.path() / "other.sqlite"));

    dir.write("broken.sqlite", "this is not a database, and it must stay as it is");
    CommandResult r = shiver("run '" + game + "' --frames 1 --prefs '" + path("broken.sqlite") + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.errors, "broken.sqlite")) << r.errors;
    // The file must come through byte for byte: failing to open a store may not overwrite what the
    // user had there.
    EXPECT_EQ(readFile(dir.path() / "broken.sqlite"), "this is not a database, and it must stay as it is");
}

TEST_F(Cli, BadDataExitsWithOneAndNamesFileAndPath) {
    dir.write("inputs.json", R"([
        {"at": 0, "action": "hold", "button": "Use"},
        {"at": 1, "action": "release", "button": "Use"},
        {"at": 2, "action": "press", "key": "Tab"},
        {"at": 3, "action": "hold"}
    ])");
    CommandResult r = shiver("run '" + kDemo + "' --memory-prefs --inputs '" + path("inputs.json") + "'");
    EXPECT_EQ(r.exitCode, 1);
    // Located at the event that lacks the field.
    EXPECT_EQ(r.errors, path("inputs.json") + ":5:9: /3/button: missing\n");
    EXPECT_EQ(r.output, "") << "nothing runs";

    std::string game = writeGame(R"({"objects": [{"name": "A", "components": [{"type": "NoSuchScript"}]}]})");
    r = shiver("run '" + game + "' --memory-prefs");
    EXPECT_EQ(r.exitCode, 1);
    // Column 52 is the opening quote of "NoSuchScript": the position is that of the value, not of
    // its key.
    EXPECT_EQ(r.errors, path("scene.json") + ":1:52: /objects/0/components/0/type: unknown class \"NoSuchScript\"\n");

    // Replaces the manifest written above with one holding two mistakes. Both must be reported in
    // a single run, so loading may not stop at the first.
    dir.write("game.json", R"({"scenes": ["missing.json"], "extra": 1})");
    r = shiver("run '" + path("game.json") + "' --memory-prefs");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.errors, path("game.json") + ":1:39: /extra: unknown key")) << r.errors;
    EXPECT_TRUE(contains(r.errors, path("game.json") + ":1:13: /scenes/0: scene file")) << r.errors;
}

TEST_F(Cli, UsageErrorsExitWithTwo) {
    // Exit code 2 marks a command that cannot be carried out as typed, against 1 for bad data.
    // "nan" and "inf" are here because common number parsers accept them, so the range check has
    // to refuse them. An unknown scene counts as usage too, although it takes the manifest to find
    // out.
    for (const std::string& args : std::vector<std::string>{"", "run", "run '" + kDemo + "' --frames 5 --seconds 1", "run '" + kDemo + "' --fps 0",
                             "run '" + kDemo + "' --fps nan", "run '" + kDemo + "' --fps 1e9", "run '" + kDemo + "' --seconds inf",
                             "run '" + kDemo + "' --seconds nan", "run '" + kDemo + "' --frames -3",
                             "run '" + kDemo + "' --prefs x.sqlite --memory-prefs", "fly",
                             "run '" + kDemo + "' --memory-prefs --scene attic"}) {
        CommandResult r = shiver(args);
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_NE(r.errors, "") << args;
    }
}

TEST_F(Cli, HelpAndVersion) {
    CommandResult help = shiver("--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* command : {"run", "check", "schema"}) EXPECT_TRUE(contains(help.output, command)) << help.output;
    CommandResult runHelp = shiver("run --help");
    EXPECT_TRUE(contains(runHelp.output, "--trace-kinds")) << runHelp.output;
    EXPECT_TRUE(contains(runHelp.output, "move an object")) << "lists the timeline actions\n" << runHelp.output;
    CommandResult version = shiver("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, std::string(SHIVER_VERSION) + "\n");
}

TEST_F(Cli, CheckReportsEveryProblemOrNone) {
    CommandResult clean = shiver("check '" + kDemo + "' --inputs '" + kDemoInputs + "'");
    EXPECT_EQ(clean.exitCode, 0) << clean.output;
    EXPECT_EQ(clean.output, "no problems\n");

    std::string game = writeGame(R"({"objects": [
        {"name": "A", "components": [{"type": "Camera", "fieldOfView": "wide", "zoom": 2}]},
        {"name": "A"},
        {"name": "Door", "components": [{"type": "Animator", "states": [{"name": "Shut"}, {"name": "Open", "length": -1}]}]}
    ]})");
    dir.write("inputs.json", R"([{"at": -1, "action": "press", "key": "Escape"}])");
    CommandResult broken = shiver("check '" + game + "' --inputs '" + path("inputs.json") + "'");
    EXPECT_EQ(broken.exitCode, 1);
    // The findings on stderr, each at its line and column; the count on stdout.
    const std::string scene = path("scene.json");
    for (std::string line : {scene + ":3:18: /objects/1/name: error: duplicate object id \"A\"",
                             scene + ":2:72: /objects/0/components/0/fieldOfView: error: ",
                             scene + ":2:88: /objects/0/components/0/zoom: error: unknown field",
                             scene + ":4:118: /objects/2/components/0/states/1/length: error: must be 0 or more",
                             path("inputs.json") + ":1:9: /0/at: error: must not be negative"})
        EXPECT_TRUE(contains(broken.errors, line)) << line << "\n" << broken.errors;
    EXPECT_TRUE(contains(broken.output, "5 problems")) << broken.output;
}

TEST_F(Cli, SchemaIsJsonListingTheRegisteredClasses) {
    CommandResult r = shiver("schema");
    ASSERT_EQ(r.exitCode, 0);
    // Parsing the whole of stdout also proves that nothing but the schema is printed there.
    Json schema = Json::parse(r.output);
    EXPECT_TRUE(schema["$defs"].contains("Camera"));
    EXPECT_EQ(schema["$defs"]["Camera"]["properties"]["fieldOfView"]["x-kind"], "float");
    EXPECT_EQ(schema["$defs"]["Animator"]["properties"]["states"]["items"]["$ref"], "#/$defs/AnimatorState");
    EXPECT_EQ(schema["$defs"]["AnimatorState"]["required"], Json::array({"name"}));
    // Defaults come from a fresh instance of each class.
    EXPECT_EQ(schema["$defs"]["Camera"]["properties"]["fieldOfView"]["default"], 60);
    EXPECT_EQ(schema["$defs"]["DefendTruckTimer"]["properties"]["timeLeft"]["default"], 120);
    // The schema has to allow the "$schema" key itself, or a scene naming its schema would be
    // marked as wrong by an editor that applies it.
    EXPECT_TRUE(schema["properties"].contains("$schema"));
}

TEST_F(Cli, SceneFilesMayNameTheirSchema) {
    // No such schema file is written by the test, yet the check passes: the address is accepted
    // without the file having to exist. A value that is not a string is refused below.
    std::string game = writeGame(R"({"$schema": "../scene.schema.json", "objects": [{"name": "Lamp"}]})");
    CommandResult ok = shiver("check '" + game + "'");
    EXPECT_EQ(ok.exitCode, 0) << ok.output;
    game = writeGame(R"({"$schema": 3, "objects": []})");
    CommandResult bad = shiver("check '" + game + "'");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(contains(bad.errors, "/$schema: error: expected the address of a JSON Schema")) << bad.errors;
}

}  // namespace
}  // namespace shiver
