#pragma once
// Drawing with OpenGL 3.3 core (through libepoxy) into the current context:
// the world view as lit shapes with depth, in a framebuffer of its own
// scaled up into the window, then the overlay at the window's size with text
// set by SDL2_ttf. Needs a current context for its whole life.
#include <SDL_ttf.h>
#include <epoxy/gl.h>

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <tuple>

#include "platform/core/trace.h"
#include "window/images.h"
#include "window/overlay.h"
#include "window/world_view.h"

namespace shiver::window {

/// The window cannot be opened or drawn in (no display, no OpenGL 3.3, no font).
struct WindowError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// A software renderer pays for every pixel it shades: the share of the
/// window's size its 3D view is drawn at when no scale is asked for.
constexpr float kSoftwareViewScale = 0.4f;
/// And while the eye moves, when the picture changes in every frame and
/// its detail is not held long enough to be seen.
constexpr float kSoftwareMovingViewScale = 0.3f;
/// The light on a surface is worked out at its mesh's corners: boxes and
/// planes are cut into cells small beside the range of the lamps that reach
/// them (kLitCellsPerRange to a range), so that a lamp's pool of light keeps
/// its shape, and no larger than kFogCellSize for the fog; at most
/// kMaxLitCells along an axis.
constexpr float kLitCellsPerRange = 3, kFogCellSize = 6;
constexpr int kMaxLitCells = 32;
/// The cells along each axis of the unit mesh that `model` stretches, each
/// a power of two, for cells of about `cellSize` world units.
glm::ivec3 litCells(const glm::mat4& model, float cellSize);

/// Whether OpenGL's renderer string names a renderer that draws on the CPU.
bool softwareRenderer(std::string_view renderer);

/// A block of a cut mesh's face: its corners' indices from `first`, its
/// box in the unit mesh, and where it faces (zero: both ways).
struct MeshBlock {
    GLsizei first = 0, count = 0;
    glm::vec3 low{0}, high{0}, outward{0};
};

class GlDrawing {
public:
    /// `textures` and `fonts` are the manifest's asset tables; their entries may
    /// name a "file" relative to `manifestFolder`. The 3D view is drawn at
    /// `viewScale` times the window's size (0: kSoftwareViewScale on a software
    /// renderer, else 1) and scaled up; the overlay always at full size. A
    /// scale chosen for a software renderer is kSoftwareMovingViewScale in
    /// the frames drawn `moving`. Throws
    /// WindowError when the shaders do not build or no font can be opened.
    GlDrawing(std::filesystem::path manifestFolder, Json textures, Json fonts, float viewScale = 0);
    ~GlDrawing();
    GlDrawing(const GlDrawing&) = delete;

    /// Draws a frame into the default framebuffer of `width` by `height` pixels,
    /// with `corner` (the frame time, say) at the top left when it is not empty.
    /// The view goes through a framebuffer of its own, so the default one needs no depth.
    /// `drawnBefore`, when given, is the view the last frame drew (not `moving`)
    /// at this size: the view's pixels are then drawn again only round the
    /// shapes that differ from it, where they are and where they were. When
    /// `windowKept` too (the default framebuffer holds the last frame, drawn
    /// with this overlay and corner), only the window's pixels over those
    /// are drawn again. Returns the window's rectangle that was drawn
    /// {x, y from the bottom, width, height}; nullopt when it is the whole window.
    std::optional<std::array<int, 4>> draw(const WorldView& world, const Overlay& overlay, int width, int height,
                                           std::string_view corner = {}, bool moving = false,
                                           const WorldView* drawnBefore = nullptr, bool windowKept = false);
    /// The default framebuffer's pixels as drawn (before the swap).
    RgbaImage readPixels(int width, int height) const;

    struct Mesh {
        GLuint vertexArray = 0, buffer = 0, indices = 0;
        GLsizei vertices = 0;  // corners drawn, by index
        std::vector<MeshBlock> blocks;  // a cut mesh's blocks; none: drawn whole
    };

private:
    struct Picture {
        GLuint texture = 0;  // 0: no file, drawn as a named rectangle
        int width = 0, height = 0;
        int64_t lastUsed = 0;
        bool mipmapped = false;  // made when first drawn on a surface
    };
    using TextKey = std::tuple<std::string, int, int, int, std::string>;  // text, size, style, wrap, font

