#include "window/overlay.h"

#include <algorithm>
#include <optional>

#include "platform/services/ui.h"

namespace shiver::window {

namespace {

constexpr float kMargin = 16;
constexpr float kRowWidth = 420, kRowHeight = 48, kRowGap = 10, kTitleHeight = 44, kPanelPadding = 24;
constexpr float kCornerWidth = 160, kCornerHeight = 40;
constexpr float kSubtitleHeight = 44, kSubtitleBottom = 72;
constexpr int kUnknownImageSize = 64;

constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kPanelFill{0.06f, 0.06f, 0.08f, 0.82f};
constexpr Color kButtonFill{0.28f, 0.28f, 0.32f, 0.95f};
constexpr Color kDisabledFill{0.18f, 0.18f, 0.2f, 0.8f};
constexpr Color kGuiBoxFill{0.1f, 0.1f, 0.1f, 0.7f};
constexpr Color kSubtitleStrip{0, 0, 0, 0.55f};

Color tinted(Color c, Color tint) { return {c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a}; }

GuiStyle textStyle(int size, TextAlignment alignment, FontStyle fontStyle = FontStyle::Normal) {
    GuiStyle style;
    style.fontSize = size;
    style.textColor = kWhite;
    style.alignment = alignment;
    style.fontStyle = fontStyle;
    return style;
}

template <class T>
T* liveComponent(const SceneObject& o) {
    for (auto& c : o.components())
        if (auto* t = dynamic_cast<T*>(c.get()); t && t->isLive()) return t;
    return nullptr;
}

// The first live component of the class on the object or below it.
template <class T>
T* liveInSubtree(const SceneObject& o) {
    if (T* t = liveComponent<T>(o)) return t;
    for (const SceneObject* child : o.children())
        if (child->activeInTree())
            if (T* t = liveInSubtree<T>(*child)) return t;
    return nullptr;
}

const SceneObject* rootOf(const SceneObject& o) {
    const SceneObject* r = &o;
    while (r->parent()) r = r->parent();
    return r;
}

// The nearest object from `o` upward that carries a live button or slider.
const SceneObject* controlAbove(const SceneObject& o) {
    for (const SceneObject* p = &o; p; p = p->parent())
        if (liveComponent<UiButton>(*p) || liveComponent<UiSlider>(*p)) return p;
    return nullptr;
}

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

struct PanelRow {
    const SceneObject* object;
    bool slider;
};

struct Panel {
    const SceneObject* root;
    std::vector<std::string> titles;
    std::vector<PanelRow> rows;
};

class OverlayBuilder {
public:
    explicit OverlayBuilder(Engine& engine) : engine_(engine) {
        GuiSystem& gui = engine.service<GuiSystem>();
        overlay_.width = gui.screenWidth();
        overlay_.height = gui.screenHeight();
    }

    Overlay build() {
        for (auto& object : engine_.objects())
            if (object->activeInTree() && !object->isDestroyPending()) gather(*object);
        for (Panel& panel : panels_) layoutPanel(panel);
        for (size_t i = 0; i < corner_.size(); ++i) {
            float w = static_cast<float>(overlay_.width);
            control(*corner_[i], Rect(w - kMargin - kCornerWidth, kMargin + i * (kCornerHeight + kRowGap), kCornerWidth,
                                      kCornerHeight),
                    false);
        }
        layoutSubtitles();
        addGuiDraws();
        // Full-screen pictures lie behind the rest, in scene order.
        std::stable_partition(overlay_.items.begin(), overlay_.items.end(), [&](const OverlayItem& item) {
            return item.kind == OverlayItem::Kind::Image && item.rect.width() == overlay_.width &&
                   item.rect.height() == overlay_.height;
        });
        return std::move(overlay_);
    }

private:
    void gather(const SceneObject& o) {
        const SceneObject* control = controlAbove(o);
        bool onRoot = o.parent() == nullptr;
        // An image on or below a button is its icon, drawn with it.
        if (auto* image = liveComponent<UiImage>(o); image && image->sprite.isSet() && !control)
            addImage(image->sprite.name);
        if (auto* text = liveComponent<UiText>(o); text && !control) {
            if (onRoot) subtitles_.push_back(text->text);
            else panelOf(o).titles.push_back(text->text);
        }
        bool isButton = liveComponent<UiButton>(o) != nullptr, isSlider = !isButton && liveComponent<UiSlider>(o);
        if (isButton || isSlider) {
            if (onRoot && isButton) corner_.push_back(&o);
            else panelOf(o).rows.push_back({&o, isSlider});
        }
    }

    Panel& panelOf(const SceneObject& o) {
        const SceneObject* root = rootOf(o);
        for (Panel& p : panels_)
            if (p.root == root) return p;
        return panels_.emplace_back(Panel{root, {}, {}});
    }

    void addImage(const std::string& texture) {
        auto size = textureSize(engine_, texture);
        int w = size ? size->first : kUnknownImageSize, h = size ? size->second : kUnknownImageSize;
        OverlayItem item{.kind = OverlayItem::Kind::Image, .texture = texture};
        if (2 * w >= overlay_.width || 2 * h >= overlay_.height)
            item.rect = Rect(0, 0, overlay_.width, overlay_.height);
        else
            item.rect = Rect((overlay_.width - w) / 2, (overlay_.height - h) / 2, w, h);
        overlay_.items.push_back(std::move(item));
    }

