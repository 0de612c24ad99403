#pragma once
// Small scripts that give a level life, each working on its own object:
// spinning, swinging, a flickering light, a walker on waypoints, a camera kept
// over a target, and restoring normal game speed when a scene starts.
#include <array>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/field_traits.h"
#include "platform/services/light.h"
#include "platform/services/physics.h"

namespace shiver {

/// The frame a turn is made in; scene data names it "World" or "Self".
enum class RotationSpace { World = 0, Self = 1 };

template <>
struct EnumNames<RotationSpace> {
    static constexpr std::string_view kKind = "rotation space";
    static constexpr std::array<std::string_view, 2> kNames = {"World", "Self"};
};

/// Turns its object by a fixed Euler triple every frame (per frame, not per
/// second: the speed follows the frame rate).
class Rotator : public ScriptComponent {
public:
    float xForceDirection = 0;  // degrees per frame before scaling
    float yForceDirection = 0;
    float zForceDirection = 0;
    float speedMultiplier = 1;
    bool worldPivote = false;  // before the first frame, sets spacePivot to World
    RotationSpace spacePivot = RotationSpace::Self;

    template <class B>
    static void describe(B& b) {
        b.summary("Spins its object at a constant speed about its axes.");
        b.field("xForceDirection", &Rotator::xForceDirection)
            .field("yForceDirection", &Rotator::yForceDirection)
            .field("zForceDirection", &Rotator::zForceDirection)
            .field("speedMultiplier", &Rotator::speedMultiplier)
            .field("worldPivote", &Rotator::worldPivote)
            .field("spacePivot", &Rotator::spacePivot);
    }

    void onStart() override;
    void onUpdate() override;
};

/// Swings its object along the world Z axis, up to 1 unit either side of where
/// it started, as the sine of game time; X and Y stay free for other movers.
class LeftRight : public ScriptComponent {
public:
    static constexpr float kSwingSpeed = 3;  // radians per second, whatever the scene data says

    float maxSpeed = kSwingSpeed;
    Vec3 startPosition{0};  // the world position before the first frame

    template <class B>
    static void describe(B& b) {
        b.summary("Swings its object left and right about where it started.");
        b.field("maxSpeed", &LeftRight::maxSpeed)
            .field("startPosition", &LeftRight::startPosition).runTime()
            .operation("MoveVertical", &LeftRight::MoveVertical);
    }

    void onStart() override;
    void onUpdate() override { MoveVertical(); }
    void MoveVertical();
};

/// Sets a light's intensity each frame to the mean of the last `smoothing`
/// random draws from [minIntensity, maxIntensity]: few values give sparks,
/// many a calm lantern. The draws come from the engine's seeded generator.
class PoliceLight : public ScriptComponent {
public:
    ComponentRef<Light> light;  // unset: the light on the script's own object
    float minIntensity = 0;
    float maxIntensity = 1;
    int smoothing = 5;
    std::vector<float> smoothQueue;  // the latest draws, oldest first
    float lastSum = 0;               // their sum

    template <class B>
    static void describe(B& b) {
        b.summary("A flickering light: moves its light's intensity between a low and a high value.");
        b.field("light", &PoliceLight::light)
            .field("minIntensity", &PoliceLight::minIntensity)
            .field("maxIntensity", &PoliceLight::maxIntensity)
            .field("smoothing", &PoliceLight::smoothing)
            .field("smoothQueue", &PoliceLight::smoothQueue).runTime()
            .field("lastSum", &PoliceLight::lastSum).runTime()
            .operation("Reset", &PoliceLight::Reset);
    }

    void onStart() override;
    void onUpdate() override;  // the flicker step; nothing while there is no light
    /// Forgets the draws: the next frame starts a fresh mean.
    void Reset();
};

/// Walks its character controller from waypoint to waypoint at its own height,
/// turning smoothly toward each, standing `pauseDuration` seconds at each, and
/// after the last either starting again at the first (`loop`) or stopping.
class WPWalk : public ScriptComponent {
public:
    static constexpr double kArrivalDistance = 0.5;

    ObjectRefList waypoint;
    float patrolSpeed = 3;  // units per second
    bool loop = true;
    float dampingLook = 6;  // turning rate factor
    float pauseDuration = 0;
    float curTime = 0;  // game time of arrival at the current waypoint; 0 while walking
    int currentWaypoint = 0;
    ComponentRef<CharacterController> character;  // the controller on its own object

    template <class B>
    static void describe(B& b) {
        b.summary("A walker: patrols its waypoints in turn at its patrol speed.");
        b.field("waypoint", &WPWalk::waypoint).required()
            .field("patrolSpeed", &WPWalk::patrolSpeed)
            .field("loop", &WPWalk::loop)
            .field("dampingLook", &WPWalk::dampingLook)
            .field("pauseDuration", &WPWalk::pauseDuration)
            .field("curTime", &WPWalk::curTime).runTime()
            .field("currentWaypoint", &WPWalk::currentWaypoint)
            .field("character", &WPWalk::character).runTime()
            .operation("patrol", &WPWalk::patrol);
    }

    void onStart() override;
    void onUpdate() override;  // the walk step
    /// Walks toward waypoint `currentWaypoint`, or waits at it once within reach.
    void patrol();
};

/// Keeps its object (a camera) over `Target` at its own height, after every
/// other per-frame hook has moved things. Its rotation is left alone.
class CameraFollow : public ScriptComponent {
public:
    ObjectRef Target;

    template <class B>
    static void describe(B& b) {
        b.summary("Keeps its object, a camera, over its target.");
        b.field("Target", &CameraFollow::Target).required();
    }

    void onAfterUpdate() override;
};

/// Sets the game's time scale back to 1 when its scene starts, so a scene left
/// while paused does not stay frozen in the next.
class PlayAnim : public ScriptComponent {
public:
    template <class B>
    static void describe(B& b) {
        b.summary("Sets the game's time scale back to 1 when its scene starts.");
        b.startsTimeRunning();
    }

    void onStart() override;
};

}  // namespace shiver
