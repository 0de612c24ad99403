#pragma once
// Keyboard and mouse, as the window reads them in a frame, turned into the
// input-timeline events of that frame. The window plays the game through
// these events only, and a recording is their list, so `shiver run` replays a
// recording to the same trace as the live game.
//
//   W, S / A, D      the axes "Vertical" / "Horizontal" (the character kit walks by them)
//   mouse motion     the axes "Mouse X" and "Mouse Y" while the cursor is locked
//   E                holds the button "Use"
//   left button      holds "Fire" while the cursor is locked; with a free cursor it
//                    clicks the UI button or slider under it, else the GUI there
//   Escape, Tab, P   keys pressed
//   a dialog's answer  the timeline event it stands for (closeConsent, adResult, ...)
// Only changes become events: an axis is set when its value changes (back to
// 0 when the mouse stops), a button is held or released when it changes.
#include <vector>

#include "platform/core/input.h"
#include "platform/core/trace.h"
#include "window/overlay.h"

namespace shiver::window {

struct DeviceFrame {
    bool forward = false, back = false, left = false, right = false;  // W, S, A, D held
    bool use = false;                                                   // E held
    bool fire = false;              // the left button held while the cursor is locked
    float mouseDx = 0, mouseDy = 0;  // pixels moved in the frame, right and down, while locked
    std::vector<Key> keyPresses;
    std::vector<ClickTarget> clicks;  // left clicks with a free cursor
    std::vector<Json> answers;        // dialogs' answers, timeline events without their time
};

class InputMapper {
public:
    /// "Mouse X" and "Mouse Y" per pixel of motion in a frame.
    static constexpr float kMouseAxisPerPixel = 0.1f;

    /// The events of the frame about to run, stamped `at` (its unscaled time).
    std::vector<Json> events(const DeviceFrame& frame, double at);

private:
    struct AxisState {
        const char* name;
        float value = 0;
    };
    void axis(std::vector<Json>& out, AxisState& state, float value, double at);
    void button(std::vector<Json>& out, const char* name, bool& held, bool now, double at);

    AxisState horizontal_{"Horizontal"}, vertical_{"Vertical"}, mouseX_{"Mouse X"}, mouseY_{"Mouse Y"};
    bool use_ = false, fire_ = false;
};

}  // namespace shiver::window
