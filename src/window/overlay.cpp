/*
 * Turns the engine's live UI elements and the latest GUI repaint into one flat list of items, and
 * resolves clicks against such a list. A first walk over the active objects adds placed elements
 * and free images at once, but only collects panels, corner controls and subtitles. Those are laid
 * out after the walk, because a panel's size depends on how many titles and rows it ends up with.
 * The order of the list is the drawing order, so the click search reads it from the back.
 */
#include "window/overlay.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <cctype>
#include <cmath>
#include <optional>

#include "platform/services/ui.h"

namespace shiver::window {

namespace {

constexpr float kMargin = 16;
constexpr float kRowWidth = 420, kRowHeight = 48, kRowGap = 10, kTitleHeight = 44, kPanelPadding = 24;
constexpr float kCornerWidth = 200, kCornerHeight = 40;
constexpr float kHudWidth = 420, kHudLineHeight = 34;
// Shared by addSlider, which draws the handle, and clickOn, which turns a point into a value, so a
// click lands where the handle then appears.
constexpr float kHandleWidth = 14;
constexpr float kSubtitleHeight = 44, kSubtitleBottom = 72;
constexpr int kUnknownImageSize = 64;

constexpr Color kHandleFill{0.92f, 0.92f, 0.96f, 1};
constexpr Color kDisabledFill{0.18f, 0.18f, 0.2f, 0.8f};
constexpr Color kGuiBoxFill{0.1f, 0.1f, 0.1f, 0.7f};
constexpr Color kSubtitleStrip{0, 0, 0, 0.55f};

// Multiplies channel by channel, alpha included: a white tint changes nothing, and a tint with
// alpha 0.5 halves the fill's opacity.
Color tinted(Color c, Color tint) { return {c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a}; }

// Takes the first match in component order and gives null when there is none. T may be a base
// class, since the test is a dynamic_cast. The pointer is borrowed from the object.
template <class T>
T* liveComponent(const SceneObject& o) {
    for (auto& c : o.components())
        if (auto* t = dynamic_cast<T*>(c.get()); t && t->isLive()) return t;
    return nullptr;
}

// The first live component of the class on the object or below it.
template <class T>
T* liveInSubtree(const SceneObject& o) {
    // The object itself comes first, then its children depth first, so the nearest text is not
    // always the one found: a deep text under the first child wins over a shallow one under the
    // second. Inactive children are skipped with all that lies below them.
    if (T* t = liveComponent<T>(o)) return t;
    for (const SceneObject* child : o.children())
        if (child->activeInTree())
            if (T* t = liveInSubtree<T>(*child)) return t;
    return nullptr;
}

// "MoreGamesButton" as words: "More Games".
std::string nameInWords(std::string_view name) {
    // The length test keeps an object named just "Button" from ending up with no words.
    if (name.size() > 6 && name.ends_with("Button")) name.remove_suffix(6);
    std::string words;
    for (size_t i = 0; i < name.size(); ++i) {
        // Held as unsigned char because isupper and isdigit are undefined for negative values,
        // which a plain char can have.
        const unsigned char c = name[i];
        // A space goes only where a capital follows something that is not a capital, so a run of
        // capitals stays together: "HUDScale" is left as it is, while "MoreGames" is split. Digits
        // follow the same rule: "Level12" becomes "Level 12".
        const bool startsWord = i > 0 && std::isupper(c) && !std::isupper(static_cast<unsigned char>(name[i - 1]));
        if (startsWord || (i > 0 && std::isdigit(c) && !std::isdigit(static_cast<unsigned char>(name[i - 1]))))
            words += ' ';
        words += c == '_' ? ' ' : static_cast<char>(c);
    }
    return words;
}

const SceneObject* rootOf(const SceneObject& o) {
    const SceneObject* r = &o;
    while (r->parent()) r = r->parent();
    return r;
}

// The nearest object from `o` upward that carries a live button or slider.
const SceneObject* controlAbove(const SceneObject& o) {
    // The search starts at the object itself, so a button is its own control. gather() compares
    // the result with the object to tell a control from something lying below one.
    for (const SceneObject* p = &o; p; p = p->parent())
        if (liveComponent<UiButton>(*p) || liveComponent<UiSlider>(*p)) return p;
    return nullptr;
}

// Each step down the manifest's JSON is checked, so a missing table, a missing entry or a size
// that is no number gives nullopt, and addImage falls back to its default size.
std::optional<std::pair<int, int>> textureSize(const Engine& engine, const std::string& name) {
    const Json& assets = engine.manifest().assets;
    auto table = assets.find("textures");
    if (table == assets.end() || !table->is_object()) return std::nullopt;
    auto entry = table->find(name);
    if (entry == table->end() || !entry->is_object()) return std::nullopt;
    auto w = entry->find("width"), h = entry->find("height");
    if (w == entry->end() || h == entry->end() || !w->is_number() || !h->is_number()) return std::nullopt;
    return std::pair{w->get<int>(), h->get<int>()};
}

// A control waiting for its place, in a panel or in the corner. The flag keeps gather()'s choice
// between button and slider, so that control() draws the same kind later.
struct PanelRow {
    const SceneObject* object;
    bool slider;
};

// What one root object has gathered, in the order the walk met it. The root pointer is the key
// panelOf() searches by.
struct Panel {
    const SceneObject* root;
    std::vector<std::string> titles;
    std::vector<PanelRow> rows;
};

// The first live UI element of the object that the scene data placed.
const UiElement* placedElement(const SceneObject& o) {
    // A set `size` is what marks an element as placed; one without it is left to the layout rules.
    for (auto& c : o.components())
        if (auto* e = dynamic_cast<const UiElement*>(c.get()); e && e->isLive() && e->size.isSet()) return e;
    return nullptr;
}

// Good for a single build(): gather() sorts the objects into the lists, the layout methods turn
// the lists into items, and the finished overlay is moved out. The lists hold plain pointers to
// scene objects, so the scene must not change while it works.
class OverlayBuilder {
public:
    explicit OverlayBuilder(Engine& engine) : engine_(engine) {
        GuiSystem& gui = engine.service<GuiSystem>();
        overlay_.width = gui.screenWidth();
        overlay_.height = gui.screenHeight();
    }

