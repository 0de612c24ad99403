/*
 * Checks timelines of timed input events in two stages: parsing JSON text into events with
 * problems listed by path, and applying those events to a running engine. The parse tests turn a
 * thrown load error into lines of text and compare them. The play tests run a timeline for a
 * number of frames and then look at per-frame samples, transforms, the trace or warnings. At 60
 * frames per second, an event at time t takes effect in frame 60t, or in frame 1 when t is 0, so
 * most expected frames and positions follow from that sum.
 */
#include "platform/core/timeline.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/engine.h"
#include "platform/probe.h"
#include "platform/test_scene.h"

namespace shiver {
namespace {

using testing::warnings;

// Bad JSON or bad events make this throw. The fixed file name is what the expected messages begin
// with.
InputTimeline timeline(const std::string& json) { return InputTimeline::parse(Json::parse(json), "inputs.json"); }

// Every problem of a timeline, one "file: path: message" line each.
std::vector<std::string> problemsOf(const std::string& json) {
    try {
        timeline(json);
    } catch (const SceneLoadError& e) {
        std::vector<std::string> lines;
        for (auto& p : e.problems) lines.push_back(p.describe());
        return lines;
    }
    // An empty list means that the text parsed without a problem.
    return {};
}

TEST(TimelineParse, BadEventsAreReportedWithFileAndPath) {
    struct Case {
        const char* events;
        const char* problem;
    };
    // Each entry holds a single mistake, so that exactly one problem is expected. The number in a
    // path is the zero-based place of the event in the list.
    const Case cases[] = {
        {R"({"at": 1})", "inputs.json: a timeline must be a JSON list"},
        {R"([3])", "inputs.json: /0: an event must be an object"},
        {R"([{"at": "soon", "action": "hold", "button": "Use"}])", "inputs.json: /0/at: expected a number"},
        {R"([{"at": -1, "action": "hold", "button": "Use"}])", "inputs.json: /0/at: must not be negative"},
        {R"([{"at": 0}])", "inputs.json: /0/action: missing"},
        {R"([{"at": 0, "action": "jump"}])", "inputs.json: /0/action: unknown action \"jump\"; known actions: "},
        {R"([{"at": 0, "action": "hold", "button": 4}])", "inputs.json: /0/button: expected a string"},
        {R"([{"at": 0, "action": "hold", "button": "Use", "held": true}])",
         "inputs.json: /0/held: unknown field; \"hold\" takes button"},
        {R"([{"at": 0, "action": "press", "key": "Q"}])",
         "inputs.json: /0/key: unknown key \"Q\"; keys are Escape, Tab, P"},
        {R"([{"at": 0, "action": "axis", "name": "Mouse X"}])", "inputs.json: /0/value: missing"},
        {R"([{"at": 0, "action": "move", "object": "A", "to": [1, 2]}])",
         "inputs.json: /0/to: expected a list of three numbers"},
        {R"([{"at": 0, "action": "move", "object": "A"}])", "inputs.json: /0/to: give exactly one of \"to\" and \"by\""},
        {R"([{"at": 0, "action": "turn", "object": "A", "to": [0, 0, 0], "by": [0, 0, 0]}])",
         "inputs.json: /0/by: give exactly one of \"to\" and \"by\""},
        {R"([{"at": 0, "action": "move", "object": "A", "by": [0, 0, 1], "duration": -2}])",
         "inputs.json: /0/duration: must not be negative"},
        {R"([{"at": 0, "action": "timeScale", "value": -1}])", "inputs.json: /0/value: must not be negative"},
        {R"([{"at": 0, "action": "message", "object": "A", "operation": "Go", "argument": [1]}])",
         "inputs.json: /0/argument: expected a string or a number"},
        // Actions of the services declare their fields too.
        {R"([{"at": 0, "action": "clickUi", "object": 3}])", "inputs.json: /0/object: expected a string"},
        {R"([{"at": 0, "action": "adReady", "placement": "video", "ready": "yes"}])",
         "inputs.json: /0/ready: expected true or false"},
        {R"([{"at": 0, "action": "closeConsent", "now": true}])",
         "inputs.json: /0/now: unknown field; \"closeConsent\" takes none"},
    };
    for (const Case& c : cases) {
        auto problems = problemsOf(c.events);
        // Stops the test here on an empty list, since the next line reads the first element. More
        // than one problem also fails, so a mistake must not cause follow-up errors.
        ASSERT_EQ(problems.size(), 1u) << c.events;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It lets the unknown-action entry leave out the list of actions that ends its
        // message.
        EXPECT_EQ(problems[0].rfind(c.problem, 0), 0u) << problems[0];
    }
    EXPECT_NE(problemsOf(R"([{"at": 0, "action": "jump"}])")[0].find("move"), std::string::npos)
        << "the error lists the known actions";
}

TEST(TimelineParse, EveryProblemOfTheFileIsListed) {
    // The bad events stand at places 1 and 3 with a good one between them, so parsing must go on
    // past a problem and report in file order.
    auto problems = problemsOf(R"([
        {"at": 0, "action": "hold", "button": "Use"},
        {"at": -1, "action": "release", "button": "Use"},
        {"at": 1, "action": "press", "key": "Tab"},
        {"at": 2, "action": "hold"}
    ])");
    EXPECT_EQ(problems, (std::vector<std::string>{"inputs.json: /1/at: must not be negative",
                                                  "inputs.json: /3/button: missing"}));
}

TEST(TimelineParse, FileErrorsNameTheFile) {
    testing::TempDir dir;
    // The comma before the closing bracket makes this invalid JSON, so the failure comes before
    // there are events to look at.
    auto file = dir.write("inputs.json", "[{\"at\": 1,]");
    // Unlike parsing, the check returns its problems instead of throwing them, and an empty result
    // means a good file.
    auto problems = InputTimeline::check(file);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].file, file.string());
    EXPECT_NE(problems[0].message.find("malformed JSON"), std::string::npos);
    EXPECT_TRUE(InputTimeline::check(dir.write("ok.json", R"([{"at": 0, "action": "press", "key": "P"}])")).empty());
}

