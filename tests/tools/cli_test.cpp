// Runs the `shiver` program as a user would and checks what it prints and writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/test_scene.h"
#include "platform/core/trace.h"

namespace shiver {
namespace {

namespace fs = std::filesystem;

const std::string kDemo = std::string(SHIVER_EXAMPLES) + "/demo/game.json";
const std::string kDemoInputs = std::string(SHIVER_EXAMPLES) + "/demo/inputs.json";

std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct CliResult {
    int code;
    std::string out;
    std::string err;
};

class Cli : public ::testing::Test {
protected:
    testing::TempDir dir;

    CliResult shiver(const std::string& args) {
        fs::path out = dir.path() / "stdout.txt", err = dir.path() / "stderr.txt";
        // From a folder of its own, so that paths are not found relative to the working folder by chance.
        fs::create_directories(dir.path() / "cwd");
        std::string command = "cd '" + (dir.path() / "cwd").string() + "' && '" + std::string(SHIVER_CLI) + "' " + args +
                              " >'" + out.string() + "' 2>'" + err.string() + "'";
        int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
    }
    std::string path(const std::string& name) { return (dir.path() / name).string(); }

    // A one-scene game in the temp folder.
    std::string writeGame(const std::string& scene, const std::string& settings = "{}") {
        dir.write("scene.json", scene);
        return dir.write("game.json", R"({"name": "Tiny", "scenes": ["scene.json"], "settings": )" + settings + "}").string();
    }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(Cli, RunPlaysTheDemoAndWritesATraceAsJsonLines) {
    CliResult r = shiver("run '" + kDemo + "' --inputs '" + kDemoInputs + "' --memory-prefs --trace '" + path("t.jsonl") + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Account of a run of Demo\nScene \"yard\": 0.00 s to 8.00 s")) << r.out;
    EXPECT_TRUE(contains(r.out, "Warnings: none")) << r.out;
    EXPECT_TRUE(contains(r.out, "sounds 1; to frame 600, 8.00 s of game time")) << r.out;
    EXPECT_TRUE(contains(r.out, "Inputs: 9 of 9 timeline events applied")) << r.out;

    std::ifstream trace(path("t.jsonl"));
    std::set<std::string> kinds;
    size_t lines = 0;
    int64_t lastFrame = 0;
    for (std::string line; std::getline(trace, line); ++lines) {
        Json event = Json::parse(line);
        ASSERT_TRUE(event["frame"].is_number_integer() && event["time"].is_number() && event["kind"].is_string()) << line;
        EXPECT_GE(event["frame"].get<int64_t>(), lastFrame) << "events are written in order";
        lastFrame = event["frame"];
        kinds.insert(event["kind"]);
    }
    EXPECT_TRUE(contains(r.out, "Trace: " + std::to_string(lines) + " events written")) << r.out;
    for (const char* kind : {"scene", "create", "input", "timescale", "end"}) EXPECT_TRUE(kinds.contains(kind)) << kind;
    EXPECT_FALSE(kinds.contains("pose")) << "poses are written only when asked for";