    Overlay build() {
        // The order of the engine's objects carries through to the order of panels, rows, corner
        // controls and subtitles.
        for (auto& object : engine_.objects())
            if (object->activeInTree() && !object->isDestroyPending()) gather(*object);
        // These steps append in turn, so later ones lie on top: placed elements and images from
        // the walk, then panels, corner controls, subtitles and GUI draws. The same order decides
        // which of two overlapping controls takes a click.
        for (Panel& panel : panels_) layoutPanel(panel);
        for (size_t i = 0; i < corner_.size(); ++i) {
            float w = static_cast<float>(overlay_.width);
            // Controls hang from the right edge and go down by 40 + 10 pixels: the first at y =
            // 16, the second at 66.
            control(*corner_[i].object, Rect(w - kMargin - kCornerWidth, kMargin + i * (kCornerHeight + kRowGap),
                                             kCornerWidth, kCornerHeight),
                    corner_[i].slider);
        }
        layoutSubtitles();
        addGuiDraws();
        // Full-screen pictures lie behind the rest, in scene order.
        std::stable_partition(overlay_.items.begin(), overlay_.items.end(), [&](const OverlayItem& item) {
            // The exact comparison holds because addImage copies the overlay's width and height
            // into the rectangle unchanged. The partition is stable, so neither group loses its
            // own order.
            return item.kind == OverlayItem::Kind::Image && item.rect.width() == overlay_.width &&
                   item.rect.height() == overlay_.height;
        });
        return std::move(overlay_);
    }

private:
    void gather(const SceneObject& o) {
        const SceneObject* control = controlAbove(o);
        bool onRoot = o.parent() == nullptr;
        // A placed element is drawn on its own only if no control lies above it or it sits on the
        // control itself. Below another object's control it goes on to the tests further down,
        // where control() picks it up as words or icon. The return keeps a placed object from
        // being laid out a second time in a panel.
        if (const UiElement* placed = placedElement(o); placed && (!control || control == &o)) {
            addPlaced(o, *placed);
            return;
        }
        // An image on or below a button is its icon, drawn with it.
        if (auto* image = liveComponent<UiImage>(o); image && image->sprite.isSet() && !control)
            addImage(image->sprite.name);
        // A text on or below a control is left out here, because wordsOf() may use it as that
        // control's words.
        if (auto* text = liveComponent<UiText>(o); text && !control) {
            if (onRoot) subtitles_.push_back(text->text);
            else panelOf(o).titles.push_back(text->text);
        }
        // With both components on one object the button wins, as it does in addPlaced().
        bool isButton = liveComponent<UiButton>(o) != nullptr, isSlider = !isButton && liveComponent<UiSlider>(o);
        if (isButton || isSlider) {
            if (onRoot) corner_.push_back({&o, isSlider});
            else panelOf(o).rows.push_back({&o, isSlider});
        }
    }

