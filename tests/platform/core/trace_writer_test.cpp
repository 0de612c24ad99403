// Trace lines written by the writer's own thread: whole, in order, bounded in
// what they hold, written after a wait, and failures reported.
#include "platform/core/trace_writer.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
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
// output, in order, as the trace's lines of those events, whether they were
// given as lines or whole (typed ones taped and formatted by the writer).
void expectEveryEventBeforeTheErrorWritten(bool givenWhole) {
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
                if (givenWhole) writer.write(e);
                else writer.write(line);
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

TEST(TraceWriter, ARunEndingInAnErrorKeepsEveryEventBeforeIt) { expectEveryEventBeforeTheErrorWritten(false); }
TEST(TraceWriter, ARunEndingInAnErrorKeepsEveryEventGivenWholeBeforeIt) { expectEveryEventBeforeTheErrorWritten(true); }

// Typed data written through a function, for tables of cases.
struct CalledFields final : TraceFields {
    std::function<void(TraceFieldWriter&)> calls;
    explicit CalledFields(std::function<void(TraceFieldWriter&)> c) : calls(std::move(c)) {}
    void write(TraceFieldWriter& out) const override { calls(out); }
};

// Collects the writer's output.
TraceWriter::Output into(std::string& written) {
    return [&written](std::string_view bytes) {
        written += bytes;
        return true;
    };
}

// What an event's fields write, typed or JSON, recorded on a tape and
// formatted by the writer's thread, reads byte for byte as the line formatted
// in place.
TEST(TraceWriter, EventsTapedReadAsTheirLinesFormattedInPlace) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const std::function<void(TraceFieldWriter&)> cases[] = {
        [](TraceFieldWriter&) {},
        [](TraceFieldWriter& out) {
            out.key("a");
            out.text(std::string("quote \" backslash \\ line\nbreak \t bell \x07 nul ") + '\0');
            out.key("b");
            out.text("bad \xff\xfe and cut \xe2\x82");
            out.key("c");
            out.text("caf\u00e9 \u2603");
            out.key("d");
            out.text("");
        },
        // Keys that need escaping, and data fields named like the stamp's, which win.
        [](TraceFieldWriter& out) {
            out.key("a\"b\\");
            out.integer(1);
            out.key("frame");
            out.text("mine");
            out.key("j\xff");
            out.boolean(false);
            out.key("time");
            out.boolean(true);
            out.key("zz");
            out.integer(2);
        },
        [&](TraceFieldWriter& out) {
            out.key("numbers");
            out.beginList();
            for (double v : {nan, inf, -inf, -0.0, 0.0, 0.1 + 0.2, 1e-7, 5e-7, -4.9999e-7, 123456.7, 999999999.9999999,
                             1e9 + 0.5, 1e15 - 1, 1e15, 1e15 + 2, 1e300, -1e-300, 4.9e-324,
                             std::numeric_limits<double>::max(), double(0.4f)})
                out.number(v);
            out.endList();
            out.key("whole");
            out.list(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
            out.key("wholes");
            out.beginList();
            for (int64_t v : {std::numeric_limits<int64_t>::min(), int64_t{-1}, int64_t{0},
                              std::numeric_limits<int64_t>::max()})
                out.integer(v);
            out.endList();
        },
        [](TraceFieldWriter& out) {
            out.key("draws");
            out.beginList();
            for (int i = 0; i < 3; ++i) {
                out.beginObject();
                out.key("empty");
                out.beginObject();
                out.endObject();
                out.key("none");
                out.beginList();
                out.endList();
                out.key("style");
                out.beginObject();
                out.key("size");
                out.value(i);
                out.key("text");
                out.value(std::string_view("x"));
                out.endObject();
                out.endObject();
            }
            out.endList();
            out.key("json");
            out.json({{"b", {1.5, nullptr, "q\"\xff"}}, {"a", Json::object()}});
            out.key("kind");
            out.text("mine");
        },
        // Fields packed as bytes, written from them in place or at the replay.
        [](TraceFieldWriter& out) {
            out.key("before");
            out.integer(1);
            out.packed(
                [](std::string_view packed, TraceFieldWriter& to) {
                    to.key("packed");
                    to.beginList();
                    for (char c : packed) to.integer(c);
                    to.endList();
                    to.key("text");
                    to.text(packed);
                },
                [](TraceTape& tape) { tape.append("a\0\xff", 3); });
            out.key("zz");
            out.packed([](std::string_view packed, TraceFieldWriter& to) { to.number(packed.size() + 0.5); },
                       [](TraceTape&) {});
        },
    };
    struct Stamp {
        int64_t frame;
        double time;
    };
    const Stamp stamps[] = {{0, 0}, {-1, 1.0 / 3}, {std::numeric_limits<int64_t>::max(), 1e12 + 0.25}, {7, nan}};
    // JSON data as a sink may see it, numbers not rounded.
    const Json datas[] = {
        nullptr,
        Json::object(),
        {{"a", -0.0}, {"b", 0.1 + 0.2}, {"c", nan}, {"d", 1e300}, {"e", 1e15}, {"f", 4.9e-324}, {"g", -7}},
        {{"big", std::numeric_limits<uint64_t>::max()}, {"none", nullptr}, {"yes", true}, {"no", false}},
        {{"kind", "mine"}, {"quote\"d\xff", "line\nbreak \xff\xfe"}, {"time", {{"nested", {1.5, nullptr, "\x01"}}}}},
        {{"empty", Json::array()}, {"object", Json::object()}, {"zz", {{{"x", 1}}, {}}}},
    };
    TraceLineWriter inPlace;
    std::string written, expected;
    {
        TraceWriter writer(into(written), {.blockBytes = 64});
        for (const Stamp& stamp : stamps) {
            std::vector<TraceEvent> events;
            std::vector<CalledFields> fields(std::begin(cases), std::end(cases));
            for (const CalledFields& f : fields) events.push_back({stamp.frame, stamp.time, "gui", Json(), &f});
            for (const Json& data : datas) events.push_back({stamp.frame, stamp.time, "log", data});
            for (const TraceEvent& e : events) {
                expected += inPlace.line(e);
                writer.write(e);
            }
        }
        EXPECT_TRUE(writer.finish());
        EXPECT_EQ(writer.tally().written, (std::size(cases) + std::size(datas)) * std::size(stamps));
    }
    EXPECT_EQ(written, expected);
    EXPECT_THAT(written, HasSubstr(R"({"a\"b\\":1,"frame":"mine","j)"));
    EXPECT_THAT(written, HasSubstr(R"(":false,"kind":"gui","time":true,"zz":2})"));
    EXPECT_THAT(written, HasSubstr(R"([null,null,null,0.0,0.0,0.3,0.0,1e-06,0.0,123456.7,1000000000.0,)"));
}

// The writer cuts its output at the bound, typed events and lines alike: a
// line that would pass it is left out, a later one that fits is written.
TEST(TraceWriter, TheBoundCutsTheOutputAtTheLineItWouldHavePassed) {
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i) texts.push_back(std::string(i % 7 == 3 ? 90 : i % 5, 'x'));
    std::vector<CalledFields> fields;
    for (const std::string& text : texts)
        fields.emplace_back([&text](TraceFieldWriter& out) {
            out.key("text");
            out.text(text);
        });
    TraceLineWriter inPlace;
    std::vector<TraceEvent> events;
    std::vector<std::string> lines;
    for (size_t i = 0; i < texts.size(); ++i) {
        events.push_back(i % 2 ? TraceEvent{int64_t(i), 0.5, "probe", Json(), &fields[i]}
                               : TraceEvent{int64_t(i), 0.5, "probe", {{"text", texts[i]}}});
        lines.emplace_back(inPlace.line(events.back()));
    }
    // Room for the short line after the long one at 10, not for the long one.
    uint64_t bound = lines[11].size();
    for (size_t i = 0; i < 10; ++i) bound += lines[i].size();
    std::string written;
    TraceWriter writer(into(written), {.blockBytes = 100, .outputBytes = bound});
    for (size_t i = 0; i < events.size(); ++i)
        if (i % 3 == 2) writer.write(lines[i]);
        else writer.write(events[i]);
    EXPECT_TRUE(writer.finish());
    std::string expected;
    size_t leftOut = 0;
    for (const std::string& line : lines)
        if (expected.size() + line.size() <= bound) expected += line;
        else ++leftOut;
    EXPECT_THAT(expected, HasSubstr(lines[11]));
    EXPECT_THAT(expected, ::testing::Not(HasSubstr(lines[10])));
    EXPECT_EQ(written, expected);
    EXPECT_EQ(writer.tally().leftOut, leftOut);
    EXPECT_EQ(writer.tally().written, lines.size() - leftOut);
}

// A typed event whose fields throw while they are taped leaves nothing of
// itself: the lines before and after it are whole.
TEST(TraceWriter, FieldsThatThrowWhileTapedLeaveNoPartOfTheirLine) {
    const CalledFields good([](TraceFieldWriter& out) {
        out.key("n");
        out.integer(1);
    });
    const CalledFields throwing([](TraceFieldWriter& out) {
        out.key("draws");
        out.beginList();
        out.text("half");
        throw std::runtime_error("gone");
    });
    TraceLineWriter inPlace;
    std::string written, expected;
    TraceWriter writer(into(written));
    const TraceEvent before{1, 0, "probe", Json(), &good}, failing{2, 0, "probe", Json(), &throwing},
        after{3, 0, "probe", Json(), &good};
    expected += inPlace.line(before);
    writer.write(before);
    EXPECT_THROW(writer.write(failing), std::runtime_error);
    expected += inPlace.line(after);
    writer.write(after);
    EXPECT_TRUE(writer.finish());
    EXPECT_EQ(written, expected);
    EXPECT_EQ(writer.tally().written, 2u);
}

}  // namespace
}  // namespace shiver::testing
