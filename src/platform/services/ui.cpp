/*
 * Turns input on buttons and sliders into bound operations, and records user attempts, state
 * changes and shown texts in the "ui" trace. A click or drag by object name goes through reach,
 * which finds the component, asks it for a refusal and records the attempt; only then does the
 * component act and fire its event list. Scripts may call the components directly, which skips
 * that attempt record. Texts take another path: live ones join a list held by UiSystem, which
 * compares them with their last traced words at the end of the frame.
 */
#include "platform/services/ui.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/core/timeline_actions.h"

namespace shiver {

SHIVER_REGISTER(UiText);
SHIVER_REGISTER(UiImage);
SHIVER_REGISTER(UiButton);
SHIVER_REGISTER(UiSlider);

static ServiceRegistration<UiSystem> uiRegistration(ServiceOrder::Ui);

// ---- placement -----------------------------------------------------------------------

void FieldTraits<ScreenVector>::read(ScreenVector& out, const Json& v, LoadContext& ctx) {
    // The array and size tests come first, so v[0] and v[1] are only looked at in an array of two.
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
        wrongKind(v, "two numbers of pixels, [x, y]");
    out = {v[0].get<float>(), v[1].get<float>()};
}

Rect UiElement::placedOn(float screenWidth, float screenHeight) const {
    // Relies on TextAlignment counting row by row, three to a row: value 4 gives column 1, row 1.
    // An element 200 wide on a screen 800 wide then starts at (800 - 200) * 1 / 2 = 300, plus the
    // offset.
    const int column = static_cast<int>(anchor) % 3, row = static_cast<int>(anchor) / 3;
    const float x = (screenWidth - size.x) * column / 2 + offset.x;
    const float y = (screenHeight - size.y) * row / 2 + offset.y;
    return Rect(x, y, size.x, size.y);
}

// ---- texts ---------------------------------------------------------------------------

void UiText::onLive() {
    tracedValid_ = false;  // shown again: trace it again
    engine().service<UiSystem>().liveTexts_.join(*this);
}

void UiText::onDead() { engine().service<UiSystem>().liveTexts_.leave(*this); }

// Several changes within a frame give one event, and a change undone before the frame ends gives
// none. The tracedValid_ flag lets a newly shown text be traced even if it is empty or has the
// same words as before.
void UiSystem::endOfFrame() {
    liveTexts_.forEach([&](UiText& t) {
        if (t.tracedValid_ && t.traced_ == t.text) return;
        t.traced_ = t.text;
        t.tracedValid_ = true;
        engine_.trace().record("ui", [&] { return Json{{"object", t.object().name()}, {"text", t.text}}; });
    });
}

// ---- buttons and sliders ------------------------------------------------------------------

std::string_view UiSelectable::refusal() const {
    // The first obstacle found is the one reported. The results are string literals, so the
    // returned view stays valid.
    if (!object().activeInTree() || object().isDestroyPending()) return "inactive";
    if (!enabled()) return "disabled";
    if (!interactable_) return "not interactable";
    return {};
}

void UiSelectable::setInteractable(bool interactable) {
    if (interactable == interactable_) return;
    interactable_ = interactable;
    engine().trace().record("ui", {{"object", object().name()}, {"interactable", interactable}});
}

bool UiButton::click() {
    if (!refusal().empty()) return false;
    engine().guarded(*this, [&] { onClick.fire(*this); });
    return true;
}

void UiSlider::setValue(float newValue) {
    // NaN would pass through the clamp and differ from every value, so it would be stored and fire
    // on each call.
    if (std::isnan(newValue)) return;
    // std::clamp needs its bounds in order; min and max provide that even when scene data gives
    // minValue 1 and maxValue 0.
    newValue = std::clamp(newValue, std::min(minValue, maxValue), std::max(minValue, maxValue));
    if (newValue == value) return;
    // Stored before the event fires, so a handler that sets the same value again returns at the
    // check above instead of recursing.
    value = newValue;
    engine().trace().record("ui", {{"slider", object().name()}, {"value", value}});
    engine().guarded(*this, [&] { onValueChanged.fire(*this, OpArg{static_cast<double>(value)}); });
}

namespace {

// Records the user's attempt; returns the component if it accepts input.
template <class T>
T* reach(Engine& engine, std::string_view name, Json event) {
    SceneObject* object = engine.findAny(name);
    T* target = object ? object->getComponent<T>() : nullptr;
    // A missing object and an object without the component give the same reason.
    std::string refused =
        target ? std::string(target->refusal()) : fmt::format("no object of this name has a {}", classInfoOf<T>()->name);
    event["accepted"] = refused.empty();
    if (!refused.empty()) event["reason"] = refused;
    // Recorded before the caller acts, so the attempt precedes its effects in the trace, and
    // refused attempts are recorded too.
    engine.trace().record("ui", std::move(event));
    return refused.empty() ? target : nullptr;
}

std::string requireObjectName(const Json& event, std::string_view action, std::string_view component) {
    if (!event.contains("object") || !event["object"].is_string() || event["object"].get<std::string>().empty())
        throw std::invalid_argument(
            fmt::format("{}: \"object\" must be the name of an object with a {}", action, component));
    return event["object"].get<std::string>();
}

}  // namespace

bool clickUiButton(Engine& engine, std::string_view objectName) {
    UiButton* button = reach<UiButton>(engine, objectName, {{"click", objectName}});
    return button && button->click();
}

bool dragUiSlider(Engine& engine, std::string_view objectName, float value) {
    UiSlider* slider = reach<UiSlider>(engine, objectName, {{"drag", objectName}, {"value", value}});
    // The drag event holds the value asked for, the slider event the clamped one: dragging a 0 to
    // 1 slider from 0.5 to 1.5 records 1.5, then 1. The result is true even if the value did not
    // change.
    if (slider) slider->setValue(value);
    return slider != nullptr;
}

// A refused click only shows in the trace, as the result is dropped here; a malformed event
// throws.
static TimelineActionRegistration clickUiAction(
    "clickUi", {"click the UI button on an object: {\"object\": name}", [](Engine& engine, const Json& event) {
                    clickUiButton(engine, requireObjectName(event, "clickUi", "UiButton"));
                },
                std::vector<TimelineField>{{"object", TimelineFieldType::Text}}});

static TimelineActionRegistration setSliderAction(
    "setSlider",
    {"drag the UI slider on an object to a value: {\"object\": name, \"value\": number}",
     [](Engine& engine, const Json& event) {
         std::string name = requireObjectName(event, "setSlider", "UiSlider");
         if (!event.contains("value") || !event["value"].is_number())
             throw std::invalid_argument("setSlider: \"value\" must be a number");
         dragUiSlider(engine, name, event["value"].get<float>());
     },
     std::vector<TimelineField>{{"object", TimelineFieldType::Text}, {"value", TimelineFieldType::Number}}});

}  // namespace shiver
