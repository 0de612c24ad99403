#pragma once
// What the window draws of the level, seen from the main camera: the Shape
// and Model components of active objects, the live lights, the scene's
// ambient light and fog, and how far a fade between levels has gone. Built
// from the engine without any drawing library.
//
// The eye is the main camera (the camera service's rule); a scene without a
// camera is seen from above the origin. The shapes of the eye's own object
// and of its parents (the player's body) are left out, so that the view is
// not from inside it; what the eye's children carry (a lantern in the hand)
// is drawn. Colliders are drawn only when asked for (the window's debug key),
// as outlines in their tag's colour; trigger volumes among them too.
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/engine.h"
#include "platform/services/gui.h"
#include "platform/services/light.h"

namespace shiver::window {

/// Matrices and points are in the drawing frame: the engine's world with Z
/// flipped, so that it is right-handed and the eye looks down -Z, as OpenGL expects.
struct WorldShape {
    /// A unit mesh centred on the origin: a cube of side 1, a sphere of
    /// diameter 1, a cylinder of diameter 1 and height 1 along Y (a capsule is
    /// a cylinder and two spheres), a 1 by 1 square facing +Y, or a model file.
    enum class Mesh { Cube, Sphere, Cylinder, Plane, Model };
    Mesh mesh = Mesh::Cube;
    glm::mat4 model{1};  // unit mesh to world
    Color color;
    std::string_view texture;  // a name of the manifest's "textures", or ""
    glm::vec3 tiles{1};        // copies of the texture across the unit mesh along X, Y and Z
    std::string_view file;     // Model: the file, relative to the manifest
    bool outline = false;      // a collider shown by the debug key
};

struct WorldLight {
    LightKind kind = LightKind::Point;
    glm::vec3 position{0};
    glm::vec3 direction{0, 0, -1};  // where it shines (spot, directional)
    glm::vec3 color{1};             // colour times intensity
    float range = 10;
    float spotAngle = 45;
};

struct Eye {
    glm::mat4 view{1};       // world to eye
    float fieldOfView = 60;  // vertical, degrees
};

/// A move of a shape, a light or the eye this small (world units, or a
/// matrix entry) changes no pixel: the player's capsule settles by less.
constexpr float kUnseenMove = 1e-5f;

/// The lights a frame is lit by, at most: the directional ones, then the nearest to the eye.
constexpr size_t kMaxLights = 8;

struct WorldView {
    Eye eye;
    std::vector<WorldShape> shapes;
    std::vector<WorldLight> lights;  // at most kMaxLights
    Color ambient{0.35f, 0.35f, 0.38f, 1};
    Color sky{0.05f, 0.05f, 0.07f, 1};
    Color fogColor{0.05f, 0.05f, 0.07f, 1};
    float fogStart = 25, fogEnd = 80;
    float fade = 0;  // 0 clear to 1 black: the furthest an animator's "FadeOut" state has gone
    /// Whether the two are drawn alike: the same shapes, lights and settings,
    /// placed within kUnseenMove of each other.
    bool looksLike(const WorldView& other) const;
    /// Whether the eye is where it is in `other`, within kUnseenMove.
    bool eyeLike(const WorldView& other) const;
    /// Whether all but the shapes are alike: the eye, the lights and the settings.
    bool litLike(const WorldView& other) const;
    /// Whether the eye and the settings (the ambient light, the sky, the fog, the fade) are alike.
    bool settingsLike(const WorldView& other) const;
};

/// Whether the two are drawn alike, placed within kUnseenMove of each other.
bool alike(const WorldShape& a, const WorldShape& b);
bool alike(const WorldLight& a, const WorldLight& b);

/// The colour of a tag: a fixed one for the game's tags, one from the name otherwise.
Color tagColor(std::string_view tag);

/// The depth the eye sees from and to, in world units.
constexpr float kNearPlane = 0.05f, kFarPlane = 300;

/// Leaves out the shapes wholly outside what the eye sees in a window of that
/// aspect (width over height), so that they cost no drawing and their moves
/// no redraw. Models stay: their size is their file's.
void leaveOutUnseen(WorldView& view, float aspect);

/// The lights that can reach the shape, by their place in `lights`, into
/// `reaching`: the directional ones, and the others whose range reaches the
/// box around its unit mesh (a model, whose size is its file's, takes all).
/// Those left out light none of its points, so they need no shading there.
void lightsReaching(const WorldShape& shape, const std::vector<WorldLight>& lights, std::vector<size_t>& reaching);
/// Whether that one light can reach the shape, as lightsReaching tells.
bool reaches(const WorldLight& light, const WorldShape& shape);

/// Fills `view` afresh, keeping its lists' storage from frame to frame.
void buildWorldView(Engine& engine, WorldView& view, bool showColliders = false);
WorldView buildWorldView(Engine& engine, bool showColliders = false);

}  // namespace shiver::window
