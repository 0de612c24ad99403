#pragma once
// The UI toolkit: texts, images, buttons and sliders placed by scene data.
// Buttons and sliders call the operations that scene data binds to their
// event lists; the timeline clicks buttons and drags sliders by object name.
//
// Trace kind "ui":
//   {"click": object, "accepted": bool, "reason"?}   a click on a button
//   {"drag": object, "value", "accepted": bool, "reason"?}   a user's slider move
//   {"slider": object, "value"}                      a slider value changed
//   {"object": object, "text"}                       a text shown or changed (end of frame)
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/field_traits.h"
#include "platform/core/live_list.h"
#include "platform/services/gui.h"

namespace shiver {

/// A width and height, or a distance right and down, in the GUI's pixels: [x, y] in scene data.
struct ScreenVector {
    float x = 0, y = 0;
    bool isSet() const { return x != 0 || y != 0; }
};

template <>
struct FieldTraits<ScreenVector> {
    static std::string kind() { return "screen vector"; }
    static Json schema() {
        return {{"type", "array"}, {"items", {{"type", "number"}}}, {"minItems", 2}, {"maxItems", 2}};
    }
    static void read(ScreenVector& out, const Json& v, LoadContext& ctx);
    static Json toJson(const ScreenVector& v) { return {FieldTraits<float>::toJson(v.x), FieldTraits<float>::toJson(v.y)}; }
};

/// Every UI element may say where it sits on the screen. With a `size` the
/// element's `anchor` point (its corner, edge middle or centre) lies on the
/// same point of the screen, moved by `offset`; without one the window places
/// it by where it sits in the scene.
class UiElement : public Component {
public:
    TextAlignment anchor = TextAlignment::MiddleCenter;
    ScreenVector offset;
    ScreenVector size;

    /// The element's rectangle on a screen of this size; only meaningful with a size.
    Rect placedOn(float screenWidth, float screenHeight) const;

    template <class B>
    static void describe(B& b) {
        b.field("anchor", &UiElement::anchor).field("offset", &UiElement::offset).field("size", &UiElement::size);
    }
};

class UiText : public UiElement {
public:
    std::string text;

    template <class B>
    static void describe(B& b) {
        b.summary("A UI text: what it shows is traced when shown or changed.");
        UiElement::describe(b);
        b.field("text", &UiText::text);
    }

protected:
    void onLive() override;
    void onDead() override;

private:
    friend class UiSystem;
    std::string traced_;     // the text as last traced
    bool tracedValid_ = false;
    int liveSlot_ = -1;      // place in the system's list of live texts
};

/// Shown while the component is enabled.
class UiImage : public UiElement {
public:
    Texture sprite;

    template <class B>
    static void describe(B& b) {
        b.summary("A UI image showing its sprite.");
        UiElement::describe(b);
        b.field("sprite", &UiImage::sprite);
    }
};

/// Buttons and sliders: whether the user can reach them, and the words drawn on them.
class UiSelectable : public UiElement {
public:
    std::string label;  // empty: a text on the object or below it, else the object's name in words

    bool interactable() const { return interactable_; }
    /// Each change is a "ui" event {"object", "interactable"} in the trace.
    void setInteractable(bool interactable);

    /// Why user input is refused now ("inactive", "disabled", "not interactable"), or "" if accepted.
    std::string_view refusal() const;

    template <class B>
    static void describe(B& b) {
        UiElement::describe(b);
        b.field("interactable", &UiSelectable::interactable_).field("label", &UiSelectable::label);
    }

private:
    bool interactable_ = true;
};

class UiButton : public UiSelectable {
public:
    EventList onClick;  // operations with no argument or a string argument

    /// A user's click: fires onClick unless refused; true if it fired.
    bool click();

    template <class B>
    static void describe(B& b) {
        b.summary("A UI button: a click, while interactable, fires onClick.");
        UiSelectable::describe(b);
        b.field("onClick", &UiButton::onClick);
    }
};

class UiSlider : public UiSelectable {
public:
    float value = 0;
    float minValue = 0;
    float maxValue = 1;
    EventList onValueChanged;  // float operations receive the new value

    /// Clamps between minValue and maxValue; fires onValueChanged only if the value changes.
    /// Scripts set values whatever the slider's state; users go through dragUiSlider.
    void setValue(float newValue);

    template <class B>
    static void describe(B& b) {
        b.summary("A UI slider: a change of its value fires its change event with the value.");
        UiSelectable::describe(b);
        b.field("value", &UiSlider::value)
            .field("minValue", &UiSlider::minValue)
            .field("maxValue", &UiSlider::maxValue)
            .field("onValueChanged", &UiSlider::onValueChanged);
    }
};

class UiSystem : public Service {
public:
    explicit UiSystem(Engine& engine) : Service(engine) {}
    void endOfFrame() override;  // traces the texts shown or changed in this frame

private:
    friend class UiText;
    LiveList<UiText, &UiText::liveSlot_> liveTexts_;
};

/// The user clicks the button on the object with this name (active objects
/// first); refused clicks do nothing. True if the button took the click.
bool clickUiButton(Engine& engine, std::string_view objectName);
/// The user drags the slider on the named object to `value`; refused like clicks.
bool dragUiSlider(Engine& engine, std::string_view objectName, float value);

}  // namespace shiver