// Records, in each frame's onUpdate, what the game sees of the input.
class InputSampler : public ScriptComponent {
public:
    struct Sample {
        int64_t frame;
        bool useDown, useHeld, escape;
        float mouseX;
        double time;
    };
    std::vector<Sample> samples;
    void onUpdate() override {
        Input& in = engine().input();
        // One sample is added per update, which is what lets a frame number serve as an index
        // later. Updates keep coming at time scale 0, so paused frames are sampled too.
        samples.push_back({engine().time().frameCount, in.buttonWentDown("Use"), in.buttonHeld("Use"),
                           in.keyWentDown(Key::Escape), in.axis("Mouse X"), engine().time().time});
    }
    // Frames count from 1 and the vector from 0, so frame 30 is element 29. This holds only if the
    // sampler exists before the first frame and misses none; a frame that was not run throws
    // std::out_of_range.
    const Sample& at(int64_t frame) const { return samples.at(frame - 1); }
};

class TimelinePlay : public ::testing::Test {
protected:
    // 60 frames per second: frame k runs at k/60 s of unscaled time.
    Engine engine;
    // The initialisers of both references use the engine, so it has to be declared before them.
    InputSampler& sampler = engine.createObject("Sampler").addComponent<InputSampler>();
    SceneObject& box = engine.createObject("Box");
};

TEST_F(TimelinePlay, EventsApplyInTheFirstFrameThatReachesTheirTime) {
    // The events are listed from latest to earliest, so the test passes only if they are applied
    // by time and not by place in the file. They are due in frames 60, 30, 15 and 1.
    timeline(R"([
        {"at": 1.0, "action": "release", "button": "Use"},
        {"at": 0.5, "action": "hold", "button": "Use"},
        {"at": 0.25, "action": "press", "key": "Escape"},
        {"at": 0, "action": "axis", "name": "Mouse X", "value": 0.5}
    ])").run(engine, 70);

    EXPECT_FLOAT_EQ(sampler.at(1).mouseX, 0.5f);
    EXPECT_FALSE(sampler.at(14).escape);
    EXPECT_TRUE(sampler.at(15).escape);
    // A press lasts a single frame, whereas a hold stays until its release.
    EXPECT_FALSE(sampler.at(16).escape);
    EXPECT_FALSE(sampler.at(29).useHeld);
    EXPECT_TRUE(sampler.at(30).useDown && sampler.at(30).useHeld);
    EXPECT_FALSE(sampler.at(31).useDown);
    EXPECT_TRUE(sampler.at(59).useHeld);
    // The release is applied before the updates of frame 60, so that frame already sees the button
    // up.
    EXPECT_FALSE(sampler.at(60).useHeld);
}

