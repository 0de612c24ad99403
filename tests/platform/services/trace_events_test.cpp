// Every change a player could see or hear reaches the trace, once per change.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/services/audio.h"
#include "platform/services/light.h"
#include "platform/services/physics.h"
#include "platform/services/ui.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

// One object for each kind of component the changes touch. The lamp starts at intensity 1, so
// dimming it to 0.3 is a real change.
const char* kHud = R"({"objects": [
    {"name": "Button", "components": [{"type": "UiButton"}]},
    {"name": "Hand", "components": [{"type": "UiImage"}]},
    {"name": "Crate", "components": [{"type": "BoxCollider"}]},
    {"name": "Lamp", "components": [{"type": "Light", "intensity": 1}]}]})";

struct ObservableChange {
    const char* name;
    std::function<void(Engine&)> change;
    const char* kind;
    // Matched against the event's data after rounding, which is why a light set to 0.3f is found
    // under the double 0.3.
    Json fields;
};

TEST(TraceEventsTest, EveryObservableChangeIsRecordedOnce) {
    const ObservableChange changes[] = {
        {"cursor hidden", [](Engine& e) { e.input().setCursorVisible(false); }, "cursor",
         {{"visible", false}, {"lock", "None"}}},
        {"cursor locked", [](Engine& e) { e.input().setCursorLock(CursorLock::Locked); }, "cursor",
         {{"visible", true}, {"lock", "Locked"}}},
        {"button not interactable",
         [](Engine& e) { objectNamed(e, "Button").getComponent<UiButton>()->setInteractable(false); }, "ui",
         {{"object", "Button"}, {"interactable", false}}},
        {"image switched off", [](Engine& e) { objectNamed(e, "Hand").getComponent<UiImage>()->setEnabled(false); },
         "enable", {{"object", "Hand"}, {"component", "UiImage"}, {"enabled", false}}},
        {"collider switched off",
         [](Engine& e) { objectNamed(e, "Crate").getComponent<BoxCollider>()->setEnabled(false); }, "enable",
         {{"object", "Crate"}, {"component", "BoxCollider"}, {"enabled", false}}},
        {"light dimmed", [](Engine& e) { objectNamed(e, "Lamp").getComponent<Light>()->setIntensity(0.3f); }, "light",
         {{"object", "Lamp"}, {"intensity", 0.3}}},
        {"master volume", [](Engine& e) { e.service<AudioSystem>().setMasterVolume(0.4f); }, "volume",
         {{"volume", 0.4}}},
        {"time scale", [](Engine& e) { e.setTimeScale(0.5); }, "timescale", {{"scale", 0.5}}},
    };
    for (const ObservableChange& c : changes) {
        SCOPED_TRACE(c.name);
        // A new engine for each row keeps the counts apart: two rows share the kind "cursor" and
        // two more share "enable", yet each expects exactly one event.
        Engine engine;
        loadScene(engine, kHud);
        c.change(engine);
        c.change(engine);  // the same again is no change
        // Exactly one says three things: the change was recorded, its repeat was not, and loading
        // the scene recorded no event of this kind.
        EXPECT_EQ(engine.trace().count(c.kind), 1u);
        EXPECT_TRUE(engine.trace().find(c.kind, c.fields));
    }
}

TEST(TraceEventsTest, NumbersAreWrittenByOneRoundingRule) {
    Engine engine;
    // As a double 0.1 + 0.2 is 0.30000000000000004, and 0.4f widens to 0.4000000059604645, yet
    // they are written as 0.3 and 0.4. Six decimals are kept, so 1/3 becomes 0.333333 and -1e-9
    // becomes 0.0 without a minus sign. The integer 3 gets no decimal point.
    engine.trace().record("probe", {{"sum", 0.1 + 0.2}, {"single", 0.4f}, {"list", {1.0f / 3, -1e-9}}, {"whole", 3}});
    EXPECT_EQ(engine.trace().events().back().toJson().dump(),
              R"({"frame":0,"kind":"probe","list":[0.333333,0.0],"single":0.4,"sum":0.3,"time":0.0,"whole":3})");
}

