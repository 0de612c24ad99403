/*
 * Runs scripts that draw an immediate-mode GUI and checks what each pass of a frame does with it.
 * A script's onGui is called again for every pass: layout, then a click pass if a click is queued,
 * then repaint. Clicks wait in GuiSystem until a step consumes one, and the button that is hit
 * returns true in that pass. Results are read from captured variables, from lastRepaint() or from
 * the "gui" events in the engine's trace. The later tests load colours, fonts and styles from
 * scene data, where names are checked against the manifest's asset tables when it has them.
 */
#include "platform/services/gui.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/core/scene_loader.h"
#include "platform/core/trace_writer.h"
#include "platform/core/timeline_actions.h"

namespace shiver {
namespace {

// Draws whatever the test gives it, on every pass.
class GuiProbe : public ScriptComponent {
public:
    // Must be set before the first step, since calling an empty std::function throws. The
    // functions given here mostly capture locals of the test by reference, so the engine may be
    // stepped only while those are alive.
    std::function<void(GuiPass&)> draw;
    void onGui(GuiPass& pass) override { draw(pass); }
};

// Scene-data fields of every GUI kind.
class GuiFieldsProbe : public ScriptComponent {
public:
    Color tint;
    Texture icon;
    Font font;
    FontStyle fontStyle = FontStyle::Normal;
    GuiStyle style;

    template <class B>
    static void describe(B& b) {
        // These names are the JSON keys of the component, and they also appear in the paths of
        // load problems, such as "style/font".
        b.field("tint", &GuiFieldsProbe::tint)
            .field("icon", &GuiFieldsProbe::icon)
            .field("font", &GuiFieldsProbe::font)
            .field("fontStyle", &GuiFieldsProbe::fontStyle)
            .field("style", &GuiFieldsProbe::style);
    }
};
SHIVER_REGISTER(GuiFieldsProbe);

// A rectangle takes floats and whole numbers; a double would be narrowed, so it does not compile.
static_assert(std::is_constructible_v<Rect, float, int, float, int>);
static_assert(!std::is_constructible_v<Rect, double, float, float, float>);
static_assert(!std::is_constructible_v<Rect, float, float, float, long double>);
// The refusal belongs to Pixels itself, so passing a double where a Pixels is expected fails to
// compile as well.
static_assert(!std::is_convertible_v<double, Pixels>);
static_assert(!std::is_assignable_v<decltype(std::declval<Rect&>().x()), float>);  // read-only once made

// The switch has no default, so compilers can warn when an enumerator is added without a name
// here. The last return is reached only by a value outside the enumeration.
const char* kind(GuiPass::Kind k) {
    switch (k) {
        case GuiPass::Kind::Layout: return "layout";
        case GuiPass::Kind::Click: return "click";
        case GuiPass::Kind::Repaint: return "repaint";
    }
    return "";
}

// Leaving out `assets` gives a manifest with no asset tables, and then names of textures and fonts
// are not checked.
GameManifest manifestWith(Json settings, Json assets = Json::object()) {
    GameManifest m;
    m.settings = std::move(settings);
    m.assets = std::move(assets);
    return m;
}

class GuiTest : public ::testing::Test {
protected:
    // Every call adds one more "Hud" object with its own probe. Several can draw in the same
    // frame, and they do so in the order they were added.
    void draw(std::function<void(GuiPass&)> f) {
        engine.createObject("Hud").addComponent<GuiProbe>().draw = std::move(f);
    }
    // Refers to data held by the trace, and needs at least one "gui" event to have been recorded.
    // Use the result before stepping again.
    const Json& lastGuiEvent() { return engine.trace().ofKind("gui").back()->data; }