    // The saved trace tells the same account.
    CliResult report = shiver("report '" + path("t.jsonl") + "'");
    ASSERT_EQ(report.code, 0) << report.err;
    auto account = [](const std::string& out) {
        size_t from = out.find("\nScene"), to = out.find("\nTotals");
        return out.substr(from, out.find('\n', to + 1) - from);
    };
    EXPECT_EQ(account(report.out), account(r.out));
}

TEST_F(Cli, PosesOfMovingObjectsAreWrittenWhenAskedFor) {
    CliResult r = shiver("run '" + kDemo + "' --inputs '" + kDemoInputs + "' --memory-prefs --seconds 3 --trace '" +
                         path("t.jsonl") + "' --trace-kinds pose");
    ASSERT_EQ(r.code, 0) << r.err;
    std::ifstream trace(path("t.jsonl"));
    Json last;
    for (std::string line; std::getline(trace, line);) {
        Json event = Json::parse(line);
        ASSERT_EQ(event["kind"], "pose") << line;
        if (event["object"] == "Player") last = event;
    }
    ASSERT_FALSE(last.is_null());
    EXPECT_EQ(last["position"], Json::parse("[0.0, 1.0, 6.0]"));  // walked 6 forward over two seconds
}

// The same game, timeline and store give the same trace, line for line.
TEST_F(Cli, RunsRepeatExactly) {
    const std::string game = std::string(SHIVER_EXAMPLES) + "/missions/game.json";
    const std::string inputs = std::string(SHIVER_EXAMPLES) + "/missions/inputs/rescue.json";
    for (const char* trace : {"a.jsonl", "b.jsonl"})
        ASSERT_EQ(shiver("run '" + game + "' --scene rescue --inputs '" + inputs + "' --seconds 6 --memory-prefs --trace '" +
                         path(trace) + "'").code, 0);
    std::string first = readFile(path("a.jsonl"));
    EXPECT_GT(first.size(), 1000u);
    EXPECT_EQ(first, readFile(path("b.jsonl")));
}

TEST_F(Cli, TraceKindsLimitTheFileButNotTheSummary) {
    dir.write("inputs.json", R"([{"at": 0.5, "action": "move", "object": "Nobody", "by": [1, 0, 0]}])");
    CliResult r = shiver("run '" + kDemo + "' --memory-prefs --frames 60 --inputs '" + path("inputs.json") +
                         "' --trace '" + path("t.jsonl") + "' --trace-kinds input,create");
    ASSERT_EQ(r.code, 0) << r.err;
    std::ifstream trace(path("t.jsonl"));
    std::set<std::string> kinds;
    for (std::string line; std::getline(trace, line);) kinds.insert(Json::parse(line)["kind"].get<std::string>());
    EXPECT_EQ(kinds, (std::set<std::string>{"input", "create"}));
    EXPECT_TRUE(contains(r.out, "Scene \"yard\"")) << r.out;
    EXPECT_TRUE(contains(r.out, "at 0.50 s: ")) << r.out;
    EXPECT_TRUE(contains(r.out, "inputs.json: /0/object: no object named \"Nobody\" in scene \"yard\"")) << r.out;
}

TEST_F(Cli, RunLengthSceneAndClock) {
    struct Case {
        std::string args;
        std::string summary;
    };
    const Case cases[] = {
        {"--frames 12 --stats", "Stats: 12 frames, 0.20 s of game time, 0.20 s unscaled"},
        {"--seconds 0.5 --fps 20 --stats", "Stats: 10 frames, 0.50 s of game time, 0.50 s unscaled"},
        {"--frames 0 --scene shed", "Scene \"shed\""},
    };
    for (const Case& c : cases) {
        CliResult r = shiver("run '" + kDemo + "' --memory-prefs " + c.args);
        EXPECT_EQ(r.code, 0) << c.args << r.err;
        EXPECT_TRUE(contains(r.out, c.summary)) << c.args << "\n" << r.out;
    }
}

TEST_F(Cli, StoreFileFromOptionOrManifestSetting) {
    std::string game = writeGame(R"({"objects": []})", R"({"storePath": "saves/prefs.sqlite"})");
    ASSERT_EQ(shiver("run '" + game + "' --frames 1").code, 0);
    EXPECT_TRUE(fs::exists(dir.path() / "saves" / "prefs.sqlite")) << "relative to the manifest";
    ASSERT_EQ(shiver("run '" + game + "' --frames 1 --prefs '" + path("other.sqlite") + "'").code, 0);
    EXPECT_TRUE(fs::exists(dir.path() / "other.sqlite"));

    dir.write("broken.sqlite", "this is not a database, and it must stay as it is");
    CliResult r = shiver("run '" + game + "' --frames 1 --prefs '" + path("broken.sqlite") + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "broken.sqlite")) << r.err;
    EXPECT_EQ(readFile(dir.path() / "broken.sqlite"), "this is not a database, and it must stay as it is");
}

TEST_F(Cli, BadDataExitsWithOneAndNamesFileAndPath) {
    dir.write("inputs.json", R"([
        {"at": 0, "action": "hold", "button": "Use"},
        {"at": 1, "action": "release", "button": "Use"},
        {"at": 2, "action": "press", "key": "Tab"},
        {"at": 3, "action": "hold"}
    ])");
    CliResult r = shiver("run '" + kDemo + "' --memory-prefs --inputs '" + path("inputs.json") + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, path("inputs.json") + ": /3/button: missing\n");
    EXPECT_EQ(r.out, "") << "nothing runs";

