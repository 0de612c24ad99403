/*
 * Compares a frame's device state with the values kept from the frame before and appends the
 * differences as JSON events. Axes and held buttons pass through that kept state, so an unchanged
 * one adds nothing, while key presses, clicks and answers are taken over as they come. Frames must
 * therefore be given in order, once each.
 */
#include "window/input_mapping.h"

namespace shiver::window {

std::vector<Json> InputMapper::events(const DeviceFrame& frame, double at) {
    std::vector<Json> out;
    auto pair = [](bool plus, bool minus) { return static_cast<float>(plus) - static_cast<float>(minus); };
    // Opposite keys cancel: W with S gives 1 - 1 = 0, the same as neither.
    axis(out, vertical_, pair(frame.forward, frame.back), at);
    axis(out, horizontal_, pair(frame.right, frame.left), at);
    // Mouse Y grows as the mouse moves up, the way a look script turns up.
    axis(out, mouseX_, frame.mouseDx * kMouseAxisPerPixel, at);
    // Twenty pixels down give -20 * 0.1 = -2. A still mouse gives -0.0, which equals 0 and so adds
    // no second event.
    axis(out, mouseY_, -frame.mouseDy * kMouseAxisPerPixel, at);
    button(out, "Use", use_, frame.use, at);
    button(out, "Fire", fire_, frame.fire, at);
    for (Key key : frame.keyPresses) out.push_back({{"at", at}, {"action", "press"}, {"key", keyName(key)}});
    for (const ClickTarget& click : frame.clicks) {
        switch (click.kind) {
            case ClickTarget::Kind::UiButton:
                out.push_back({{"at", at}, {"action", "clickUi"}, {"object", click.object}});
                break;
            case ClickTarget::Kind::UiSlider:
                out.push_back({{"at", at}, {"action", "setSlider"}, {"object", click.object}, {"value", click.value}});
                break;
            case ClickTarget::Kind::Gui:
                out.push_back({{"at", at}, {"action", "clickGui"}, {"x", click.x}, {"y", click.y}});
                break;
            // Dialogs' events come ready made in frame.answers, below.
            case ClickTarget::Kind::Answer:
            case ClickTarget::Kind::None:
                break;
        }
    }
    // Taken by copy, because the frame is const and the time must be added.
    for (Json answer : frame.answers) {
        answer["at"] = at;
        out.push_back(std::move(answer));
    }
    return out;
}

void InputMapper::axis(std::vector<Json>& out, AxisState& state, float value, double at) {
    if (value == state.value) return;
    state.value = value;
    out.push_back({{"at", at}, {"action", "axis"}, {"name", state.name}, {"value", value}});
}

void InputMapper::button(std::vector<Json>& out, const char* name, bool& held, bool now, double at) {
    if (now == held) return;
    held = now;
    out.push_back({{"at", at}, {"action", now ? "hold" : "release"}, {"button", name}});
}

}  // namespace shiver::window
