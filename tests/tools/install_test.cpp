// Installs Shiver into a temporary prefix and uses it as another project
// would: examples/own_script built with find_package, a tool built with
// pkg-config, and the installed tool. Nothing is fetched from the network.
#include <gtest/gtest.h>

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
using testing::runCommand;

const fs::path kSource = SHIVER_SOURCE_DIR;
const fs::path kExample = kSource / "examples/own_script";
// "lib", or the multiarch folder for a build configured for /usr, as the build's
// cache says (read here, so that configuring for another prefix rebuilds no test).
fs::path installLibDir() {
    // If the cache cannot be opened, the loop reads no line and the result is "lib", the same as
    // for a cache without the entry.
    std::ifstream cache(fs::path(SHIVER_BUILD_DIR) / "CMakeCache.txt");
    // The key runs up to and including the "=", so what follows it is the whole value:
    // "CMAKE_INSTALL_LIBDIR:PATH=lib/x86_64-linux-gnu" gives "lib/x86_64-linux-gnu".
    const std::string key = "CMAKE_INSTALL_LIBDIR:PATH=";
    for (std::string line; std::getline(cache, line);)
        if (line.starts_with(key)) return line.substr(key.size());
    return "lib";
}
// This is read once, before main. The tests append it to the prefix, so it has to be a relative
// path: with an absolute one, operator/ would drop the prefix and the checks would look at the
// system's own folders.
const fs::path kLibDir = installLibDir();

// Each test gets its own temporary folder with its own installation in it, so nothing that one
// test builds or writes is seen by the next.
class InstalledShiver : public ::testing::Test {
protected:
    // It must stay declared before `prefix`, whose initializer uses it: members are initialized in
    // the order of their declaration.
    testing::TempDir dir;
    fs::path prefix = dir.path() / "prefix";

    void SetUp() override {
        // --prefix replaces the prefix the build was configured with, for this installation only.
        // A failed ASSERT here also keeps the test's body from running, so the tests may take the
        // installed files for granted.
        CommandResult r =
            runCommand(quoted(SHIVER_CMAKE) + " --install " + quoted(SHIVER_BUILD_DIR) + " --prefix " + quoted(prefix));
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }

    // A game of one scene, "room", beside the example's clips.
    fs::path writeGame(const std::string& scene) {
        // The file names are fixed, so a second call in the same test writes to the paths of the
        // first. Run one game before writing the next. The path returned is the manifest's, which
        // finds the scene beside itself as "room.json".
        dir.write("game/room.json", scene);
        return dir.write("game/game.json", R"({"scenes": [{"name": "room", "file": "room.json"}],
            "assets": {"clips": {"pickup": {"length": 0.5}, "generator": {"length": 3}}}})");
    }
};

