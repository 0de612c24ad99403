// Plays a short level in the window under Xvfb (Mesa's software OpenGL):
// checks the screenshot where the overlay model puts the subtitle, the hand
// icon and the pause panel, and that the level's shapes are drawn; and that a
// live game's recording replays headlessly to the same trace.
#ifdef SHIVER_WITH_WINDOW

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/core/manifest.h"
#include "platform/core/timeline.h"
#include "platform/test_scene.h"
#include "window/dialogs.h"
#include "window/images.h"
#include "window/overlay.h"
#include "window/world_view.h"

namespace shiver::window {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

// A storeroom door straight ahead, which shows the hand icon; the player
// stands in a subtitle box; Escape shows the pause panel.
constexpr const char* kScene = R"({"objects": [
  {"name": "Floor", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [30, 1, 30]},
    {"type": "Shape", "size": [30, 1, 30], "color": [0.62, 0.62, 0.6]}, {"type": "SceneLighting", "ambient": [0.6, 0.6, 0.6]}]},
  {"name": "Player", "tag": "Player", "position": [0, 1.05, 0],
   "components": [{"type": "CharacterController", "radius": 0.4, "height": 2}, {"type": "PlayerKit"}],
   "children": [
     {"name": "Eyes", "tag": "MainCamera", "position": [0, 0.55, 0], "components": [
       {"type": "Camera"}, {"type": "KitCamera", "player": "Player"},
       {"type": "InteractionScript", "handIconObject": "Hand", "Crosshair": "Crosshair"}]}]},
  {"name": "Hand", "active": false, "components": [{"type": "UiImage", "sprite": "hand"}]},
  {"name": "Crosshair"},
  {"name": "Door", "tag": "Door", "position": [0, 1.6, 2], "components": [
    {"type": "BoxCollider", "size": [1, 2, 0.05]}, {"type": "AudioSource"}, {"type": "Shape", "size": [1, 2, 0.05], "color": [0.55, 0.35, 0.18]},
    {"type": "DoorScript", "myFx": "Door", "doorSound": "door", "lockedDoorSound": "door"}]},
  {"name": "Whisper", "position": [0, 1.5, 0], "components": [
    {"type": "BoxCollider", "isTrigger": true, "size": [2, 2, 2]},
    {"type": "TriggerBox2", "showText": "Did you hear that?", "textTime": 5, "textSize": 30, "textColor": [1, 1, 1, 1]}]},
  {"name": "Pause", "components": [{"type": "PauseMenu", "pauseMenu": "PausePanel"}]},
  {"name": "PausePanel", "active": false, "children": [
    {"name": "PausedTitle", "components": [{"type": "UiText", "text": "Paused"}]},
    {"name": "ResumeButton", "components": [{"type": "UiButton", "onClick": [{"target": "Pause", "operation": "ResumeGame"}]}],
     "children": [{"name": "ResumeLabel", "components": [{"type": "UiText", "text": "Resume"}]}]}]}
]})";

constexpr int kFrames = 30;

class WindowUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
        RgbaImage hand{64, 64, std::vector<uint8_t>(64 * 64 * 4)};
        for (size_t i = 0; i < hand.pixels.size(); i += 4) {
            hand.pixels[i] = 255;
            hand.pixels[i + 1] = 0;
            hand.pixels[i + 2] = 255;
            hand.pixels[i + 3] = 255;
        }
        ASSERT_TRUE(savePng(dir.path() / "hand.png", hand));
        dir.write("scene.json", kScene);
        manifest = dir.write("game.json", R"({"name": "Screenshot", "scenes": ["scene.json"],
          "settings": {"screenWidth": 1280, "screenHeight": 720},
          "assets": {"clips": {"door": {"length": 1}},
                     "textures": {"hand": {"width": 64, "height": 64, "file": "hand.png"}}}})");
    }

    // Runs `shiver ARGS` (in a virtual display when `window`, with `environment`
    // settings before it); its output on failure.
    void shiver(const std::string& args, bool window, const std::string& environment = "") {
        // Tests run side by side: each asks for a display number of its own to start from.
        static int started = 0;
        const std::string display = std::to_string(100 + (getpid() % 400) * 4 + started++ % 4);
        std::string command = environment + (window ? "xvfb-run -a -n " + display + " -s '-screen 0 1280x720x24' '" : "'") +
                              std::string(SHIVER_CLI) + "' " + args + " >'" + (dir.path() / "out.txt").string() + "' 2>&1";
        int status = std::system(command.c_str());
        std::ifstream out(dir.path() / "out.txt");
        std::stringstream text;
        text << out.rdbuf();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << text.str();
    }
    std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

    // The screenshot of the last frame of the timeline, played in the window.
    RgbaImage play(const std::string& timeline) {
        fs::path inputs = dir.write("inputs.json", timeline), shot = dir.path() / "shot.png";
        shiver("play " + quoted(manifest) + " --inputs " + quoted(inputs) + " --frames " + std::to_string(kFrames) +
                   " --memory-prefs --screenshot " + quoted(shot),
               true);
        auto image = loadImage(shot);
        if (!image) throw std::runtime_error("no screenshot");
        return *image;
    }

    // The same run headlessly: what the overlay holds after the last frame.
    Overlay expected(const std::string& timeline) {
        Engine engine;
        engine.setManifest(loadManifest(manifest));
        engine.loadSceneNow("scene");
        InputTimeline::parse(Json::parse(timeline), "inputs.json").run(engine, kFrames);
        return buildOverlay(engine);
    }

    static const OverlayItem& find(const Overlay& o, std::function<bool(const OverlayItem&)> match) {
        for (auto& item : o.items)
            if (match(item)) return item;
        throw std::runtime_error("the overlay has no such item");
    }

    // Pixels of the rectangle that pass the test, as a share of all.
    static double share(const RgbaImage& image, const Rect& r, std::function<bool(const uint8_t*)> test) {
        int hits = 0, all = 0;
        for (int y = static_cast<int>(r.y()); y < static_cast<int>(r.y() + r.height()); ++y)
            for (int x = static_cast<int>(r.x()); x < static_cast<int>(r.x() + r.width()); ++x, ++all)
                hits += test(image.at(x, y));
        return all ? static_cast<double>(hits) / all : 0;
    }
    static bool white(const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }

    // Plays the game live for `seconds` in a virtual display while xdotool
    // runs `actions` (shell lines; $W is the window), recording the input to
    // recording.json and the trace of `traceKinds` to live.jsonl.
    void playLive(double seconds, const std::string& actions, const std::string& traceKinds,
                  const std::string& options = "--memory-prefs") {
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
        const fs::path script = dir.write(
            "typing.sh", "'" + std::string(SHIVER_CLI) + "' play " + quoted(manifest) + " --seconds " +
                             std::to_string(seconds) + " " + options + " --record " + quoted(recording()) +
                             " --trace-kinds " + traceKinds + " --trace " + quoted(liveTrace()) + " &\n" +
                             "W=$(xdotool search --sync --name Shiver | head -1)\n" + actions + "\nwait $!\n");
        std::string command = "xvfb-run -a -n " + std::to_string(500 + getpid() % 400) +
                              " -s '-screen 0 1280x720x24' sh " + quoted(script) + " >" +
                              quoted(dir.path() / "out.txt") + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << readFile(dir.path() / "out.txt");
    }
    fs::path recording() const { return dir.path() / "recording.json"; }
    fs::path liveTrace() const { return dir.path() / "live.jsonl"; }

    // The trace's events of a kind whose data has all of `fields`.
    std::vector<Json> traced(const std::string& kind, const Json& fields = Json::object()) const {
        std::vector<Json> found;
        std::istringstream lines(readFile(liveTrace()));
        for (std::string line; std::getline(lines, line);) {
            Json e = Json::parse(line);
            if (e.value("kind", "") != kind) continue;
            if (std::all_of(fields.items().begin(), fields.items().end(),
                            [&](const auto& f) { return e.contains(f.key()) && e[f.key()] == f.value(); }))
                found.push_back(std::move(e));
        }
        return found;
    }

    testing::TempDir dir;
    fs::path manifest;
};

