#pragma once
// What the window draws over the 3D view, in the GUI's pixels (the manifest's
// screenWidth by screenHeight, top left origin): the UI toolkit's live
// elements, placed by the rules below, and the latest GUI repaint pass at the
// rectangles the scripts computed. Built from the engine without any drawing
// library, so it can be tested headlessly.
//
// UI components carry no rectangles, so the window places them by where they
// sit in the scene:
//   - an image whose texture (assets "textures" {"width", "height"}) is at least
//     half the screen either way fills the screen, behind everything else;
//   - other images are centred at their texture's size (the hand icon sits on
//     the crosshair), 64 by 64 when the size is unknown;
//   - an element with a `size` sits where its anchor, offset and size say;
//   - a button's or slider's words are its `label`, else a text on its object
//     or below it, else its object's name in words ("MoreGamesButton": "More
//     Games"); an image there is its icon, at the button's right end;
//   - the other elements under one root object form a panel: its texts as
//     title lines, then its buttons and sliders as rows, centred on a dark box
//     (a column that does not fit wraps into more columns); a root with texts
//     only is a HUD, its texts stacked in the top left corner;
//   - a button or slider on a root object is a corner control (top right, one
//     below the other); a text on a root object is a subtitle line at the
//     bottom centre (the first one lowest).
// A slider is drawn as its track with a handle at its value, its words on the
// left and its value, as a percentage, on the right.
// The GUI draws come last, over the UI, as an immediate-mode GUI draws.
#include <string>
#include <vector>

#include "platform/services/gui.h"

namespace shiver::window {

struct OverlayItem {
    enum class Kind { Box, Text, Image, Button, Slider };
    Kind kind = Kind::Box;
    Rect rect;
    std::string text;        // text, button or box label
    std::string texture;     // Image: the texture's name
    Color color;             // fill (Box, Button, Slider) or tint (Image, Text)
    GuiStyle style;          // font, size, text colour, font style and alignment of the text
    std::string uiObject;    // Button or Slider of the UI toolkit: its object's name, for clicks
    std::string answer;      // Button of a dialog of the window: the answer it gives
    bool blocksClicks = false;  // a dialog's shade: clicks on it reach nothing below
    float sliderValue = 0;   // Slider: its value
    float sliderMin = 0, sliderMax = 1;
};

/// A left click resolved against an overlay: a UI button or slider by its
/// object's name, a point on a GUI button for the GUI's click pass, a dialog's
/// answer, or nothing.
struct ClickTarget {
    enum class Kind { None, Gui, UiButton, UiSlider, Answer };
    Kind kind = Kind::None;
    std::string object;  // UiButton, UiSlider: the object; Answer: the answer
    float x = 0, y = 0;  // Gui: the point
    float value = 0;     // UiSlider: the value at the point
};

struct Overlay {
    int width = GuiSystem::kDefaultWidth, height = GuiSystem::kDefaultHeight;
    std::vector<OverlayItem> items;  // in drawing order

    /// Whether the two are drawn alike (what only clicks read is not compared).
    bool looksLike(const Overlay& other) const;
    /// The topmost button or slider at the point.
    ClickTarget clickAt(float x, float y) const;
    /// What a click on the item would do; None for items that take no clicks.
    static ClickTarget clickOn(const OverlayItem& item, float x, float y);
};

/// The size a plain label's text has when its style names none.
constexpr int kDefaultFontSize = 16;

/// The colours that the window's own panels and dialogs share.
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kPanelFill{0.06f, 0.06f, 0.08f, 0.92f};
constexpr Color kPanelEdge{0.6f, 0.6f, 0.68f, 1};
constexpr Color kButtonFill{0.28f, 0.28f, 0.32f, 0.95f};

/// White text of the size, alignment and font style, for what the window draws itself.
GuiStyle textStyle(int size, TextAlignment alignment, FontStyle fontStyle = FontStyle::Normal);

Overlay buildOverlay(Engine& engine);

}  // namespace shiver::window
