// What the documents show is what the code does: the README's sample account
// is the demo run's own and its playtest the demo's, and the scripting guide's
// example is the example project's code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/cli_run.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const fs::path kSource = fs::path(SHIVER_EXAMPLES).parent_path();

// The code block that follows `marker` in the README.
std::vector<std::string> readmeSample(const std::string& marker) {
    const std::string readme = readFile(kSource / "README.md");
    size_t at = readme.find(marker);
    if (at == std::string::npos) return {};
    size_t from = readme.find("```\n", at) + 4;
    return linesOf(readme.substr(from, readme.find("```", from) - from));
}

bool sampleLineMatches(const std::string& sample, const std::string& line) {
    const std::string rest = ", ...";
    if (sample.ends_with(rest)) return line.starts_with(sample.substr(0, sample.size() - rest.size() + 2));
    return sample == line;
}

// The README shows the beginning of the account that `./shiver.sh play` prints.
// A "..." line in the sample stands for lines left out, and a line ending in
// ", ..." for the rest of that line.
TEST(Docs, TheReadmesSampleAccountIsTheDemoRunsOwn) {
    const std::vector<std::string> sample = readmeSample("prints the account of the run, which begins:");
    ASSERT_GT(sample.size(), 5u) << "the README's sample account was not found";

    TempDir dir;
    const fs::path demo = fs::path(SHIVER_EXAMPLES) / "demo";
    CommandResult r = runShiver("run " + quoted((demo / "game.json").string()) + " --inputs " +
                                quoted((demo / "inputs/campaign.json").string()) + " --seconds 152 --prefs " +
                                quoted((dir.path() / "prefs.sqlite").string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> account = linesOf(r.output);

    // The first line of the sample is the first of the account; after a "..."
    // the sample goes on at the next line that matches.
    size_t next = 0;
    bool skipping = false;
    for (const std::string& expected : sample) {
        if (expected == "...") {
            skipping = true;
            continue;
        }
        while (skipping && next < account.size() && !sampleLineMatches(expected, account[next])) ++next;
        ASSERT_LT(next, account.size()) << "the account has no line \"" << expected << "\" where the README shows it\n"
                                        << r.output;
        EXPECT_PRED2(sampleLineMatches, expected, account[next]) << r.output;
        ++next;
        skipping = false;
    }
}

TEST(Docs, TheScriptingGuideShowsTheExampleProjectAsItIs) {
    const std::string guide = readFile(kSource / "docs/SCRIPTING.md");
    for (const char* file : {"generator.h", "generator.cpp", "CMakeLists.txt"})
        EXPECT_NE(guide.find(readFile(kSource / "examples/own_script" / file)), std::string::npos)
            << "docs/SCRIPTING.md does not show examples/own_script/" << file << " as it is";
}

TEST(Docs, TheReadmeShowsTheStoreroomPlaytestAsItIs) {
    EXPECT_NE(readFile(kSource / "README.md").find(readFile(kSource / "examples/demo/playtests/storeroom.json")),
              std::string::npos)
        << "the README does not show examples/demo/playtests/storeroom.json as it is";
}

}  // namespace
}  // namespace shiver::testing