TEST_F(TimelinePlay, InputReachesAPausedGame) {
    InputTimeline t = timeline(R"([
        {"at": 0, "action": "timeScale", "value": 0},
        {"at": 0.5, "action": "press", "key": "Escape"},
        {"at": 1.0, "action": "timeScale", "value": 1}
    ])");
    t.run(engine, 60);
    EXPECT_TRUE(sampler.at(30).escape);
    EXPECT_EQ(sampler.at(59).time, 0) << "game time stands still while paused";
    // The time scale is restored before frame 60 advances the clock, so that frame adds the first
    // 1/60 s of game time.
    EXPECT_DOUBLE_EQ(sampler.at(60).time, 1.0 / 60);
    EXPECT_EQ(t.applied(), 3u);
    const TraceEvent* press = engine.trace().find("input", {{"action", "press"}});
    ASSERT_NE(press, nullptr);
    EXPECT_EQ(press->frame, 30);
}

// Both events fall due in frame 6. The final scale of 2 shows that the later one in the file was
// applied last, so ordering by time must keep file order among equals.
TEST_F(TimelinePlay, EventsOfOneTimeApplyInFileOrder) {
    timeline(R"([
        {"at": 0.1, "action": "timeScale", "value": 0},
        {"at": 0.1, "action": "timeScale", "value": 2}
    ])").run(engine, 10);
    EXPECT_EQ(engine.time().timeScale, 2);
}

TEST_F(TimelinePlay, MoveAndTurnAtOnce) {
    box.transform().setPosition({1, 0, 0});
    timeline(R"([
        {"at": 0, "action": "move", "object": "Box", "by": [0, 0, 2]},
        {"at": 0, "action": "turn", "object": "Box", "to": [0, 90, 0]}
    ])").run(engine, 1);
    EXPECT_EQ(box.transform().position(), Vec3(1, 0, 2));
    EXPECT_NEAR(box.transform().eulerAngles().y, 90, 1e-9);
    // A new timeline starts on an engine that has already run a frame, and its event at time 0
    // still applies in the next one.
    timeline(R"([{"at": 0, "action": "move", "object": "Box", "to": [5, 5, 5]}])").run(engine, 1);
    EXPECT_EQ(box.transform().position(), Vec3(5, 5, 5));
}

TEST_F(TimelinePlay, MoveOverADurationInterpolatesEvenWhilePaused) {
    engine.setTimeScale(0);
    // The timeline is a temporary that is gone after this statement, yet the move continues below
    // under plain engine frames, so its progress must not depend on the timeline object.
    timeline(R"([{"at": 0, "action": "move", "object": "Box", "by": [0, 0, 6], "duration": 1}])").run(engine, 1);
    EXPECT_EQ(box.transform().position().z, 0) << "the first frame of the move is its start";
    // Frame 31 is 30 frames after the start in frame 1, so half of the 6 units is covered.
    engine.runFrames(30);
    EXPECT_NEAR(box.transform().position().z, 3, 1e-9);
    engine.runFrames(40);
    EXPECT_NEAR(box.transform().position().z, 6, 1e-9) << "ends exactly at the offset";
}

TEST_F(TimelinePlay, TurnOverADurationAndReplacement) {
    InputTimeline t = timeline(R"([
        {"at": 0, "action": "turn", "object": "Box", "by": [0, 360, 0], "duration": 1},
        {"at": 0, "action": "move", "object": "Box", "to": [0, 0, 10], "duration": 1},
        {"at": 0.5, "action": "move", "object": "Box", "by": [4, 0, 0], "duration": 0.25}
    ])");
    // Frame 16 is 15 frames after the start: 15/60 of 360 degrees is 90.
    t.run(engine, 16);
    EXPECT_NEAR(box.transform().eulerAngles().y, 90, 1e-6) << "a relative turn can pass 180 degrees";
    // Now at frame 46, the turn has covered 45/60 of 360, or 270 degrees. The second move began in
    // frame 30 and took 15 frames, so it is complete, and it left the turn running.
    t.run(engine, 30);
    EXPECT_NEAR(box.transform().eulerAngles().y, 270, 1e-6);
    EXPECT_NEAR(box.transform().position().x, 4, 1e-9);
    const double reached = 10.0 * 28 / 60;  // the first move's last step, in frame 29
    EXPECT_NEAR(box.transform().position().z, reached, 1e-9) << "the later move replaced the first";
    // Frame 76 is past the end of the first move, so an unchanged z shows that the replaced move
    // does not resume.
    t.run(engine, 30);
    EXPECT_NEAR(box.transform().position().z, reached, 1e-9);
}

