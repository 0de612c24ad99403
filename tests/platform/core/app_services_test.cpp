/*
 * Checks which web addresses the engine agrees to open and how it starts an outside program for
 * them. The fixture writes a shell script to a temporary folder and installs it as the browser;
 * the script leaves files there that tell the test what it saw. The opener returns while the
 * script may still be running, so the tests wait for those files. Scripts that report text write
 * it under another name and rename it, so a file that exists is already complete.
 */
#include "platform/core/app_services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/core/engine.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

TEST(AppServicesTest, OnlyHttpAndHttpsAddressesAreOpened) {
    struct Case {
        const char* url;
        bool opened;
    };
    const Case cases[] = {
        {"https://example.com/terms/", true},
        {"http://example.com/apps-privacy-policy/", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"https://example.com/store/apps/developer?id=A+B&hl=sr&gl=US", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/", false},
        {"https://", false},
        {"example.com", false},
        {"", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n--new-window", false},
    };
    Engine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(isWebAddress(c.url), c.opened);
        engine.app().openUrl(c.url);
        // No opener program is set here, so the event has no "started" field; the tests below that
        // install one expect it.
        EXPECT_EQ(engine.trace().ofKind("browser").back()->data, (Json{{"url", c.url}, {"opened", c.opened}}));
    }
    EXPECT_EQ(warnings(engine).size(), 8u);  // one for each refused address
}

// The text of a file that a started program writes, once it is there (the
// opener does not wait for the program).
std::string awaitFile(const std::filesystem::path& file) {
    // Looks every 10 ms, about 10 s at most. If the file never appears the text comes back empty,
    // so a caller's comparison fails instead of hanging.
    for (int i = 0; i < 1000 && !std::filesystem::exists(file); ++i) usleep(10000);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class BrowserProgram : public ::testing::Test {
protected:
    TempDir dir;
    Engine engine;
    // A browser program made of a shell script's body.
    void useBrowser(const std::string& body) {
        auto program = dir.write("browser.sh", "#!/bin/sh\n" + body);
        // The script is run as a program by its path, so it needs the execute permission.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        engine.app().setUrlOpener(makeSystemUrlOpener(program.string()));
    }
    std::string at(const char* name) { return (dir.path() / name).string(); }
};

TEST_F(BrowserProgram, GetsTheAddressAsOneArgumentWithoutAShell) {
    // The script reports its argument count and first argument, so "1|" followed by the address
    // means that nothing was split or expanded.
    useBrowser("printf '%s|%s' \"$#\" \"$1\" > '" + at("seen.tmp") + "' && mv '" + at("seen.tmp") + "' '" + at("seen.txt") + "'\n");
    // Full of characters a shell would act on. ${IFS} takes the place of a space, which would get
    // the address refused.
    const std::string url = "https://example.com/?q=$(touch${IFS}pwned);echo&x='1'";
    engine.app().openUrl(url);
    EXPECT_EQ(awaitFile(at("seen.txt")), "1|" + url);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
    EXPECT_EQ(engine.trace().ofKind("browser").back()->data, (Json{{"url", url}, {"opened", true}, {"started", true}}));
}

// The program still runs, waiting for the test, when openUrl has returned.
TEST_F(BrowserProgram, NeverBlocksTheFrameLoop) {
    // The script waits for "release" for about 10 s (1000 times 0.01 s) before it writes
    // "finished". Had openUrl waited for it, "finished" would exist by the time of the check.
    useBrowser("touch '" + at("started") + "'\nfor i in $(seq 1000); do [ -e '" + at("release") + "' ] && break; sleep 0.01; done\n"
               "touch '" + at("finished") + "'\n");
    engine.app().openUrl("https://example.com/");
    engine.runFrames(3);
    awaitFile(at("started"));
    EXPECT_FALSE(std::filesystem::exists(at("finished")));
    std::ofstream(at("release")) << "";
    awaitFile(at("finished"));
}

TEST_F(BrowserProgram, GetsNoOpenFileOfTheGame) {
    int leaked = open(dir.write("open.txt", "game data").c_str(), O_RDONLY);  // no close-on-exec
    ASSERT_GE(leaked, 0);
    // A second copy under a high number, so that closing just the first few descriptors would not
    // pass. dup2 leaves close-on-exec unset on the copy.
    ASSERT_EQ(dup2(leaked, 57), 57);
    // $$ is the script's own process id, so the listing shows what that shell holds and not what
    // ls opened.
    useBrowser("ls /proc/$$/fd > '" + at("fds.tmp") + "' && mv '" + at("fds.tmp") + "' '" + at("fds.txt") + "'\n");
    engine.app().openUrl("https://example.com/");
    std::string fds = awaitFile(at("fds.txt"));
    close(57);
    close(leaked);
    std::istringstream list(fds);
    std::vector<std::string> numbers{std::istream_iterator<std::string>(list), {}};
    // An empty listing would make the counts of zero below meaningless.
    ASSERT_FALSE(numbers.empty());
    for (auto n : {std::to_string(leaked), std::string("57")})
        EXPECT_EQ(std::count(numbers.begin(), numbers.end(), n), 0) << "descriptor " << n << " passed on: " << fds;
}

TEST_F(BrowserProgram, AProgramThatCannotStartIsRecordedAndWarned) {
    engine.app().setUrlOpener(makeSystemUrlOpener((dir.path() / "no-such-browser").string()));
    engine.app().openUrl("https://example.com/");
    // "opened" says that the address was accepted and "started" whether the program ran, so a
    // failed start sets just the second to false.
    EXPECT_EQ(engine.trace().ofKind("browser").back()->data, (Json{{"url", "https://example.com/"}, {"opened", true}, {"started", false}}));
    EXPECT_EQ(warnings(engine), std::vector<std::string>{"Could not start the browser program for the page https://example.com/"});
}

}  // namespace
}  // namespace shiver::testing