    struct ShapeProgram {
        GLuint id = 0;
        GLint projection = -1, modelView = -1, tiles = -1, color = -1, textured = -1, unlit = -1;
        GLint ambient = -1, fogColor = -1, fogRange = -1, lights = -1, lightPosition = -1, lightSpot = -1, lightColor = -1;
    };
    struct FlatProgram {
        GLuint id = 0;
        GLint rect = -1, screen = -1, color = -1;
    };
    /// The 3D view apart from the window, drawn at its scale and then copied up onto it.
    struct ViewTarget {
        GLuint framebuffer = 0, color = 0 /* texture */, depth = 0;
        int width = 0, height = 0;
    };

    static FlatProgram flatProgram(const std::string& defines);
    static ShapeProgram shapeProgram();
    /// Makes the view's framebuffer that size (none for 0); false when the driver cannot.
    bool setViewTarget(int width, int height);
    /// The shapes nearest the eye first, so that what they hide is not shaded.
    void orderByDistance(const WorldView& world);
    /// Draws the view's shapes; only those within the pixels `within` {x, y, width, height}, when given.
    void drawWorld(const WorldView& world, int width, int height, const std::array<int, 4>* within = nullptr);
    /// The rectangle of the view's pixels {x, y, width, height} that changes
    /// from `before` to `world`: round the shapes that differ and the reach of
    /// the lights that differ. Nullopt when it is the whole view (the eye, the
    /// fog, the lists of shapes or lights or a directional light changed, or a
    /// model changed or is lit by a light that did, as a model's size is its file's).
    std::optional<std::array<int, 4>> changedPixels(const WorldView& world, const WorldView& before) const;
    /// The window's pixels that the copy-up draws from those view pixels, in a window of that size.
    std::array<int, 4> windowPixels(const std::array<int, 4>& viewPixels, int width, int height) const;
    /// The frame's lights in the eye's frame, as the shader takes them.
    void placeLights(const WorldView& world);
    /// Gives the shapes' program the lights in `reaching_`.
    void giveLights();
    /// Draws the blocks of the mesh that can be seen, all of it when it has
    /// none: those inside the view of `toClip`, and with `eyeInMesh` (the eye
    /// in the unit mesh, for a box whose far faces are culled) those facing it.
    void drawSeenBlocks(const Mesh& m, const glm::mat4& toClip, std::optional<glm::vec3> eyeInMesh);
    /// The shape's mesh, cut into cells of about `cellSize` where it is a box or a plane.
    const Mesh& mesh(const WorldShape& shape, float cellSize);
    /// Sets up the rectangles' programs for a window of that size.
    void beginFlat(int width, int height);
    void drawOverlay(const Overlay& overlay, int width, int height, float fade);
    void fill(const Rect& windowRect, Color color, GLuint texture = 0);
    void text(const OverlayItem& item, const Rect& windowRect, float scale);
    Picture& picture(std::string_view name);
    /// The picture's texture for surfaces, which repeat it into the distance,
    /// with its mipmaps (made when first needed where `picture` made none:
    /// the overlay's pictures need none).
    GLuint surfaceTexture(std::string_view name);
    const Picture* textPicture(const std::string& text, const GuiStyle& style, int size, int wrap);
    TTF_Font* font(const std::string& name, int size);
    std::filesystem::path fontFile(const std::string& name) const;
    void forgetUnusedText();

    std::filesystem::path folder_;
    Json textures_, fonts_;
    ShapeProgram shapeProgram_;
    FlatProgram fillProgram_, pictureProgram_, copyProgram_;
    const FlatProgram* flatInUse_ = nullptr;
    float viewScale_ = 1, movingViewScale_ = 1;
    ViewTarget view_;
    std::vector<std::pair<float, const WorldShape*>> drawOrder_;
    std::vector<size_t> reaching_;  // the lights that reach the shape being drawn
    std::vector<GLsizei> blockCounts_;  // the runs of a mesh's blocks drawn, for glMultiDrawElements
    std::vector<const void*> blockStarts_;
    struct {
        std::array<glm::vec4, kMaxLights> position, spot, color;
    } eyeLights_;
    Mesh meshes_[4];  // spheres and cylinders, by WorldShape::Mesh
    std::map<std::array<int, 4>, Mesh> cutMeshes_;  // boxes and planes: {box?, cells along X, Y, Z}
    Mesh quad_;
    std::map<std::string, Mesh, std::less<>> models_;  // by file, read when first drawn
    GLuint repeatSampler_ = 0;  // surfaces repeat their textures; the overlay's pictures clamp
    std::map<std::string, Picture, std::less<>> pictures_;
    std::map<TextKey, Picture> texts_;
    std::map<std::pair<std::string, int>, TTF_Font*> openFonts_;
    int64_t frame_ = 0;
};

}  // namespace shiver::window