TEST(TimelineRun, MessagesAndRunTimeMissesBecomeWarnings) {
    Engine engine;
    testing::loadScene(engine, R"({"objects": [{"name": "Radio", "components": [{"type": "TestProbe"}]}]})");
    // Object and operation names are looked up when an event applies, so the two bad ones pass
    // parsing and are skipped during the run.
    timeline(R"([
        {"at": 0, "action": "message", "object": "Radio", "operation": "Say", "argument": "hello"},
        {"at": 0, "action": "move", "object": "Ghost", "by": [1, 0, 0]},
        {"at": 0, "action": "message", "object": "Radio", "operation": "Dance"},
        {"at": 0.5, "action": "message", "object": "Radio", "operation": "SetSpeed", "argument": 2.5}
    ])").run(engine, 40);

    auto* probe = engine.find("Radio")->getComponent<testing::TestProbe>();
    EXPECT_EQ(probe->words, std::vector<std::string>{"hello"});
    EXPECT_FLOAT_EQ(probe->speed, 2.5f) << "the run goes on after a skipped event";
    auto lines = warnings(engine);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "inputs.json: /1/object: no object named \"Ghost\"; the event was skipped");
    EXPECT_EQ(lines[1],
              "inputs.json: /2/operation: no script of \"Radio\" has an operation \"Dance\"; the event was skipped");
}

TEST(TimelineRun, ReachesSwitchedOffObjectsAndStopsWhenTheGameQuits) {
    Engine engine;
    SceneObject& lamp = engine.createObject("Lamp");
    lamp.setActive(false);
    engine.app().quit();
    InputTimeline t = timeline(R"([{"at": 0, "action": "move", "object": "Lamp", "to": [0, 3, 0]}])");
    t.run(engine, 10);
    // A quit requested beforehand ends the run before its first frame.
    EXPECT_EQ(engine.time().frameCount, 0);
    // Applies what is due at the current time without running a frame, and finds the object
    // although it is inactive.
    t.applyDue(engine);
    EXPECT_EQ(lamp.transform().position(), Vec3(0, 3, 0));
}

// A restart keeps the store and nothing else: class-level fields return to
// their values at program start, time runs, and the scene is loaded before the frame.
TEST(TimelineRun, RestartKeepsOnlyTheStore) {
    testing::TempDir dir;
    Engine engine;
    engine.setManifest(testing::writeGame(dir, {{"title", R"({"objects": [{"name": "Probe", "components": [{"type": "TestProbe"}]}]})"},
                                                {"level", R"({"objects": []})"}}));
    // Starting in the other scene, with a changed static field and a stopped clock, makes each
    // reset by the restart visible.
    engine.loadSceneNow("level");
    testing::TestProbe::fired = 7;
    engine.prefs().setInt("Level", 3);
    engine.setTimeScale(0);
    InputTimeline t = timeline(R"([
        {"at": 0.5, "action": "restart"},
        {"at": 1.0, "action": "restart", "scene": "level"},
        {"at": 1.5, "action": "restart", "scene": "nowhere"}
    ])");
    // The first restart is due in frame 30, so after 29 frames nothing may have changed.
    t.run(engine, 29);
    EXPECT_EQ(engine.activeSceneName(), "level");
    t.run(engine, 1);
    EXPECT_EQ(engine.activeSceneName(), "title");
    EXPECT_EQ(testing::TestProbe::fired, 0);
    EXPECT_EQ(engine.time().timeScale, 1);
    EXPECT_EQ(engine.prefs().getInt("Level"), 3);
    const TraceEvent* load = engine.trace().find("scene", {{"name", "title"}});
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->frame, 30);  // before frame 30 runs, like a run's first scene
    EXPECT_NE(engine.trace().find("create", {{"object", "Probe"}}), nullptr);

    // Runs on to frame 90, through the restarts at frames 60 and 90. The last one is reached only
    // because the clock for events keeps counting across restarts. Its unknown scene is skipped,
    // which leaves "level" active.
    t.run(engine, 60);
    EXPECT_EQ(engine.activeSceneName(), "level");
    auto lines = warnings(engine);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "inputs.json: /2/scene: the game has no scene \"nowhere\"; the event was skipped");
}

}  // namespace
}  // namespace shiver