TEST_F(WindowUnderXvfb, ShowsTheLevelTheHandIconAndTheSubtitle) {
    const std::string timeline = "[]";
    const RgbaImage image = play(timeline);
    ASSERT_EQ(image.width, 1280);
    ASSERT_EQ(image.height, 720);
    const Overlay overlay = expected(timeline);

    // The hand icon, from its picture file: magenta at the centre.
    const Rect hand = find(overlay, [](auto& i) { return i.texture == "hand"; }).rect;
    EXPECT_GT(share(image, hand, [](const uint8_t* p) { return p[0] > 240 && p[1] < 20 && p[2] > 240; }), 0.95);

    // The subtitle the trigger box draws, in white at the rectangle it computes.
    const Rect subtitle = find(overlay, [](auto& i) { return i.text == "Did you hear that?"; }).rect;
    EXPECT_EQ(subtitle.x(), 540);
    EXPECT_EQ(subtitle.y(), 620);
    EXPECT_GT(share(image, subtitle, white), 0.03);
    EXPECT_EQ(share(image, Rect(0, 620, 500, 100), white), 0);  // and nowhere else on that line

    // The door's shape around the hand, lit in its colour, and the grey floor below it.
    const Color door{0.55f, 0.35f, 0.18f, 1};
    EXPECT_GT(share(image, Rect(500, 150, 60, 100), [&](const uint8_t* p) {
                  return p[0] > p[2] + 20 && std::abs(p[0] * door.g - p[1] * door.r) < 30;
              }), 0.95);
    EXPECT_GT(share(image, Rect(100, 650, 100, 40), [](const uint8_t* p) {
                  return p[0] > 60 && std::abs(p[0] - p[1]) < 12 && std::abs(p[1] - p[2]) < 12;
              }), 0.95);
    // Above the floor's edge, left of the door: the empty background.
    EXPECT_GT(share(image, Rect(100, 100, 100, 100), [](const uint8_t* p) { return p[0] < 30 && p[1] < 30 && p[2] < 30; }),
              0.95);
}

// Two boxes ahead, lit only by a lamp between them and the eye: the faces
// turned to the eye are drawn and lit from the front, the mirrored box's too,
// and faces turned away are left out without a hole.
TEST_F(WindowUnderXvfb, BoxesShowTheirLitNearFacesWhetherMirroredOrNot) {
    dir.write("boxes.json", R"({"objects": [
      {"name": "Dark", "components": [{"type": "SceneLighting", "ambient": [0, 0, 0]}]},
      {"name": "Eye", "tag": "MainCamera", "position": [0, 0, 0], "components": [{"type": "Camera"}]},
      {"name": "Lamp", "position": [0, 0, 2], "components": [{"type": "Light", "color": [1, 1, 1], "intensity": 1, "range": 8}]},
      {"name": "Plain", "position": [-1.2, 0, 4], "components": [{"type": "Shape", "size": [2, 2, 2], "color": [1, 1, 1]}]},
      {"name": "Mirrored", "position": [1.2, 0, 4], "scale": [-1, 1, 1],
       "components": [{"type": "Shape", "size": [2, 2, 2], "color": [1, 1, 1]}]}
    ]})");
    manifest = dir.write("boxes_game.json", R"({"name": "Boxes", "scenes": ["boxes.json"],
      "settings": {"screenWidth": 1280, "screenHeight": 720}})");
    const RgbaImage image = play("[]");
    auto lit = [](const uint8_t* p) { return p[0] > 60 && p[1] > 60 && p[2] > 60; };
    // The eye looks along +z: the plain box on the left half, the mirrored one on the right.
    EXPECT_GT(share(image, Rect(380, 320, 80, 80), lit), 0.95);
    EXPECT_GT(share(image, Rect(820, 320, 80, 80), lit), 0.95);
}

// A lamp between the eye and a sphere and a cylinder, in the dark: the
// sides of them that the eye sees face the lamp and are lit.
TEST_F(WindowUnderXvfb, RoundShapesAreLitOnTheSideTowardsTheLamp) {
    dir.write("round.json", R"({"objects": [
      {"name": "Dark", "components": [{"type": "SceneLighting", "ambient": [0, 0, 0]}]},
      {"name": "Eye", "tag": "MainCamera", "position": [0, 0, 0], "components": [{"type": "Camera"}]},
      {"name": "Lamp", "position": [0, 0, 2.5], "components": [{"type": "Light", "color": [1, 1, 1], "intensity": 2, "range": 4}]},
      {"name": "Ball", "position": [-1.2, 0, 5], "components": [{"type": "Shape", "shape": "sphere", "size": [2, 2, 2], "color": [1, 1, 1]}]},
      {"name": "Drum", "position": [1.2, 0, 5], "components": [{"type": "Shape", "shape": "cylinder", "size": [2, 2, 2], "color": [1, 1, 1]}]}
    ]})");
    manifest = dir.write("round_game.json", R"({"name": "Round", "scenes": ["round.json"],
      "settings": {"screenWidth": 1280, "screenHeight": 720}})");
    const RgbaImage image = play("[]");
    // 5 ahead a unit is some 125 pixels: the ball spans 365 to 615 across, the drum 665 to 915.
    auto lit = [](const uint8_t* p) { return p[0] > 40; };
    EXPECT_GT(share(image, Rect(480, 340, 40, 40), lit), 0.95) << "the ball";
    EXPECT_GT(share(image, Rect(760, 340, 40, 40), lit), 0.95) << "the drum";
}

