// `shiver test` on the playtest example: the outcomes of its playtests, in the
// order listed whatever the order they finish in, the JUnit report read back
// by another XML parser, the index page, and the manifest's playtests checked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>

#include "platform/cli_run.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

const fs::path kGame = fs::path(SHIVER_EXAMPLES) / "playtest";

// The example's manifest in `dir`, its scenes where they are, with these playtests.
fs::path gameWithPlaytests(const TempDir& dir, const Json& playtests) {
    Json game = readJsonFile(kGame / "game.json");
    // The copied manifest lies in another folder than the original, where the scenes' relative
    // names would lead nowhere, so each is joined to the example's folder.
    for (Json& scene : game["scenes"]) scene["file"] = (kGame / scene["file"].get<std::string>()).string();
    game["playtests"] = playtests;
    // The name is the same for every call, so a second manifest written to the same `dir` takes
    // the place of the first.
    return dir.write("game.json", game.dump(2));
}

// One of each outcome: passed, an expectation failed, timed out, a goal not reached.
const std::pair<const char*, const char*> kTimelines[] = {
    {"passes.json", R"({"events": [
      {"action": "walkTo", "object": "Key"},
      {"action": "lookAt", "object": "Key"},
      {"action": "hold", "button": "Use"},
      {"action": "waitFor", "off": "Key", "timeout": 1},
      {"action": "release", "button": "Use"},
      {"action": "expect", "off": "Key"},
      {"action": "expect", "noWarnings": true}]})"},
    {"expects.json", R"({"events": [
      {"action": "expect", "scene": "cellar"},
      {"action": "expect", "scene": "yard"},
      {"action": "expect", "key": "Level", "value": 2},
      {"action": "expect", "off": "Key"},
      {"action": "expect", "log": "<b> & </b>"}]})"},
    {"waits.json", R"([{"action": "waitFor", "scene": "yard", "timeout": 100000}])"},
    {"walls.json", R"([{"action": "walkTo", "object": "Nowhere"}])"},
};

// The game under test lists the four timelines of kTimelines in their order. The tests rely on
// that order: for the lines printed, the cases of the report, the numbers of the trace pages and
// the index 2 of waits.json.
class TestCommand : public ::testing::Test {
protected:
    void SetUp() override {
        Json playtests = Json::array();
        for (auto& [name, text] : kTimelines) {
            dir.write(name, text);
            playtests.push_back(name);
        }
        // The timeline itself would wait 100000 seconds for a scene, so the bound of 0.5 in the
        // manifest entry is what ends it. The entry becomes an object to carry that bound; the
        // others stay plain names.
        playtests[2] = {{"timeline", "waits.json"}, {"timeout", 0.5}};
        game = gameWithPlaytests(dir, playtests);
    }

    CommandResult test(const std::string& arguments) {
        // The tool runs inside `dir`, so relative names in the arguments, such as report.xml or
        // pages, mean files there.
        return runShiver(fmt::format("test {} {}", quoted(game.string()), arguments), {.workingDir = dir.path()});
    }

    TempDir dir;
    fs::path game;
};

// The lines of `shiver test` without their wall times.
std::string withoutTimes(const std::string& output) {
    // It matches only times in parentheses: " (0.6 s)" and " (0.6 s, 4 at a time)" are removed,
    // while "stopped after 0.5 s of wall time" stays, since that is part of the message.
    static const std::regex kTimes(R"( \([0-9.]+ s(, [0-9]+ at a time)?\))");
    return std::regex_replace(output, kTimes, "");
}

TEST_F(TestCommand, ReportsEachOutcomeInTheOrderListedAndTheSameOneAtATime) {
    // With four at a time, walls.json need not wait for waits.json, which takes its full 0.5 s,
    // yet it has to be printed after it.
    CommandResult parallel = test("-j 4 --junit report.xml");
    EXPECT_EQ(parallel.exitCode, 4) << parallel.output;
    // One line for each playtest and the summary. They are compared by their beginnings, because a
    // message may go on after the part given here.
    const std::vector<std::string> lines = {
        "passed     passes.json",
        "FAILED     expects.json: /events/1: expected \"scene\": \"yard\"; seen: scene \"cellar\" is loaded",
        "TIMED OUT  waits.json: timed out: stopped after 0.5 s of wall time",
        "FAILED     walls.json: /0: walkTo \"Nowhere\": there is no object \"Nowhere\" in scene \"cellar\"; the player "
        "last saw: in scene \"cellar\"",
        "4 playtests: 1 passed, 2 failed, 1 timed out"};
    std::istringstream out(withoutTimes(parallel.output));
    std::vector<std::string> printed;
    for (std::string line; std::getline(out, line);) printed.push_back(line);
    // This rules out additional lines and also keeps the loop below from reading past the end of
    // `printed`.
    ASSERT_EQ(printed.size(), lines.size()) << parallel.output;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_THAT(printed[i], ::testing::StartsWith(lines[i]));

    CommandResult serial = test("-j 1");
    EXPECT_EQ(serial.exitCode, 4);
    // The two outputs differ in their times and in the number run at a time, which are taken out
    // first; outcomes, messages and order have to be equal.
    EXPECT_EQ(withoutTimes(serial.output), withoutTimes(parallel.output));

    // Only those named on the command line, as the manifest describes them (its bound of 0.5 s).
    CommandResult named = test("passes.json waits.json");
    EXPECT_EQ(named.exitCode, 4) << named.output;
    EXPECT_THAT(named.output, HasSubstr("waits.json: timed out: stopped after 0.5 s"));
    EXPECT_THAT(named.output, HasSubstr("2 playtests: 1 passed, 0 failed, 1 timed out"));
    // All passed is status 0.
    EXPECT_EQ(test("passes.json").exitCode, 0);
}