    void addPlaced(const SceneObject& o, const UiElement& element) {
        const Rect rect = element.placedOn(static_cast<float>(overlay_.width), static_cast<float>(overlay_.height));
        // A button or slider on the object takes the rectangle, whichever of the object's
        // components gave the size. Only without one is the element drawn as a picture or a text.
        if (liveComponent<UiButton>(o) || liveComponent<UiSlider>(o)) {
            control(o, rect, !liveComponent<UiButton>(o));
        } else if (auto* image = dynamic_cast<const UiImage*>(&element)) {
            if (image->sprite.isSet())
                overlay_.items.push_back({.kind = OverlayItem::Kind::Image, .rect = rect, .texture = image->sprite.name});
        } else if (auto* text = dynamic_cast<const UiText*>(&element)) {
            // Letters take 60% of the height within limits: a rectangle 40 high gives size 24, one
            // 200 high gives 64 instead of 120.
            const int size = static_cast<int>(std::clamp(rect.height() * 0.6f, 10.0f, 64.0f));
            overlay_.items.push_back({.kind = OverlayItem::Kind::Text,
                                      .rect = rect,
                                      .text = text->text,
                                      .color = kWhite,
                                      .style = textStyle(size, text->anchor, FontStyle::Bold)});
        }
    }

    Panel& panelOf(const SceneObject& o) {
        const SceneObject* root = rootOf(o);
        // Finds the root's panel or adds one at the end. Adding can move the vector's contents, so
        // the returned reference is good only until the next call; gather() uses it at once.
        for (Panel& p : panels_)
            if (p.root == root) return p;
        return panels_.emplace_back(Panel{root, {}, {}});
    }

    void addImage(const std::string& texture) {
        auto size = textureSize(engine_, texture);
        int w = size ? size->first : kUnknownImageSize, h = size ? size->second : kUnknownImageSize;
        OverlayItem item{.kind = OverlayItem::Kind::Image, .texture = texture};
        // Doubling the size avoids a division. On a 1280 by 720 screen a texture 640 wide fills
        // the screen, while one of 200 by 100 is centred at (540, 310).
        if (2 * w >= overlay_.width || 2 * h >= overlay_.height)
            item.rect = Rect(0, 0, overlay_.width, overlay_.height);
        else
            item.rect = Rect((overlay_.width - w) / 2, (overlay_.height - h) / 2, w, h);
        overlay_.items.push_back(std::move(item));
    }

    static std::string wordsOf(const SceneObject& o, const UiSelectable* selectable) {
        // An empty label counts as none, but a text component that is found is used even when its
        // text is empty; the object's name serves only when there is no live text at all.
        if (selectable && !selectable->label.empty()) return selectable->label;
        if (UiText* label = liveInSubtree<UiText>(o)) return label->text;
        return nameInWords(o.name());
    }

    // A button or slider with its words and icon.
    void control(const SceneObject& o, const Rect& rect, bool slider) {
        OverlayItem item{.kind = slider ? OverlayItem::Kind::Slider : OverlayItem::Kind::Button, .rect = rect};
        // The name is what a click reports, through clickOn().
        item.uiObject = o.name();
        // A panel row 48 high gets size 21 (21.6 cut to a whole number), a corner control 40 high
        // gets 18.
        item.style = textStyle(static_cast<int>(std::clamp(rect.height() * 0.45f, 10.0f, 22.0f)), TextAlignment::MiddleCenter);
        if (auto* s = liveComponent<UiSlider>(o); slider && s) {
            item.sliderValue = s->value;
            item.sliderMin = s->minValue;
            item.sliderMax = s->maxValue;
            item.color = s->interactable() ? kButtonFill : kDisabledFill;
            addSlider(std::move(item), wordsOf(o, s));
            return;
        }
        const UiButton* button = liveComponent<UiButton>(o);
        if (button) item.color = button->interactable() ? kButtonFill : kDisabledFill;
        item.text = wordsOf(o, button);
        overlay_.items.push_back(std::move(item));
        // Pushed after the button, so it is drawn over it. A row 48 high has an icon of 40 by 40,
        // 4 pixels from the top, right and bottom edges. clickOn() gives None for an image, so a
        // click on the icon still reaches the button.
        if (UiImage* icon = liveInSubtree<UiImage>(o); icon && icon->sprite.isSet()) {
            float side = rect.height() - 8;
            overlay_.items.push_back({.kind = OverlayItem::Kind::Image,
                                      .rect = Rect(rect.x() + rect.width() - side - 4, rect.y() + 4, side, side),
                                      .texture = icon->sprite.name});
        }
    }