// A low lamp of short range over a floor far larger than its reach, in the
// dark: the floor under it is lit, the floor beyond its range is not (the
// light is worked out at points of the floor, none of its corners within reach).
TEST_F(WindowUnderXvfb, ALowLampLightsItsPoolOnALargeFloor) {
    dir.write("pool.json", R"({"objects": [
      {"name": "Dark", "components": [{"type": "SceneLighting", "ambient": [0, 0, 0]}]},
      {"name": "Eye", "tag": "MainCamera", "position": [0, 1, 0], "components": [{"type": "Camera"}]},
      {"name": "Lamp", "position": [0, 0.5, 4], "components": [{"type": "Light", "color": [1, 1, 1], "intensity": 1, "range": 2.5}]},
      {"name": "Floor", "position": [0, -0.5, 0], "components": [{"type": "Shape", "size": [40, 1, 40], "color": [1, 1, 1]}]}
    ]})");
    manifest = dir.write("pool_game.json", R"({"name": "Pool", "scenes": ["pool.json"],
      "settings": {"screenWidth": 1280, "screenHeight": 720}})");
    const RgbaImage image = play("[]");
    // The eye looks along +z at 1 above the floor: the floor 4 ahead, under the
    // lamp, shows some 150 pixels below the centre; 12 ahead some 50.
    EXPECT_GT(share(image, Rect(610, 505, 60, 20), [](const uint8_t* p) { return p[0] > 60; }), 0.95);
    EXPECT_GT(share(image, Rect(600, 405, 80, 10), [](const uint8_t* p) { return p[0] < 10; }), 0.95);
}

// A box circling the centre of a still view, a quarter turn in the frames
// played: where it started and the way it came show the sky again, as the
// view is redrawn only round what moved; where it is now shows the box.
TEST_F(WindowUnderXvfb, AShapeMovingInAStillViewLeavesNoTrail) {
    dir.write("circle.json", R"({"objects": [
      {"name": "Light", "components": [{"type": "SceneLighting", "ambient": [1, 1, 1]}]},
      {"name": "Eye", "tag": "MainCamera", "position": [0, 0, 0], "components": [{"type": "Camera"}]},
      {"name": "Hub", "position": [0, 0, 5], "components": [{"type": "Rotator", "zForceDirection": 3, "speedMultiplier": 1}],
       "children": [{"name": "Box", "position": [1.5, 0, 0],
                     "components": [{"type": "Shape", "size": [0.6, 0.6, 0.6], "color": [1, 1, 1]}]}]}
    ]})");
    manifest = dir.write("circle_game.json", R"({"name": "Circle", "scenes": ["circle.json"],
      "settings": {"screenWidth": 1280, "screenHeight": 720}})");
    const RgbaImage image = play("[]");
    auto lit = [](const uint8_t* p) { return p[0] > 40 || p[1] > 40 || p[2] > 40; };
    auto litPixels = [&](const Rect& r) { return std::lround(share(image, r, lit) * r.width() * r.height()); };
    // 5 ahead a world unit is some 125 pixels: the box starts 187 right of the
    // centre and ends a quarter turn on, above or below it, some 75 across.
    const Rect above(590, 110, 100, 120), below(590, 490, 100, 120);
    const long shown = std::max(litPixels(above), litPixels(below));
    EXPECT_GT(shown, 70 * 70);
    EXPECT_EQ(litPixels(Rect(0, 0, 1280, 720)), shown) << "lit pixels outside the box's place";
}