TEST_F(TestCommand, ARunWithAFailedExpectationPlaysOnAndExitsWithFour) {
    // Errors go to a file of their own, so that the output holds nothing but the JSON account and
    // can be parsed.
    CommandResult r = runShiver(fmt::format("run {} --inputs expects.json --memory-prefs --to-end --json", quoted(game.string())),
                                {.workingDir = dir.path(), .errorsFile = dir.path() / "errors.txt"});
    EXPECT_EQ(r.exitCode, 4);
    const Json account = Json::parse(r.output);
    // Of the five expectations only the first, scene "cellar", holds, which leaves 4 failed. The
    // first failure is at /events/1, so 5 checked and 5 applied show that the run went on after
    // it.
    EXPECT_EQ(account["expectations"]["checked"], 5);
    EXPECT_EQ(account["expectations"]["failed"].size(), 4u);
    EXPECT_EQ(account["inputs"]["applied"], 5);
    EXPECT_THAT(r.errors, HasSubstr("expects.json: /events/3: expected \"off\": \"Key\"; seen: \"Key\" is on"));
}

TEST_F(TestCommand, StoppedBySigintItStopsThePlaytestsRunningAndStartsNoMore) {
    // This is the endless wait under a name the manifest does not list, so the bound of 0.5 s set
    // for waits.json does not end it before the signal does.
    dir.write("stalls.json", kTimelines[2].second);
    // $! is the process started in the background, and the final wait makes its exit code the
    // script's. The sleep gives the first playtest time to start, and -j 1 keeps the second one
    // waiting. A shell without job control starts background commands with SIGINT ignored, so the
    // tool has to set its own handler for the signal to have an effect.
    dir.write("stop.sh", fmt::format("{} test {} stalls.json stalls.json -j 1 &\nsleep 0.5\nkill -INT $!\nwait $!\n",
                                     quoted(SHIVER_CLI), quoted(game.string())));
    CommandResult r = runCommand("sh stop.sh", {.workingDir = dir.path()});
    // 130 is 128 plus 2, the number of SIGINT, as shells report a command ended by that signal.
    EXPECT_EQ(r.exitCode, 130) << r.output;
    // The two messages tell apart the playtest that was running from the one that had not started.
    EXPECT_THAT(r.output, HasSubstr("FAILED     stalls.json: stopped: shiver test was stopped by SIGINT"));
    EXPECT_THAT(r.output, HasSubstr("FAILED     stalls.json: not run: shiver test was stopped by SIGINT"));
}

// Read back by python3's own XML parser: test cases, failures and errors, and their messages.
const char* kReadJunit = R"(import json, sys, xml.etree.ElementTree as tree
suite = tree.parse(sys.argv[1]).getroot().find("testsuite")
cases = [{"name": c.get("name"),
          "problems": [[p.tag, p.get("type"), p.get("message")] for p in c if p.tag in ("failure", "error")],
          "out": c.findtext("system-out")} for c in suite.findall("testcase")]
print(json.dumps({"tests": suite.get("tests"), "failures": suite.get("failures"), "errors": suite.get("errors"),
                  "cases": cases}))
)";