    // The track takes the clicks; its words sit on the left, the value on the
    // right and the handle between them, at the value.
    void addSlider(OverlayItem track, std::string words) {
        // The rectangle and style are copied out first, because the track is moved into the list
        // before the other items are made from them.
        const Rect r = track.rect;
        const float span = track.sliderMax - track.sliderMin;
        // An empty range would divide by zero, so its handle stays at the left end.
        const float share = span != 0 ? std::clamp((track.sliderValue - track.sliderMin) / span, 0.0f, 1.0f) : 0;
        const GuiStyle style = track.style;
        // The handle's left edge moves over the width less one handle. On a track 414 wide a value
        // of 2.5 between 0 and 10 has share 0.25, which puts the handle 100 pixels in and shows
        // "25%".
        const Rect handle(r.x() + share * (r.width() - kHandleWidth), r.y(), kHandleWidth, r.height());
        const std::string value = std::to_string(static_cast<int>(std::lround(share * 100))) + "%";
        overlay_.items.push_back(std::move(track));
        overlay_.items.push_back({.kind = OverlayItem::Kind::Box, .rect = handle, .color = kHandleFill});
        GuiStyle left = style, right = style;
        left.alignment = TextAlignment::MiddleLeft;
        right.alignment = TextAlignment::MiddleRight;
        // One handle's width is kept free at both ends, so that the words and the percentage don't
        // touch the edges.
        const Rect inner(r.x() + kHandleWidth, r.y(), r.width() - 2 * kHandleWidth, r.height());
        overlay_.items.push_back({.kind = OverlayItem::Kind::Text, .rect = inner, .text = std::move(words), .color = kWhite, .style = left});
        overlay_.items.push_back({.kind = OverlayItem::Kind::Text, .rect = inner, .text = value, .color = kWhite, .style = right});
    }

    // Texts under a root without controls: HUD lines in the top left corner.
    void layoutHud(const Panel& hud) {
        float y = kMargin;
        for (const std::string& line : hud.titles) {
            // An empty line takes no room: the lines after it move up. Lines are 34 + 4 pixels
            // apart, so they start at y = 16, 54, 92.
            if (line.empty()) continue;
            const Rect strip(kMargin, y, kHudWidth, kHudLineHeight);
            overlay_.items.push_back({.kind = OverlayItem::Kind::Box, .rect = strip, .color = kSubtitleStrip});
            overlay_.items.push_back({.kind = OverlayItem::Kind::Text,
                                      .rect = Rect(strip.x() + 10, strip.y(), strip.width() - 20, strip.height()),
                                      .text = line,
                                      .color = kWhite,
                                      .style = textStyle(20, TextAlignment::MiddleLeft)});
            y += kHudLineHeight + 4;
        }
    }