    Engine engine;
    // Has to stay below `engine`: members are initialised in the order of their declaration, and
    // this one is fetched from the engine.
    GuiSystem& gui = engine.service<GuiSystem>();
};

// Three buttons: "Return" twice (the second under the first), "Next" elsewhere.
// Logs "pass:button" for every button that reports a click.
TEST_F(GuiTest, QueuedClickIsTakenOnceByTheFirstButtonDrawnThere) {
    std::vector<std::string> log;
    draw([&](GuiPass& p) {
        // The first two buttons share rectangle and text, so position and label both match them
        // equally. The log therefore records the index, the only thing that tells them apart.
        const std::pair<Rect, const char*> buttons[] = {
            {{100, 100, 200, 50}, "Return"}, {{100, 100, 200, 50}, "Return"}, {{100, 300, 200, 50}, "Next"}};
        for (size_t i = 0; i < std::size(buttons); ++i)
            if (p.button(buttons[i].first, buttons[i].second)) log.push_back(std::string(kind(p.kind())) + ":" + std::to_string(i));
    });

    struct Case {
        std::function<void()> queue;
        std::vector<std::string> expected;
    };
    // "Next" covers x 100 to 300 and y 300 to 350, so (299.5, 349.5) is just inside its far
    // corner. A label must match in case too, so "return" finds nothing.
    const Case cases[] = {
        {[&] { gui.queueClickAt(150, 120); }, {"click:0"}},
        {[&] { gui.queueClickAt(299.5f, 349.5f); }, {"click:2"}},
        {[&] { gui.queueClickAt(300, 120); }, {}},  // the right edge is outside
        {[&] { gui.queueClickLabel("Return"); }, {"click:0"}},
        {[&] { gui.queueClickLabel("return"); }, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        log.clear();
        cases[i].queue();
        engine.step();
        EXPECT_EQ(log, cases[i].expected);
        EXPECT_EQ(lastGuiEvent()["pass"], "repaint");
        // A frame with a queued click records two events, the click pass and then the repaint, so
        // the last but one is the click pass. The layout pass leaves no event.
        const TraceEvent* clickPass = engine.trace().ofKind("gui").end()[-2];
        EXPECT_EQ(clickPass->data["missed"], cases[i].expected.empty());
        engine.step();  // nothing queued: no click pass, nothing reported
        EXPECT_EQ(log, cases[i].expected);
    }
    // The event of a missed click keeps the point that was asked for, so a script's wrong
    // coordinates can be read from the trace.
    EXPECT_TRUE(engine.trace().find("gui", {{"pass", "click"}, {"at", {300, 120}}, {"missed", true}}));
}

// A frame has at most one click pass and takes one click from the queue, in the order they were
// queued.
TEST_F(GuiTest, PassesRunLayoutClickRepaintAndClicksWaitTheirTurn) {
    std::vector<std::string> passes;
    bool clicked = false;
    draw([&](GuiPass& p) {
        passes.push_back(kind(p.kind()));
        // The button reports the click only during the click pass. With a plain assignment, the
        // repaint that follows would overwrite it with false.
        clicked |= p.button({0, 0, 10, 10}, "A");
    });
    gui.queueClickLabel("A");
    gui.queueClickLabel("B");
    engine.step();
    EXPECT_EQ(passes, (std::vector<std::string>{"layout", "click", "repaint"}));
    EXPECT_TRUE(clicked);
    EXPECT_EQ(gui.queuedClicks(), 1u);
    engine.step();  // "B" takes this frame's click pass and misses
    engine.step();
    // Frames one and two each run three passes, for "A" and for "B". The third has no click left
    // and runs only layout and repaint.
    EXPECT_EQ(passes.size(), 3u + 3u + 2u);
    EXPECT_TRUE(engine.trace().find("gui", {{"pass", "click"}, {"label", "B"}, {"missed", true}}));
}

TEST_F(GuiTest, RepaintIsRecordedExactlyAndEmptyPassesAreNot) {
    Texture hand{"hand"};
    GuiStyle style{"Arial", 24, {1, 0.5f, 0, 1}, FontStyle::Bold, TextAlignment::MiddleCenter, {}};
    bool showing = true;
    draw([&](GuiPass& p) {
        if (!showing) return;
        float w = static_cast<float>(p.width()), h = static_cast<float>(p.height());
        p.label({w / 100, h / 10, w, h}, "Collected 2/5 Keys", &style);
        // The tint applies to the draws after it: the label above stays white, while the texture
        // and the box below get alpha 0.3.
        p.setColor({1, 1, 1, 0.3f});
        // 1280 / 7 is an integer division and gives 182, the number subtracted in the expected
        // list. Dividing floats would give about 182.86 and move the texture.
        p.drawTexture({w / 1.7f - 1280 / 7, 0.1f, w / 20, w / 20}, hand);
        p.drawTexture({0, 0, w, h}, Texture{});  // unset: draws nothing
        p.box({10, 120, w - 20, h - 130}, "");
    });
    engine.step();
    // Built from the same floats, rounded by the trace's one rule.
    auto list = [](std::initializer_list<float> xs) {
        Json rounded = Json::array();
        for (float x : xs) rounded.push_back(traceNumber(x));
        return rounded;
    };
    // The whole event is compared, so an extra key fails as well as a missing one. The label's
    // style has no background and the other draws have no style, and in each case the key is left
    // out instead of written as null. With a 1280 by 720 screen the box comes to 1280 - 20 = 1260
    // by 720 - 130 = 590.
    const Json expected = {
        {"pass", "repaint"},
        {"draws",
         {{{"op", "label"},
           {"rect", list({1280.f / 100, 72, 1280, 720})},
           {"text", "Collected 2/5 Keys"},
           {"style", Json::parse(R"({"font": "Arial", "fontSize": 24, "textColor": [1, 0.5, 0, 1],
                                     "fontStyle": "Bold", "alignment": "MiddleCenter"})")},
           {"color", list({1, 1, 1, 1})}},
          {{"op", "texture"}, {"rect", list({1280 / 1.7f - 182, 0.1f, 64, 64})}, {"texture", "hand"}, {"color", list({1, 1, 1, 0.3f})}},
          {{"op", "box"}, {"rect", list({10, 120, 1260, 590})}, {"text", ""}, {"color", list({1, 1, 1, 0.3f})}}}}};
    EXPECT_EQ(lastGuiEvent(), expected);
    // Three draws from four calls: the unset texture is not counted, while a box with empty text
    // is.
    EXPECT_EQ(gui.lastRepaint().size(), 3u);

    // The tint is white again at the start of the next pass.
    engine.step();
    // Draw 0 is made before setColor, so it shows the tint the pass began with. A tint carried
    // over would appear here as alpha 0.3.
    EXPECT_EQ(lastGuiEvent()["draws"][0]["color"], list({1, 1, 1, 1}));

    size_t before = engine.trace().count("gui");
    showing = false;
    // The script still runs but draws nothing, and a repaint without draws adds no event.
    engine.step();
    EXPECT_EQ(engine.trace().count("gui"), before);
}

// Repaints are written from the pass's draw list, whose elements are reused from
// frame to frame: each must read as if built afresh, whatever the previous list
// held, both in memory and in a sink that keeps nothing.
TEST_F(GuiTest, EachRepaintReadsAsItsOwnWhateverThePreviousHeld) {
    GuiStyle framed{"Arial", 24, {1, 0.5f, 0, 1}, FontStyle::Bold, TextAlignment::MiddleCenter, Texture{"frame"}};
    // The lists differ in length (3, 1 and 2 draws), in the kind of draw at the same index, and in
    // whether a style has a background, so a value left in a reused element would show up.
    const std::function<void(GuiPass&)> lists[] = {
        [&](GuiPass& p) {
            p.label({1, 2, 3, 4}, "Keys", &framed);
            p.drawTexture({5, 6, 7, 8}, Texture{"hand"});
            p.box({0, 0, 10, 10}, "");
        },
        [](GuiPass& p) { p.drawTexture({1, 2, 3, 4}, Texture{"eye"}); },  // fewer draws, a texture for a label
        [&](GuiPass& p) {
            // Edits a copy: `framed` is shared with the first list, which is drawn again later and
            // must still have its background.
            GuiStyle plain = framed;
            plain.background = Texture{};
            p.setColor({1, 1, 1, 0.5f});
            p.box({1, 2, 3, 4}, "Boxed", &plain);
            p.label({5, 6, 7, 8}, "Loose");
        },
    };
    // The reference text for list `i`, made by an engine that has drawn nothing else and so has no
    // earlier list to inherit from.
    auto afresh = [&](size_t i) {
        Engine fresh;
        fresh.createObject("Hud").addComponent<GuiProbe>().draw = lists[i];
        fresh.step();
        return fresh.trace().ofKind("gui").back()->data.dump();
    };
    size_t shown = 0;
    draw([&](GuiPass& p) { lists[shown](p); });
    std::vector<std::string> streamed;
    Engine streaming;
    streaming.trace().setSink(
        [&](const TraceEvent& e) {
            // Turned into text at once, because the sink sees the event only during this call and
            // the draw list behind it is reused for the next frame.
            if (e.kind == "gui") streamed.push_back(e.dataJson().dump());
        },
        false);
    streaming.createObject("Hud").addComponent<GuiProbe>().draw = [&](GuiPass& p) { lists[shown](p); };
    // Covers five different changes of list: 0 to 1, 1 to 2, 2 to 0, 0 to 2 and 2 to 1. The number
    // of draws goes 3, 1, 2, 3, 2, 1, so the reused list both shrinks and grows.
    const size_t order[] = {0, 1, 2, 0, 2, 1};
    std::vector<std::string> expected;
    for (size_t i : order) {
        // Both engines draw through `shown`, so it has to change before either of them steps.
        shown = i;
        engine.step();
        streaming.step();
        expected.push_back(afresh(i));
    }
    std::vector<std::string> kept;
    for (const TraceEvent* e : engine.trace().ofKind("gui")) kept.push_back(e->data.dump());
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(streamed, expected);
}

// A pass handed to the trace writer is copied as its data and written on the
// writer's thread: its lines read byte for byte as those written in place,
// for clicks at a point and by label, taken or missed, and styled draws.
TEST_F(GuiTest, PassesWrittenByTheTraceWriterReadAsTheirLinesWrittenInPlace) {
    GuiStyle framed{"Arial", 24, {1, 0.5f, 0, 1}, FontStyle::Bold, TextAlignment::MiddleCenter, Texture{"frame"}};
    GuiStyle plain{{}, 0, {0, 0, 0, 1}, FontStyle::Italic, TextAlignment::LowerRight, {}};
    draw([&](GuiPass& p) {
        // The quotes in the text make both writers escape characters, and 0.1f makes them round a
        // number that binary floats cannot hold exactly.
        p.label({0.1f, 2, 3, 4}, "Keys \"1/3\"", &framed);
        p.setColor({1, 1, 1, 0.25f});
        p.button({10, 10, 100, 20}, "Go", &plain);
        p.drawTexture({5, 6, 7, 8}, Texture{"hand"});
        p.button({10, 40, 100, 20}, "Back");
        p.box({0, 0, 10, 10}, "");
    });
    TraceLineWriter inPlace;
    std::string written, expected;
    {
        // The bytes are appended because they may arrive in pieces. This runs on the writer's
        // thread, so `written` is not read until finish() has returned.
        TraceWriter writer([&](std::string_view bytes) {
            written += bytes;
            return true;
        });
        engine.trace().setSink(
            [&](const TraceEvent& e) {
                // The same event goes both ways: formatted here on the spot for the expected text,
                // then handed to the writer.
                expected += inPlace.line(e);
                writer.write(e);
            },
            false);
        // The point (20, 15) lies in "Go", which covers x 10 to 110 and y 10 to 30. "Back" is hit
        // by its label, and "Nowhere" matches no button.
        gui.queueClickAt(20, 15);
        gui.queueClickLabel("Back");
        gui.queueClickLabel("Nowhere");
        for (int frame = 0; frame < 4; ++frame) engine.step();
        // The sink refers to `writer`, which ends with this block, so it is removed first. An
        // event recorded later would otherwise reach a destroyed object.
        engine.trace().setSink({}, false);
        EXPECT_TRUE(writer.finish());
    }
    EXPECT_EQ(written, expected);
    // Three frames with a click write two lines each, click and repaint, and the fourth writes
    // only its repaint: seven lines in all.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 3 * 2 + 1);
    EXPECT_THAT(written, ::testing::HasSubstr(R"("at":[20.0,15.0],"draws":[)"));
    EXPECT_THAT(written, ::testing::HasSubstr(R"("label":"Nowhere","missed":true,"pass":"click")"));
    EXPECT_THAT(written, ::testing::HasSubstr(
                             R"({"clicked":true,"color":[1.0,1.0,1.0,0.25],"op":"button","rect":[10.0,40.0,100.0,20.0],)"));
    EXPECT_THAT(written, ::testing::HasSubstr(R"("style":{"alignment":"MiddleCenter","background":"frame","font":"Arial",)"));
}

// Each script draws from a white tint whatever the one before left, and an object
// destroyed in this frame draws nothing more.
TEST_F(GuiTest, ScriptsStartFromAFreshTintAndDestroyedObjectsStopDrawing) {
    draw([](GuiPass& p) {
        p.setColor({1, 0, 0, 0.5f});
        p.label({0, 0, 10, 10}, "faded");
    });
    draw([](GuiPass& p) { p.label({0, 20, 10, 10}, "plain"); });
    engine.step();
    auto draws = gui.lastRepaint();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].color, (Color{1, 0, 0, 0.5f}));
    EXPECT_EQ(draws[1].color, Color{});