TEST_F(TestCommand, TheJunitReportHoldsACaseForEachPlaytestAndItsFailures) {
    ASSERT_EQ(test("--junit report.xml --html pages").exitCode, 4);
    dir.write("read_junit.py", kReadJunit);
    CommandResult read = runCommand("python3 read_junit.py report.xml", {.workingDir = dir.path()});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    const Json report = Json::parse(read.output);
    // The counts are strings because they are read from XML attributes. They count playtests, not
    // problems: expects.json has four failure elements but adds one to "failures", walls.json adds
    // the other, and the timeout is the one error.
    EXPECT_EQ(report["tests"], "4");
    EXPECT_EQ(report["failures"], "2");
    EXPECT_EQ(report["errors"], "1");
    struct Case {
        const char* name;
        // Entry k here belongs to entry k of `messages`, so both lists need the same length.
        std::vector<std::pair<std::string, std::string>> problems;  // tag and type, with the message's start
        std::vector<std::string> messages;
        const char* account;
    };
    // The cases stand in the manifest's order and are compared by index. The text "<b> & </b>"
    // must come back unchanged from the XML parser, which it does only if the report escapes it.
    const std::vector<Case> cases = {
        {"passes.json", {}, {}, "Expectations: 2 checked, all held"},
        {"expects.json",
         {{"failure", "expectation"}, {"failure", "expectation"}, {"failure", "expectation"}, {"failure", "expectation"}},
         {"/events/1: expected \"scene\": \"yard\"; seen: scene \"cellar\" is loaded",
          "/events/2: expected \"key\": \"Level\", \"value\": 2; seen: \"Level\" is not stored",
          "/events/3: expected \"off\": \"Key\"; seen: \"Key\" is on",
          "/events/4: expected \"log\": \"<b> & </b>\"; seen: "},
         "Expectations: 5 checked, 4 failed"},
        {"waits.json", {{"error", "timeout"}}, {"timed out: stopped after 0.5 s of wall time"}, "Scene \"cellar\""},
        {"walls.json", {{"failure", "goal"}}, {"/0: walkTo \"Nowhere\": there is no object \"Nowhere\""}, "Warnings: 1"},
    };
    ASSERT_EQ(report["cases"].size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Json& got = report["cases"][i];
        EXPECT_EQ(got["name"], cases[i].name);
        // An ASSERT, because the loop below uses the expected number of problems to index those
        // read.
        ASSERT_EQ(got["problems"].size(), cases[i].problems.size()) << got.dump();
        for (size_t k = 0; k < cases[i].problems.size(); ++k) {
            EXPECT_EQ(got["problems"][k][0], cases[i].problems[k].first);
            EXPECT_EQ(got["problems"][k][1], cases[i].problems[k].second);
            EXPECT_THAT(got["problems"][k][2].get<std::string>(), ::testing::StartsWith(cases[i].messages[k]));
        }
        EXPECT_THAT(got["out"].get<std::string>(), HasSubstr(cases[i].account)) << cases[i].name;
    }

    // The index links each trace page with its result.
    const std::string index = readFile(dir.path() / "pages/index.html");
    EXPECT_THAT(index, HasSubstr("4 playtests: 1 passed, 2 failed, 1 timed out"));
    // A page is named by the playtest's place in the list, counted from 1 with three digits, and
    // the timeline's name without its extension: waits.json is third, so 003-waits.html.
    for (const char* page : {"001-passes.html", "002-expects.html", "003-waits.html", "004-walls.html"}) {
        EXPECT_THAT(index, HasSubstr(fmt::format("<a href=\"{}\">", page)));
        EXPECT_TRUE(fs::exists(dir.path() / "pages" / page)) << page;
    }
    // In the HTML the quotes of a message appear as entities, so the text looked for has them
    // escaped.
    EXPECT_THAT(index, HasSubstr("expected &quot;scene&quot;: &quot;yard&quot;"));
}

// It needs a manifest of its own, so it does not use the fixture. The six entries have one fault
// each, and a.json is an empty timeline, so in entries 1 to 4 the fault lies in the other key. One
// run has to name all six by their index.
TEST(TestCommandManifest, NamesEachBadPlaytestByItsPath) {
    TempDir dir;
    dir.write("a.json", "[]");
    const fs::path game = gameWithPlaytests(
        dir, Json::parse(R"(["missing.json", {"timeline": "a.json", "scene": "attic"}, {"timeline": "a.json", "seconds": 0},
                            {"timeline": "a.json", "store": "none.sqlite"}, {"timeline": "a.json", "speed": 2}, 7])"));
    CommandResult r = runShiver("test " + quoted(game.string()));
    EXPECT_EQ(r.exitCode, 1);
    for (const char* problem : {"/playtests/0: timeline file", "/playtests/1/scene: the game has no scene \"attic\"",
                                "/playtests/2/seconds: expected a number of seconds above 0",
                                "/playtests/3/store: store file", "/playtests/4/speed: unknown key", "/playtests/5: expected"})
        EXPECT_THAT(r.output, HasSubstr(problem));

    // `check` reads the playtests' timelines as well.
    dir.write("wrong.json", R"([{"action": "expect", "on": "Key"}, {"action": "expect", "noWarnings": false}])");
    const fs::path checked = gameWithPlaytests(dir, Json::array({"wrong.json"}));
    CommandResult check = runShiver("check " + quoted(checked.string()));
    EXPECT_EQ(check.exitCode, 1);
    // 1:37 is the line and column at which the second event's opening brace stands in wrong.json,
    // and /1 is that event's index. The first event is correct and only moves the second along.
    EXPECT_THAT(check.output, HasSubstr("wrong.json:1:37: /1: error: \"noWarnings\" takes only true"));

    // A manifest without playtests, and nothing named, is a usage error.
    CommandResult none = runShiver("test " + quoted((kGame / "game.json").string()));
    // Exit code 2 is for a command that cannot be carried out as given, unlike 1 above for faults
    // in the game's files.
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_THAT(none.output, HasSubstr("lists no playtests"));
    // So is a report that would replace a file the playtests read.
    CommandResult clash = runShiver("test " + quoted((kGame / "game.json").string()) + " a.json --junit a.json",
                                    {.workingDir = dir.path()});
    EXPECT_EQ(clash.exitCode, 2);
    EXPECT_THAT(clash.output, HasSubstr("--junit: a.json is the timeline of playtest a.json"));
}

}  // namespace
}  // namespace shiver::testing
