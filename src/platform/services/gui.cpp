/*
 * Runs the GUI passes of a frame, answers queued clicks, tapes what was drawn, and reads colours,
 * textures and fonts from scene data. guiPhase drives one shared GuiPass through runPass, which
 * resets it, lets the engine dispatch the drawing hooks and then hands the draw list to
 * recordPass. Recording has two halves: packPass copies the pass to bytes and writePackedPass
 * turns those bytes into trace fields, so both must follow the same layout. The asset readers
 * check names against the manifest's tables, and the timeline action at the end feeds the click
 * queue.
 */
#include "platform/services/gui.h"

#include <fmt/format.h>

#include <stdexcept>

#include "platform/core/byte_record.h"
#include "platform/core/timeline_actions.h"

namespace shiver {

namespace {

constexpr std::string_view opName(GuiDraw::Op op) {
    // There is no default case, so compilers that check enum switches can point out an op without
    // a name.
    switch (op) {
        case GuiDraw::Op::Label: return "label";
        case GuiDraw::Op::Box: return "box";
        case GuiDraw::Op::Button: return "button";
        case GuiDraw::Op::Texture: return "texture";
    }
    return "";
}

// A pass's event as plain bytes, copied when the pass is taped: the pass, the
// click's label if it was by label, then each draw, its text, and for a styled
// draw its style and the style's font and background names.
enum class PassClick : uint8_t { None, At, ByLabel };
// Written whole by put and read back whole by take, so it holds plain values and no strings. The
// draw count tells the reader where to stop.
struct PackedPass {
    PassClick click;
    bool missed;
    float x, y;
    uint32_t draws;
};
// The draw's text follows as sized bytes; hasStyle tells the reader whether a PackedStyle comes
// after it.
struct PackedDraw {
    GuiDraw::Op op;
    bool clicked, hasStyle;
    Rect rect;
    Color color;
};
// The font name and then the background name follow it as sized text.
struct PackedStyle {
    Color textColor;
    int fontSize;
    FontStyle fontStyle;
    TextAlignment alignment;
};

// Nothing in the bytes marks what comes next except click, draws and hasStyle, so a change of
// order here needs the same change in writePackedPass and writeDraw. A label click with one
// unstyled draw is taped as PackedPass, label, PackedDraw, text.
void packPass(TraceTape& tape, const PackedPass& pass, std::string_view label, std::span<const GuiDraw> draws) {
    using byte_record::put, byte_record::putSized;
    put(tape, pass);
    if (pass.click == PassClick::ByLabel) putSized(tape, label);
    for (const GuiDraw& d : draws) {
        put(tape, PackedDraw{d.op, d.clicked, d.hasStyle, d.rect, d.color});
        putSized(tape, d.text);
        // An unstyled draw may still hold the style of an earlier pass in its reused slot, so that
        // style must not be taped.
        if (!d.hasStyle) continue;
        put(tape, PackedStyle{d.style.textColor, d.style.fontSize, d.style.fontStyle, d.style.alignment});
        putSized(tape, d.style.font.name);
        putSized(tape, d.style.background.name);
    }
}

void writeColor(TraceFieldWriter& out, const Color& c) { out.list(c.r, c.g, c.b, c.a); }

// Keys are written in alphabetical order, as in writeDraw and writePackedPass. An empty background
// is left out, while an empty font name is still written.
void writeStyle(TraceFieldWriter& out, const PackedStyle& s, std::string_view font, std::string_view background) {
    out.beginObject();
    out.key("alignment");
    out.text(enumName(s.alignment));
    if (!background.empty()) {
        out.key("background");
        out.text(background);
    }
    out.key("font");
    out.text(font);
    out.key("fontSize");
    out.integer(s.fontSize);
    out.key("fontStyle");
    out.text(enumName(s.fontStyle));
    out.key("textColor");
    writeColor(out, s.textColor);
    out.endObject();
}

// One packed draw, read from `at` and written.
void writeDraw(TraceFieldWriter& out, const char*& at) {
    using byte_record::take, byte_record::takeSized;
    const auto d = take<PackedDraw>(at);
    // Taken now because it precedes the style in the bytes, although its key is written last.
    const std::string_view text = takeSized(at);
    out.beginObject();
    if (d.clicked) {
        out.key("clicked");
        out.boolean(true);
    }
    out.key("color");
    writeColor(out, d.color);
    out.key("op");
    out.text(opName(d.op));
    out.key("rect");
    out.list(d.rect.x(), d.rect.y(), d.rect.width(), d.rect.height());
    if (d.hasStyle) {
        const auto style = take<PackedStyle>(at);
        // Taken in its own statement: the order in which call arguments are evaluated is
        // unspecified, so two takeSized calls in one argument list could swap font and background.
        const std::string_view font = takeSized(at);
        out.key("style");
        writeStyle(out, style, font, takeSized(at));
    }
    out.key(d.op == GuiDraw::Op::Texture ? "texture" : "text");
    out.text(text);
    out.endObject();
}

void writePackedPass(std::string_view packed, TraceFieldWriter& out) {
    const char* at = packed.data();
    const auto pass = byte_record::take<PackedPass>(at);
    // The label lies before the draws in the bytes but its key comes after them, so it is read
    // here and kept.
    const std::string_view label = pass.click == PassClick::ByLabel ? byte_record::takeSized(at) : "";
    if (pass.click == PassClick::At) {
        out.key("at");
        out.list(pass.x, pass.y);
    }
    out.key("draws");
    out.beginList();
    // writeDraw takes the cursor by reference and leaves it at the start of the next draw.
    for (uint32_t i = 0; i < pass.draws; ++i) writeDraw(out, at);
    out.endList();
    if (pass.click == PassClick::ByLabel) {
        out.key("label");
        out.text(label);
    }
    if (pass.click != PassClick::None) {
        out.key("missed");
        out.boolean(pass.missed);
    }
    out.key("pass");
    out.text(pass.click != PassClick::None ? "click" : "repaint");
}

// A positive whole-number setting, or the default with a warning naming the setting.
int screenSetting(Engine& engine, std::string_view key, int fallback) {
    const Json& v = engine.setting(key);
    if (v.is_null()) return fallback;
    // The range is checked on 64 bits before narrowing to int. A fractional form is refused even
    // when whole in value, so 1280.0 falls back with the warning, while a null setting falls back
    // silently.
    if (v.is_number_integer() && v.get<int64_t>() > 0 && v.get<int64_t>() <= 1 << 16) return v.get<int>();
    engine.app().logWarning(fmt::format("Setting \"{}\" must be a whole number of pixels from 1 to 65536, found {}; "
                                        "using {}.",
                                        key, jsonText(v), fallback));
    return fallback;
}

}  // namespace

// ---- the pass ---------------------------------------------------------------------

void GuiPass::begin(Kind kind, int width, int height, const Click* click) {
    kind_ = kind;
    width_ = width;
    height_ = height;
    color_ = Color{};
    // The pass only borrows the click, which must live until the pass has been recorded.
    click_ = click;
    clickTaken_ = false;
    // Only the count is reset. The old elements stay in draws_ for push to overwrite, and draws()
    // shows no more than the first count_ of them.
    count_ = 0;
}

// The reference holds only until the next push, which may grow the vector and move its elements.
GuiDraw& GuiPass::push(GuiDraw::Op op, const Rect& rect, std::string_view text, const GuiStyle* style) {
    // The list grows only when every slot is in use: after a pass of five draws, a pass of three
    // refills slots 0 to 2 and adds none.
    if (count_ == draws_.size()) draws_.emplace_back();
    GuiDraw& d = draws_[count_++];
    d.op = op;
    d.rect = rect;
    d.text.assign(text);
    d.hasStyle = style != nullptr;
    // Without a style the slot keeps its previous one, so d.style means something only while
    // hasStyle is true.
    if (style) d.style = *style;
    d.color = color_;
    // A slot marked in the click pass is used again by the repaint, which would otherwise report
    // the button as clicked.
    d.clicked = false;
    return d;
}

void GuiPass::drawTexture(const Rect& rect, const Texture& texture) {
    if (texture.isSet()) push(GuiDraw::Op::Texture, rect, texture.name, nullptr);
}

void GuiPass::label(const Rect& rect, std::string_view text, const GuiStyle* style) {
    push(GuiDraw::Op::Label, rect, text, style);
}

void GuiPass::box(const Rect& rect, std::string_view text, const GuiStyle* style) {
    push(GuiDraw::Op::Box, rect, text, style);
}

bool GuiPass::button(const Rect& rect, std::string_view text, const GuiStyle* style) {
    // Pushed before the click is looked at, so the button is in the draw list whatever the answer.
    GuiDraw& d = push(GuiDraw::Op::Button, rect, text, style);
    if (!click_ || clickTaken_) return false;
    // Rectangles exclude their right and bottom edges: one at x 10 with width 100 takes 10 up to
    // just under 110, so a button starting at 110 shares no point with it. Label matching is exact
    // and ignores position.
    bool hit = click_->byLabel ? text == click_->label : rect.contains(click_->x, click_->y);
    if (!hit) return false;
    clickTaken_ = true;
    d.clicked = true;
    return true;
}

// ---- the service ------------------------------------------------------------------

void GuiSystem::queueClickAt(float x, float y) { clicks_.push_back({false, x, y, {}}); }
void GuiSystem::queueClickLabel(std::string label) { clicks_.push_back({true, 0, 0, std::move(label)}); }

void GuiSystem::manifestLoaded() {
    // A setting the new manifest leaves null returns to the default rather than keeping the
    // previous manifest's value. Passes see the sizes from their next begin.
    width_ = screenSetting(engine_, "screenWidth", kDefaultWidth);
    height_ = screenSetting(engine_, "screenHeight", kDefaultHeight);
}

void GuiSystem::runPass(GuiPass::Kind kind, const GuiPass::Click* click) {
    pass_.begin(kind, width_, height_, click);
    engine_.dispatchGui(pass_, [](GuiPass& pass) { pass.setColor(Color{}); });
    if (kind != GuiPass::Kind::Layout) recordPass(click);
}

void GuiSystem::guiPhase() {
    runPass(GuiPass::Kind::Layout, nullptr);
    if (!clicks_.empty()) {
        // Moved into a local that outlives the pass pointing at it, and taken off the queue first,
        // so clicks queued by a hook during this pass wait for a later frame. The repaint's begin
        // then replaces the pointer with null before the local goes away.
        GuiPass::Click click = std::move(clicks_.front());
        clicks_.pop_front();
        runPass(GuiPass::Kind::Click, &click);
    }
    runPass(GuiPass::Kind::Repaint, nullptr);
}

void GuiSystem::recordPass(const GuiPass::Click* click) {
    // A click pass is recorded even if nothing was drawn, so a click on an empty screen still
    // appears as missed.
    if (!click && pass_.count_ == 0) return;
    // The pass's event, packed from its draw list and the click it answered, if any.
    struct PassFields final : TraceFields {
        // The span and the click pointer are views of data owned elsewhere; write copies what they
        // show onto the tape.
        std::span<const GuiDraw> draws;
        const GuiPass::Click* click = nullptr;
        bool missed = false;

        void write(TraceFieldWriter& out) const override {
            const PassClick kind = !click ? PassClick::None : click->byLabel ? PassClick::ByLabel : PassClick::At;
            const PackedPass pass{kind, missed, click ? click->x : 0, click ? click->y : 0,
                                  static_cast<uint32_t>(draws.size())};
            const std::string_view label = click ? std::string_view(click->label) : std::string_view();
            // The writer and the packing lambda are handed over as a pair: writePackedPass must be
            // able to read exactly what packPass puts down.
            out.packed(&writePackedPass, [&](TraceTape& tape) { packPass(tape, pass, label, draws); });
        }
    };
    PassFields fields;
    fields.draws = pass_.draws();
    fields.click = click;
    // Meaningful only after the hooks have run and before the next begin clears clickTaken_, which
    // is why runPass records right after dispatching.
    fields.missed = click && !pass_.clickTaken_;
    engine_.trace().recordTyped(guiKind_, fields);
}

static ServiceRegistration<GuiSystem> guiRegistration(ServiceOrder::Gui);

// ---- scene data kinds -----------------------------------------------------------------

Json FieldTraits<Color>::schema() {
    return {{"type", "array"},
            {"items", {{"type", "number"}, {"minimum", 0}, {"maximum", 1}}},
            {"minItems", 3},
            {"maxItems", 4},
            {"description", "[r, g, b] or [r, g, b, a], components from 0 to 1"}};
}

void FieldTraits<Color>::read(Color& out, const Json& v, LoadContext&) {
    if (!v.is_array() || v.size() < 3 || v.size() > 4) wrongKind(v, "a colour [r, g, b] or [r, g, b, a]");
    // Alpha stays 1 when three components are given: [0.2, 0.4, 0.6] reads as opaque. The size
    // check above keeps the index within these four slots.
    float c[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_number()) wrongKind(v[i], fmt::format("a number for colour component {}", i));
        double x = v[i].get<double>();
        // Written as a negated range so that NaN, which fails every comparison, is refused as
        // well.
        if (!(x >= 0 && x <= 1))
            throw FieldError(fmt::format("colour component {} is {}; components run from 0 to 1", i, v[i].dump()));
        c[i] = static_cast<float>(x);
    }
    // Assigned only once all components have passed, so a FieldError leaves the field's previous
    // colour whole.
    out = {c[0], c[1], c[2], c[3]};
}