// A lamp of short range in front of a wall in the dark, in a still view,
// going half round a circle every frame: its pool is on one side of the
// centre, and the other, where it was the frame before, is dark again, as
// the view is redrawn round where its light reaches, now and before.
TEST_F(WindowUnderXvfb, ALampJumpingInAStillViewLeavesNoPoolBehind) {
    dir.write("lamp.json", R"({"objects": [
      {"name": "Dark", "components": [{"type": "SceneLighting", "ambient": [0, 0, 0]}]},
      {"name": "Eye", "tag": "MainCamera", "position": [0, 0, 0], "components": [{"type": "Camera"}]},
      {"name": "Wall", "position": [0, 0, 5.5], "components": [{"type": "Shape", "size": [12, 8, 1], "color": [1, 1, 1]}]},
      {"name": "Hub", "position": [0, 0, 4], "components": [{"type": "Rotator", "zForceDirection": 3, "speedMultiplier": 60}],
       "children": [{"name": "Lamp", "position": [1.5, 0, 0],
                     "components": [{"type": "Light", "color": [1, 1, 1], "intensity": 2, "range": 1.4}]}]}
    ]})");
    manifest = dir.write("lamp_game.json", R"({"name": "Lamp", "scenes": ["lamp.json"],
      "settings": {"screenWidth": 1280, "screenHeight": 720}})");
    const RgbaImage image = play("[]");
    auto lit = [](const uint8_t* p) { return p[0] > 20; };
    // The wall is 5 ahead, some 125 pixels to a unit: the pool is 187 pixels
    // left or right of the centre.
    const double left = share(image, Rect(433, 340, 40, 40), lit), right = share(image, Rect(807, 340, 40, 40), lit);
    EXPECT_GT(std::max(left, right), 0.95);
    EXPECT_LT(std::min(left, right), 0.05) << "a pool is still where the lamp was";
}

TEST_F(WindowUnderXvfb, ShowsThePausePanelWithItsButton) {
    const std::string timeline = R"([{"at": 0.2, "action": "press", "key": "Escape"}])";
    const RgbaImage image = play(timeline);
    const Overlay overlay = expected(timeline);
    const Rect panel = find(overlay, [](auto& i) { return i.kind == OverlayItem::Kind::Box && i.rect.height() > 100; }).rect;
    const OverlayItem& resume = find(overlay, [](auto& i) { return i.uiObject == "ResumeButton"; });
    const Rect title = find(overlay, [](auto& i) { return i.text == "Paused"; }).rect;

    // The panel's dark box, the button's lighter fill with its white label, the title.
    EXPECT_GT(share(image, Rect(panel.x() + 4, panel.y() + panel.height() - 18, panel.width() - 8, 12),
                    [](const uint8_t* p) { return p[0] < 30 && p[2] < 40; }),
              0.95);
    auto fill = [&](const uint8_t* p) {
        return std::abs(p[0] - resume.color.r * 255) < 25 && std::abs(p[2] - resume.color.b * 255) < 25;
    };
    EXPECT_GT(share(image, Rect(resume.rect.x() + 2, resume.rect.y() + 2, 40, resume.rect.height() - 4), fill), 0.9);
    EXPECT_GT(share(image, resume.rect, white), 0.01);
    EXPECT_GT(share(image, title, white), 0.03);
}

// A clip with a WAV file sounds through SDL2 (its disk driver writes what
// it mixes to a file), scaled by the master volume that a script sets.
TEST_F(WindowUnderXvfb, PlaysTheClipsThatHaveAWavFileAtTheMasterVolume) {
    // Two seconds of a square wave at half of full scale, 16-bit mono at 48 kHz.
    constexpr int kRate = 48000, kSamples = 2 * kRate;
    std::string wav = "RIFF____WAVEfmt ";
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    put(16, 4), put(1, 2), put(1, 2), put(kRate, 4), put(kRate * 2, 4), put(2, 2), put(16, 2);
    wav += "data";
    put(kSamples * 2, 4);
    for (int i = 0; i < kSamples; ++i) put(static_cast<uint16_t>((i / 50) % 2 ? 16384 : -16384), 2);
    wav.replace(4, 4, std::string{static_cast<char>((wav.size() - 8) & 0xff), static_cast<char>(((wav.size() - 8) >> 8) & 0xff),
                                  static_cast<char>(((wav.size() - 8) >> 16) & 0xff), 0});
    dir.write("tone.wav", wav);
    dir.write("scene.json", R"({"objects": [
      {"name": "Speaker", "components": [{"type": "AudioSource", "clip": "tone"}]},
      {"name": "Quiet", "components": [{"type": "AudioSource", "clip": "silent"}]},
      {"name": "Volume", "components": [{"type": "VolumeValueChange"}]}
    ]})");
    dir.write("game.json", R"({"name": "Sound", "scenes": ["scene.json"],
      "assets": {"clips": {"tone": {"length": 2, "file": "tone.wav"}, "silent": {"length": 2}}}})");
    fs::path inputs = dir.write("inputs.json", R"([{"at": 0.75, "action": "message", "object": "Volume",
                                                   "operation": "SetVolume", "argument": 0.25}])");
    const fs::path mixed = dir.path() / "mixed.raw";
    shiver("play " + quoted(manifest) + " --inputs " + quoted(inputs) + " --seconds 1.5 --memory-prefs", true,
           "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + quoted(mixed) + " ");

    // Interleaved stereo floats at the device's 48 kHz: the loudest sample of a stretch.
    std::vector<float> samples(fs::file_size(mixed) / sizeof(float));
    std::ifstream(mixed, std::ios::binary).read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    auto loudest = [&](double from, double to) {
        float peak = 0;
        for (size_t i = static_cast<size_t>(from * kRate * 2); i < std::min(samples.size(), size_t(to * kRate * 2)); ++i)
            peak = std::max(peak, std::abs(samples[i]));
        return peak;
    };
    ASSERT_GT(samples.size(), size_t(1.2 * kRate * 2)) << "too little was mixed";
    EXPECT_NEAR(loudest(0.2, 0.6), 0.5, 0.02);
    EXPECT_NEAR(loudest(0.95, 1.2), 0.125, 0.02);
}

