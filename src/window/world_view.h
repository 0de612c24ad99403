#pragma once
// What the window draws of the level: one shape per solid collider of an
// active object, in world coordinates, coloured by its object's tag, seen from
// the main camera. Built from the engine without any drawing library.
//
// The eye is the main camera's object; a scene without a camera is seen from
// the object tagged "Player" (at 0.8 units above its position, looking along
// its forward direction), else from above the origin. The colliders of the
// object the eye belongs to, and of its parents and children, are left out so
// that the view is not from inside the player's capsule. Trigger volumes are
// invisible, as in the game.
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/engine.h"
#include "platform/services/gui.h"

namespace shiver::window {

// Matrices are in the drawing frame: the engine's world with Z flipped, so
// that it is right-handed and the eye looks down -Z, as OpenGL expects.
struct WorldShape {
    // A unit mesh centred on the origin: a cube of side 1, a sphere of
    // diameter 1, or a cylinder of diameter 1 and height 1 along Y (a capsule
    // is a cylinder and two spheres).
    enum class Mesh { Cube, Sphere, Cylinder };
    Mesh mesh = Mesh::Cube;
    glm::mat4 model{1};  // unit mesh to world
    Color color;
};

struct Eye {
    glm::mat4 view{1};       // world to eye
    float fieldOfView = 60;  // vertical, degrees
};

struct WorldView {
    Eye eye;
    std::vector<WorldShape> shapes;
};

// The colour of a tag: a fixed one for the game's tags, one from the name otherwise.
Color tagColor(std::string_view tag);

WorldView buildWorldView(Engine& engine);

}  // namespace shiver::window