    void layoutPanel(const Panel& panel) {
        // Past this point there is at least one row, and so at least one column to divide by.
        if (panel.rows.empty()) return layoutHud(panel);
        const float h = static_cast<float>(overlay_.height), w = static_cast<float>(overlay_.width);
        const float titles = panel.titles.size() * kTitleHeight;
        // The last row needs no gap after it, so one gap is added back before dividing. On a
        // screen 720 high with one title the room is 720 - 32 - 48 - 44 + 10 = 606, and 606 / 58
        // allows 10 rows.
        const float room = h - 2 * kMargin - 2 * kPanelPadding - titles + kRowGap;
        // At least one row to a column, since perColumn is a divisor below.
        const size_t perColumn = std::max<size_t>(1, static_cast<size_t>(room / (kRowHeight + kRowGap)));
        const size_t rows = std::min(perColumn, panel.rows.size());
        // Rounds up: 23 rows at 10 to a column need (23 + 9) / 10 = 3 columns.
        const size_t columns = panel.rows.empty() ? 1 : (panel.rows.size() + perColumn - 1) / perColumn;
        // Rows narrow when the columns would not fit side by side.
        const float rowWidth =
            std::min(kRowWidth, (w - 2 * kMargin - 2 * kPanelPadding - (columns - 1) * kRowGap) / columns);
        // Three columns on a screen 1280 wide get rows of (1280 - 32 - 48 - 20) / 3 = 393 pixels,
        // and the panel comes to 1248, the screen less its two margins.
        const float panelW = columns * rowWidth + (columns - 1) * kRowGap + 2 * kPanelPadding;
        const float panelH = titles + rows * (kRowHeight + kRowGap) - (rows ? kRowGap : 0) + 2 * kPanelPadding;
        const float left = (w - panelW) / 2, top = (h - panelH) / 2;
        // A light edge around the dark box keeps the panel readable over a dark view.
        overlay_.items.push_back(
            {.kind = OverlayItem::Kind::Box, .rect = Rect(left - 2, top - 2, panelW + 4, panelH + 4), .color = kPanelEdge});
        overlay_.items.push_back({.kind = OverlayItem::Kind::Box, .rect = Rect(left, top, panelW, panelH), .color = kPanelFill});
        float y = top + kPanelPadding;
        for (auto& title : panel.titles) {
            overlay_.items.push_back({.kind = OverlayItem::Kind::Text,
                                      .rect = Rect(left + kPanelPadding, y, panelW - 2 * kPanelPadding, kTitleHeight),
                                      .text = title,
                                      .color = kWhite,
                                      .style = textStyle(30, TextAlignment::MiddleCenter, FontStyle::Bold)});
            y += kTitleHeight;
        }
        for (size_t i = 0; i < panel.rows.size(); ++i) {
            // Columns fill from top to bottom, then to the right: with 10 rows to a column, row
            // index 12 lands in column 1 at place 2.
            const float x = left + kPanelPadding + (i / perColumn) * (rowWidth + kRowGap);
            control(*panel.rows[i].object, Rect(x, y + (i % perColumn) * (kRowHeight + kRowGap), rowWidth, kRowHeight),
                    panel.rows[i].slider);
        }
    }

    void layoutSubtitles() {
        const float w = static_cast<float>(overlay_.width), h = static_cast<float>(overlay_.height);
        for (size_t i = 0; i < subtitles_.size(); ++i) {
            // Later lines go upwards by 44 + 4 pixels: on a screen 720 high the first strip starts
            // at y = 648, the second at 600.
            Rect strip(w * 0.1f, h - kSubtitleBottom - i * (kSubtitleHeight + 4), w * 0.8f, kSubtitleHeight);
            overlay_.items.push_back({.kind = OverlayItem::Kind::Box, .rect = strip, .color = kSubtitleStrip});
            overlay_.items.push_back({.kind = OverlayItem::Kind::Text,
                                      .rect = strip,
                                      .text = subtitles_[i],
                                      .color = kWhite,
                                      .style = textStyle(28, TextAlignment::MiddleCenter)});
        }
    }

    void addGuiDraws() {
        for (const GuiDraw& d : engine_.service<GuiSystem>().lastRepaint()) {
            GuiStyle style = d.hasStyle ? d.style : textStyle(kDefaultFontSize, TextAlignment::UpperLeft);
            // A script's style may leave the font size at 0, which stands for the default here.
            if (style.fontSize == 0) style.fontSize = kDefaultFontSize;
            switch (d.op) {
                case GuiDraw::Op::Texture:
                    overlay_.items.push_back({.kind = OverlayItem::Kind::Image, .rect = d.rect, .texture = d.text, .color = d.color});
                    // Goes straight to the next draw. For a texture `text` holds the picture's
                    // name, which the code after the switch would otherwise write on the screen as
                    // words.
                    continue;
                case GuiDraw::Op::Box:
                case GuiDraw::Op::Button: {
                    bool button = d.op == GuiDraw::Op::Button;
                    if (!d.hasStyle) style.alignment = button ? TextAlignment::MiddleCenter : TextAlignment::UpperCenter;
                    // The default skin's buttons carry words of a size for the button.
                    if (!d.hasStyle && button)
                        style.fontSize = static_cast<int>(std::clamp(d.rect.height() * 0.3f, 16.0f, 28.0f));
                    // A style's own background replaces the plain fill. The Button item made
                    // without one leaves uiObject empty, which is how clickOn() knows it from a
                    // toolkit button and answers with the point.
                    if (style.background.isSet())
                        overlay_.items.push_back(
                            {.kind = OverlayItem::Kind::Image, .rect = d.rect, .texture = style.background.name, .color = d.color});
                    else
                        overlay_.items.push_back({.kind = button ? OverlayItem::Kind::Button : OverlayItem::Kind::Box,
                                                  .rect = d.rect,
                                                  .color = tinted(button ? kButtonFill : kGuiBoxFill, d.color)});
                    break;
                }
                case GuiDraw::Op::Label: break;
            }
            // Reached by boxes, buttons and labels alike; the words go in after the fill so that
            // they lie on top.
            if (!d.text.empty())
                overlay_.items.push_back(
                    {.kind = OverlayItem::Kind::Text, .rect = d.rect, .text = d.text, .color = d.color, .style = style});
        }
    }