    // A button or slider row with its label and icon.
    void control(const SceneObject& o, const Rect& rect, bool slider) {
        OverlayItem item{.kind = slider ? OverlayItem::Kind::Slider : OverlayItem::Kind::Button, .rect = rect};
        item.uiObject = o.name();
        UiText* label = liveInSubtree<UiText>(o);
        item.text = label ? label->text : o.name();
        item.style = textStyle(22, TextAlignment::MiddleCenter);
        if (auto* s = liveComponent<UiSlider>(o); slider && s) {
            item.sliderValue = s->value;
            item.sliderMin = s->minValue;
            item.sliderMax = s->maxValue;
            item.color = s->interactable() ? kButtonFill : kDisabledFill;
        } else if (auto* b = liveComponent<UiButton>(o)) {
            item.color = b->interactable() ? kButtonFill : kDisabledFill;
        }
        overlay_.items.push_back(std::move(item));
        if (UiImage* icon = liveInSubtree<UiImage>(o); icon && icon->sprite.isSet()) {
            float side = rect.height() - 8;
            overlay_.items.push_back({.kind = OverlayItem::Kind::Image,
                                      .rect = Rect(rect.x() + rect.width() - side - 4, rect.y() + 4, side, side),
                                      .texture = icon->sprite.name});
        }
    }

    void layoutPanel(const Panel& panel) {
        const float h = static_cast<float>(overlay_.height), w = static_cast<float>(overlay_.width);
        const float titles = panel.titles.size() * kTitleHeight;
        const float room = h - 2 * kMargin - 2 * kPanelPadding - titles + kRowGap;
        const size_t perColumn = std::max<size_t>(1, static_cast<size_t>(room / (kRowHeight + kRowGap)));
        const size_t rows = std::min(perColumn, panel.rows.size());
        const size_t columns = panel.rows.empty() ? 1 : (panel.rows.size() + perColumn - 1) / perColumn;
        // Rows narrow when the columns would not fit side by side.
        const float rowWidth =
            std::min(kRowWidth, (w - 2 * kMargin - 2 * kPanelPadding - (columns - 1) * kRowGap) / columns);
        const float panelW = columns * rowWidth + (columns - 1) * kRowGap + 2 * kPanelPadding;
        const float panelH = titles + rows * (kRowHeight + kRowGap) - (rows ? kRowGap : 0) + 2 * kPanelPadding;
        const float left = (w - panelW) / 2, top = (h - panelH) / 2;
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
            const float x = left + kPanelPadding + (i / perColumn) * (rowWidth + kRowGap);
            control(*panel.rows[i].object, Rect(x, y + (i % perColumn) * (kRowHeight + kRowGap), rowWidth, kRowHeight),
                    panel.rows[i].slider);
        }
    }

    void layoutSubtitles() {
        const float w = static_cast<float>(overlay_.width), h = static_cast<float>(overlay_.height);
        for (size_t i = 0; i < subtitles_.size(); ++i) {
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
            if (style.fontSize == 0) style.fontSize = kDefaultFontSize;
            switch (d.op) {
                case GuiDraw::Op::Texture:
                    overlay_.items.push_back({.kind = OverlayItem::Kind::Image, .rect = d.rect, .texture = d.text, .color = d.color});
                    continue;
                case GuiDraw::Op::Box:
                case GuiDraw::Op::Button: {
                    bool button = d.op == GuiDraw::Op::Button;
                    if (!d.hasStyle) style.alignment = button ? TextAlignment::MiddleCenter : TextAlignment::UpperCenter;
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
            if (!d.text.empty())
                overlay_.items.push_back(
                    {.kind = OverlayItem::Kind::Text, .rect = d.rect, .text = d.text, .color = d.color, .style = style});
        }
    }

    Engine& engine_;
    Overlay overlay_;
    std::vector<Panel> panels_;
    std::vector<const SceneObject*> corner_;
    std::vector<std::string> subtitles_;
};

}  // namespace

Overlay buildOverlay(Engine& engine) { return OverlayBuilder(engine).build(); }

ClickTarget Overlay::clickAt(float x, float y) const {
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (!it->rect.contains(x, y)) continue;
        if (it->kind == OverlayItem::Kind::Button && it->uiObject.empty())
            return {.kind = ClickTarget::Kind::Gui, .x = x, .y = y};
        if (it->kind == OverlayItem::Kind::Button)
            return {.kind = ClickTarget::Kind::UiButton, .object = it->uiObject};
        if (it->kind == OverlayItem::Kind::Slider) {
            float share = std::clamp((x - it->rect.x()) / it->rect.width(), 0.0f, 1.0f);
            return {.kind = ClickTarget::Kind::UiSlider,
                    .object = it->uiObject,
                    .value = it->sliderMin + share * (it->sliderMax - it->sliderMin)};
        }
    }
    return {};
}

}  // namespace shiver::window