// The demo's own sound files, found by clip name in its sounds folder: a door
// and the fuse room's looping generator, heard through SDL's disk driver; the
// loop goes on past its file's four seconds.
TEST_F(WindowUnderXvfb, TheDemosDoorAndALoopingAmbienceAreHeard) {
    fs::create_directory_symlink(fs::path(SHIVER_EXAMPLES) / "demo/sounds", dir.path() / "sounds");
    dir.write("scene.json", R"({"objects": [
      {"name": "Door", "components": [{"type": "AudioSource", "clip": "door"}]},
      {"name": "Generator", "components": [{"type": "AudioSource", "clip": "generator", "loop": true, "volume": 0.5}]}
    ]})");
    dir.write("game.json", R"({"name": "Sound", "scenes": ["scene.json"],
      "assets": {"clips": {"door": {"length": 1}, "generator": {"length": 4}}}})");
    const fs::path mixed = dir.path() / "mixed.raw";
    shiver("play " + quoted(manifest) + " --seconds 4.6 --memory-prefs", true,
           "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + quoted(mixed) + " ");
    std::vector<float> samples(fs::file_size(mixed) / sizeof(float));
    std::ifstream(mixed, std::ios::binary).read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    constexpr int kRate = 48000;
    auto loudness = [&](double from, double to) {
        double sum = 0;
        size_t n = 0;
        for (size_t i = static_cast<size_t>(from * kRate * 2); i < std::min(samples.size(), size_t(to * kRate * 2)); ++i, ++n)
            sum += samples[i] * samples[i];
        return n ? std::sqrt(sum / n) : 0.0;
    };
    ASSERT_GT(samples.size(), size_t(4.4 * kRate * 2)) << "too little was mixed";
    const double opening = loudness(0.1, 0.8), later = loudness(2.0, 3.5), looped = loudness(4.15, 4.4);
    EXPECT_GT(opening, later * 1.2) << "the door sounds over the generator";
    EXPECT_GT(later, 0.01);
    EXPECT_GT(looped, later * 0.5);
}

// Played live in real time (no one at the keyboard, but the window takes the
// mouse and may report its motion), recorded, then replayed by `shiver run`.
TEST_F(WindowUnderXvfb, ALiveGameRecordedReplaysToTheSameTrace) {
    const fs::path recording = dir.path() / "recording.json", live = dir.path() / "live.jsonl",
                   replay = dir.path() / "replay.jsonl";
    shiver("play " + quoted(manifest) + " --frames 60 --memory-prefs --record " + quoted(recording) + " --trace " +
               quoted(live),
           true);
    shiver("run " + quoted(manifest) + " --inputs " + quoted(recording) + " --frames 60 --memory-prefs --trace " +
               quoted(replay),
           false);
    const std::string liveTrace = readFile(live);
    EXPECT_NE(liveTrace.find("\"kind\":\"gui\""), std::string::npos);  // the subtitle was drawn
    EXPECT_EQ(liveTrace, readFile(replay));
}

