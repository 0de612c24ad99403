#pragma once
// What a player sees of an object, apart from its colliders: a shape drawn in
// a colour (optionally textured), or a glTF model, and the scene's ambient
// light and fog. The headless engine keeps them as data and draws nothing;
// the window draws them where their objects stand, while the objects are
// active in the hierarchy.
//
//   {"type": "Shape", "shape": "box", "size": [4, 0.2, 4], "color": [0.5, 0.5, 0.5], "texture": "tiles", "tileSize": 1}
//   {"type": "Model", "file": "models/lantern.gltf", "scale": [1, 1, 1]}
//   {"type": "SceneLighting", "ambient": [0.2, 0.2, 0.25], "fogColor": [0.05, 0.05, 0.07], "fogStart": 10, "fogEnd": 40}
#include <string>

#include "platform/core/registry.h"
#include "platform/services/gui.h"

namespace shiver {

enum class ShapeKind { Box, Sphere, Capsule, Cylinder, Plane };

template <>
struct EnumNames<ShapeKind> {
    static constexpr std::string_view kKind = "shape";
    static constexpr std::array<std::string_view, 5> kNames = {"box", "sphere", "capsule", "cylinder", "plane"};
};

/// A shape of `size` centred on `center` in its object's frame (and scaled with
/// it): a box; a sphere, cylinder or capsule of diameter size.x (and size.z)
/// standing size.y tall along Y; a plane of size.x by size.z facing up.
class Shape : public Component {
public:
    ShapeKind shape = ShapeKind::Box;
    Vec3 size{1, 1, 1};
    Vec3 center{0, 0, 0};
    Color color;
    Texture texture;      // a picture of the manifest's "textures", repeated over the faces
    float tileSize = 1;   // world units one copy of the texture covers

    template <class B>
    static void describe(B& b) {
        b.summary("What the player sees of its object: a box, sphere, capsule, cylinder or plane of its size and colour, optionally textured.");
        b.field("shape", &Shape::shape)
            .field("size", &Shape::size)
            .field("center", &Shape::center)
            .field("color", &Shape::color)
            .field("texture", &Shape::texture)
            .field("tileSize", &Shape::tileSize)
            .minimum(0.001);
    }
};

/// A glTF 2.0 model (a .gltf or .glb file, relative to the manifest), placed
/// by `center` and `scale` in its object's frame and tinted by `color`.
class Model : public Component {
public:
    std::string file;
    Vec3 center{0, 0, 0};
    Vec3 scale{1, 1, 1};
    Color color;

    template <class B>
    static void describe(B& b) {
        b.summary("What the player sees of its object: a glTF model file, relative to the manifest.");
        b.field("file", &Model::file).required()
            .field("center", &Model::center)
            .field("scale", &Model::scale)
            .field("color", &Model::color);
    }
};

/// The light every surface gets whatever the lamps do, the colour behind
/// everything, and the fog that fades far surfaces into `fogColor` between
/// `fogStart` and `fogEnd` units from the eye. The first live one of a scene
/// counts; a scene without one has the defaults.
class SceneLighting : public Component {
public:
    Color ambient{0.35f, 0.35f, 0.38f, 1};
    Color sky{0.05f, 0.05f, 0.07f, 1};
    Color fogColor{0.05f, 0.05f, 0.07f, 1};
    float fogStart = 25;
    float fogEnd = 80;

    template <class B>
    static void describe(B& b) {
        b.summary("The scene's ambient light, sky and fog.");
        b.field("ambient", &SceneLighting::ambient)
            .field("sky", &SceneLighting::sky)
            .field("fogColor", &SceneLighting::fogColor)
            .field("fogStart", &SceneLighting::fogStart)
            .minimum(0)
            .field("fogEnd", &SceneLighting::fogEnd)
            .minimum(0);
    }
};

class Engine;

/// The first live SceneLighting of the scene, or nullptr.
const SceneLighting* sceneLighting(const Engine& engine);

}  // namespace shiver
