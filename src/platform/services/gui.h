#pragma once
// The immediate-mode GUI: scripts draw in their onGui hook through a GuiPass,
// and the headless GuiSystem records what each pass drew into the trace.
//
// Each frame's GUI phase runs, in order:
//   layout   - every onGui hook runs; buttons report false; not traced
//              (it draws what the repaint that follows draws, give or take one
//              step of state that scripts change while drawing)
//   click    - only if a click is queued (one per frame, oldest first): the
//              first button drawn whose rectangle holds the point, or whose
//              text equals the label, reports true, once; traced always, with
//              "missed": true when no button took the click
//   repaint  - buttons report false; traced unless it drew nothing
// Trace kind "gui": {"pass", "draws": [{"op": "label"|"box"|"button"|"texture",
// "rect": [x, y, w, h], "text"|"texture", "style"?, "color": [r, g, b, a],
// "clicked"?}]}; a click pass adds "at": [x, y] or "label", and "missed".
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/field_traits.h"

namespace shiver {

// ---- drawing types ------------------------------------------------------------

/// Components from 0 to 1. Scene data: [r, g, b] or [r, g, b, a].
struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;
};

/// A coordinate of a rectangle: a float or a whole number. Anything else, a
/// double above all, does not compile, so a layout written as "W / 1.7" must be
/// `w / 1.7f` and is computed in single precision, never in double and narrowed.
class Pixels {
public:
    Pixels(float value) : value_(value) {}
    Pixels(int value) : value_(static_cast<float>(value)) {}
    template <class T>
    Pixels(T) = delete;
    float value() const { return value_; }

private:
    float value_;
};

/// Left, top, width, height in pixels from the top left of the screen, in single
/// precision; read-only once made, so no double can be narrowed into it later.
class Rect {
public:
    Rect() = default;
    Rect(Pixels x, Pixels y, Pixels width, Pixels height)
        : x_(x.value()), y_(y.value()), width_(width.value()), height_(height.value()) {}
    float x() const { return x_; }
    float y() const { return y_; }
    float width() const { return width_; }
    float height() const { return height_; }
    bool contains(float px, float py) const { return px >= x_ && px < x_ + width_ && py >= y_ && py < y_ + height_; }

private:
    float x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};

/// A picture by its name in the manifest's assets "textures". Scene data: a
/// name, or null for none. A manifest without a "textures" table declares no
/// catalogue to check against, so any name is accepted then.
struct Texture {
    std::string name;
    bool isSet() const { return !name.empty(); }
};

/// A font by its name in the manifest's assets "fonts"; unset means the skin's
/// font. Scene data: a name, or null. Checked like textures.
struct Font {
    std::string name;
    bool isSet() const { return !name.empty(); }
};

enum class TextAlignment { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };
enum class FontStyle { Normal, Bold, Italic, BoldAndItalic };

template <>
struct EnumNames<TextAlignment> {
    static constexpr std::string_view kKind = "alignment";
    static constexpr std::array<std::string_view, 9> kNames = {"UpperLeft",  "UpperCenter",  "UpperRight",
                                                               "MiddleLeft", "MiddleCenter", "MiddleRight",
                                                               "LowerLeft",  "LowerCenter",  "LowerRight"};
};
template <>
struct EnumNames<FontStyle> {
    static constexpr std::string_view kKind = "font style";
    static constexpr std::array<std::string_view, 4> kNames = {"Normal", "Bold", "Italic", "BoldAndItalic"};
};

/// Scene data: {"font", "fontSize", "textColor", "fontStyle", "alignment",
/// "background"}, each optional; left out, they keep those of the field (for a
/// plain style the skin's font and size, black text, Normal, UpperLeft, no background).
struct GuiStyle {
    static constexpr std::string_view kRecordName = "GuiStyle";
    Font font;             // unset: the skin's font
    int fontSize = 0;      // 0 = the skin's size
    Color textColor{0, 0, 0, 1};
    FontStyle fontStyle = FontStyle::Normal;
    TextAlignment alignment = TextAlignment::UpperLeft;
    Texture background;    // drawn behind a box or button

    template <class B>
    static void describe(B& b) {
        b.field("font", &GuiStyle::font)
            .field("fontSize", &GuiStyle::fontSize).minimum(0)
            .field("textColor", &GuiStyle::textColor)
            .field("fontStyle", &GuiStyle::fontStyle)
            .field("alignment", &GuiStyle::alignment)
            .field("background", &GuiStyle::background);
    }
};