// Keys and the mouse, typed into the window by xdotool: W walks the player
// through the character kit, the mouse sets "Mouse X", Escape is a key; the
// recording of it all replays to the same trace, poses included.
TEST_F(WindowUnderXvfb, KeysAndTheMouseDriveTheGameAndAreRecorded) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    dir.write("scene.json", R"({"objects": [
      {"name": "Floor", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [30, 1, 30]}]},
      {"name": "Player", "tag": "Player", "position": [0, 1.05, 0],
       "components": [{"type": "CharacterController", "radius": 0.4, "height": 2}, {"type": "PlayerKit"}],
       "children": [{"name": "Eyes", "tag": "MainCamera", "position": [0, 0.55, 0], "components": [{"type": "Camera"}]}]}
    ]})");
    const fs::path replay = dir.path() / "replay.jsonl";
    // The click on the view takes the mouse for looking.
    playLive(2, "sleep 0.2; xdotool mousemove --window $W 640 360 click 1 keydown w\n"
                "sleep 0.5; xdotool mousemove_relative 40 0\n"
                "sleep 0.2; xdotool keyup w key Escape",
             "pose,input");
    shiver("run " + quoted(manifest) + " --inputs " + quoted(recording()) +
               " --frames 120 --memory-prefs --trace-kinds pose,input --trace " + quoted(replay),
           false);

    const Json events = Json::parse(std::ifstream(recording()));
    auto has = [&](const Json& fields) {
        return std::any_of(events.begin(), events.end(), [&](const Json& e) {
            return std::all_of(fields.items().begin(), fields.items().end(),
                               [&](const auto& f) { return e.contains(f.key()) && e[f.key()] == f.value(); });
        });
    };
    EXPECT_TRUE(has({{"action", "axis"}, {"name", "Vertical"}, {"value", 1.0}})) << events.dump();
    EXPECT_TRUE(has({{"action", "axis"}, {"name", "Vertical"}, {"value", 0.0}}));
    EXPECT_TRUE(has({{"action", "axis"}, {"name", "Mouse X"}}));
    EXPECT_TRUE(has({{"action", "press"}, {"key", "Escape"}}));
    EXPECT_FALSE(has({{"action", "hold"}, {"button", "Fire"}}));  // the click that took the mouse

    const std::string liveTrace = readFile(this->liveTrace());
    EXPECT_EQ(liveTrace, readFile(replay));
    // The player walked ahead, about 4 units a second for the 0.7 s that W was down.
    const size_t lastPose = liveTrace.rfind("\n", liveTrace.rfind("\"object\":\"Player\"")) + 1;
    const Json pose = Json::parse(liveTrace.substr(lastPose, liveTrace.find('\n', lastPose) - lastPose));
    EXPECT_GT(pose["position"][2].get<double>(), 1.5);
}

