/*
 * Drives a scripted counter in a one-object scene through presses of the Fire button and judges it
 * by the info lines in the engine's trace. load builds the scene and runs one frame, pressFire
 * makes one press, and linesSince picks out the lines logged from a remembered position in the
 * event list. The tests take that position before the stretch they examine, so earlier events
 * don't count. Between presses, startCou and runningRoutines tell whether the counter is armed,
 * counting or stopped.
 */
#include "ambient/corroutine_examples.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ambient/ambient_checks.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::ElementsAre;

class CorroutineExamplesTest : public ::testing::Test {
protected:
    void load(Json fields = Json::object()) {
        Json script = {{"type", "CorroutineExamples"}};
        script.update(fields);
        SceneLoader(engine).load(oneScriptScene("Tester", script), "counting.json");
        engine.step();
    }
    CorroutineExamples& tester() { return *objectNamed(engine, "Tester").getComponent<CorroutineExamples>(); }
    // The button goes up only after the step, so the frame sees it down. A second call straight
    // after still counts as a new press, with no frame in between.
    void pressFire() {
        engine.input().holdButton("Fire");
        engine.step();
        engine.input().releaseButton("Fire");
    }
    // The info lines logged since event `from`, with the seconds after `since` at which each came.
    std::vector<std::pair<std::string, double>> linesSince(size_t from, double since) {
        std::vector<std::pair<std::string, double>> lines;
        const auto& events = engine.trace().events();
        for (size_t i = from; i < events.size(); ++i)
            if (events[i].kind == "log" && events[i].data["level"] == "info")
                lines.emplace_back(events[i].data["line"], events[i].time - since);
        return lines;
    }

    Engine engine;
};

TEST_F(CorroutineExamplesTest, TheFirstPressArmsTheSecondCountsOneASecondTheThirdStops) {
    load();
    pressFire();
    EXPECT_EQ(tester().runningRoutines(), 0u);
    EXPECT_TRUE(tester().startCou);

    const size_t from = engine.trace().events().size();
    pressFire();
    const double started = engine.time().time;
    EXPECT_EQ(tester().runningRoutines("CoroutineExample"), 1u);
    EXPECT_FALSE(tester().startCou);
    // The fifth line is due at 5 s and the sixth at 6 s, so ending halfway keeps frame rounding
    // from changing the count.
    engine.runSeconds(5.5);
    auto lines = linesSince(from, started);
    ASSERT_EQ(lines.size(), 5u);
    const char* expected[] = {"1", "2", "3", "1", "2"};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].first, expected[i]) << i;
        EXPECT_NEAR(lines[i].second, double(i + 1), 2 * kFrame) << i;
    }
    // It started itself again under its name, so a stop still finds it.
    EXPECT_EQ(tester().runningRoutines("CoroutineExample"), 1u);

    pressFire();
    EXPECT_EQ(tester().runningRoutines(), 0u);
    const size_t stopped = engine.trace().events().size();
    engine.runSeconds(4);
    EXPECT_TRUE(linesSince(stopped, 0).empty());
}

TEST_F(CorroutineExamplesTest, StartingArmedTheFirstPressCounts) {
    load({{"startCou", true}});
    const size_t from = engine.trace().events().size();
    pressFire();
    engine.runSeconds(3.5);
    std::vector<std::string> lines;
    for (auto& [line, at] : linesSince(from, 0)) lines.push_back(line);
    EXPECT_THAT(lines, ElementsAre("1", "2", "3"));
}

TEST_F(CorroutineExamplesTest, HoldingFireIsOnePressAndThePauseHoldsTheCount) {
    load({{"startCou", true}});
    engine.input().holdButton("Fire");
    engine.runSeconds(1.5);  // held: went down once
    EXPECT_EQ(tester().runningRoutines(), 1u);
    EXPECT_FALSE(tester().startCou);

    // The next line is due half a second from here, so five more seconds would show it if the wait
    // ran on at scale zero.
    engine.setTimeScale(0);
    const size_t from = engine.trace().events().size();
    engine.runSeconds(5);
    EXPECT_TRUE(linesSince(from, 0).empty());
}

}  // namespace
}  // namespace shiver::testing
