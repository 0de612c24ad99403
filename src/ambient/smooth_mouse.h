#pragma once
// Smoothed look: turns its object from the look axes "Mouse X" and "Mouse Y".
// The axis input accumulates into a horizontal and a vertical angle; the view
// turns to the mean of each angle over the last frames, wrapped and clamped,
// so it follows the finger with a short, even lag.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/field_traits.h"

namespace shiver {

class SmoothMouse : public ScriptComponent {
public:
    enum RotationAxes { MouseXAndY = 0, MouseX = 1, MouseY = 2 };

    RotationAxes axes = MouseXAndY;
    float sensitivityX = 15;  // degrees per unit of "Mouse X"
    float sensitivityY = 15;
    float smoothSpeed = 0.35f;  // kept for the scene data; the look does not read it
    float minimumX = -360;
    float maximumX = 360;
    float minimumY = -60;
    float maximumY = 60;
    float rotationX = 0;  // accumulated, never clamped
    float rotationY = 0;
    std::vector<float> rotArrayX;  // recent values of rotationX, oldest first
    float rotAverageX = 0;         // this frame's smoothed, wrapped and clamped angle
    std::vector<float> rotArrayY;
    float rotAverageY = 0;
    float frameCounter = 20;  // a history is trimmed when its length reaches this
    Quat originalRotation{1, 0, 0, 0};  // the local rotation before the first frame

    /// The remainder of `angle` / 360 with the sign of `angle`, then limited to [min, max].
    static float ClampAngle(float angle, float min, float max);

    template <class B>
    static void describe(B& b) {
        b.summary("The smoothed look: turns its object (the camera) with the look axes, averaged over recent frames and within its vertical limits.");
        b.field("axes", &SmoothMouse::axes)
            .field("sensitivityX", &SmoothMouse::sensitivityX)
            .field("sensitivityY", &SmoothMouse::sensitivityY)
            .field("smoothSpeed", &SmoothMouse::smoothSpeed)
            .field("minimumX", &SmoothMouse::minimumX)
            .field("maximumX", &SmoothMouse::maximumX)
            .field("minimumY", &SmoothMouse::minimumY)
            .field("maximumY", &SmoothMouse::maximumY)
            .field("rotationX", &SmoothMouse::rotationX).runTime()
            .field("rotationY", &SmoothMouse::rotationY).runTime()
            .field("rotArrayX", &SmoothMouse::rotArrayX).runTime()
            .field("rotAverageX", &SmoothMouse::rotAverageX).runTime()
            .field("rotArrayY", &SmoothMouse::rotArrayY).runTime()
            .field("rotAverageY", &SmoothMouse::rotAverageY).runTime()
            .field("frameCounter", &SmoothMouse::frameCounter)
            .field("originalRotation", &SmoothMouse::originalRotation).runTime();
    }

    void onStart() override;   // freezes a rigid body's rotation, captures originalRotation
    void onUpdate() override;  // the look update

private:
    /// One axis of the look: accumulates the axis input into `rotation`,
    /// remembers it, and sets `average` to the wrapped and clamped mean.
    void smoothAxis(size_t axisSlot, float sensitivity, float& rotation, std::vector<float>& history, float& average,
                    float min, float max);
    /// The input's places of "Mouse X" and "Mouse Y", found at the first update.
    struct AxisSlots {
        size_t x, y;
    };
    std::optional<AxisSlots> axisSlots_;

    /// What the latest rotation set was made of, and the rotation it set.
    struct Turned {
        Quat original;
        float x, y;
        bool operator==(const Turned&) const = default;
    };
    std::optional<Turned> turned_;
    Quat setRotation_{1, 0, 0, 0};
};

/// Scene data names the axes: "MouseXAndY", "MouseX" or "MouseY".
template <>
struct EnumNames<SmoothMouse::RotationAxes> {
    static constexpr std::string_view kKind = "rotation axes";
    static constexpr std::array<std::string_view, 3> kNames = {"MouseXAndY", "MouseX", "MouseY"};
};

}  // namespace shiver