// Lines are written straight from the event, the same text as the whole
// event's own dump: stamp and data fields in key order, a data field named
// like a stamp field winning, strings mended.
TEST(TraceEventsTest, LinesAreTheWholeEventsDump) {
    // The rows place data keys around the stamp's frame, kind and time: "a" sorts before them, "g"
    // between frame and kind, "zz" after them. The others cover keys that replace a stamp field,
    // text that needs escapes or holds bytes that are not UTF-8, nested lists, and data that is
    // null rather than an object.
    const Json datas[] = {
        Json::object(),
        {{"a", 1}, {"g", "x"}, {"zz", {{"nested", {1.5, nullptr, true}}}}},
        {{"kind", "mine"}, {"frame", -1}},
        {{"quote\"d", "line\nbreak"}, {"\u00e9t\u00e9", "caf\u00e9"}, {"bad", std::string("\xff\xfe")}},
        {{"draws", Json::array({{{"label", "Play"}, {"rect", {0, 1, 2.25, 3}}}})}},
        nullptr,
    };
    // Shared by the rows, so text left over from one line would show up in the next.
    TraceLineWriter writer;
    for (const Json& data : datas) {
        const TraceEvent e{42, 1.0 / 3, "gui", data};
        // By default dump throws on bytes that are not UTF-8; the replace handler writes U+FFFD
        // instead, and the line has to agree with that.
        EXPECT_EQ(writer.line(e), e.toJson().dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
    }
}

// Typed data is written into its line as the dump of its JSON would be, and
// memory keeps it as that JSON.
TEST(TraceEventsTest, TypedFieldsWriteTheLineTheirJsonWould) {
    // Keys are written in ascending order, at the top and inside "g", because the Json dump this
    // is compared with sorts its keys.
    struct Probe final : TraceFields {
        void write(TraceFieldWriter& out) const override {
            out.key("a");
            out.list(0.4f, 2.0, -1e-9, 0.1 + 0.2);
            out.key("g");
            out.beginObject();
            out.key("n");
            out.integer(-3);
            out.key("s");
            out.text("line\nbreak \xff");
            out.endObject();
            out.key("kind");  // wins over the stamp's
            out.text("mine");
            out.key("list");
            out.beginList();
            out.boolean(true);
            out.beginObject();
            out.endObject();
            out.beginList();
            out.endList();
            out.json({{"x", 1}});
            out.endList();
            out.key("zz");
            out.text("caf\u00e9");
        }
    } probe;
    Trace trace;
    std::string streamed;
    TraceLineWriter writer;
    trace.setSink([&](const TraceEvent& e) { streamed = writer.line(e); }, true);
    trace.setClock(42, 1.0 / 3);
    trace.recordTyped("probe", probe);
    const TraceEvent& kept = trace.events().back();
    // The kept event must not point back at probe, which belongs to the caller and may be gone
    // when the trace is read later.
    EXPECT_EQ(kept.fields, nullptr);
    EXPECT_EQ(kept.data, Json::parse(R"({"a": [0.4, 2.0, 0.0, 0.3], "g": {"n": -3, "s": "line\nbreak \ufffd"},
                                         "kind": "mine", "list": [true, {}, [], {"x": 1}], "zz": "caf\u00e9"})"));
    EXPECT_EQ(streamed, kept.toJson().dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

// A kind that nothing keeps is counted, its data never built, and the count sink told.
TEST(TraceEventsTest, KindsNothingKeepsAreOnlyCounted) {
    Trace trace;
    std::vector<std::string> kept, counted;
    trace.setSink([&](const TraceEvent& e) { kept.push_back(e.kind); }, false,
                  [&](std::string_view kind) { counted.emplace_back(kind); });
    // From here gui is only counted: of the three records just the scene one calls the builder, so
    // built ends at 1.
    trace.limitTo({"scene"});
    int built = 0;
    for (const char* kind : {"gui", "scene", "gui"})
        trace.record(kind, [&] {
            ++built;
            return Json{{"name", "x"}};
        });
    EXPECT_EQ(built, 1);
    EXPECT_EQ(kept, std::vector<std::string>{"scene"});
    EXPECT_EQ(counted, (std::vector<std::string>{"gui", "gui"}));
    EXPECT_EQ(trace.countsByKind("gui"), 2u);

    // A kind held by its KindId follows a limit set after it was first seen.
    const Trace::KindId gui = trace.kindId("gui");
    // Each limit replaces the one before. Under this one the gui record is kept and the scene
    // record only counted; the empty limit then lets gui through again. So gui ends at 2 + 2 = 4
    // and scene at 1 + 1 = 2.
    trace.limitTo({"gui"});
    trace.recordFields(gui, "pass", "repaint");
    trace.record("scene", Json{{"name", "y"}});
    trace.limitTo({});
    trace.recordFields(gui, "pass", "repaint");
    EXPECT_EQ(kept, (std::vector<std::string>{"scene", "gui", "gui"}));
    EXPECT_EQ(counted, (std::vector<std::string>{"gui", "gui", "scene"}));
    EXPECT_EQ(trace.countsByKind("gui"), 4u);
    EXPECT_EQ(trace.countsByKind("scene"), 2u);
}

// Each kind's total stays its own however many kinds share the table's
// slots, recorded by name or by a kind found before, kept or only counted.
TEST(TraceEventsTest, EveryKindIsCountedAsItsOwn) {
    std::vector<std::string> kinds = {"", "a", "gui", "gxi", "kit", "scene", "scenes", "sound"};
    // Turns i = 27 into "bkind27". With the eight names above this makes 158 kinds.
    for (int i = 0; i < 150; ++i) kinds.push_back(fmt::format("{}kind{}", char('a' + i % 26), i));
    Trace trace;
    trace.limitTo({kinds.begin(), kinds.begin() + 40});
    const Trace::KindId gui = trace.kindId("gui");
    std::map<std::string, size_t> expected;
    for (size_t round = 0; round < 3; ++round)
        for (size_t i = 0; i < kinds.size(); ++i) {
            // 37 shares no factor with 158, so each round visits every kind once, in scattered
            // order. A list whose length is a multiple of 37 would break that.
            const std::string& kind = kinds[(i * 37 + round) % kinds.size()];
            trace.record(kind, Json::object());
            trace.record(gui, Json::object());
            ++expected[kind];
            ++expected["gui"];
        }
    for (const auto& [kind, n] : expected) EXPECT_EQ(trace.countsByKind(kind), n) << kind;
    // The 40 limited kinds are kept in 3 rounds, which gives 120 events, and the gui record beside
    // each of the 474 named ones gives 474 more: 594 in all.
    EXPECT_EQ(trace.events().size(), 3 * 40 + 3 * kinds.size());
}

// Which kinds a trace records as its limits change: every kind but poses
// without a limit, only those named with one.
TEST(TraceEventsTest, KindsWantedFollowTheLatestLimit) {
    struct Case {
        std::set<std::string, std::less<>> limit;
        bool gui, pose, poses;
    };
    const Case cases[] = {
        {{}, true, false, true},
        {{"pose"}, false, true, false},
        {{"gui", "poses"}, true, false, true},
        {{}, true, false, true},
    };
    // One trace goes through the rows in order, so the last row shows an empty limit bringing back
    // the defaults after two narrower ones. The names pose and poses show that a kind is compared
    // whole.
    Trace trace;
    for (const Case& c : cases) {
        trace.limitTo(c.limit);
        EXPECT_EQ(trace.wants("gui"), c.gui) << c.limit.size();
        EXPECT_EQ(trace.wants("pose"), c.pose) << c.limit.size();
        EXPECT_EQ(trace.wants("poses"), c.poses) << c.limit.size();
    }
}

TEST(TraceEventsTest, PosesOfMovedObjectsAreRecordedOnlyWhenAskedFor) {
    Engine quiet;
    loadScene(quiet, R"({"objects": [{"name": "Door"}]})");
    objectNamed(quiet, "Door").transform().setPosition({1, 0, 0});
    quiet.step();
    EXPECT_EQ(quiet.trace().countsByKind("pose"), 0u);

    Engine engine;
    engine.trace().limitTo({"pose"});
    loadScene(engine, R"({"objects": [{"name": "Door", "position": [0, 0, 2]}, {"name": "Wall"}]})");
    engine.step();
    EXPECT_EQ(engine.trace().count("pose"), 0u);  // placing is not moving

    Transform& door = objectNamed(engine, "Door").transform();
    // Two changes within one frame make one pose event, holding the final state. A turn about y
    // leaves the y axis where it was, so the move ends at (0, 0.5, 2) whether it follows the
    // door's axes or the world's.
    door.rotate({0, 1, 0}, 90);
    door.translate({0, 0.5, 0}, true);
    engine.step();
    door.setPosition(door.position());  // touched, not moved
    engine.step();
    ASSERT_EQ(engine.trace().count("pose"), 1u);
    EXPECT_TRUE(engine.trace().find("pose", {{"object", "Door"}, {"position", {0, 0.5, 2}}, {"rotation", {0, 90, 0}}}));
}

}  // namespace
}  // namespace shiver::testing