TEST_F(InstalledShiver, LaysOutToolHeadersSchemaAndPackageFiles) {
    CommandResult version = runCommand(quoted(prefix / "bin/shiver") + " --version");
    EXPECT_EQ(version.exitCode, 0) << version.output;
    // The whole output is compared, newline included, so a further line printed by the tool fails
    // the test too.
    EXPECT_EQ(version.output, std::string(SHIVER_VERSION) + "\n");

    // Every header of the library, wherever it was added, in the layout it is included by.
    for (auto& entry : fs::recursive_directory_iterator(kSource / "src"))
        if (entry.path().extension() == ".h")
            EXPECT_TRUE(fs::exists(prefix / "include/shiver" / fs::relative(entry.path(), kSource / "src")))
                << entry.path();

    Json schema = Json::parse(readFile(prefix / "share/shiver/scene.schema.json"));
    // The quotes are part of the text looked for, so a longer name that merely contains
    // AmmoMission does not count.
    EXPECT_TRUE(contains(schema.dump(), "\"AmmoMission\"")) << "the schema lists the registered classes";
    // These lie below the library folder, which differs between configurations; the files of the
    // next list have the same place under any prefix.
    for (const char* file : {"cmake/Shiver/ShiverConfig.cmake", "cmake/Shiver/ShiverConfigVersion.cmake",
                             "pkgconfig/shiver.pc", "pkgconfig/shiver-cli.pc"})
        EXPECT_TRUE(fs::exists(prefix / kLibDir / file)) << file;
    for (const char* file : {"include/shiver/tools/cli.h", "share/doc/libshiver-dev/examples/own_script/CMakeLists.txt",
                             "share/doc/shiver/SCRIPTING.md", "share/man/man1/shiver.1.gz",
                             "share/bash-completion/completions/shiver"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;
}

// The example is configured, built and run as a project outside the source tree's build, first
// with its own level and then with two small games that each break one thing: a reference left
// unset and a field of the wrong type.
TEST_F(InstalledShiver, BuildsTheOwnScriptExampleAndPlaysItsLevel) {
    fs::path build = dir.path() / "own_script";
    // The example is built with the compiler and generator handed to this test. CMAKE_PREFIX_PATH
    // is what leads find_package to the temporary installation.
    CommandResult configure = runCommand(quoted(SHIVER_CMAKE) + " -S " + quoted(kExample) + " -B " + quoted(build) +
                                         " -G " + quoted(SHIVER_CMAKE_GENERATOR) + " -DCMAKE_CXX_COMPILER=" +
                                         quoted(SHIVER_CXX) + " -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=" +
                                         quoted(prefix));
    ASSERT_EQ(configure.exitCode, 0) << configure.output;
    // find_package could also succeed with another Shiver installed on the machine, and the rest
    // of the test would then try the wrong one. The cache records which package was taken.
    EXPECT_TRUE(contains(readFile(build / "CMakeCache.txt"), "Shiver_DIR:PATH=" + (prefix / kLibDir / "cmake/Shiver").string()))
        << "the package comes from the temporary prefix";
    CommandResult compile = runCommand(quoted(SHIVER_CMAKE) + " --build " + quoted(build) + " --parallel 2");
    ASSERT_EQ(compile.exitCode, 0) << compile.output;
    fs::path runLevel = build / "run_level", ownShiver = build / "own_shiver";

    // The example's own level: Shiver's pickups fuel the project's Generator.
    CommandResult run = runCommand(quoted(runLevel) + " " + quoted(kExample / "game.json") + " generator_room " +
                                   quoted(kExample / "inputs.json") + " 8");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Each text only has to occur somewhere in the output, so the order of the list says nothing
    // about the order in which the lines are printed.
    for (const char* line : {"info: Generator: fuel 2 of 2", "info: Generator: cranking", "generator (play)",
                             "activate   Lights", "activate   FuelSign", "Generator: fuel 2 of 2, lights on",
                             "Generators running: 1", "2 of 2 timeline events applied"})
        EXPECT_TRUE(contains(run.output, line)) << line << "\n" << run.output;

    // The project's own tool is Shiver's command line with Generator known besides Shiver's classes.
    fs::path level = kExample / "game.json";
    CommandResult account = runCommand(quoted(ownShiver) + " run " + quoted(level) + " --inputs " +
                                       quoted(kExample / "inputs.json") + " --seconds 8 --memory-prefs");
    EXPECT_EQ(account.exitCode, 0) << account.output;
    EXPECT_TRUE(contains(account.output, "generator_room")) << account.output;
    CommandResult check =
        runCommand(quoted(ownShiver) + " check " + quoted(level) + " --inputs " + quoted(kExample / "inputs.json"));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    CommandResult schema = runCommand(quoted(ownShiver) + " schema");
    ASSERT_EQ(schema.exitCode, 0) << schema.output;
    std::string classes = Json::parse(schema.output).dump();
    for (const char* name : {"\"Generator\"", "\"fuelNeeded\"", "\"AddFuel\"", "\"StartUp\"", "\"GasCollect\""})
        EXPECT_TRUE(contains(classes, name)) << name;
    // The same level has to fail here: this shows that the check passed above because the project
    // registers Generator, not because the tool overlooks unknown classes.
    CommandResult plainCheck = runCommand(quoted(prefix / "bin/shiver") + " check " + quoted(level));
    EXPECT_EQ(plainCheck.exitCode, 1) << "the installed tool knows Shiver's classes only\n" << plainCheck.output;
    EXPECT_TRUE(contains(plainCheck.output, "Generator")) << plainCheck.output;

    // The project's class is registered like Shiver's own: a reference the scene
    // left unset ends the routine step with the warning that names its field.
    fs::path game = writeGame(R"({"objects": [
        {"name": "Player", "tag": "Player", "components": [{"type": "CharacterController"}]},
        {"name": "Generator", "components": [{"type": "BoxCollider", "isTrigger": true, "size": [2, 2, 2]},
          {"type": "Generator", "fuel": 2, "crankSeconds": 0.5, "lights": "Lights"}]},
        {"name": "Lights", "active": false}]})");
    // "lights" is set and "hum" is left out. The missing reference is a warning, so the run still
    // exits with 0, and its effect shows in the account: the lights stay off and no generator
    // counts as running, although the fuel is there from the start.
    run = runCommand(quoted(runLevel) + " " + quoted(game) + " room " + quoted(kExample / "inputs.json") + " 2");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "warning: Missing reference: field \"hum\" of Generator on \"Generator\""))
        << run.output;
    EXPECT_TRUE(contains(run.output, "lights off")) << run.output;
    EXPECT_TRUE(contains(run.output, "Generators running: 0")) << run.output;

    // And its fields are checked like theirs.
    game = writeGame(R"({"objects": [{"name": "Generator", "components": [{"type": "Generator", "fuel": "full"}]}]})");
    // Here the scene itself is wrong, so the exit code is 1. The path in the message leads to the
    // field: first object, first component, "fuel".
    run = runCommand(quoted(runLevel) + " " + quoted(game) + " room " + quoted(kExample / "inputs.json") + " 1");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(contains(run.output, "room.json: /objects/0/components/0/fuel")) << run.output;
}

