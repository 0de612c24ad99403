// Trace lines written by the writer's own thread: whole, in order, bounded in
// what they hold, written after a wait, and failures reported.
#include "platform/core/trace_writer.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

std::string numberedLine(int i) { return fmt::format("{{\"n\":{}}}\n", i); }

// A slow output, so that the game's side runs ahead and waits for room.
TEST(TraceWriter, LinesArriveInOrderAcrossManyBlocksAndWaitForRoomWhenTheWriterFallsBehind) {
    constexpr TraceWriter::Limits limits{.blockBytes = 100, .heldBlocks = 3, .flushEvery = 1000ms};
    constexpr size_t kLongestLine = 12;
    std::atomic<size_t> given = 0;
    std::string written, expected;
    size_t mostHeld = 0;
    {
        TraceWriter writer(
            [&](std::string_view bytes) {
                mostHeld = std::max(mostHeld, given.load() - written.size());
                std::this_thread::sleep_for(20us);
                written += bytes;
                return true;
            },
            limits);
        for (int i = 0; i < 3000; ++i) {
            const std::string line = numberedLine(i);
            expected += line;
            given += line.size();
            writer.write(line);
        }
        EXPECT_TRUE(writer.finish());
    }
    EXPECT_EQ(written, expected);
    // The blocks waiting, the one being written and the one filling, each at most a line over.
    EXPECT_LE(mostHeld, (limits.heldBlocks + 2) * (limits.blockBytes + kLongestLine));
}

// So that a run that is killed leaves its lines up to a little before the kill.
TEST(TraceWriter, ABlockNotYetFullIsWrittenOnceItHasWaited) {
    std::mutex mutex;
    std::string written;
    auto writtenNow = [&] {
        std::lock_guard lock(mutex);
        return written;
    };
    TraceWriter writer(
        [&](std::string_view bytes) {
            std::lock_guard lock(mutex);
            written += bytes;
            return true;
        },
        {.blockBytes = 1 << 20, .heldBlocks = 1, .flushEvery = 5ms});
    writer.write("one\n");
    for (auto start = std::chrono::steady_clock::now();
         writtenNow().empty() && std::chrono::steady_clock::now() - start < 10s;)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(writtenNow(), "one\n");
    writer.write("two\n");
    EXPECT_TRUE(writer.finish());
    EXPECT_EQ(writtenNow(), "one\ntwo\n");
    writer.write("after the end\n");  // dropped, without waiting
    EXPECT_TRUE(writer.finish());
    EXPECT_EQ(writtenNow(), "one\ntwo\n");
}

// A full disk or a closed pipe: the writer says so at the end, writes nothing
// after the failed block, and the game's side never waits for it.
TEST(TraceWriter, AFailedWriteIsReportedAndWhatFollowsIsDropped) {
    int calls = 0;
    std::string written;
    TraceWriter writer(
        [&](std::string_view bytes) {
            if (++calls == 2) return false;
            written += bytes;
            return true;
        },
        {.blockBytes = 8, .heldBlocks = 1});
    for (int i = 0; i < 1000; ++i) writer.write("line\n");
    EXPECT_FALSE(writer.finish());
    EXPECT_FALSE(writer.finish());
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(written, "line\nline\n");
}

// A run that ends in an error: every event recorded before it is in the
// output, in order, as the trace's lines of those events.
TEST(TraceWriter, ARunEndingInAnErrorKeepsEveryEventBeforeIt) {
    Engine engine(EngineConfig{.maxObjectsCreatedPerFrame = 64});
    TraceLineWriter lines;
    std::string written, expected;
    std::string error;
    try {
        TraceWriter writer(
            [&](std::string_view bytes) {
                written += bytes;
                return true;
            },
            {.blockBytes = 256, .heldBlocks = 2});
        engine.trace().setSink(
            [&](const TraceEvent& e) {
                std::string_view line = lines.line(e);
                expected += line;
                writer.write(line);
            },
            false);
        loadScene(engine, R"({"objects": [{"name": "Seed", "position": [1, 2, 3]},
                                          {"name": "Lamp", "components": [{"type": "Light", "intensity": 1}]}]})");
        for (int frame = 0; frame < 10; ++frame) {
            engine.step();
            objectNamed(engine, "Lamp").setActive(frame % 2 == 1);
        }
        for (SceneObject& seed = objectNamed(engine, "Seed");;) engine.instantiate(seed);
    } catch (const RunError& e) {
        error = e.message;
    }
    engine.trace().setSink({}, false);
    EXPECT_THAT(error, HasSubstr("passed the bound of 64"));
    EXPECT_THAT(expected, HasSubstr("\"kind\":\"deactivate\""));
    EXPECT_GT(expected.size(), 4096u) << "many blocks";
    EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace shiver::testing
