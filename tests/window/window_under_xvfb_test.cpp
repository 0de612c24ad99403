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
#include "window/images.h"
#include "window/overlay.h"
#include "window/world_view.h"

namespace shiver::window {
namespace {

namespace fs = std::filesystem;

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
    auto read = [](const fs::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string liveTrace = read(live);
    EXPECT_NE(liveTrace.find("\"kind\":\"gui\""), std::string::npos);  // the subtitle was drawn
    EXPECT_EQ(liveTrace, read(replay));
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
    const fs::path recording = dir.path() / "recording.json", live = dir.path() / "live.jsonl",
                   replay = dir.path() / "replay.jsonl";
    const fs::path typing = dir.write("typing.sh", "'" + std::string(SHIVER_CLI) + "' play " + quoted(manifest) +
                                                       " --seconds 2 --memory-prefs --record " + quoted(recording) +
                                                       " --trace-kinds pose,input --trace " + quoted(live) + " &\n" +
                                                       "xdotool search --sync --name Shiver >/dev/null\n"
                                                       "sleep 0.2; xdotool mousemove 640 360 keydown w\n"
                                                       "sleep 0.5; xdotool mousemove_relative 40 0\n"
                                                       "sleep 0.2; xdotool keyup w key Escape\n"
                                                       "wait $!\n");
    std::string command = "xvfb-run -a -n " + std::to_string(500 + getpid() % 400) + " -s '-screen 0 1280x720x24' sh " +
                          quoted(typing) + " >" + quoted(dir.path() / "out.txt") + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    shiver("run " + quoted(manifest) + " --inputs " + quoted(recording) +
               " --frames 120 --memory-prefs --trace-kinds pose,input --trace " + quoted(replay),
           false);

    const Json events = Json::parse(std::ifstream(recording));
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

    std::ifstream in(live);
    std::stringstream text;
    text << in.rdbuf();
    const std::string liveTrace = text.str();
    std::ifstream again(replay);
    std::stringstream replayed;
    replayed << again.rdbuf();
    EXPECT_EQ(liveTrace, replayed.str());
    // The player walked ahead, about 4 units a second for the 0.7 s that W was down.
    const size_t lastPose = liveTrace.rfind("\n", liveTrace.rfind("\"object\":\"Player\"")) + 1;
    const Json pose = Json::parse(liveTrace.substr(lastPose, liveTrace.find('\n', lastPose) - lastPose));
    EXPECT_GT(pose["position"][2].get<double>(), 1.5);
}

}  // namespace
}  // namespace shiver::window

#endif
