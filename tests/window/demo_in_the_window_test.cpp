// The demo game in the window under Xvfb (Mesa's software OpenGL), as a
// person sees and plays it: each level drawn as a place with the crosshair at
// the centre, and the Office finished by keys and the mouse typed by xdotool.
#ifdef SHIVER_WITH_WINDOW

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/test_scene.h"
#include "window/images.h"

namespace shiver::window {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

const fs::path kDemo = fs::path(SHIVER_EXAMPLES) / "demo" / "game.json";

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs `script` with sh inside a virtual display of its own; its exit status.
int underXvfb(const testing::TempDir& dir, const std::string& script) {
    const fs::path file = dir.write("script.sh", script);
    const std::string command = "xvfb-run -a -n " + std::to_string(900 + getpid() % 2000) +
                                " -s '-screen 0 1280x720x24' sh " + quoted(file) + " >" +
                                quoted(dir.path() / "out.txt") + " 2>&1";
    return std::system(command.c_str());
}

class DemoLevelInTheWindow : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    }
    testing::TempDir dir;
};

TEST_P(DemoLevelInTheWindow, IsAPlaceWithTheCrosshairAtTheCentre) {
    // Played from an empty timeline, not by a person: the level's interstitial ad stays off the view.
    const fs::path shot = dir.path() / "shot.png", inputs = dir.write("inputs.json", "[]");
    ASSERT_EQ(underXvfb(dir, "'" + std::string(SHIVER_CLI) + "' play " + quoted(kDemo) + " --scene " + GetParam() +
                                 " --inputs " + quoted(inputs) + " --frames 6 --memory-prefs --screenshot " +
                                 quoted(shot) + "\n"),
              0)
        << readFile(dir.path() / "out.txt");
    auto image = loadImage(shot);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 1280);

    // Many colours over the view (floor, walls, props), not one fill.
    std::set<int> colours;
    for (int y = 0; y < image->height; y += 8)
        for (int x = 0; x < image->width; x += 8) {
            const uint8_t* p = image->at(x, y);
            colours.insert((p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4));
        }
    EXPECT_GT(colours.size(), 8u) << colours.size();
    // The floor below the eye is lit, not the background.
    int lit = 0;
    for (int x = 440; x < 840; x += 4) {
        const uint8_t* p = image->at(x, 700);
        lit += p[0] + p[1] + p[2] > 40;
    }
    EXPECT_GT(lit, 90) << lit << ": no floor under the player";
    // The crosshair (or the hand icon that takes its place) near-white at the centre.
    int white = 0;
    for (int y = 344; y < 376; ++y)
        for (int x = 624; x < 656; ++x) {
            const uint8_t* p = image->at(x, y);
            white += p[0] > 220 && p[1] > 220 && p[2] > 200;
        }
    EXPECT_GT(white, 20) << white << ": no crosshair at the centre";
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoLevelInTheWindow,
                         ::testing::Values("Office", "Storeroom", "Supply", "Zones", "FuseRoom", "Rescue", "Graveyard",
                                           "HauntedHouse", "Gallery", "Courtyard", "Canvas", "Crypt"));

bool hasXdotool() { return std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") == 0; }

// A level played by a person at the keyboard and mouse under Xvfb: `play`
// starts at `scene` for `seconds`, tracing `kinds` into `trace`; once the
// window shows, a click takes the mouse and the xdotool commands of `person`
// run (one shell line each). The account `play` printed; the test fails
// unless it exits with 0.
std::string playedByXdotool(const testing::TempDir& dir, const fs::path& trace, const char* scene, int seconds,
                            const char* kinds, const std::string& person) {
    const int status = underXvfb(
        dir, "'" + std::string(SHIVER_CLI) + "' play " + quoted(kDemo) + " --scene " + scene + " --seconds " +
                 std::to_string(seconds) + " --memory-prefs --trace-kinds " + kinds + " --trace " + quoted(trace) +
                 " &\n" + "xdotool search --sync --name Shiver >/dev/null\n" +
                 "sleep 0.5; xdotool mousemove 640 360 click 1\n" + person + "wait $!\n");
    std::string out = readFile(dir.path() / "out.txt");
    EXPECT_EQ(status, 0) << out;
    return out;
}

// The Office played as a person would: the mouse looks about, then E is held
// and W walks the player up to the two keys (each stops the walk until it is
// taken), on to the doorway at the far end, where the player waits for the
// report and the can to be found and the exit to open. The game's own timers
// take about twenty seconds; the run may take longer on a busy machine.
TEST(DemoInTheWindow, TheOfficeIsFinishedByKeysAndTheMouseAndTheStoreroomBegins) {
    if (!hasXdotool()) GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    testing::TempDir dir;
    const fs::path trace = dir.path() / "trace.jsonl";
    const std::string out =
        playedByXdotool(dir, trace, "Office", 32, "scene",
             "sleep 0.3; xdotool mousemove_relative -- -30 0; sleep 0.2; xdotool mousemove_relative -- 30 0\n"
             "sleep 0.3; xdotool keydown e keydown w\n");
    EXPECT_NE(out.find("Objective3Script on \"LeftEyes\": all found"), std::string::npos) << out;
    EXPECT_NE(out.find("stored: Level = 2"), std::string::npos) << out;
    EXPECT_NE(readFile(trace).find("\"kind\":\"scene\",\"name\":\"Storeroom\""), std::string::npos) << out;
}

// The Graveyard played with the gun: the left button held shoots the boss
// straight ahead, then the view turns onto each zombie in turn (a quarter of
// a degree a pixel) and the button is held again.
TEST(DemoInTheWindow, TheGraveyardsZombiesDieToHeldFireAimedByTheMouse) {
    if (!hasXdotool()) GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    testing::TempDir dir;
    const fs::path trace = dir.path() / "trace.jsonl";
    const std::string out =
        playedByXdotool(dir, trace, "Graveyard", 12, "kit",
             "sleep 0.3; xdotool mousedown 1; sleep 2.5; xdotool mouseup 1\n"
             "sleep 0.3; xdotool mousemove_relative -- 74 0; sleep 0.5; xdotool mousedown 1; sleep 1; xdotool mouseup 1\n"
             "sleep 0.3; xdotool mousemove_relative -- -148 0; sleep 0.5; xdotool mousedown 1; sleep 1; xdotool mouseup 1\n");
    std::set<std::string> dead;
    std::istringstream lines(readFile(trace));
    for (std::string line; std::getline(lines, line);)
        if (Json event = Json::parse(line); event.value("event", "") == "death") dead.insert(event["object"]);
    EXPECT_EQ(dead, (std::set<std::string>{"Boss", "Zombie1", "Zombie2"})) << out;
    EXPECT_NE(out.find("BossKillMission on \"BossCounter\": none left"), std::string::npos) << out;
}

// Without a display the window does not fall back to SDL's invisible drivers:
// `play` stops at once with what to do.
TEST(DemoInTheWindow, WithoutADisplayPlaySaysWhatToSetAndExitsWithOne) {
    testing::TempDir dir;
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 20 '" +
                                std::string(SHIVER_CLI) + "' play " + quoted(kDemo) + " --memory-prefs >" +
                                quoted(dir.path() / "out.txt") + " 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string out = readFile(dir.path() / "out.txt");
    EXPECT_NE(out.find("set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland), or play without a window with `shiver run`"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Account of a run"), std::string::npos) << out;
}

}  // namespace
}  // namespace shiver::window

#endif
