#include "ambient/smooth_mouse.h"

#include <algorithm>

#include "platform/core/transform_math.h"
#include "platform/services/physics.h"

namespace shiver {

namespace {
// A history keeps at least its newest value: trimming to nothing would make
// the mean 0 / 0 and the view NaN, so limits of 1 or less mean no smoothing.
constexpr float kShortestTrimLength = 2;
}  // namespace

float SmoothMouse::ClampAngle(float angle, float min, float max) { return wrapAndClampAngle(angle, min, max); }

void SmoothMouse::onStart() {
    if (auto* body = object().getComponent<RigidBody>()) body->freezeRotation = true;
    originalRotation = transform().localRotation();
}

void SmoothMouse::onUpdate() {
    const bool horizontal = axes != MouseY;
    const bool vertical = axes != MouseX;
    if (!axisSlots_) axisSlots_ = AxisSlots{engine().input().axisSlot("Mouse X"), engine().input().axisSlot("Mouse Y")};
    if (vertical) smoothAxis(axisSlots_->y, sensitivityY, rotationY, rotArrayY, rotAverageY, minimumY, maximumY);
    if (horizontal) smoothAxis(axisSlots_->x, sensitivityX, rotationX, rotArrayX, rotAverageX, minimumX, maximumX);

    // A look that stands where it was leaves the transform untouched.
    const Turned turned{originalRotation, horizontal ? rotAverageX : 0, vertical ? rotAverageY : 0};
    if (turned_ && *turned_ == turned && transform().localRotation() == setRotation_) return;
    Quat rotation = originalRotation;
    if (horizontal) rotation = rotation * angleAxis(rotAverageX, {0, 1, 0});
    // Applied in the frame already turned horizontally.
    if (vertical) rotation = rotation * angleAxis(rotAverageY, {-1, 0, 0});
    transform().setLocalRotation(rotation);
    turned_ = turned;
    setRotation_ = transform().localRotation();
}

void SmoothMouse::smoothAxis(size_t axisSlot, float sensitivity, float& rotation, std::vector<float>& history,
                             float& average, float min, float max) {
    average = 0;
    rotation += engine().input().axisAt(axisSlot) * sensitivity;
    history.push_back(rotation);
    if (static_cast<float>(history.size()) >= std::max(frameCounter, kShortestTrimLength)) history.erase(history.begin());
    for (float value : history) average += value;
    average /= static_cast<float>(history.size());
    average = ClampAngle(average, min, max);
}

SHIVER_REGISTER(SmoothMouse);

}  // namespace shiver