// A first start on a main menu: the consent dialog is drawn and a click on
// Accept answers it; a click on Play opens the level list with no key pressed
// first; dragging the volume slider's handle stores the new volume. Nothing
// of it fires, and the recording replays to the same trace.
TEST_F(WindowUnderXvfb, AFirstStartIsPlayedWithTheMouseAlone) {
    dir.write("scene.json", R"({"objects": [
      {"name": "Menu", "components": [{"type": "MenuManager", "levelStrings": ["Cellar"],
                                       "imageClass": [{"imageSlides": ["hand"]}]}]},
      {"name": "Services", "components": [{"type": "PolicyMenu"}, {"type": "mouseUnlock"}]},
      {"name": "Volume", "components": [
        {"type": "UiSlider", "label": "Music volume", "anchor": "LowerLeft", "offset": [40, -60], "size": [400, 44],
         "onValueChanged": [{"target": "Volume", "operation": "SetLevel"}]},
        {"type": "SetVolume", "slider": "Volume"}]}
    ]})");
    manifest = dir.write("game.json", R"({"name": "Menu", "scenes": ["scene.json"],
      "settings": {"screenWidth": 1280, "screenHeight": 720, "makersSite": "http://makers.example"},
      "assets": {"textures": {"hand": {"width": 64, "height": 64, "file": "hand.png"}}}})");
    // The dialog's Accept, then Play, then the handle (at 0.75) dragged to the left.
    Engine engine;
    engine.setManifest(loadManifest(manifest));
    engine.loadSceneNow("scene");
    engine.step();
    Overlay overlay = buildOverlay(engine);
    WindowDialogs(true).addTo(overlay, engine);
    const Rect accept = find(overlay, [](auto& i) { return i.answer == "consent.accept"; }).rect;
    const Rect slider = find(overlay, [](auto& i) { return i.uiObject == "Volume"; }).rect;
    auto at = [](float x, float y) { return std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(y)); };
    const float handleX = slider.x() + 7 + 0.75f * (slider.width() - 14), sliderY = slider.y() + slider.height() / 2;
    playLive(2.5,
             "sleep 0.4; xdotool mousemove --window $W " + at(accept.x() + 20, accept.y() + 20) + " click 1\n" +
                 "sleep 0.3; xdotool mousemove --window $W 677 285 click 1\n" +
                 "sleep 0.3; xdotool mousemove --window $W " + at(handleX, sliderY) + " mousedown 1\n" +
                 "sleep 0.1; xdotool mousemove --window $W " + at(slider.x() + 7 + 0.3f * (slider.width() - 14), sliderY) +
                 "\nsleep 0.1; xdotool mouseup 1",
             "store,consent,gui,input");

    EXPECT_EQ(traced("consent", {{"event", "closed"}}).size(), 1u) << readFile(liveTrace());
    EXPECT_EQ(traced("store", {{"key", "policy"}, {"value", 1}}).size(), 1u);
    // The level list's button is drawn after the click on Play.
    EXPECT_FALSE(readFile(liveTrace()).find("\"Cellar\"") == std::string::npos);
    const std::vector<Json> volumes = traced("store", {{"key", "MusicVolume"}});
    ASSERT_FALSE(volumes.empty());
    EXPECT_NEAR(volumes.back()["value"].get<double>(), 0.3, 0.02);
    EXPECT_EQ(readFile(recording()).find("Fire"), std::string::npos);

    const fs::path replay = dir.path() / "replay.jsonl";
    shiver("run " + quoted(manifest) + " --inputs " + quoted(recording()) +
               " --seconds 2.5 --memory-prefs --trace-kinds store,consent,gui,input --trace " + quoted(replay),
           false);
    EXPECT_EQ(readFile(liveTrace()), readFile(replay));
}

// The menu from the keyboard alone: the first arrow shows the focus on the
// slider, Right moves it a twentieth, Down goes to Play and Enter clicks it.
TEST_F(WindowUnderXvfb, MenusAnswerTheKeyboard) {
    dir.write("scene.json", R"({"objects": [
      {"name": "Menu", "components": [{"type": "MenuManager", "levelStrings": ["Cellar"],
                                       "imageClass": [{"imageSlides": ["hand"]}]}]},
      {"name": "Volume", "components": [
        {"type": "UiSlider", "anchor": "LowerLeft", "offset": [40, -60], "size": [400, 44],
         "onValueChanged": [{"target": "Volume", "operation": "SetLevel"}]},
        {"type": "SetVolume", "slider": "Volume"}]}
    ]})");
    playLive(1.5, "sleep 0.4; xdotool key Down Right Down Return", "store,gui");
    const std::vector<Json> volumes = traced("store", {{"key", "MusicVolume"}});
    ASSERT_FALSE(volumes.empty()) << readFile(recording());
    EXPECT_NEAR(volumes.back()["value"].get<double>(), 0.8, 1e-4);
    EXPECT_NE(readFile(liveTrace()).find("\"Cellar\""), std::string::npos);
}

// In a level: a click on the view takes the mouse, Escape pauses and frees it,
// and the click on the pause panel's Resume resumes without firing.
TEST_F(WindowUnderXvfb, AClickOnResumeDoesNotFire) {
    const std::string pause = R"([{"at": 0, "action": "press", "key": "Escape"}])";
    const Rect resume = find(expected(pause), [](auto& i) { return i.uiObject == "ResumeButton"; }).rect;
    const std::string at = std::to_string(static_cast<int>(resume.x() + 20)) + " " +
                           std::to_string(static_cast<int>(resume.y() + resume.height() / 2));
    playLive(2,
             "sleep 0.3; xdotool mousemove --window $W 300 300 click 1\n"
             "sleep 0.2; xdotool key Escape\n"
             "sleep 0.3; xdotool mousemove --window $W " + at + " click 1",
             "ui,input,time");
    EXPECT_EQ(traced("ui", {{"click", "ResumeButton"}, {"accepted", true}}).size(), 1u) << readFile(recording());
    EXPECT_EQ(readFile(recording()).find("Fire"), std::string::npos);
}

}  // namespace
}  // namespace shiver::window

#endif