    std::string game = writeGame(R"({"objects": [{"name": "A", "components": [{"type": "NoSuchScript"}]}]})");
    r = shiver("run '" + game + "' --memory-prefs");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, path("scene.json") + ": /objects/0/components/0/type: unknown class \"NoSuchScript\"\n");

    dir.write("game.json", R"({"scenes": ["missing.json"], "extra": 1})");
    r = shiver("run '" + path("game.json") + "' --memory-prefs");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, path("game.json") + ": /extra: unknown key")) << r.err;
    EXPECT_TRUE(contains(r.err, path("game.json") + ": /scenes/0: scene file")) << r.err;
}

TEST_F(Cli, UsageErrorsExitWithTwo) {
    for (const std::string& args : std::vector<std::string>{"", "run", "run '" + kDemo + "' --frames 5 --seconds 1", "run '" + kDemo + "' --fps 0",
                             "run '" + kDemo + "' --fps nan", "run '" + kDemo + "' --fps 1e9", "run '" + kDemo + "' --seconds inf",
                             "run '" + kDemo + "' --seconds nan", "run '" + kDemo + "' --frames -3",
                             "run '" + kDemo + "' --prefs x.sqlite --memory-prefs", "fly",
                             "run '" + kDemo + "' --memory-prefs --scene attic"}) {
        CliResult r = shiver(args);
        EXPECT_EQ(r.code, 2) << args;
        EXPECT_NE(r.err, "") << args;
    }
}

TEST_F(Cli, HelpAndVersion) {
    CliResult help = shiver("--help");
    EXPECT_EQ(help.code, 0);
    for (const char* command : {"run", "check", "schema"}) EXPECT_TRUE(contains(help.out, command)) << help.out;
    CliResult runHelp = shiver("run --help");
    EXPECT_TRUE(contains(runHelp.out, "--trace-kinds")) << runHelp.out;
    EXPECT_TRUE(contains(runHelp.out, "move an object")) << "lists the timeline actions\n" << runHelp.out;
    CliResult version = shiver("--version");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, std::string(SHIVER_VERSION) + "\n");
}

TEST_F(Cli, CheckReportsEveryProblemOrNone) {
    CliResult clean = shiver("check '" + kDemo + "' --inputs '" + kDemoInputs + "'");
    EXPECT_EQ(clean.code, 0) << clean.out;
    EXPECT_EQ(clean.out, "no problems\n");

    std::string game = writeGame(R"({"objects": [
        {"name": "A", "components": [{"type": "Camera", "fieldOfView": "wide", "zoom": 2}]},
        {"name": "A"},
        {"name": "Door", "components": [{"type": "Animator", "states": [{"name": "Shut"}, {"name": "Open", "length": -1}]}]}
    ]})");
    dir.write("inputs.json", R"([{"at": -1, "action": "press", "key": "Escape"}])");
    CliResult broken = shiver("check '" + game + "' --inputs '" + path("inputs.json") + "'");
    EXPECT_EQ(broken.code, 1);
    const std::string scene = path("scene.json");
    for (std::string line : {scene + ": /objects/1/name: duplicate object id \"A\"",
                             scene + ": /objects/0/components/0/fieldOfView: ",
                             scene + ": /objects/0/components/0/zoom: unknown field",
                             scene + ": /objects/2/components/0/states/1/length: must be 0 or more",
                             path("inputs.json") + ": /0/at: must not be negative", std::string("5 problems")})
        EXPECT_TRUE(contains(broken.out, line)) << line << "\n" << broken.out;
}

TEST_F(Cli, SchemaIsJsonListingTheRegisteredClasses) {
    CliResult r = shiver("schema");
    ASSERT_EQ(r.code, 0);
    Json schema = Json::parse(r.out);
    EXPECT_TRUE(schema["$defs"].contains("Camera"));
    EXPECT_EQ(schema["$defs"]["Camera"]["properties"]["fieldOfView"]["x-kind"], "float");
    EXPECT_EQ(schema["$defs"]["Animator"]["properties"]["states"]["items"]["$ref"], "#/$defs/AnimatorState");
    EXPECT_EQ(schema["$defs"]["AnimatorState"]["required"], Json::array({"name"}));
}

}  // namespace
}  // namespace shiver
