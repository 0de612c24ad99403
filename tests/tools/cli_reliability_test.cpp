// The command line against a careless or hostile user: outputs that would
// replace inputs, special files, a store that fails mid-run, two runs on one
// file, and the settings and options that used to slip through.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/cli_run.h"
#include "platform/test_scene.h"

namespace shiver {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::contains;
using testing::CommandResult;
using testing::quoted;

class CliFiles : public ::testing::Test {
protected:
    testing::TempDir dir;

    CommandResult shiver(const std::string& args) {
        return testing::runShiver(args, {.workingDir = dir.path(), .errorsFile = dir.path() / "stderr.txt"});
    }
    std::string path(const std::string& name) { return (dir.path() / name).string(); }
    std::string game(const std::string& scene = R"({"objects": []})", const std::string& settings = "{}") {
        dir.write("scene.json", scene);
        return dir.write("game.json", R"({"name": "Tiny", "scenes": ["scene.json"], "settings": )" + settings + "}").string();
    }
};

// An output naming an input, directly or through a link, is refused before
// anything is written; every input is left byte for byte.
TEST_F(CliFiles, NoOutputReplacesAnInput) {
    const std::string manifest = game();
    dir.write("inputs.json", "[]");
    ASSERT_EQ(shiver("run " + quoted(manifest) + " --frames 1 --prefs " + quoted(path("prefs.sqlite"))).exitCode, 0);
    fs::create_symlink(path("prefs.sqlite"), path("link.sqlite"));
    ASSERT_EQ(shiver("run " + quoted(manifest) + " --frames 5 --memory-prefs --trace " + quoted(path("t.jsonl"))).exitCode, 0);
    const std::string run = "run " + quoted(manifest) + " --frames 1 ";
    struct Case {
        std::string args, input;
    };
    const Case cases[] = {
        {run + "--prefs " + quoted(path("prefs.sqlite")) + " --trace " + quoted(path("prefs.sqlite")), "prefs.sqlite"},
        {run + "--prefs " + quoted(path("prefs.sqlite")) + " --trace " + quoted(path("link.sqlite")), "prefs.sqlite"},
        {run + "--memory-prefs --trace " + quoted(manifest), "game.json"},
        {run + "--memory-prefs --trace " + quoted(path("scene.json")), "scene.json"},
        {run + "--memory-prefs --inputs " + quoted(path("inputs.json")) + " --trace " + quoted(path("inputs.json")), "inputs.json"},
        {"report " + quoted(path("t.jsonl")) + " --html " + quoted(path("t.jsonl")), "t.jsonl"},
    };
    for (const Case& c : cases) {
        const std::string before = readFile(path(c.input));
        CommandResult r = shiver(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args;
        EXPECT_TRUE(contains(r.errors, "writing it would replace it")) << r.errors;
        EXPECT_EQ(readFile(path(c.input)), before) << c.args;
    }
    // The store named by the environment counts as an input too.
    const std::string before = readFile(path("prefs.sqlite"));
    CommandResult r = testing::runCommand("SHIVER_PREFS=" + quoted(path("prefs.sqlite")) + " " + quoted(SHIVER_CLI) +
                                          " run " + quoted(manifest) + " --frames 1 --trace " + quoted(path("prefs.sqlite")));
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_TRUE(contains(r.output, "is the game's store")) << r.output;
    EXPECT_EQ(readFile(path("prefs.sqlite")), before);

    // A trace beside the inputs is written whole and renamed into place.
    ASSERT_EQ(shiver(run + "--memory-prefs --trace " + quoted(path("new.jsonl"))).exitCode, 0);
    EXPECT_EQ(readFile(path("new.jsonl")).substr(0, 9), "{\"frame\":");
    EXPECT_FALSE(fs::exists(path("new.jsonl.partial")));
}

TEST_F(CliFiles, SpecialFilesAndFilesTooLargeAreRefused) {
    const std::string manifest = game();
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    dir.write("big.json", "[" + std::string(2 << 20, ' ') + "]");
    const std::string run = "run " + quoted(manifest) + " --memory-prefs --frames 1 ";
    struct Case {
        std::string args, message;
    };
    const Case cases[] = {
        {"run /dev/zero --memory-prefs", "/dev/zero: is not a regular file"},
        {"run " + quoted(path("fifo")) + " --memory-prefs", "fifo: is not a regular file"},
        {run + "--inputs /dev/zero", "/dev/zero: is not a regular file"},
        {run + "--inputs " + quoted(path("fifo")), "fifo: is not a regular file"},
        {run + "--inputs " + quoted(path("big.json")) + " --input-limit 1", "larger than the limit of 1048576 bytes"},
        {"check " + quoted(path("fifo")), "fifo: error: is not a regular file"},
        {"report /dev/zero", "/dev/zero: is not a regular file"},
        {"report " + quoted(path("fifo")), "fifo: is not a regular file"},
        {"report " + quoted(dir.path().string()), "is a directory"},
    };
    for (const Case& c : cases) {
        CommandResult r = shiver(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args;
        EXPECT_TRUE(contains(r.errors + r.output, c.message)) << c.args << "\n" << r.errors << r.output;
    }
    EXPECT_EQ(shiver(run + "--inputs " + quoted(path("big.json"))).exitCode, 0) << "2 MB is within the default";
}

// A menu that writes the store as it starts, on a store another program has
// locked for writing: the run stops with the file, the key and what to do,
// prints its account and closes its trace; the store keeps what it had.
TEST_F(CliFiles, AStoreWriteThatFailsEndsTheRunCleanly) {
    const std::string manifest = game(R"({"objects": [{"name": "Menu", "components": [{"type": "MenuManager"}]}]})");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path("prefs.sqlite").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value);"
                                  "INSERT INTO prefs VALUES ('kept', 'int', 7)", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    CommandResult r = shiver("run " + quoted(manifest) + " --frames 30 --prefs " + quoted(path("prefs.sqlite")) +
                             " --trace " + quoted(path("t.jsonl")));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.errors, path("prefs.sqlite") + ": cannot write key \"")) << r.errors;
    EXPECT_TRUE(contains(r.errors, "locked by another program")) << r.errors;
    EXPECT_TRUE(contains(r.output, "Account of a run of Tiny")) << r.output;
    testing::RunTrace trace(path("t.jsonl"));
    ASSERT_FALSE(trace.events().empty());
    EXPECT_EQ(trace.events().back()["kind"], "end");
    EXPECT_EQ(trace.events().back()["frame"], 0) << "stopped in the frame of the write";
}