    Engine& engine_;
    Overlay overlay_;
    std::vector<Panel> panels_;
    std::vector<PanelRow> corner_;
    std::vector<std::string> subtitles_;
};

}  // namespace

GuiStyle textStyle(int size, TextAlignment alignment, FontStyle fontStyle) {
    GuiStyle style;
    style.fontSize = size;
    style.textColor = kWhite;
    style.alignment = alignment;
    style.fontStyle = fontStyle;
    return style;
}

Overlay buildOverlay(Engine& engine) { return OverlayBuilder(engine).build(); }

ClickTarget Overlay::clickOn(const OverlayItem& item, float x, float y) {
    // The order of the tests matters: a dialog's button that has an answer but no uiObject would
    // pass for a GUI button if the answer were not looked at first.
    if (item.kind == OverlayItem::Kind::Button && !item.answer.empty())
        return {.kind = ClickTarget::Kind::Answer, .object = item.answer};
    if (item.kind == OverlayItem::Kind::Button && item.uiObject.empty())
        return {.kind = ClickTarget::Kind::Gui, .x = x, .y = y};
    if (item.kind == OverlayItem::Kind::Button) return {.kind = ClickTarget::Kind::UiButton, .object = item.uiObject};
    if (item.kind == OverlayItem::Kind::Slider) {
        // The handle's centre travels between half a handle from either end.
        const float travel = std::max(1.0f, item.rect.width() - kHandleWidth);
        // Undoes addSlider's placing, measured to the handle's centre: on a track 414 wide at x =
        // 100, a click at 307 gives (307 - 100 - 7) / 400 = 0.5. Clicks beyond the handle's travel
        // are clamped to the nearest end of the range.
        const float share = std::clamp((x - item.rect.x() - kHandleWidth / 2) / travel, 0.0f, 1.0f);
        return {.kind = ClickTarget::Kind::UiSlider,
                .object = item.uiObject,
                .value = item.sliderMin + share * (item.sliderMax - item.sliderMin)};
    }
    return {};
}

ClickTarget Overlay::clickAt(float x, float y) const {
    // From the last drawn item to the first. Texts, pictures and plain boxes resolve to None, so
    // the search goes on to the control below them, unless the item blocks clicks.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (!it->rect.contains(x, y)) continue;
        if (it->blocksClicks) return {};
        if (ClickTarget target = clickOn(*it, x, y); target.kind != ClickTarget::Kind::None) return target;
    }
    return {};
}

bool Overlay::looksLike(const Overlay& other) const {
    auto same = [](const OverlayItem& a, const OverlayItem& b) {
        auto rect = [](const Rect& r) { return std::array{r.x(), r.y(), r.width(), r.height()}; };
        // Only these style fields count as looks here; a change in another one alone leaves two
        // overlays alike.
        auto style = [](const GuiStyle& s) { return std::tie(s.font.name, s.fontSize, s.textColor, s.fontStyle, s.alignment); };
        return a.kind == b.kind && rect(a.rect) == rect(b.rect) && a.text == b.text && a.texture == b.texture &&
               a.color == b.color && style(a.style) == style(b.style) && a.sliderValue == b.sliderValue &&
               a.sliderMin == b.sliderMin && a.sliderMax == b.sliderMax;
    };
    // With both ends given, std::equal returns false for lists of different length instead of
    // reading past the shorter one.
    return width == other.width && height == other.height &&
           std::equal(items.begin(), items.end(), other.items.begin(), other.items.end(), same);
}

}  // namespace shiver::window