TEST_F(InstalledShiver, PkgConfigBuildsAToolThatSeesEveryRegisteredClass) {
    // The program names the two classes only as strings, so nothing in it refers to their code.
    // They are found only if the flags from pkg-config bring that code in. Otherwise it returns 3,
    // which the check for exit code 0 below reports.
    dir.write("tool.cpp", R"(
        #include "platform/core/registry.h"
        #include "tools/cli.h"
        int main(int argc, char** argv) {
            auto& registry = shiver::Registry::instance();
            if (!registry.find("AmmoMission") || !registry.find("CharacterController")) return 3;
            return shiver::runCli(argc, argv);
        })");
    fs::path program = dir.path() / "tool";
    // The assignment stands before the command, so the shell sets the variable for pkg-config
    // alone.
    std::string pkgConfig = "PKG_CONFIG_PATH=" + quoted(prefix / kLibDir / "pkgconfig") + " " + quoted(SHIVER_PKG_CONFIG);
    // The shell replaces $(...) with the flags pkg-config prints. They come after tool.cpp because
    // a linker may search libraries in the order given, for symbols already found missing.
    CommandResult compile = runCommand(quoted(SHIVER_CXX) + " -std=c++20 " + quoted(dir.path() / "tool.cpp") + " -o " +
                                       quoted(program) + " $(" + pkgConfig + " --cflags --libs shiver-cli)");
    ASSERT_EQ(compile.exitCode, 0) << compile.output;
    CommandResult run = runCommand(quoted(program) + " --version");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, std::string(SHIVER_VERSION) + "\n");
}

}  // namespace
}  // namespace shiver
