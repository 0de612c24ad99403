/*
 * Pins down the engine as scripts see it: creation and start, the passes of a frame, timed
 * routines, destruction, scene changes, references, copies, transforms, random numbers, input and
 * lookups. Tests place small script components, step the engine by hand and compare a journal or a
 * counter with values worked out beforehand. The probe's journal, logging switch and counters are
 * static and outlive an engine, so the EngineTest fixture resets them before each test. With the
 * default settings used here a frame is 1/60 s and a physics step 0.02 s.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "review/run_account.h"
#include "platform/services/camera.h"
#include "platform/services/light.h"
#include "platform/probe.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::ElementsAre;

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Puts static fields of script classes, such as TestProbe::fired, back to their starting
        // values, so that nothing a previous test left there is seen.
        Registry::instance().restoreStatics();
        TestProbe::journal.clear();
        TestProbe::logHooks = true;
    }
    // Tests outside this fixture use probes too, and should not fill the journal.
    void TearDown() override { TestProbe::logHooks = false; }

    // Journal lines read "Name.hook", so ".update" picks out the update pass over the objects, in
    // the order they were called.
    std::vector<std::string> journalOf(std::string_view hook) {
        std::vector<std::string> lines;
        for (auto& l : TestProbe::journal)
            if (l.ends_with(hook)) lines.push_back(l);
        return lines;
    }
    Engine engine;
};

TEST_F(EngineTest, EveryCreationOfALoadedSceneRunsBeforeAnyStart) {
    loadScene(engine, R"({"objects": [
        {"name": "A", "components": [{"type": "TestProbe"}]},
        {"name": "B", "components": [{"type": "TestProbe"}], "children": [
            {"name": "C", "components": [{"type": "TestProbe"}]}]},
        {"name": "Off", "active": false, "components": [{"type": "TestProbe"}]}]})");
    // Loading alone runs the creation step, parents before children and in file order. "Off" is
    // missing because it is inactive.
    EXPECT_THAT(TestProbe::journal, ElementsAre("A.create", "B.create", "C.create"));
    engine.step();
    // Entries 0 to 2 are the creations from the load, so the next three are the first things the
    // frame did.
    std::vector<std::string> firstFrame(TestProbe::journal.begin() + 3, TestProbe::journal.begin() + 6);
    EXPECT_THAT(firstFrame, ElementsAre("A.start", "B.start", "C.start"));

    // An object that starts inactive is created when it is first switched on.
    for (auto& o : engine.objects())
        if (o->name() == "Off") o->setActive(true);
    EXPECT_EQ(TestProbe::journal.back(), "Off.create");
}

TEST_F(EngineTest, CreationStepsSeeEveryObjectOfTheLoadedScene) {
    loadScene(engine, R"({"objects": [
        {"name": "Counter", "components": [{"type": "TestKeyCounter"}]},
        {"name": "Key1", "tag": "Key"},
        {"name": "Shelf", "children": [{"name": "Key2", "tag": "Key"}]},
        {"name": "Hidden", "tag": "Key", "active": false}]})");
    // Key1 and Key2 stand after the counter in the file and are still counted, the second although
    // it is nested; the inactive one is not. That makes 2.
    EXPECT_EQ(engine.find("Counter")->getComponent<TestKeyCounter>()->count, 2);
}

// Switching a subtree on places it like a load: every object is active and
// counted before the first creation step, whatever the order of the file.
TEST_F(EngineTest, CreationStepsOfASubtreeSwitchedOnSeeAllOfIt) {
    const char* kCounter = R"({"name": "Counter", "components": [{"type": "TestKeyCounter"}]})";
    const char* kKey = R"({"name": "Key", "tag": "Key"})";
    const char* kCounterOverKey =
        R"({"name": "Counter", "components": [{"type": "TestKeyCounter"}], "children": [{"name": "Key", "tag": "Key"}]})";
    struct Layout {
        const char* name;
        std::string stageChildren;
    };
    const Layout layouts[] = {
        {"key before the counter", fmt::format("{}, {}", kKey, kCounter)},
        {"key after the counter", fmt::format("{}, {}", kCounter, kKey)},
        {"key under the counter", kCounterOverKey},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        // A fresh engine for each layout, or the keys of the earlier ones would be counted as
        // well.
        Engine e;
        loadScene(e, fmt::format(R"({{"objects": [{{"name": "Stage", "active": false, "children": [{}]}}]}})",
                                 layout.stageChildren));
        // Creation was held back while the stage was off, so it runs here, for the whole subtree
        // at once.
        objectNamed(e, "Stage").setActive(true);
        EXPECT_EQ(objectNamed(e, "Counter").getComponent<TestKeyCounter>()->count, 1);
    }

    // A creation step that switches part of the subtree off is seen by the later ones.
    struct HideOnCreate : ScriptComponent {
        ObjectRef hidden;
        void onCreate() override { switchObject(hidden, false); }
    };
    loadScene(engine, fmt::format(R"({{"objects": [{{"name": "Stage", "active": false, "children": [
        {{"name": "Hider"}}, {}, {}]}}]}})", kCounter, kKey));
    // Added while the stage is off, so its creation step waits as well. Hider is the first child:
    // when the stage comes on it switches the key off before the counter has counted, which leaves
    // 0.
    objectNamed(engine, "Hider").addComponent<HideOnCreate>().hidden = &objectNamed(engine, "Key");
    objectNamed(engine, "Stage").setActive(true);
    EXPECT_EQ(objectNamed(engine, "Counter").getComponent<TestKeyCounter>()->count, 0);
    EXPECT_EQ(engine.countActiveWithTag("Key"), 0);
}

TEST_F(EngineTest, FrameOrderIsPhysicsThenUpdateThenRoutinesThenLate) {
    struct Ordered : TestProbe {
        void onStart() override {
            TestProbe::onStart();
            startRoutine("tick", tick());
        }
        // A wait of zero resumes once in each frame, so this leaves a mark where the routine pass
        // falls.
        TimedRoutine tick() {
            for (;;) {
                co_await waitSeconds(0);
                journal.push_back(object().name() + ".routine");
            }
        }
    };
    engine.createObject("S").addComponent<Ordered>();
    engine.runFrames(3);  // 3 frames of 1/60 s: the first physics step (0.02 s) falls in frame 2
    std::vector<std::string> frame2;
    auto it = std::find(TestProbe::journal.begin(), TestProbe::journal.end(), "S.physics");
    ASSERT_NE(it, TestProbe::journal.end());
    // The four entries from the first physics step on are the rest of that frame, one from each
    // pass.
    frame2.assign(it, it + 4);
    EXPECT_THAT(frame2, ElementsAre("S.physics", "S.update", "S.routine", "S.late"));
    // Three frames make 0.05 s, which has room for the steps at 0.02 and 0.04 but not for the one
    // at 0.06.
    EXPECT_EQ(std::count(TestProbe::journal.begin(), TestProbe::journal.end(), "S.physics"), 2);  // 0.02, 0.04
}

TEST_F(EngineTest, APassCallsLiveScriptsInJoinOrderAndAnErrorEndsTheFrameHooks) {
    // A probe whose update also runs an action given by the test, so that one script can interfere
    // with others in the middle of a pass.
    struct Acts : TestProbe {
        std::function<void(Acts&)> act;
        void onUpdate() override {
            TestProbe::onUpdate();
            if (act) act(*this);
        }
    };
    std::vector<Acts*> s;
    for (const char* name : {"A", "B", "C", "D"}) s.push_back(&engine.createObject(name).addComponent<Acts>());
    // A script of a subclass attached with its base's class info keeps its own override.
    auto& e = static_cast<Acts&>(engine.createObject("E").addComponent(std::make_unique<Acts>(), classInfoOf<TestProbe>()));
    // Gets creation and start out of the way, so that the journal below holds nothing but the
    // passes of one frame.
    engine.step();
    TestProbe::journal.clear();

    s[0]->act = [&](Acts&) { s[1]->object().setActive(false); };  // switched off before its turn
    s[2]->act = [&](Acts&) { engine.destroy(s[3]->object()); };   // gone at the end of the frame
    e.act = [](Acts&) { TestProbe::journal.push_back("E.own"); };
    engine.step();
    // B is off before its turn and is passed over. D has been marked for destruction by C but
    // stays until the frame ends, so it still gets its update and its late update.
    EXPECT_THAT(journalOf(".update"), ElementsAre("A.update", "C.update", "D.update", "E.update"));
    EXPECT_THAT(journalOf(".own"), ElementsAre("E.own"));
    EXPECT_THAT(journalOf(".late"), ElementsAre("A.late", "C.late", "D.late", "E.late"));

    TestProbe::journal.clear();
    s[0]->act = [](Acts&) { throw RunError("the hook failed"); };
    // C's action refers to D, which was destroyed when the previous frame ended, so it must not
    // run again.
    s[2]->act = nullptr;
    // E comes after A in the pass, so reaching it would mean that the error had not stopped the
    // pass.
    e.act = [](Acts&) { ADD_FAILURE() << "a hook ran after the error"; };
    EXPECT_THROW(engine.step(), RunError);
    EXPECT_THAT(journalOf(".update"), ElementsAre("A.update"));
    EXPECT_THAT(journalOf(".late"), ElementsAre());  // nor the later passes of the frame
}

// A script that runs one routine per start call and counts its steps.
struct Waiter : ScriptComponent {
    int steps = 0;
    double waitFor = 1;
    // Waits once, counts once and ends. waitFor is read when the wait begins, so a test sets it
    // before it starts the routine.
    TimedRoutine wait() {
        co_await waitSeconds(waitFor);
        ++steps;
    }
    // Runs until it is stopped, counting one step after each wait.
    TimedRoutine loop() {
        for (;;) {
            co_await waitSeconds(waitFor);
            ++steps;
        }
    }
};

TEST_F(EngineTest, RoutineWaitsScaledTimeAndFreezesAtTimeScaleZero) {
    auto& w = engine.createObject("W").addComponent<Waiter>();
    engine.step();
    w.startRoutine("wait", w.wait());
    // 59 frames are 59/60 s, just short of the one second wait.
    engine.runFrames(59);
    EXPECT_EQ(w.steps, 0);
    engine.step();  // one second after the start
    EXPECT_EQ(w.steps, 1);

    w.startRoutine("wait", w.wait());
    engine.setTimeScale(0);
    // At scale zero ten seconds' worth of frames add no game time, so the routine neither resumes
    // nor ends; it still counts as running.
    engine.runFrames(600);
    EXPECT_EQ(w.steps, 1);
    EXPECT_EQ(w.runningRoutines("wait"), 1u);
    engine.setTimeScale(1);
    // The frozen frames counted for nothing, so the full second is still to be waited.
    engine.runFrames(60);
    EXPECT_EQ(w.steps, 2);
}

TEST_F(EngineTest, PhysicsStepsAndRoutineResumptionsAreCounted) {
    auto& w = engine.createObject("W").addComponent<Waiter>();
    w.waitFor = 0.1;
    w.startRoutine("loop", w.loop());  // its first step, run here, is no resumption
    engine.runFrames(60);              // 1 s: 50 physics steps, a resumption every 0.1 s
    EXPECT_EQ(engine.time().physicsStepCount, 50);
    // Each resumption of this loop adds one step, so the engine's own count and the script's must
    // agree.
    EXPECT_EQ(engine.routines().resumedCount(), w.steps);
    EXPECT_EQ(w.steps, 10);

    engine.setTimeScale(0);  // frozen: frames go on, nothing steps or resumes
    engine.runFrames(60);
    EXPECT_EQ(engine.time().physicsStepCount, 50);
    EXPECT_EQ(engine.routines().resumedCount(), 10);
    engine.setTimeScale(2);
    engine.runFrames(30);  // 1 s of game time in half a second
    EXPECT_EQ(engine.time().physicsStepCount, 100);
    EXPECT_EQ(engine.routines().resumedCount(), 20);
}

TEST_F(EngineTest, AWaitOfZeroResumesInTheNextFrame) {
    struct StartsInUpdate : Waiter {
        void onUpdate() override {
            // Updates come before the routine pass of the same frame. If a wait of zero were due
            // at once, the routine would already resume in the frame that started it.
            if (!started) startRoutine("wait", wait());
            started = true;
        }
        bool started = false;
    };
    auto& w = engine.createObject("W").addComponent<StartsInUpdate>();
    w.waitFor = 0;
    engine.step();
    EXPECT_EQ(w.steps, 0);  // the routine pass of the same frame leaves it waiting
    engine.step();
    EXPECT_EQ(w.steps, 1);
}

TEST_F(EngineTest, ARoutineRestartedWhileDueResumesOnceAFrameFromTheNextFrame) {
    struct Restarts : Waiter {
        bool restart = false;
        void onUpdate() override {
            // exchange clears the flag as it reads it, so one request restarts the loop in a
            // single update.
            if (!std::exchange(restart, false)) return;
            stopRoutine("loop");
            startRoutine("loop", loop());
        }
    };
    auto& w = engine.createObject("W").addComponent<Restarts>();
    w.waitFor = 0;
    w.startRoutine("loop", w.loop());
    engine.runFrames(2);
    EXPECT_EQ(w.steps, 2);
    w.restart = true;
    engine.step();  // the new one began waiting in this frame; the stopped one was due
    // Neither routine may step in this frame: the old one was stopped before its turn and the new
    // one has just begun to wait.
    EXPECT_EQ(w.steps, 2);
    engine.runFrames(3);
    EXPECT_EQ(w.steps, 5);
    w.stopRoutine("loop");  // between frames, while it waits for the next one
    w.startRoutine("loop", w.loop());
    engine.runFrames(3);
    // Three more steps for three frames, from 5 to 8. A leftover entry of the stopped loop would
    // show up here as extra steps.
    EXPECT_EQ(w.steps, 8);
    EXPECT_EQ(w.runningRoutines(), 1u);
}

TEST_F(EngineTest, StopByNameStopsOnlyThatName) {
    auto& w = engine.createObject("W").addComponent<Waiter>();
    w.waitFor = 0.5;
    w.startRoutine("a", w.loop());
    w.startRoutine("a", w.loop());
    w.startRoutine("b", w.loop());
    // Two routines share this name, so both end with the one call; a name stands for any number of
    // routines.
    w.stopRoutine("a");
    engine.runFrames(60);
    EXPECT_EQ(w.steps, 2);  // only "b", twice in one second
    w.stopAllRoutines();
    EXPECT_EQ(w.runningRoutines(), 0u);
}

TEST_F(EngineTest, RegisteredRoutinesStartByName) {
    loadScene(engine, R"({"objects": [{"name": "Lamp"},
        {"name": "Switch", "components": [{"type": "TestProbe", "target": "Lamp"}]}]})");
    auto& probe = *engine.find("Switch")->getComponent<TestProbe>();
    probe.startRoutine("Blink");
    // A misspelt name starts nothing and is reported as a warning, and the routine started before
    // it is not affected.
    probe.startRoutine("Blnk");
    EXPECT_EQ(probe.runningRoutines("Blink"), 1u);
    engine.runFrames(30);
    // find sees active objects only, so null here means switched off and not destroyed.
    EXPECT_EQ(engine.find("Lamp"), nullptr);  // switched off half a second later
    EXPECT_EQ(warnings(engine), std::vector<std::string>{
                                    "TestProbe on \"Switch\" has no routine named \"Blnk\"; nothing was started."});
}

TEST_F(EngineTest, DueRoutinesResumeInTheOrderTheyStartedHoweverLongTheyWaited) {
    struct Logger : ScriptComponent {
        std::vector<std::string> log;
        TimedRoutine every(std::string id, double seconds) {
            for (;;) {
                co_await waitSeconds(seconds);
                log.push_back(id);
            }
        }
    };
    auto& s = engine.createObject("S").addComponent<Logger>();
    s.startRoutine("a", s.every("slow1", 0.05));
    s.startRoutine("b", s.every("fast1", 0));
    s.startRoutine("c", s.every("slow2", 0.05));
    s.startRoutine("d", s.every("fast2", 0));
    // Two frames are about 0.033 s, so the waits of 0.05 s are not over yet.
    engine.runFrames(2);
    EXPECT_EQ(s.log, (std::vector<std::string>{"fast1", "fast2", "fast1", "fast2"}));
    s.log.clear();
    engine.step();  // 0.05 s: the slow ones are due as well
    // The order is that of the four startRoutine calls, so long and short waits alternate.
    // Grouping them by how long they wait would give another order.
    EXPECT_EQ(s.log, (std::vector<std::string>{"slow1", "fast1", "slow2", "fast2"}));
    s.stopRoutine("b");
    s.log.clear();
    engine.runFrames(3);
    // These frames end at about 0.067, 0.083 and 0.1 s. The slow ones last woke at 0.05 s, so they
    // are due in the third, ahead of fast2, which was started last.
    EXPECT_EQ(s.log, (std::vector<std::string>{"fast2", "fast2", "slow1", "slow2", "fast2"}));
}

// Twelve wait lengths, more than the queue keeps runs for, each waited by five
// routines; two thirds of them stopped while they wait, which leaves the queue
// mostly stale. The wakes are those of the engine's clock stepped by hand.
TEST_F(EngineTest, WaitsOfManyLengthsWakeOnTimeAndInStartOrder) {
    struct Logger : ScriptComponent {
        std::vector<std::pair<int64_t, int>> log;  // frame, routine
        TimedRoutine every(int id, double seconds) {
            for (;;) {
                co_await waitSeconds(seconds);
                log.emplace_back(engine().time().frameCount, id);
            }
        }
    };
    auto& s = engine.createObject("S").addComponent<Logger>();
    constexpr int kRoutines = 60, kStopAfter = 30, kFrames = 180;
    std::vector<double> waits, wakeAt;
    for (int id = 0; id < kRoutines; ++id) {
        // 5 and 12 have no common factor, so twelve ids in a row get twelve different lengths,
        // from 0.05 to 0.6 s and out of order: id 0 waits 0.05 s, id 1 waits 0.3 s and id 5 waits
        // 0.1 s.
        waits.push_back(0.05 * (1 + (id * 5) % 12));
        wakeAt.push_back(engine.time().time + waits.back());
        // Ids that leave 0 or 1 when divided by 3 share the name "stopped", 40 of the 60, so that
        // one call ends them together.
        s.startRoutine(id % 3 != 2 ? "stopped" : "kept", s.every(id, waits.back()));
    }
    engine.runFrames(kStopAfter);
    s.stopRoutine("stopped");
    engine.runFrames(kFrames - kStopAfter);

    std::vector<std::pair<int64_t, int>> expected;
    double clock = 0;
    for (int64_t frame = 1; frame <= kFrames; ++frame) {
        // Added up frame by frame and not computed as frame / 60, which would round differently
        // from a clock that is stepped.
        clock += 1.0 / 60;
        for (int id = 0; id < kRoutines; ++id) {
            // The stopped routines still wake in frame 30 itself, since they are stopped after it.
            if (id % 3 != 2 && frame > kStopAfter) continue;
            // The small allowance keeps a wait due exactly at this frame from slipping to the next
            // through rounding, as when 0.05 s is compared with three additions of 1/60.
            if (wakeAt[id] > clock + 1e-9) continue;
            expected.emplace_back(frame, id);
            // The next wait counts from the frame that woke the routine, not from the exact moment
            // it was due, so lateness adds up in the expected times too.
            wakeAt[id] = clock + waits[id];
        }
    }
    EXPECT_EQ(s.log, expected);
}

// A routine that came from the wait queue and now waits frame by frame holds
// its slot until the next-frame list lets go of it: routines started after it
// was stopped each resume once a frame.
TEST_F(EngineTest, SlotsOfStoppedRoutinesAreReusedOnlyOnceTheListLetsGo) {
    struct Counter : ScriptComponent {
        int steps = 0;
        TimedRoutine waitThenEveryFrame() {
            // The first wait goes through the timed queue and the later waits of zero through the
            // next-frame list, so one routine uses both.
            co_await waitSeconds(0.05);
            for (;;) {
                co_await waitSeconds(0);
                ++steps;
            }
        }
    };
    auto& c = engine.createObject("C").addComponent<Counter>();
    c.startRoutine("a", c.waitThenEveryFrame());
    engine.runFrames(5);  // woken at 0.05 s, then listed for the next frame
    c.stopRoutine("a");
    for (const char* name : {"b", "c"}) c.startRoutine(name, c.waitThenEveryFrame());
    // Both were started after frame 5 and wait 0.05 s, which ends with frame 8. From the next
    // frame on each of them counts.
    engine.runFrames(3);  // both wake at the third frame
    const int before = c.steps;
    engine.runFrames(10);
    // Two routines over ten frames. If the list still held an entry of the stopped one for a
    // reused slot, a new routine would be resumed twice in a frame and the count would be off.
    EXPECT_EQ(c.steps - before, 20);
    c.stopAllRoutines();
    EXPECT_EQ(c.runningRoutines(), 0u);
}

// A routine whose step fails ends; the run error comes out of step() at the
// end of the frame, whether it failed in its first step, inside a routine that
// started it, or after a wait, and the other routines go on.
TEST_F(EngineTest, AFailedRoutineStepEndsThatRoutineAndTheFrameReportsIt) {
    struct Failing : ScriptComponent {
        int outerSteps = 0;
        TimedRoutine fail(double afterSeconds) {
            // A negative time skips the wait, so the routine fails in its first step, while
            // startRoutine is still running.
            if (afterSeconds >= 0) co_await waitSeconds(afterSeconds);
            throw RunError("the routine failed");
        }
        TimedRoutine startsAFailingOne() {
            for (;;) {
                co_await waitSeconds(0);
                // On its second resumption it starts a routine that fails at once, inside its own
                // step. The outer one must survive that.
                if (++outerSteps == 2) startRoutine("fail", fail(-1));
            }
        }
    };
    // Steps one frame and returns the text of the error it ended with, or an empty string when
    // there was none.
    const auto runErrorOfStep = [&] {
        try {
            engine.step();
        } catch (const RunError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    auto& f = engine.createObject("F").addComponent<Failing>();
    f.startRoutine("fail", f.fail(-1));  // fails in its first step
    // The failure has already ended the routine, but startRoutine did not throw; the error is kept
    // for the next frame to report.
    EXPECT_EQ(f.runningRoutines(), 0u);
    EXPECT_EQ(runErrorOfStep(), "the routine failed");

    f.startRoutine("outer", f.startsAFailingOne());
    f.startRoutine("fail", f.fail(0.05));
    // In this frame "outer" takes its first step and the wait of 0.05 s has two frames to go, so
    // there is nothing to report.
    EXPECT_EQ(runErrorOfStep(), "");
    EXPECT_EQ(runErrorOfStep(), "the routine failed");  // the one started by "outer"
    EXPECT_EQ(f.runningRoutines("fail"), 1u);
    EXPECT_EQ(runErrorOfStep(), "the routine failed");  // after its wait of 0.05 s
    EXPECT_EQ(f.runningRoutines(), 1u);
    engine.runFrames(3);
    // "outer" stepped in each of the three frames above and in these three: the two errors cost it
    // no frame.
    EXPECT_EQ(f.outerSteps, 6);
}

TEST_F(EngineTest, AScriptRemovedFromAnObjectThatStaysTakesItsRoutinesWithIt) {
    auto& o = engine.createObject("O");
    auto& removed = o.addComponent<Waiter>();
    auto& kept = o.addComponent<Waiter>();
    for (Waiter* w : {&removed, &kept}) {
        w->waitFor = 0;
        // Both scripts use the same routine name on the same object, so the test also shows that
        // routines belong to their script and not to the object.
        w->startRoutine("loop", w->loop());
    }
    engine.step();
    engine.destroy(removed);
    engine.runFrames(3);  // the removed script's routine is never resumed again
    // One step from the frame before the removal and three from the frames after it.
    EXPECT_EQ(kept.steps, 4);
    EXPECT_EQ(kept.runningRoutines(), 1u);
    EXPECT_EQ(o.components().size(), 1u);
}

TEST_F(EngineTest, RoutinesEndWhenTheObjectIsSwitchedOffOrDestroyed) {
    auto& off = engine.createObject("Off").addComponent<Waiter>();
    auto& gone = engine.createObject("Gone").addComponent<Waiter>();
    off.startRoutine("loop", off.loop());
    gone.startRoutine("loop", gone.loop());
    off.object().setActive(false);
    engine.destroy(gone.object());
    // Switching the object off ends its routines at once, without waiting for a frame.
    EXPECT_EQ(off.runningRoutines(), 0u);
    engine.runFrames(120);
    EXPECT_EQ(off.steps, 0);

    // Switched on again, nothing resumes, and none starts while the object is off.
    off.object().setActive(true);
    engine.runFrames(120);
    EXPECT_EQ(off.steps, 0);
    off.object().setActive(false);
    off.startRoutine("loop", off.loop());
    // Starting on an inactive object is ignored, so nothing is left behind that could wake later.
    EXPECT_EQ(off.runningRoutines(), 0u);
}

TEST_F(EngineTest, DestroyTakesEffectAtTheEndOfTheFrame) {
    struct Destroyer : ScriptComponent {
        bool seenAfterDestroy = false;
        void onUpdate() override {
            if (SceneObject* victim = engine().find("Victim")) {
                engine().destroy(*victim);
                // Within the frame a destroyed object is still found by both lookups and still
                // counted by its tag, so scripts that run later in the frame see the same world.
                seenAfterDestroy = engine().find("Victim") && engine().findAny("Victim") &&
                                   engine().countActiveWithTag("Bomb") == 1;
            }
        }
    };
    engine.createObject("Victim").setTag("Bomb");
    auto& d = engine.createObject("D").addComponent<Destroyer>();
    engine.step();
    // Read from the script's own flag, because by now the frame has ended and the object is gone.
    EXPECT_TRUE(d.seenAfterDestroy);
    EXPECT_EQ(engine.find("Victim"), nullptr);
    EXPECT_EQ(engine.countActiveWithTag("Bomb"), 0);
    EXPECT_NE(engine.trace().find("destroy", {{"object", "Victim"}}), nullptr);
}

TEST_F(EngineTest, TagCountSeesActiveObjectsOnly) {
    auto& a = engine.createObject("a");
    auto& b = engine.createObject("b");
    auto& parent = engine.createObject("parent");
    auto& child = engine.createObject("child", &parent);
    for (SceneObject* o : {&a, &b, &child}) o->setTag("Key");
    EXPECT_EQ(engine.countActiveWithTag("Key"), 3);
    b.setActive(false);
    parent.setActive(false);  // hides the child too
    // b is off itself and child is hidden by its parent, so just a is left.
    EXPECT_EQ(engine.countActiveWithTag("Key"), 1);
    EXPECT_EQ(engine.findActiveWithTag("Key"), std::vector<SceneObject*>{&a});
    a.setTag("Door");
    parent.setActive(true);
    // a now counts as a door, and child is visible again with its parent: one key, but another one
    // than before.
    EXPECT_EQ(engine.countActiveWithTag("Key"), 1);
    EXPECT_EQ(engine.countActiveWithTag("key"), 0);  // tags compare case-sensitively
    EXPECT_EQ(engine.countActiveWithTag("Door"), 1);
}

TEST_F(EngineTest, SceneLoadsAtTheEndOfTheFrameAndStaticsSurvive) {
    TempDir dir;
    engine.setManifest(writeGame(dir, {
        {"level0", R"({"objects": [{"name": "Menu", "components": [{"type": "TestProbe"}]}]})"},
        {"level1", R"({"objects": [{"name": "Level", "tag": "Page"}]})"},
        {"broken", R"({"objects": [{"name": "Level", "components": [{"type": "Nope"}]}]})"},
    }));
    // Loads at once, unlike loadScene below, which only asks for a load at the end of the frame.
    engine.loadSceneNow("level0");
    EXPECT_EQ(engine.activeSceneIndex(), 0);
    // A value that no fresh start would give, so finding 7 after the load proves that the static
    // was left alone.
    TestProbe::fired = 7;
    // Scenes are also known by their index in the manifest, counted from 0, so 1 is "level1".
    engine.loadScene(1);
    EXPECT_NE(engine.find("Menu"), nullptr);  // still there until the frame ends
    engine.step();
    EXPECT_EQ(engine.find("Menu"), nullptr);
    EXPECT_EQ(engine.activeSceneName(), "level1");
    EXPECT_EQ(engine.countActiveWithTag("Page"), 1);
    EXPECT_EQ(TestProbe::fired, 7);
    // The old scene's objects went through their destroy hook, and were not merely dropped.
    EXPECT_NE(std::find(TestProbe::journal.begin(), TestProbe::journal.end(), "Menu.destroy"),
              TestProbe::journal.end());

    Registry::instance().restoreStatics();  // a program restart
    EXPECT_EQ(TestProbe::fired, 0);

    engine.loadScene("nowhere");
    engine.step();
    // An unknown name leaves the running scene in place and costs one warning.
    EXPECT_EQ(engine.activeSceneName(), "level1");
    EXPECT_NE(warnings(engine).back().find("\"nowhere\""), std::string::npos);

    // A scene whose data has problems is not loaded, and the current one stays.
    engine.loadScene("broken");
    engine.step();
    EXPECT_EQ(engine.activeSceneName(), "level1");
    EXPECT_EQ(engine.countActiveWithTag("Page"), 1);
    EXPECT_NE(warnings(engine).back().find("broken.json: /objects/0/components/0/type: unknown class"), std::string::npos);
}

TEST_F(EngineTest, MissingReferencesWarnAndTheGameGoesOn) {
    loadScene(engine, R"({"objects": [
        {"name": "Unset", "components": [{"type": "TestProbe"}]},
        {"name": "Doomed"},
        {"name": "Dangling", "components": [{"type": "TestProbe", "target": "Doomed"}]}]})");
    engine.step();
    // The reference was good when the scene was loaded and loses its object afterwards, a case
    // that is worded differently from a field that was never set.
    engine.destroy(*engine.find("Doomed"));
    engine.step();
    for (const char* name : {"Unset", "Dangling"}) engine.sendMessage(*engine.find(name), "SwitchTargetOff");
    auto lines = warnings(engine);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Missing reference: field \"target\" of TestProbe on \"Unset\" is not set; the step was skipped.");
    EXPECT_EQ(lines[1],
              "Missing reference: field \"target\" of TestProbe on \"Dangling\" refers to a destroyed object; the step "
              "was skipped.");
    engine.runFrames(5);
    // Two frames before the messages and five after them make seven for each of the two probes.
    // The skipped steps disabled neither script.
    EXPECT_EQ(journalOf(".update").size(), 14u);  // both probes ran in all seven frames

    // The same inside a routine step ends that routine only.
    struct RoutineUser : ScriptComponent {
        ObjectRef missing;
        int after = 0;
        TimedRoutine use() {
            co_await waitSeconds(0);
            // switchObject returns false when the reference leads nowhere, after it has given the
            // warning. The routine has to end itself; the lines after it would otherwise go on
            // without the object.
            if (!switchObject(missing, false)) co_return;
            ++after;
        }
    };
    auto& r = engine.createObject("R").addComponent<RoutineUser>();
    r.startRoutine("use", r.use());
    engine.step();
    EXPECT_EQ(r.after, 0);
    EXPECT_EQ(r.runningRoutines(), 0u);
    EXPECT_EQ(warnings(engine).size(), 3u);
}

TEST_F(EngineTest, ARepeatedMissingReferenceIsCountedAndTheAccountShowsEachLineWithItsCount) {
    std::vector<SceneObject*> crates;
    for (int i = 0; i < 3; ++i) {
        // Three objects with one name produce the same text, so their warnings are counted as one
        // line.
        crates.push_back(&engine.createObject("Crate"));
        crates.back()->addComponent<TestProbe>();
    }
    engine.step();
    for (int round = 0; round < 2; ++round)
        for (SceneObject* c : crates) engine.sendMessage(*c, "SwitchTargetOff");
    crates[1]->setName("Box");
    // The text uses the name the object has now, so renaming it starts a new line.
    engine.sendMessage(*crates[1], "SwitchTargetOff");

    const std::string crateLine =
        "Missing reference: field \"target\" of TestProbe on \"Crate\" is not set; the step was skipped.";
    auto lines = warnings(engine);
    // Two rounds over three crates and then one from the renamed object. Outside a frame each
    // repeat is listed.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), crateLine), 6);
    EXPECT_EQ(lines[6], "Missing reference: field \"target\" of TestProbe on \"Box\" is not set; the step was skipped.");

    // Through a call from another script, twice: the holder is found again each time.
    auto& caller = engine.createObject("Caller").addComponent<TestProbe>();
    // The warning now has to name two scripts: the one whose field is missing and the one that
    // made the call.
    caller.peer = crates[0]->getComponent<TestProbe>();
    engine.sendMessage(caller.object(), "AskPeerToSwitchTargetOff");
    engine.sendMessage(caller.object(), "AskPeerToSwitchTargetOff");
    lines = warnings(engine);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[7],
              "Missing reference: field \"target\" of TestProbe on \"Crate\" is not set (used in a call from TestProbe "
              "on \"Caller\"); the step was skipped.");
    EXPECT_EQ(lines[8], lines[7]);

    // Within a frame a repeat builds no event: the frame ends with one event
    // for each line hit again, with the number of its repeats.
    const size_t before = engine.trace().ofKind("log").size();
    engine.beginFrame();
    for (int round = 0; round < 2; ++round)
        for (SceneObject* c : crates) engine.sendMessage(*c, "SwitchTargetOff");
    engine.finishFrame();
    auto logged = engine.trace().ofKind("log");
    ASSERT_EQ(logged.size(), before + 2);
    // Two of the three are still called "Crate", and two rounds make 4 repeats. The renamed one
    // accounts for the other event, with 2.
    EXPECT_EQ(logged[before]->data, Json({{"level", "warning"}, {"line", crateLine}, {"repeats", 4}}));
    EXPECT_EQ(logged[before + 1]->data["repeats"], 2);

    RunAccount account;
    for (auto& e : engine.trace().events()) account.add(e);
    ASSERT_EQ(account.warnings().size(), 3u);
    EXPECT_EQ(account.warnings()[0].line, crateLine);
    // The account adds the repeats of an event to the single warnings: 6 from before the frame and
    // 4 within it. In the same way "Box" gets 1 + 2 = 3, and the line of the call keeps its 2.
    EXPECT_EQ(account.warnings()[0].count, 10u);
    EXPECT_EQ(account.warnings()[1].count, 3u);
    EXPECT_EQ(account.warnings()[2].count, 2u);
}

// A script calls another's operation directly; the field that is missing is
// the callee's, and the warning says so wherever the call came from.
TEST_F(EngineTest, MissingReferenceInACalledOperationNamesTheCalleesField) {
    loadScene(engine, R"({"objects": [
        {"name": "Player", "components": [{"type": "TestProbe", "peer": "Door"}]},
        {"name": "Door", "components": [{"type": "TestProbe"}]},
        {"name": "Lonely", "components": [{"type": "TestProbe"}]}]})");
    // Player has a peer, so the call reaches Door, whose target is missing. Lonely has no peer, so
    // it fails one step earlier, at its own field, and no call is mentioned.
    engine.sendMessage(objectNamed(engine, "Player"), "AskPeerToSwitchTargetOff");
    engine.sendMessage(objectNamed(engine, "Lonely"), "AskPeerToSwitchTargetOff");
    EXPECT_THAT(warnings(engine),
                ElementsAre("Missing reference: field \"target\" of TestProbe on \"Door\" is not set (used in a call "
                            "from TestProbe on \"Player\"); the step was skipped.",
                            "Missing reference: field \"peer\" of TestProbe on \"Lonely\" is not set; the step was "
                            "skipped."));
}

TEST(RefTest, AReferenceResolvesAcrossTheTablesGrowthAndMissesOnceItsSlotIsReused) {
    Engine engine;
    SceneObject& kept = engine.createObject("Kept");
    SceneObject& gone = engine.createObject("Gone");
    const ObjectRef keptRef(&kept), goneRef(&gone), unset;
    engine.destroy(gone);
    // Destruction takes effect here; until the frame has ended the slot is still taken.
    engine.step();
    for (int i = 0; i < 5000; ++i) engine.createObject(fmt::format("Filler {}", i));  // slots reused, then grown
    EXPECT_EQ(keptRef.get(), &kept);
    // Another object may sit in that slot by now. The reference must miss and not lead to the
    // newcomer, which is what the generation in the handle is for.
    EXPECT_EQ(goneRef.get(), nullptr);
    EXPECT_EQ(unset.get(), nullptr);
    EXPECT_EQ(Tracked::resolve({keptRef.get()->handle().index, 0}), nullptr);  // a generation of 0 is never set
}

// A door moves the transform of a child object, named by id in the scene data.
TEST_F(EngineTest, TransformReferencesMoveTheirObjectFollowCopiesAndGoMissing) {
    loadScene(engine, R"({"objects": [
        {"name": "Door", "components": [{"type": "TestProbe", "body": "Hinge"}],
         "children": [{"name": "Hinge", "position": [0, 0, 1]}]},
        {"name": "Frame", "components": [{"type": "TestProbe", "body": null}]}]})");
    SceneObject& door = objectNamed(engine, "Door");
    engine.sendMessage(door, "RaiseBody");
    // Hinge started at (0, 0, 1) under a door at the origin, so being raised by one gives (0, 1,
    // 1).
    EXPECT_EQ(objectNamed(engine, "Hinge").transform().position(), Vec3(0, 1, 1));

    SceneObject& copy = engine.instantiate(door);
    // The reference pointed inside the copied tree, so the copy moves its own hinge and leaves the
    // original's alone.
    EXPECT_EQ(copy.getComponent<TestProbe>()->body.get(), &copy.children().at(0)->transform());

    engine.destroy(objectNamed(engine, "Hinge"));
    engine.step();
    // The field holds a transform, but it goes missing together with the object that the transform
    // belongs to.
    EXPECT_EQ(door.getComponent<TestProbe>()->body.get(), nullptr);
    engine.sendMessage(door, "RaiseBody");
    engine.sendMessage(objectNamed(engine, "Frame"), "RaiseBody");
    EXPECT_THAT(warnings(engine),
                ElementsAre("Missing reference: field \"body\" of TestProbe on \"Door\" refers to a destroyed object; "
                            "the step was skipped.",
                            "Missing reference: field \"body\" of TestProbe on \"Frame\" is not set; the step was "
                            "skipped."));
}

TEST_F(EngineTest, EventListsFireInOrderAndCopiesAreFreshObjects) {
    loadScene(engine, R"({"objects": [
        {"name": "Button", "components": [{"type": "TestProbe", "onFire": [
            {"target": "Sink", "operation": "Say", "argument": "one"},
            {"target": "Sink", "operation": "SetSpeed", "argument": 2.5},
            {"target": "Sink", "operation": "Say", "argument": "two"}]}]},
        {"name": "Sink", "components": [{"type": "TestProbe"}]},
        {"name": "Template", "active": false, "tag": "Ammo", "position": [1, 2, 3],
         "components": [{"type": "TestProbe", "count": 4, "target": "Part", "peer": "Sink",
                         "onFire": [{"target": "Part", "operation": "Say", "argument": "copied"}]}],
         "children": [{"name": "Part", "components": [{"type": "TestProbe"}]}]}]})");
    engine.sendMessage(*engine.find("Button"), "Fire");
    auto* sink = engine.find("Sink")->getComponent<TestProbe>();
    EXPECT_THAT(sink->words, ElementsAre("one", "two"));
    EXPECT_FLOAT_EQ(sink->speed, 2.5f);
    EXPECT_EQ(TestProbe::fired, 1);

    // The template is inactive, so find would not return it; the full object list does.
    const SceneObject* original = nullptr;
    for (auto& o : engine.objects())
        if (o->name() == "Template") original = o.get();
    SceneObject& copy = engine.instantiate(*original);
    // The copy is inactive like its template until it is switched on.
    copy.setActive(true);
    auto* copied = copy.getComponent<TestProbe>();
    EXPECT_EQ(copied->count, 4);
    // References inside the copied tree lead to the copies; those outside stay.
    SceneObject* copiedPart = copy.children().at(0);
    EXPECT_EQ(copied->target.get(), copiedPart);
    EXPECT_EQ(copied->peer.get(), sink);
    copied->onFire.fire(*copied);
    EXPECT_THAT(copiedPart->getComponent<TestProbe>()->words, ElementsAre("copied"));
    // The original's part has heard nothing, so the copied event list really leads to the copied
    // part.
    EXPECT_TRUE(original->children().at(0)->getComponent<TestProbe>()->words.empty());
    EXPECT_EQ(copy.transform().position(), Vec3(1, 2, 3));
    // The copy alone counts: the template has the same tag but is still off.
    EXPECT_EQ(engine.countActiveWithTag("Ammo"), 1);

    // A copy posed in the world as it is made, outside any parent.
    SceneObject& placed = engine.instantiate(*copiedPart, Vec3(5, 0, 0), quatFromEuler({0, 90, 0}));
    EXPECT_EQ(placed.parent(), nullptr);
    EXPECT_NEAR(placed.transform().position().x, 5, 1e-12);
    EXPECT_NEAR(placed.transform().forward().x, 1, 1e-12);
}

TEST(TransformTest, AxesFollowTheGamesConvention) {
    Engine engine;
    auto& door = engine.createObject("Door");
    auto& hinge = engine.createObject("Hinge", &door);
    door.transform().setEulerAngles({0, 90, 0});  // the door's frame turned right
    hinge.transform().rotate({0, 1, 0}, 90);      // turning about its own vertical axis
    // The door's 90 degrees and the hinge's own 90 add up to 180 in the world, so the hinge faces
    // -Z. The local angle below stays 90.
    EXPECT_NEAR(hinge.transform().forward().x, 0, 1e-9);
    EXPECT_NEAR(hinge.transform().forward().z, -1, 1e-9);
    EXPECT_NEAR(hinge.transform().localEulerAngles().y, 90, 1e-9);
    EXPECT_NEAR(hinge.transform().eulerAngles().y, 180, 1e-9);

    auto& camera = engine.createObject("Camera");
    camera.transform().rotate({-1, 0, 0}, 30);  // a positive turn about -X looks up
    EXPECT_GT(camera.transform().forward().y, 0.49);
    // Angles are reported as positive values, so looking up by 30 degrees reads as 330 and not as
    // -30.
    EXPECT_NEAR(camera.transform().eulerAngles().x, 330, 1e-9);
    camera.transform().setEulerAngles({0, 90, 0});
    EXPECT_NEAR(camera.transform().forward().x, 1, 1e-9);  // a positive turn about +Y turns right

    // Euler angles apply about Z, then X, then Y.
    camera.transform().setEulerAngles({30, 40, 50});
    Vec3 e = camera.transform().eulerAngles();
    EXPECT_NEAR(e.x, 30, 1e-9);
    EXPECT_NEAR(e.y, 40, 1e-9);
    EXPECT_NEAR(e.z, 50, 1e-9);
    // With quaternions the rightmost factor acts first, so this product turns about Z, then X,
    // then Y.
    Quat expected = angleAxis(40, {0, 1, 0}) * angleAxis(30, {1, 0, 0}) * angleAxis(50, {0, 0, 1});
    // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1, and
    // its absolute value is compared.
    EXPECT_NEAR(std::abs(glm::dot(camera.transform().rotation(), expected)), 1, 1e-12);
}

TEST(TransformTest, EulerTurnsAreExactlyTheProductOfTheirAxisTurns) {
    // Zero turns of either sign included: the traces show every bit.
    for (const Vec3& d : {Vec3(0), Vec3(-0.0, 0, -0.0), Vec3(30, 40, 50), Vec3(-12.5, 0, 0), Vec3(0, 271, 0),
                          Vec3(1e-300, -1e-300, 0), Vec3(0, 0, 720)}) {
        const Quat expected = angleAxis(d.y, {0, 1, 0}) * angleAxis(d.x, {1, 0, 0}) * angleAxis(d.z, {0, 0, 1});
        const Quat q = quatFromEuler(d);
        for (int i = 0; i < 4; ++i) {
            // Exact equality on purpose. A faster way to compute the same turn may not differ in
            // the last bit.
            EXPECT_EQ(q[i], expected[i]) << d.x << " " << d.y << " " << d.z;
            // 0.0 and -0.0 compare equal, so the check above would miss a flipped sign on a zero.
            EXPECT_EQ(std::signbit(q[i]), std::signbit(expected[i]));
        }
    }
}

// The world pose as composed from the local poses up the chain, with nothing kept.
struct WorldPose {
    Vec3 position;
    Quat rotation;
    Vec3 scale;
    // Compares the numbers exactly, so a kept pose has to match a freshly composed one to the last
    // bit.
    bool operator==(const WorldPose&) const = default;
};
// Climbs to the root and composes on the way back down: scale the local position by the parent,
// turn it, then add the parent's position. With a parent at (1, 0, 0), unturned and of scale 2, a
// child at (0, 0, 1) lands at (1, 0, 2).
WorldPose composedPose(const SceneObject& o) {
    const Transform& t = o.transform();
    if (!o.parent()) return {t.localPosition(), t.localRotation(), t.localScale()};
    const WorldPose up = composedPose(*o.parent());
    return {up.position + up.rotation * (up.scale * t.localPosition()), up.rotation * t.localRotation(),
            up.scale * t.localScale()};
}

TEST(TransformTest, AWorldPoseFollowsEveryChangeAboveItAndOfItsParent) {
    Engine engine;
    SceneObject& root = engine.createObject("Root");
    SceneObject& arm = engine.createObject("Arm", &root);
    SceneObject& hand = engine.createObject("Hand", &arm);
    SceneObject& other = engine.createObject("Other");
    other.transform().setPosition({-4, 1, 0});
    hand.transform().setLocalPosition({0, 0, 1});
    hand.transform().setLocalEulerAngles({10, 20, 0});
    // The changes run in this order and build on one another, so each starts from the pose and the
    // parents that the ones before it left. Moving an entry changes what the later ones test.
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"root moved", [&] { root.transform().setLocalPosition({1, 2, 3}); }},
        {"root turned", [&] { root.transform().rotate({0, 1, 0}, 35); }},
        {"root scaled", [&] { root.transform().setLocalScale({2, 1, 0.5}); }},
        {"arm moved in world space", [&] { arm.transform().setPosition({0, 5, 0}); }},
        {"arm turned in world space", [&] { arm.transform().setRotation(angleAxis(-70, {1, 0, 0})); }},
        {"arm translated", [&] { arm.transform().translate({0, 0, 2}); }},
        {"arm given another's pose", [&] { arm.transform() = other.transform(); }},
        {"hand moved to another parent", [&] { hand.setParent(&other, false); }},
        {"other turned", [&] { other.transform().rotateEuler({0, 90, 0}, true); }},
        {"hand back, keeping its world pose", [&] { hand.setParent(&arm); }},
        {"hand unparented", [&] { hand.setParent(nullptr, false); }},
        {"hand under root again", [&] { hand.setParent(&root, false); }},
        {"root turned again", [&] { root.transform().setLocalRotation(angleAxis(15, {0, 0, 1})); }},
    };
    for (const auto& [what, change] : changes) {
        // Asked before and after, so that a kept pose would be the stale one.
        (void)hand.transform().position();
        change();
        // Looked up after the change, and it is always the hand that is read: most entries change
        // something above it, so the change has to travel down the chain.
        const Transform& t = hand.transform();
        EXPECT_EQ((WorldPose{t.position(), t.rotation(), t.lossyScale()}), composedPose(hand)) << what;
    }
}

}  // namespace
}  // namespace shiver::testing

namespace shiver::testing {
namespace {

TEST(RandomTest, TheSeedSettingMakesRunsRepeat) {
    // Sets up a new engine with the given settings and returns its first 100 numbers, checking
    // that each lies within the range.
    auto draws = [](const Json& settings) {
        Engine engine;
        engine.setManifest({.settings = settings});
        std::vector<float> values;
        for (int i = 0; i < 100; ++i) {
            float v = engine.random().range(-2.f, 3.f);
            EXPECT_GE(v, -2.f);
            EXPECT_LE(v, 3.f);
            values.push_back(v);
        }
        // A whole number range with equal ends has one possible answer and must still be accepted.
        EXPECT_EQ(engine.random().range(5, 5), 5);
        return values;
    };
    EXPECT_EQ(draws({{"randomSeed", 7}}), draws({{"randomSeed", 7}}));
    // Guards against a seed that is ignored: then the line above would pass as well, but these two
    // lists would be equal.
    EXPECT_NE(draws({{"randomSeed", 7}}), draws({{"randomSeed", 8}}));
}

}  // namespace
}  // namespace shiver::testing

namespace shiver::testing {
namespace {

TEST(InputTest, PressesLastOneFrameAndHeldButtonsStay) {
    struct Reader : ScriptComponent {
        std::vector<std::string> seen;
        void onUpdate() override {
            Input& in = engine().input();
            // One string for each frame: H for held, D for just pressed, E for Escape just
            // pressed, then the axis. "H--0.5" is a button still held, no new presses and an axis
            // at 0.5.
            seen.push_back(fmt::format("{}{}{}{}", in.buttonHeld("Use") ? "H" : "-", in.buttonWentDown("Use") ? "D" : "-",
                                       in.keyWentDown(Key::Escape) ? "E" : "-", in.axis("Mouse X")));
        }
    };
    Engine engine;
    auto& r = engine.createObject("R").addComponent<Reader>();
    engine.input().holdButton("Use");
    engine.input().pressKey(Key::Escape);
    engine.input().setAxis("Mouse X", 0.5f);
    engine.step();
    engine.input().holdButton("Use");  // still held: no new press
    engine.step();
    engine.input().releaseButton("Use");
    engine.input().setAxis("Mouse X", 0);
    engine.step();
    // The presses D and E are gone by the second frame although nothing released them. The held
    // button and the axis last until they are changed.
    EXPECT_THAT(r.seen, ElementsAre("HDE0.5", "H--0.5", "---0"));

    engine.input().setCursorVisible(false);
    engine.input().setCursorLock(CursorLock::Locked);
    EXPECT_FALSE(engine.input().cursorVisible());
    EXPECT_EQ(engine.input().cursorLock(), CursorLock::Locked);
    Key key;
    EXPECT_TRUE(parseKey("Tab", key));
    EXPECT_EQ(key, Key::Tab);
    // Key names are case-sensitive, and an unknown one is reported by the return value.
    EXPECT_FALSE(parseKey("tab", key));
}

TEST(InputTest, AnAxisSlotFoundOnceReadsTheAxisAsItChanges) {
    Input input;
    const size_t early = input.axisSlot("Mouse Y");  // before the axis was ever set
    // An axis that was never set reads as zero, and asking for it already reserves its slot.
    EXPECT_EQ(input.axisAt(early), 0.f);
    input.setAxis("Mouse X", 0.25f);
    input.setAxis("Mouse Y", -1);
    const size_t x = input.axisSlot("Mouse X");
    // Setting the axis later must use the slot handed out before, or a script that kept it would
    // go on reading zero.
    EXPECT_EQ(input.axisSlot("Mouse Y"), early);
    for (int i = 0; i < 20; ++i) input.setAxis(fmt::format("Axis {}", i), float(i));  // the list grows
    input.setAxis("Mouse X", 0.5f);
    EXPECT_EQ(input.axisAt(x), 0.5f);
    // The slots have to survive the growth of the list, which is why a caller keeps a slot and not
    // the address of a value.
    EXPECT_EQ(input.axisAt(early), -1.f);
    EXPECT_EQ(input.axis("Mouse Y"), -1.f);
}

TEST(SceneObjectTest, ComponentsAreFoundOnDescendantsAndFromTheMainCamera) {
    Engine engine;
    loadScene(engine, R"({"objects": [
        {"name": "Rig", "components": [{"type": "Camera"}], "children": [
            {"name": "Eye", "tag": "MainCamera", "components": [{"type": "Camera"}]},
            {"name": "Off", "active": false, "components": [{"type": "TestProbe"}]}]}]})");
    SceneObject& rig = *engine.find("Rig");
    // Descendants that are switched off are passed over unless the caller asks for them with true.
    EXPECT_EQ(rig.getComponentInChildren<TestProbe>(), nullptr);
    EXPECT_NE(rig.getComponentInChildren<TestProbe>(true), nullptr);
    // The search starts at the object itself, so Rig's own camera counts along with the one on
    // Eye.
    EXPECT_EQ(rig.componentsInTree<Camera>().size(), 2u);
    // Rig's camera comes first in the scene, but the tag takes precedence.
    EXPECT_EQ(mainCamera(engine), engine.find("Eye"));
    engine.find("Eye")->setActive(false);
    EXPECT_EQ(mainCamera(engine), &rig);  // no camera tagged "MainCamera" is live: the first live one
}

// What finds an object by name or a live component may keep its answer while
// the count stands: every change that could give another answer moves it.
TEST(SceneObjectTest, TheObjectChangesCountMovesWithEveryChangeLookupsSee) {
    Engine engine;
    loadScene(engine, R"({"objects": [
        {"name": "Rig", "components": [{"type": "Camera"}]},
        {"name": "Door", "children": [{"name": "Hinge"}]}]})");
    SceneObject& rig = *engine.find("Rig");
    SceneObject& door = *engine.find("Door");
    // Run in order, each on the result of the ones before it: the lamp created first is the one
    // destroyed last, and the door must be off before it can be switched on.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"created", [&] { engine.createObject("Lamp"); }},
        {"renamed", [&] { door.setName("Gate"); }},
        {"tagged", [&] { rig.setTag("MainCamera"); }},
        {"switched off with its child", [&] { door.setActive(false); }},
        {"switched on", [&] { door.setActive(true); }},
        {"component disabled", [&] { rig.getComponent<Camera>()->setEnabled(false); }},
        {"component added", [&] { door.addComponent<Camera>(); }},
        {"destroyed", [&] {
             engine.destroy(*engine.find("Lamp"));
             engine.step();
         }},
    };
    for (auto& [what, change] : changes) {
        // Compared for difference only; how far the count moves for one change is left open.
        const uint64_t before = engine.objectChanges();
        change();
        EXPECT_NE(engine.objectChanges(), before) << what;
    }
    // The other half of the rule: if the count moved when nothing relevant changed, kept answers
    // would be thrown away for no reason.
    const uint64_t before = engine.objectChanges();
    door.transform().setPosition(Vec3(1, 2, 3));
    door.setTag(door.tag());
    engine.step();
    EXPECT_EQ(engine.objectChanges(), before) << "a move, a tag set again and a quiet frame";
}

// A class whose interface base does not start where its component base does.
struct Listens {
    virtual ~Listens() = default;
    // A known value to read through the interface. A pointer that was not shifted to where this
    // base starts would hardly find 7 there.
    int heard = 7;
};
// Listens is the second base, so its part begins at some distance from the component's address.
struct ListeningProbe : TestProbe, Listens {};

TEST(SceneObjectTest, TypedLookupsFindEachClassAsItsBasesAndNothingElse) {
    Engine engine;
    SceneObject& a = engine.createObject("A");
    SceneObject& b = engine.createObject("B");
    auto& camera = a.addComponent<Camera>();
    auto& listening = a.addComponent<ListeningProbe>();
    auto& other = b.addComponent<ListeningProbe>();
    // Asked twice, so the second answer is the learnt one; the other object's base is its own.
    for (int round = 0; round < 2; ++round) {
        // The static_cast makes the compiler apply the right shift, which gives the address that
        // the lookup must return.
        EXPECT_EQ(a.getComponent<Listens>(), static_cast<Listens*>(&listening));
        // What was learnt about the class on the first object may be used here, but the result has
        // to lie within the second object.
        EXPECT_EQ(b.getComponent<Listens>(), static_cast<Listens*>(&other));
        EXPECT_EQ(a.getComponent<Listens>()->heard, 7);
        EXPECT_EQ(a.getComponent<TestProbe>(), &listening);
        EXPECT_EQ(a.getComponent<ScriptComponent>(), &listening);  // the camera, first, is no script
        EXPECT_EQ(a.getComponent<Component>(), &camera);
        EXPECT_EQ(b.getComponent<Camera>(), nullptr);
        // The camera has no such base, so the answer is null, also when it is asked through a
        // const pointer.
        EXPECT_EQ(componentAs<const Listens>(static_cast<const Component*>(&camera)), nullptr);
        EXPECT_EQ(a.componentsInTree<ScriptComponent>().size(), 1u);
    }
}

TEST(SceneObjectTest, ALightRecordsItsIntensityWhenItChanges) {
    Engine engine;
    loadScene(engine, R"({"objects": [{"name": "Siren", "components": [{"type": "Light", "intensity": 0.5}]}]})");
    Light& light = *engine.find("Siren")->getComponent<Light>();
    light.setIntensity(0.5f);
    light.setIntensity(0.8f);
    light.setIntensity(0.8f);
    // The first call sets the value loaded from the scene and the third repeats the second, so one
    // call out of three is a change.
    EXPECT_EQ(engine.trace().count("light"), 1u);
    // Written as 0.8f because a float widened to a double is not equal to the double 0.8.
    EXPECT_NE(engine.trace().find("light", {{"object", "Siren"}, {"intensity", 0.8f}}), nullptr);
}

TEST(SceneObjectTest, ReparentingKeepsTheWorldPoseAndRefusesCycles) {
    Engine engine;
    SceneObject& arm = engine.createObject("Arm");
    arm.transform().setPosition({1, 0, 0});
    arm.transform().setEulerAngles({0, 90, 0});
    SceneObject& hand = engine.createObject("Hand");
    hand.transform().setPosition({1, 0, 2});
    // Keeps the world pose by default, so the local position has to be worked out again. The arm
    // faces +X, which puts its own X axis along the world's -Z; the hand, 2 away along +Z, is
    // therefore at (-2, 0, 0).
    hand.setParent(&arm);
    EXPECT_NEAR(glm::distance(hand.transform().position(), Vec3(1, 0, 2)), 0, 1e-12);
    EXPECT_NEAR(glm::distance(hand.transform().localPosition(), Vec3(-2, 0, 0)), 0, 1e-12);
    // The hand already hangs from the arm. Accepting this would leave a loop without a root, and
    // any walk up the parents would never end.
    arm.setParent(&hand);  // would make a cycle: ignored
    EXPECT_EQ(arm.parent(), nullptr);
    arm.setActive(false);
    EXPECT_FALSE(hand.activeInTree());
    hand.setParent(nullptr);
    // The hand's own switch was never turned off. It was hidden by its parent alone, so leaving
    // the arm brings it back.
    EXPECT_TRUE(hand.activeInTree());
}

}  // namespace
}  // namespace shiver::testing