// A second run on the store or the trace of a running one waits a moment,
// then names the file and the process that holds it.
TEST_F(CliFiles, OneWriterAtATime) {
    const std::string manifest = game();
    ASSERT_EQ(shiver("run " + quoted(manifest) + " --frames 1 --prefs " + quoted(path("prefs.sqlite"))).exitCode, 0);
    for (const std::string& held : {path("prefs.sqlite"), path("t.jsonl.partial")}) {
        int fd = open(held.c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX), 0);
        CommandResult r = shiver("run " + quoted(manifest) + " --frames 1 --prefs " + quoted(path("prefs.sqlite")) +
                                 " --trace " + quoted(path("t.jsonl")));
        close(fd);
        EXPECT_EQ(r.exitCode, 1) << held;
        EXPECT_TRUE(contains(r.errors, fmt::format("process {}", getpid()))) << r.errors;
        EXPECT_TRUE(contains(r.errors, held.substr(0, held.find(".partial")))) << r.errors;
    }
    EXPECT_EQ(shiver("run " + quoted(manifest) + " --frames 1 --prefs " + quoted(path("prefs.sqlite")) + " --trace " +
                     quoted(path("t.jsonl"))).exitCode, 0);
}

// Settings that were warned of before anyone listened; paths that are not
// UTF-8; the options that had no bound.
TEST_F(CliFiles, SettingsWarningsAndOptionBounds) {
    const std::string manifest =
        game(R"({"objects": []})", R"({"randomSeed": "x", "clockStartMs": 9223372036854775807, "makersSite": "ftp:x"})");
    CommandResult r = shiver("run " + quoted(manifest) + " --frames 1 --memory-prefs");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_FALSE(contains(r.output, "Warnings: none")) << r.output;
    for (const char* setting : {"randomSeed", "clockStartMs", "makersSite"}) EXPECT_TRUE(contains(r.output, setting)) << r.output;
    r = shiver("check " + quoted(manifest));
    EXPECT_TRUE(contains(r.output, "3 problems (0 errors, 3 warnings)")) << r.output;

    r = shiver("check --json " + quoted(path("bad\xff.json")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Json::accept(r.output)) << r.output;

    for (const std::string& args : {std::string("--frames 100000000000"), std::string("--prefs ''")}) {
        r = shiver("run " + quoted(manifest) + " " + args);
        EXPECT_EQ(r.exitCode, 2) << args << r.output << r.errors;
    }
}

TEST_F(CliFiles, ATraceOfSomeKindsStillEndsTheRun) {
    const std::string manifest = game();
    ASSERT_EQ(shiver("run " + quoted(manifest) + " --frames 90 --memory-prefs --trace " + quoted(path("t.jsonl")) +
                     " --trace-kinds scene").exitCode, 0);
    CommandResult r = shiver("report " + quoted(path("t.jsonl")));
    EXPECT_TRUE(contains(r.output, "0.00 s to 1.50 s")) << r.output;
}

// A trace that cannot be written (standard output on a full disk) fails the run, which says so.
TEST_F(CliFiles, ATraceThatCannotBeWrittenFailsTheRun) {
    CommandResult r = testing::runCommand("(" + quoted(SHIVER_CLI) + " run " + quoted(game()) +
                                          " --frames 90 --memory-prefs --trace - > /dev/full)");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.output, "-: writing the trace failed")) << r.output;
}

// A run ended by an error that nothing caught (its scene file broken) keeps
// the events before it beside the target.
TEST_F(CliFiles, ARunEndedByAnErrorKeepsItsTraceSoFar) {
    const std::string manifest = game(R"({"objects": [)", R"({"randomSeed": "x"})");
    CommandResult r = shiver("run " + quoted(manifest) + " --frames 5 --memory-prefs --trace " + quoted(path("t.jsonl")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(fs::exists(path("t.jsonl")));
    EXPECT_TRUE(contains(readFile(path("t.jsonl.partial")), "randomSeed")) << "the settings' warning, written before the load";
}

// A run killed mid-way leaves its trace beside the target, at most a second short.
TEST_F(CliFiles, AKilledRunLeavesItsTraceUpToTheLastSecond) {
    const std::string manifest = game();
    CommandResult r = testing::runCommand(
        "cd " + quoted(dir.path().string()) + " && (" + quoted(SHIVER_CLI) + " run " + quoted(manifest) +
        " --memory-prefs --seconds 1e7 --trace " + quoted(path("t.jsonl")) + " & pid=$!; sleep 1.5; kill -9 $pid; wait $pid) 2>/dev/null");
    ASSERT_FALSE(fs::exists(path("t.jsonl")));
    std::ifstream partial(path("t.jsonl.partial"));
    std::string line, last;
    while (std::getline(partial, line)) last = line;
    ASSERT_FALSE(last.empty()) << "written as it ran";
    EXPECT_TRUE(Json::accept(last)) << "whole lines";
}

}  // namespace
}  // namespace shiver