namespace {

// A name in one of the manifest's asset tables, or "" for null. A manifest
// without the table declares no catalogue, so any name is taken then.
void readAssetName(std::string& out, const Json& v, LoadContext& ctx, std::string_view table, std::string_view what) {
    if (v.is_null()) return out.clear();
    if (!v.is_string()) wrongKind(v, fmt::format("a {} name or null", what));
    auto name = v.get<std::string>();
    // "" is how Texture and Font store "none", so an empty string in the data is refused and null
    // is the one way to ask for it.
    if (name.empty()) throw FieldError(fmt::format("a {} name cannot be empty; use null for no {}", what, what));
    const Json& assets = ctx.manifest();
    // A table that is present but empty is still a catalogue and refuses every name; only leaving
    // the table out turns the check off.
    if (assets.contains(table)) {
        const Json& catalogue = assets[table];
        if (!catalogue.is_object())
            throw FieldError(fmt::format("the manifest's assets \"{}\" must be an object with one entry per {} name",
                                         table, what));
        if (!catalogue.contains(name))
            throw FieldError(fmt::format("unknown {} \"{}\"; add it to the manifest's assets \"{}\"", what, name, table));
    }
    out = std::move(name);
}

// The schema admits any string or null. Whether the name exists depends on the manifest, so
// readAssetName tests that at load.
Json assetNameSchema(std::string_view table, std::string_view what) {
    return {{"type", {"string", "null"}},
            {"description", fmt::format("name of a {} in the manifest's assets \"{}\"", what, table)}};
}

}  // namespace

