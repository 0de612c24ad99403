/*
 * Keeps the input state that a frame's readers query: writers set buttons, axes, keys and the
 * cursor, and endFrame clears what counts for one frame only. It must therefore run after the
 * frame's readers, or they miss the presses. Axis values and held buttons carry over until they
 * are changed. Cursor changes are recorded if a trace is set.
 */
#include "platform/core/input.h"

#include <array>
#include <utility>

#include "platform/core/trace.h"

namespace shiver {

namespace {
constexpr std::array<std::pair<Key, std::string_view>, 5> kKeyNames{{
    {Key::Escape, "Escape"}, {Key::Tab, "Tab"}, {Key::P, "P"}, {Key::Space, "Space"}, {Key::Return, "Return"},
}};
}

// The match is exact, case included; `out` is left alone when nothing matches.
bool parseKey(std::string_view name, Key& out) {
    for (auto& [key, n] : kKeyNames)
        if (n == name) {
            out = key;
            return true;
        }
    return false;
}

std::string_view keyName(Key key) {
    for (auto& [k, n] : kKeyNames)
        if (k == key) return n;
    return "?";
}

void Input::setCursorVisible(bool visible) {
    if (visible == cursorVisible_) return;
    cursorVisible_ = visible;
    traceCursor();
}

void Input::setCursorLock(CursorLock lock) {
    if (lock == cursorLock_) return;
    cursorLock_ = lock;
    traceCursor();
}

void Input::traceCursor() const {
    // Indexed by the enumerator's value, so the order must follow CursorLock.
    static constexpr std::string_view kLockNames[] = {"None", "Locked", "Confined"};
    if (trace_) trace_->record("cursor", {{"visible", cursorVisible_}, {"lock", kLockNames[static_cast<int>(cursorLock_)]}});
}

bool Input::buttonHeld(std::string_view button) const {
    const ButtonState* state = buttons_.find(button);
    return state && state->held;
}

bool Input::buttonWentDown(std::string_view button) const {
    const ButtonState* state = buttons_.find(button);
    return state && state->wentDown;
}

float Input::axis(std::string_view name) const {
    const float* value = axes_.find(name);
    return value ? *value : 0.f;
}

bool Input::keyWentDown(Key key) const { return keysDown_.contains(key); }

void Input::holdButton(std::string_view button) {
    ButtonState& state = buttons_[button];
    // Only a change from released to held counts; holding again in a later frame does not.
    if (!state.held) state.wentDown = true;
    state.held = true;
}

void Input::releaseButton(std::string_view button) {
    // wentDown stays set, so a press and release within one frame is still seen.
    if (ButtonState* state = buttons_.find(button)) state->held = false;
}

void Input::setAxis(std::string_view name, float value) { axes_[name] = value; }

void Input::pressKey(Key key) { keysDown_.insert(key); }

void Input::endFrame() {
    for (auto& [name, state] : buttons_.items) state.wentDown = false;
    keysDown_.clear();
}

}  // namespace shiver
