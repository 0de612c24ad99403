/*
 * Checks which sounds start, how long they last and what ends them, using the trace for starts and
 * the playing queries for the present state. Sounds come from an AudioSource on an object or from
 * the AudioSystem at a bare point, and the two differ in what ends them early. Clip lengths come
 * from the manifest, which the fixture installs before a scene is loaded because the loader checks
 * clip names against it. Durations are tested by stepping the engine's clock to set times.
 */
#include "platform/services/audio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::HasSubstr;

// The lengths differ so that a one-shot of pickup can outlast a source's own hum.
const Json kClips = {{"clips", {{"pickup", {{"length", 1.5}}}, {"hum", {{"length", 1.0}}}}}};

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.setManifest({.assets = kClips});
    }
    AudioSystem& audio() { return engine.service<AudioSystem>(); }
    AudioSource& sourceOn(const char* name) { return *engine.find(name)->getComponent<AudioSource>(); }
    // Takes an absolute time on the engine's clock, not a duration. The small tolerance keeps
    // rounding in the summed frame times from costing one extra frame.
    void runUntil(double seconds) {
        while (engine.time().time + 1e-9 < seconds) engine.step();
    }

    Engine engine;
};

TEST_F(AudioTest, SoundAtAPointOutlivesTheObjectThatStartedItWhileTheSourceOneShotEndsWithIt) {
    loadScene(engine, R"({"objects": [
        {"name": "Pickup", "position": [1, 2, 3], "components": [{"type": "AudioSource", "playOnStart": false}]},
        {"name": "Box", "components": [{"type": "AudioSource", "playOnStart": false}]}]})");
    SceneObject& pickup = *engine.find("Pickup");
    AudioSource& box = sourceOn("Box");
    AudioClip clip{"pickup", 1.5};
    audio().playSoundAt(clip, pickup.transform().position(), 0.75f);
    box.playOneShot(clip);
    // The point sound loses the object it was started for, while the box's one-shot loses its live
    // source. Only the second falls silent.
    engine.destroy(pickup);
    box.object().setActive(false);
    engine.step();
    EXPECT_FALSE(box.isPlaying());

    EXPECT_EQ(engine.find("Pickup"), nullptr);
    const TraceEvent* sound = engine.trace().find("sound", {{"mode", "point"}});
    ASSERT_NE(sound, nullptr);
    // The whole record is compared, so an added or missing key fails as well. The source is null
    // because a point sound belongs to no object.
    EXPECT_EQ(sound->data, Json({{"clip", "pickup"}, {"source", nullptr}, {"position", {1, 2, 3}}, {"volume", 0.75},
                                 {"mode", "point"}}));
    EXPECT_TRUE(audio().isPlayingAtPoint("pickup"));
    EXPECT_EQ(audio().pointSoundsPlaying(), 1u);

    // Stops one frame before the clip's 1.5 s are over, so the next step must be the one that ends
    // it.
    runUntil(1.5 - 1.0 / 60);
    EXPECT_TRUE(audio().isPlayingAtPoint("pickup"));
    engine.step();
    EXPECT_FALSE(audio().isPlayingAtPoint("pickup"));
    EXPECT_EQ(audio().pointSoundsPlaying(), 0u);
}

TEST_F(AudioTest, SourcePlaysItsClipForItsLengthWithOneShotsOverIt) {
    loadScene(engine, R"({"objects": [
        {"name": "Radio", "position": [0, 1, 0],
         "components": [{"type": "AudioSource", "clip": "hum", "volume": 0.5, "playOnStart": false}]}]})");
    AudioSource& radio = sourceOn("Radio");
    EXPECT_FALSE(radio.isPlaying());
    EXPECT_EQ(engine.trace().count("sound"), 0u);

    radio.play();
    EXPECT_TRUE(engine.trace().find("sound", {{"clip", "hum"}, {"source", "Radio"}, {"position", {0, 1, 0}},
                                              {"volume", 0.5}, {"mode", "play"}}));
    runUntil(0.5);
    radio.playOneShot({"pickup", 1.5}, 0.5f);  // ends at 2.0, after the own clip
    // The one-shot's own 0.5 is multiplied by the source's volume of 0.5, giving 0.25.
    EXPECT_TRUE(engine.trace().find("sound", {{"clip", "pickup"}, {"volume", 0.25}, {"mode", "oneShot"}}));
    // The hum started at 0 and ended at 1.0, so at 1.5 only the one-shot keeps the source playing.
    runUntil(1.5);
    EXPECT_TRUE(radio.isPlaying());
    // A copy made while the radio sounds does not take over the sound, and with playOnStart off it
    // starts none of its own.
    EXPECT_FALSE(engine.instantiate(radio.object()).getComponent<AudioSource>()->isPlaying());
    runUntil(2.0);
    EXPECT_FALSE(radio.isPlaying());

    // Playing again starts over; a frozen clock holds the sound; stop silences it.
    radio.play();
    engine.setTimeScale(0);
    // At normal speed 200 frames would be more than three seconds, well past the hum's one second.
    engine.runFrames(200);
    EXPECT_TRUE(radio.isPlaying());
    radio.stop();
    EXPECT_FALSE(radio.isPlaying());
}