Json FieldTraits<Texture>::schema() { return assetNameSchema("textures", "texture"); }
void FieldTraits<Texture>::read(Texture& out, const Json& v, LoadContext& ctx) {
    readAssetName(out.name, v, ctx, "textures", "texture");
}

Json FieldTraits<Font>::schema() { return assetNameSchema("fonts", "font"); }
void FieldTraits<Font>::read(Font& out, const Json& v, LoadContext& ctx) {
    readAssetName(out.name, v, ctx, "fonts", "font");
}

// ---- timeline -------------------------------------------------------------------------

static TimelineActionRegistration clickGuiAction(
    "clickGui",
    {"click the GUI: {\"x\", \"y\"} in screen pixels from the top left, or {\"label\": a button's text}",
     [](Engine& engine, const Json& event) {
         bool byLabel = event.contains("label"), byPoint = event.contains("x") || event.contains("y");
         // Equal flags mean both forms or neither: {"label", "x"} and {} are refused here. {"x"}
         // alone passes, and the axis loop below then reports the missing "y".
         if (byLabel == byPoint)
             throw std::invalid_argument(
                 "clickGui: give either \"x\" and \"y\" (screen pixels from the top left) or \"label\" (a button's "
                 "text)");
         GuiSystem& gui = engine.service<GuiSystem>();
         if (byLabel) {
             if (!event["label"].is_string()) throw std::invalid_argument("clickGui: \"label\" must be a string");
             return gui.queueClickLabel(event["label"].get<std::string>());
         }
         for (const char* axis : {"x", "y"})
             if (!event.contains(axis) || !event[axis].is_number())
                 throw std::invalid_argument(fmt::format("clickGui: \"{}\" must be a number of pixels", axis));
         gui.queueClickAt(event["x"].get<float>(), event["y"].get<float>());
     },
     std::vector<TimelineField>{{"x", TimelineFieldType::Number, false},
                                {"y", TimelineFieldType::Number, false},
                                {"label", TimelineFieldType::Text, false}}});

}  // namespace shiver
