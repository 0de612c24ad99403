#pragma once
// Drawing with OpenGL 3.3 core (through libepoxy) into the current context:
// the world view as flat-shaded shapes with depth, then the overlay with
// text set by SDL2_ttf. Needs a current context for its whole life.
#include <SDL_ttf.h>
#include <epoxy/gl.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

#include "platform/core/trace.h"
#include "window/images.h"
#include "window/overlay.h"
#include "window/world_view.h"

namespace shiver::window {

// The window cannot be opened or drawn in (no display, no OpenGL 3.3, no font).
struct WindowError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class GlDrawing {
public:
    // `textures` and `fonts` are the manifest's asset tables; their entries may
    // name a "file" relative to `manifestFolder`. Throws WindowError when
    // the shaders do not build or no font can be opened.
    GlDrawing(std::filesystem::path manifestFolder, Json textures, Json fonts);
    ~GlDrawing();
    GlDrawing(const GlDrawing&) = delete;

    // Draws a frame into the default framebuffer of `width` by `height` pixels,
    // with `corner` (the frame time, say) at the top left when it is not empty.
    void draw(const WorldView& world, const Overlay& overlay, int width, int height, std::string_view corner = {});
    // The default framebuffer's pixels as drawn (before the swap).
    RgbaImage readPixels(int width, int height) const;

    struct Mesh {
        GLuint vertexArray = 0, buffer = 0;
        GLsizei vertices = 0;
    };

private:
    struct Picture {
        GLuint texture = 0;  // 0: no file, drawn as a named rectangle
        int width = 0, height = 0;
        int64_t lastUsed = 0;
    };
    using TextKey = std::tuple<std::string, int, int, int, std::string>;  // text, size, style, wrap, font

    void drawWorld(const WorldView& world, int width, int height);
    void setLights(const WorldView& world);
    const Mesh& mesh(const WorldShape& shape);
    void drawOverlay(const Overlay& overlay, int width, int height, float fade);
    void fill(const Rect& windowRect, Color color, GLuint texture = 0);
    void text(const OverlayItem& item, const Rect& windowRect, float scale);
    const Picture& picture(std::string_view name);
    const Picture* textPicture(const std::string& text, const GuiStyle& style, int size, int wrap);
    TTF_Font* font(const std::string& name, int size);
    std::filesystem::path fontFile(const std::string& name) const;
    void forgetUnusedText();

    std::filesystem::path folder_;
    Json textures_, fonts_;
    GLuint shapeProgram_ = 0, flatProgram_ = 0;
    Mesh meshes_[4];  // by WorldShape::Mesh, models apart
    Mesh quad_;
    std::map<std::string, Mesh, std::less<>> models_;  // by file, read when first drawn
    GLuint repeatSampler_ = 0;  // surfaces repeat their textures; the overlay's pictures clamp
    struct LightUniforms {
        GLint count = -1, kind = -1, position = -1, direction = -1, color = -1, range = -1, cone = -1;
    } lightUniforms_;
    std::map<std::string, Picture, std::less<>> pictures_;
    std::map<TextKey, Picture> texts_;
    std::map<std::pair<std::string, int>, TTF_Font*> openFonts_;
    int64_t frame_ = 0;
};

}  // namespace shiver::window