    // The update comes before the GUI passes of the same frame, so the object is already marked
    // for destruction when its onGui would be called.
    struct SelfRemover : ScriptComponent {
        void onUpdate() override { engine().destroy(object()); }
        void onGui(GuiPass& p) override { p.label({0, 40, 10, 10}, "gone"); }
    };
    engine.createObject("Subtitle").addComponent<SelfRemover>();
    engine.step();  // its first frame: it removes itself before the passes
    // Still the two labels of the other scripts: "gone" was never drawn.
    EXPECT_EQ(gui.lastRepaint().size(), 2u);
}

TEST_F(GuiTest, ScreenSizeComesFromTheSettings) {
    struct Case {
        Json settings;
        int width, height;
        bool warns;
    };
    // A missing setting takes the default without a warning. Text, zero or a fraction takes the
    // default too, but with a warning.
    const Case cases[] = {
        {Json::object(), 1280, 720, false},
        {{{"screenWidth", 800}, {"screenHeight", 480}}, 800, 480, false},
        {{{"screenWidth", "wide"}, {"screenHeight", 0}}, 1280, 720, true},
        {{{"screenWidth", 1920.5}}, 1280, 720, true},
    };
    int seenWidth = 0, seenHeight = 0;
    draw([&](GuiPass& p) { seenWidth = p.width(), seenHeight = p.height(); });
    for (auto& c : cases) {
        SCOPED_TRACE(c.settings.dump());
        // One engine serves every case, so an earlier warning has to be cleared or it would be
        // found again in a case that expects none.
        engine.trace().clear();
        // The settings change between frames of a running engine, and the very next step must draw
        // with the new size.
        engine.setManifest(manifestWith(c.settings));
        engine.step();
        EXPECT_EQ(seenWidth, c.width);
        EXPECT_EQ(seenHeight, c.height);
        EXPECT_EQ(engine.trace().find("log", {{"level", "warning"}}) != nullptr, c.warns);
    }
}

TEST_F(GuiTest, TimelineClicksQueueAndRejectBadFields) {
    auto& clickGui = timelineActions().at("clickGui");
    clickGui.perform(engine, {{"x", 5}, {"y", 6.5}});
    clickGui.perform(engine, {{"label", "Play"}});
    EXPECT_EQ(gui.queuedClicks(), 2u);
    // A click is given either by numeric x and y or by a text label. In turn: neither form, y
    // missing, x as text, a number as label, and both forms at once.
    for (const Json& bad : {Json::object(), Json{{"x", 1}}, Json{{"x", "1"}, {"y", 2}}, Json{{"label", 3}},
                            Json{{"label", "Play"}, {"x", 1}, {"y", 2}}}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_THROW(clickGui.perform(engine, bad), std::invalid_argument);
    }
    // No step has run, so the two good clicks are still waiting. The same count shows that a
    // rejected action queues nothing.
    EXPECT_EQ(gui.queuedClicks(), 2u);
}

// ---- scene data -----------------------------------------------------------------------

Json probeScene(Json fields) {
    // `fields` is taken by value because the type is added to it. The scene has one object with
    // one component, which fixes the prefix "/objects/0/components/0/" in the paths of load
    // problems.
    fields["type"] = "GuiFieldsProbe";
    return {{"objects", {{{"name", "Menu"}, {"components", {fields}}}}}};
}

TEST(GuiSceneData, ReadsColoursTexturesAndStyles) {
    Engine engine;
    // Set before loading, since names are looked up in these tables while the scene is read. An
    // entry with no properties, like "bg", is enough to make a name known.
    engine.setManifest(manifestWith(Json::object(), {{"textures", {{"hand", {{"width", 64}, {"height", 64}}}, {"bg", Json::object()}}},
                                                     {"fonts", {{"Arial", Json::object()}}}}));
    SceneLoader(engine).load(probeScene(Json::parse(R"({"tint": [1, 0, 0.5], "icon": "hand", "font": "Arial", "fontStyle": "Italic",
        "style": {"font": "Arial", "fontSize": 30, "textColor": [0, 1, 0, 0.5], "fontStyle": "BoldAndItalic",
                  "alignment": "LowerRight", "background": "bg"}})")),
                             "menu.json");
    auto& probe = *engine.find("Menu")->getComponent<GuiFieldsProbe>();
    // Three components were given, so alpha is filled in as 1.
    EXPECT_EQ(probe.tint, (Color{1, 0, 0.5f, 1}));
    EXPECT_EQ(probe.icon.name, "hand");
    EXPECT_EQ(probe.font.name, "Arial");
    EXPECT_EQ(probe.fontStyle, FontStyle::Italic);
    EXPECT_EQ(probe.style.font.name, "Arial");
    EXPECT_EQ(probe.style.fontSize, 30);
    EXPECT_EQ(probe.style.textColor, (Color{0, 1, 0, 0.5f}));
    EXPECT_EQ(probe.style.fontStyle, FontStyle::BoldAndItalic);
    EXPECT_EQ(probe.style.alignment, TextAlignment::LowerRight);
    EXPECT_EQ(probe.style.background.name, "bg");
}

TEST(GuiSceneData, BadValuesNameTheFieldAndWhatWouldFixThem) {
    // Both tables are present, which is what makes a misspelt name an error; without a table every
    // name would pass.
    const Json assets = {{"textures", {{"hand", Json::object()}}}, {"fonts", {{"Arial", Json::object()}}}};
    struct Case {
        const char* field;
        Json value;
        const char* at;       // the path of the problem below the component
        const char* message;  // part of the problem's message
    };
    // Each case spoils a single field, so exactly one problem is expected. For a fault inside a
    // style the path goes on to the inner field, as in "style/font", and an unknown field is
    // listed under its own name.
    const Case cases[] = {
        {"tint", {1, 0}, "tint", "expected a colour [r, g, b] or [r, g, b, a]"},
        {"tint", {255, 0, 0}, "tint", "colour component 0 is 255; components run from 0 to 1"},
        {"tint", {1, "0", 0}, "tint", "colour component 1"},
        {"icon", "hnad", "icon", "unknown texture \"hnad\"; add it to the manifest's assets \"textures\""},
        {"icon", "", "icon", "cannot be empty"},
        {"font", "Arail", "font", "unknown font \"Arail\"; add it to the manifest's assets \"fonts\""},
        {"fontStyle", "bold", "fontStyle", "unknown font style \"bold\"; expected one of Normal, Bold, Italic, BoldAndItalic"},
        {"style", {{"font", "Arail"}}, "style/font", "unknown font \"Arail\""},
        {"style", {{"fontStyle", "Heavy"}}, "style/fontStyle",
         "unknown font style \"Heavy\"; expected one of Normal, Bold, Italic, BoldAndItalic"},
        {"style", {{"alignment", "Center"}}, "style/alignment",
         "unknown alignment \"Center\"; expected one of UpperLeft, UpperCenter, UpperRight, MiddleLeft, "
         "MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight"},
        {"style", {{"textColor", {2, 0, 0}}}, "style/textColor", "colour component 0"},
        {"style", {{"background", "nope"}}, "style/background", "unknown texture \"nope\""},
        {"style", {{"fontSize", -3}}, "style/fontSize", "must be 0 or more, found -3"},
        {"style", {{"colour", {1, 1, 1}}}, "style/colour", "unknown field \"colour\" of GuiStyle; it has \"font\", \"fontSize\""},
        {"style", "Bold", "style", "expected an object (GuiStyle)"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + c.value.dump());
        Engine engine;
        engine.setManifest(manifestWith(Json::object(), assets));
        try {
            SceneLoader(engine).load(probeScene({{c.field, c.value}}), "menu.json");
            // Reached only if the load did not throw, so accepting a bad value fails the test.
            ADD_FAILURE() << "expected a load error";
        } catch (const SceneLoadError& e) {
            ASSERT_EQ(e.problems.size(), 1u);
            // The path must match in full, while the message is only searched for the given part.
            EXPECT_EQ(e.problems[0].path, std::string("/objects/0/components/0/") + c.at);
            EXPECT_NE(e.problems[0].message.find(c.message), std::string::npos) << e.problems[0].message;
        }
    }
}

TEST(GuiSceneData, WithoutAnAssetTableAnyNameIsAccepted) {
    Engine engine;
    // No manifest is set, so the names are kept as written. A null font is accepted too and leaves
    // the name empty.
    SceneLoader(engine).load(probeScene({{"icon", "anything"}, {"font", "Serif"}, {"style", {{"font", nullptr}}}}),
                             "menu.json");
    auto& probe = *engine.find("Menu")->getComponent<GuiFieldsProbe>();
    EXPECT_EQ(probe.icon.name, "anything");
    EXPECT_EQ(probe.font.name, "Serif");
    EXPECT_EQ(probe.style.font.name, "");  // null: the skin's font
}

}  // namespace
}  // namespace shiver