// The scene leaves playOnStart out, so its default is what starts the clip.
TEST_F(AudioTest, PlayOnStartStartsEachTimeTheSourceBecomesLiveAndSwitchingOffSilencesIt) {
    loadScene(engine, R"({"objects": [
        {"name": "LevelSound", "active": false, "components": [{"type": "AudioSource", "clip": "hum", "loop": true}]}]})");
    EXPECT_EQ(engine.trace().count("sound"), 0u);
    SceneObject& level = *engine.objects().front();
    level.setActive(true);
    AudioSource& music = *level.getComponent<AudioSource>();
    runUntil(5);
    EXPECT_TRUE(music.isPlaying());  // looping outlasts the clip

    level.setActive(false);
    EXPECT_FALSE(music.isPlaying());
    level.setActive(true);
    // Two activations give two records, so the repeats of the loop during the five seconds are not
    // traced as new sounds.
    EXPECT_EQ(engine.trace().count("sound", {{"source", "LevelSound"}}), 2u);
    EXPECT_TRUE(music.isPlaying());
}

// The four calls give the four warnings, in call order. Empty also goes live with nothing to play,
// and that adds no warning.
TEST_F(AudioTest, InactiveOrClipLessPlaysWarnAndSoundNothing) {
    loadScene(engine, R"({"objects": [
        {"name": "Off", "active": false, "components": [{"type": "AudioSource", "clip": "hum"}]},
        {"name": "Empty", "components": [{"type": "AudioSource", "clip": null}]}]})");
    engine.objects().front()->getComponent<AudioSource>()->play();
    sourceOn("Empty").play();
    sourceOn("Empty").playOneShot({});
    audio().playSoundAt({}, Vec3(0));
    EXPECT_EQ(engine.trace().count("sound"), 0u);
    auto lines = warnings(engine);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_THAT(lines[0], HasSubstr("\"Off\" is not active"));
    EXPECT_THAT(lines[1], HasSubstr("\"Empty\" has no clip"));
}

TEST_F(AudioTest, MasterVolumeIsTracedClampedAndOutlivesSceneLoadsWhichEndPointSounds) {
    TempDir dir;
    GameManifest game = writeGame(dir, {{"a", R"({"objects": []})"}, {"b", R"({"objects": []})"}}, Json::object(), kClips);
    engine.setManifest(game);
    engine.loadSceneNow("a");
    audio().setMasterVolume(0.4f);
    EXPECT_TRUE(engine.trace().find("volume", {{"volume", 0.4}}));
    // Still has its full 1.5 s left when the next scene loads, so only the load can have ended it.
    audio().playSoundAt({"pickup", 1.5}, Vec3(0));

    engine.loadSceneNow("b");
    EXPECT_FLOAT_EQ(audio().masterVolume(), 0.4f);
    EXPECT_EQ(audio().pointSoundsPlaying(), 0u);

    // NaN needs a rule of its own, as comparisons with it are false and a plain clamp could let it
    // through. It becomes 0, and a NaN that was kept would fail the equality check.
    for (auto [asked, kept] : {std::pair{2.0f, 1.0f}, {-1.0f, 0.0f}, {NAN, 0.0f}}) {
        audio().setMasterVolume(asked);
        EXPECT_EQ(audio().masterVolume(), kept) << asked;
    }
}

TEST_F(AudioTest, ClipNamesAreCheckedAgainstTheManifest) {
    struct Case {
        const char* clip;
        const char* error;
    };
    // The clip texts are pasted into the scene as raw JSON, so the strings carry their own quotes
    // and 3 arrives as a number.
    for (auto [clip, error] : {Case{R"("missing")", "unknown clip \"missing\"; add it to the manifest's assets"},
                               Case{"3", "expected a clip name or null"}, Case{R"("")", "empty clip name"}}) {
        std::string scene = std::string(R"({"objects": [{"name": "Door", "components": [{"type": "AudioSource", "clip": )") +
                            clip + "}]}]}";
        try {
            loadScene(engine, scene);
            ADD_FAILURE() << clip << " was accepted";
        } catch (const SceneLoadError& e) {
            ASSERT_EQ(e.problems.size(), 1u);
            EXPECT_EQ(e.problems[0].path, "/objects/0/components/0/clip");
            EXPECT_THAT(e.problems[0].message, HasSubstr(error));
        }
    }
    EXPECT_TRUE(engine.objects().empty());
}

// Uses its own engine because the fixture would install a clip table. A name that would be a load
// error with a table is accepted here with one warning.
TEST(AudioWithoutClipTable, AnyNameIsAClipOfLengthZeroWithAWarning) {
    Engine engine;
    loadScene(engine, R"({"objects": [{"name": "Door", "components": [{"type": "AudioSource", "clip": "creak"}]}]})");
    AudioSource& door = *engine.find("Door")->getComponent<AudioSource>();
    EXPECT_EQ(door.clip.name, "creak");
    EXPECT_EQ(door.clip.length, 0);
    EXPECT_TRUE(engine.trace().find("sound", {{"clip", "creak"}}));  // played on awake, over at once
    EXPECT_FALSE(door.isPlaying());
    auto lines = warnings(engine);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("no \"clips\" table"));
}

}  // namespace
}  // namespace shiver::testing