/// One element drawn in a pass, as recorded.
struct GuiDraw {
    enum class Op { Label, Box, Button, Texture };
    Op op = Op::Label;
    Rect rect;
    std::string text;  // the label text, or the texture name for Op::Texture
    bool hasStyle = false;
    GuiStyle style;
    Color color;       // the tint when drawn
    bool clicked = false;
};

// ---- the pass -------------------------------------------------------------------

class GuiPass {
public:
    enum class Kind { Layout, Click, Repaint };

    int width() const { return width_; }    // screen size in pixels
    int height() const { return height_; }
    Kind kind() const { return kind_; }
    bool isLayout() const { return kind_ == Kind::Layout; }

    /// The tint of the draws that follow; white at the start of every pass.
    Color color() const { return color_; }
    void setColor(Color color) { color_ = color; }

    /// An unset texture draws nothing.
    void drawTexture(const Rect& rect, const Texture& texture);
    void label(const Rect& rect, std::string_view text, const GuiStyle* style = nullptr);
    void box(const Rect& rect, std::string_view text, const GuiStyle* style = nullptr);
    /// True in the click pass for the first button that takes the queued click.
    bool button(const Rect& rect, std::string_view text, const GuiStyle* style = nullptr);

    /// What this pass has drawn so far.
    std::span<const GuiDraw> draws() const { return {draws_.data(), count_}; }

private:
    friend class GuiSystem;
    struct Click {
        bool byLabel = false;
        float x = 0, y = 0;
        std::string label;
    };

    void begin(Kind kind, int width, int height, const Click* click);
    GuiDraw& push(GuiDraw::Op op, const Rect& rect, std::string_view text, const GuiStyle* style);

    Kind kind_ = Kind::Layout;
    int width_ = 0, height_ = 0;
    Color color_;
    const Click* click_ = nullptr;  // the click still to be taken in this pass
    bool clickTaken_ = false;
    /// Elements are reused from pass to pass, so steady drawing allocates nothing.
    std::vector<GuiDraw> draws_;
    size_t count_ = 0;
};

// ---- the service ------------------------------------------------------------------

class GuiSystem : public Service {
public:
    static constexpr int kDefaultWidth = 1280, kDefaultHeight = 720;

    explicit GuiSystem(Engine& engine) : Service(engine), guiKind_(engine.trace().kindId("gui")) {}

    int screenWidth() const { return width_; }
    int screenHeight() const { return height_; }

    /// Clicks act in the next GUI phase, one per frame, oldest first.
    void queueClickAt(float x, float y);
    void queueClickLabel(std::string label);
    size_t queuedClicks() const { return clicks_.size(); }

    /// The draw list of the latest repaint pass.
    std::span<const GuiDraw> lastRepaint() const { return pass_.draws(); }

    void guiPhase() override;
    /// Reads the settings "screenWidth" and "screenHeight" (positive whole numbers).
    void manifestLoaded() override;

private:
    void runPass(GuiPass::Kind kind, const GuiPass::Click* click);
    void recordPass(const GuiPass::Click* click);

    int width_ = kDefaultWidth, height_ = kDefaultHeight;
    std::deque<GuiPass::Click> clicks_;
    GuiPass pass_;
    Trace::KindId guiKind_;
};

// ---- scene data kinds ---------------------------------------------------------------

template <>
struct FieldTraits<Color> {
    static std::string kind() { return "colour"; }
    static Json schema();
    static void read(Color& out, const Json& v, LoadContext& ctx);
    static Json toJson(const Color& c) {
        using Component = FieldTraits<float>;
        return {Component::toJson(c.r), Component::toJson(c.g), Component::toJson(c.b), Component::toJson(c.a)};
    }
};

template <>
struct FieldTraits<Texture> {
    static std::string kind() { return "texture"; }
    static Json schema();
    static void read(Texture& out, const Json& v, LoadContext& ctx);
    static Json toJson(const Texture& texture) { return texture.isSet() ? Json(texture.name) : Json(); }
};

template <>
struct FieldTraits<Font> {
    static std::string kind() { return "font"; }
    static Json schema();
    static void read(Font& out, const Json& v, LoadContext& ctx);
    static Json toJson(const Font& font) { return font.isSet() ? Json(font.name) : Json(); }
};

}  // namespace shiver
