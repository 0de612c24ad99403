#include "window/gl_drawing.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

namespace shiver::window {

namespace {

// Lit surfaces: the scene's ambient light and up to kMaxLights lamps (point,
// spot, directional) in eye space, textures repeated over a box projection of
// the unit mesh, then distance fog. The light and the fog are worked out at
// the vertices and blended across each triangle: a software renderer pays
// per pixel for every instruction of the fragment shader, and the large
// surfaces are cut into cells small enough for a lamp's pool of light to keep
// its shape. Both sides of a face are lit alike.
//
// The lights are taken in a loop over as many as reach the shape: at the
// vertices its cost is small, and one program serves every count (a
// software renderer compiles each program it draws with, slowly). Each light
// is one formula: a directional light has w 0 in its position (the xyz is
// towards it) and no falloff, a point light a cone that lets all through.
constexpr const char* kShapeVertex = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec3 tint;
uniform mat4 modelView;
uniform mat4 projection;
uniform vec3 tiles;
uniform vec3 ambient;
uniform vec2 fogRange;
uniform int lights;
uniform vec4 lightPosition[MAX_LIGHTS];  // eye space; w 0: directional, xyz towards the light
uniform vec4 lightSpot[MAX_LIGHTS];      // xyz where it shines, w the cosine of half the opening (-2: all round)
uniform vec4 lightColor[MAX_LIGHTS];     // colour times intensity, w one over the range (0: no falloff)
out vec3 vertexTint;
out vec2 uv;
out vec3 frontLight;  // the light on the side the normal points to
out vec3 backLight;   // and on the other
out float fog;
void main() {
    vec4 p = modelView * vec4(position, 1.0);
    vec3 n = normalize(mat3(modelView) * normal);
    vertexTint = tint;
    vec3 a = abs(normal);
    vec3 t = (position + 0.5) * tiles;
    uv = a.x >= a.y && a.x >= a.z ? t.zy : (a.y >= a.z ? t.xz : t.xy);
    frontLight = ambient;
    backLight = ambient;
    for (int i = 0; i < lights; ++i) {
        vec3 d = lightPosition[i].xyz - p.xyz * lightPosition[i].w;
        float distance = length(d);
        vec3 toLight = d / max(distance, 1e-4);
        float reach = clamp(1.0 - distance * lightColor[i].w, 0.0, 1.0);
        float cone = lightSpot[i].w;
        reach *= reach * smoothstep(cone, mix(cone, 1.0, 0.25), dot(-toLight, lightSpot[i].xyz));
        float facing = dot(n, toLight);
        frontLight += lightColor[i].rgb * reach * max(facing, 0.0);
        backLight += lightColor[i].rgb * reach * max(-facing, 0.0);
    }
    fog = smoothstep(fogRange.x, fogRange.y, length(p.xyz));
    gl_Position = projection * p;
})";
constexpr const char* kShapeFragment = R"(
in vec3 vertexTint;
in vec2 uv;
in vec3 frontLight;
in vec3 backLight;
in float fog;
uniform vec4 color;
uniform bool textured;
uniform bool unlit;
uniform sampler2D surface;
uniform vec3 fogColor;
out vec4 fragColor;
void main() {
    vec4 base = color * vec4(vertexTint, 1.0);
    if (textured) base *= texture(surface, uv);
    if (unlit) { fragColor = base; return; }
    vec3 light = gl_FrontFacing ? frontLight : backLight;
    fragColor = vec4(mix(base.rgb * light, fogColor, fog), base.a);
})";
// Rectangles in window pixels from the top left, filled or textured.
constexpr const char* kFlatVertex = R"(
layout(location = 0) in vec3 corner;
uniform vec4 rect;
uniform vec2 screen;
out vec2 uv;
void main() {
    vec2 p = rect.xy + corner.xy * rect.zw;
    uv = corner.xy;
    gl_Position = vec4(p.x / screen.x * 2.0 - 1.0, 1.0 - p.y / screen.y * 2.0, 0.0, 1.0);
})";
// A picture's texels times the colour, the colour alone (FILL) or the
// texels alone (COPY, which a software renderer runs fastest).
constexpr const char* kFlatFragment = R"(
in vec2 uv;
uniform sampler2D picture;
uniform vec4 color;
out vec4 fragColor;
void main() {
#if defined(FILL)
    fragColor = color;
#elif defined(COPY)
    fragColor = texture(picture, uv);
#else
    fragColor = texture(picture, uv) * color;
#endif
})";

constexpr const char* kSystemFontFolders[] = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/TTF",
                                              "/usr/local/share/fonts/truetype/dejavu"};
constexpr const char* kSystemFont = "DejaVuSans.ttf";
constexpr int64_t kTextKeptFrames = 120;

GLuint compile(GLenum kind, const std::string& defines, const char* source) {
    GLuint shader = glCreateShader(kind);
    const std::string head = "#version 330 core\n" + defines;
    const char* parts[] = {head.c_str(), source};
    glShaderSource(shader, 2, parts, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        throw WindowError(fmt::format("a shader of the window does not compile: {}", log));
    }
    return shader;
}

// `defines` ("#define NAME VALUE" lines) go before both sources.
GLuint program(const char* vertex, const char* fragment, const std::string& defines = {}) {
    GLuint p = glCreateProgram();
    GLuint v = compile(GL_VERTEX_SHADER, defines, vertex), f = compile(GL_FRAGMENT_SHADER, defines, fragment);
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) throw WindowError("the window's shaders do not link");
    return p;
}

struct Vertex {
    glm::vec3 position, normal, tint{1};
};
using Triangles = std::vector<Vertex>;

// Each triangle takes its own face's normal.
void addFlat(Triangles& t, std::initializer_list<glm::vec3> corners) {
    const glm::vec3* c = corners.begin();
    for (size_t i = 0; i + 2 < corners.size(); i += 3) {
        const glm::vec3 n = glm::normalize(glm::cross(c[i + 1] - c[i], c[i + 2] - c[i]));
        for (size_t k = 0; k < 3; ++k) t.push_back({c[i + k], n});
    }
}

// A cut face's cells in blocks of kBlockCells by kBlockCells, so that each
// block's triangles lie together in the mesh and are drawn or left out
// together: `cell(i, j)` adds the triangles of a cell. A block faces
// `outward` in the unit mesh (zero: both ways).
constexpr int kBlockCells = 8;
template <class Cell>
void addByBlocks(Triangles& t, std::vector<MeshBlock>& blocks, int cellsU, int cellsV, glm::vec3 outward, Cell cell) {
    for (int i0 = 0; i0 < cellsU; i0 += kBlockCells)
        for (int j0 = 0; j0 < cellsV; j0 += kBlockCells) {
            const size_t first = t.size();
            for (int i = i0; i < std::min(cellsU, i0 + kBlockCells); ++i)
                for (int j = j0; j < std::min(cellsV, j0 + kBlockCells); ++j) cell(i, j);
            MeshBlock block{.first = static_cast<GLsizei>(first), .count = static_cast<GLsizei>(t.size() - first),
                            .low = t[first].position, .high = t[first].position, .outward = outward};
            for (size_t k = first; k < t.size(); ++k) {
                block.low = glm::min(block.low, t[k].position);
                block.high = glm::max(block.high, t[k].position);
            }
            blocks.push_back(block);
        }
}

// The unit cube, each face cut into `cells` along the axes it spans.
Triangles cube(glm::ivec3 cells, std::vector<MeshBlock>& blocks) {
    Triangles t;
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-0.5f, 0.5f}) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            glm::vec3 n(0);
            n[axis] = side * 2;
            addByBlocks(t, blocks, cells[u], cells[v], n, [&](int i, int j) {
                glm::vec3 c[4];
                for (int k = 0; k < 4; ++k) {
                    glm::vec3 p;
                    p[axis] = side;
                    p[u] = static_cast<float>(i + (k == 1 || k == 2)) / cells[u] - 0.5f;
                    p[v] = static_cast<float>(j + (k >= 2)) / cells[v] - 0.5f;
                    c[k] = p;
                }
                // Counter-clockwise seen from outside, so that faces turned away can be left out.
                for (int k : side > 0 ? std::array{0, 1, 2, 0, 2, 3} : std::array{0, 2, 1, 0, 3, 2}) t.push_back({c[k], n});
            });
        }
    return t;
}

// The unit square facing +Y, cut into `cells` along X and Z.
Triangles plane(glm::ivec3 cells, std::vector<MeshBlock>& blocks) {
    Triangles t;
    addByBlocks(t, blocks, cells.x, cells.z, glm::vec3(0), [&](int i, int j) {
        const float x0 = static_cast<float>(i) / cells.x - 0.5f, x1 = static_cast<float>(i + 1) / cells.x - 0.5f;
        const float z0 = static_cast<float>(j) / cells.z - 0.5f, z1 = static_cast<float>(j + 1) / cells.z - 0.5f;
        addFlat(t, {{x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x0, 0, z0}, {x1, 0, z1}, {x1, 0, z0}});
    });
    return t;
}

// Rings about Y; `profile(i)` gives the ring's radius and height. A smooth
// lathe takes its normals from the centre (a sphere), else from each face.
template <class Profile>
Triangles lathe(int rings, int segments, bool smooth, Profile profile) {
    Triangles t;
    auto at = [&](int ring, int segment) {
        auto [radius, y] = profile(ring);
        float a = 2 * static_cast<float>(M_PI) * segment / segments;
        return glm::vec3(radius * std::cos(a), y, radius * std::sin(a));
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            glm::vec3 a = at(r, s), b = at(r, s + 1), c = at(r + 1, s + 1), d = at(r + 1, s);
            // Each quad a, b, c, d is wound counter-clockwise seen from outside as a, c, b and a, d, c.
            if (!smooth) {
                // The side of a cylinder is smooth around, its caps flat.
                glm::vec3 na = glm::vec3(a.x, 0, a.z), nb = glm::vec3(b.x, 0, b.z);
                if (std::abs(a.y - d.y) > 1e-6f && glm::length(na) > 1e-6f && glm::length(glm::vec3(d.x, 0, d.z)) > 1e-6f) {
                    na = glm::normalize(na), nb = glm::normalize(nb);
                    for (auto [p, n] : {std::pair{a, na}, {c, nb}, {b, nb}, {a, na}, {d, na}, {c, nb}}) t.push_back({p, n});
                } else {
                    const glm::vec3 n(0, a.y > 0 ? 1 : -1, 0);
                    for (const glm::vec3& p : {a, c, b, a, d, c}) t.push_back({p, n});
                }
                continue;
            }
            for (const glm::vec3& p : {a, c, b, a, d, c})
                t.push_back({p, glm::length(p) > 1e-6f ? glm::normalize(p) : glm::vec3(0, 1, 0)});
        }
    return t;
}

Triangles sphere() {
    constexpr int kRings = 12;
    return lathe(kRings, 20, true, [](int ring) {
        float a = static_cast<float>(M_PI) * ring / kRings;
        return std::pair{0.5f * std::sin(a), -0.5f * std::cos(a)};
    });
}

Triangles cylinder() {
    // Bottom cap, side, top cap: radius 0, 0.5, 0.5, 0.
    static constexpr std::pair<float, float> kProfile[] = {{0, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {0, 0.5f}};
    return lathe(3, 24, false, [](int ring) { return kProfile[ring]; });
}

// Every mesh of a glTF file in one list of triangles, in the file's own
// frame (Y up), coloured by each mesh's material. Empty when the file cannot be read.
Triangles readModel(const std::filesystem::path& file) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(
        file.string(), aiProcess_Triangulate | aiProcess_GenSmoothNormals | aiProcess_PreTransformVertices);
    Triangles t;
    if (!scene) {
        fmt::print(stderr, "{}: cannot read the model: {}\n", file.string(), importer.GetErrorString());
        return t;
    }
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        aiColor4D diffuse(1, 1, 1, 1);
        if (mesh->mMaterialIndex < scene->mNumMaterials)
            scene->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices != 3) continue;
            for (unsigned k = 0; k < 3; ++k) {
                const unsigned i = face.mIndices[k];
                const aiVector3D& p = mesh->mVertices[i];
                const aiVector3D n = mesh->HasNormals() ? mesh->mNormals[i] : aiVector3D(0, 1, 0);
                // glTF is right-handed like the drawing frame; the engine's +Z is its -Z.
                t.push_back({{p.x, p.y, p.z}, {n.x, n.y, n.z}, {diffuse.r, diffuse.g, diffuse.b}});
            }
        }
    }
    return t;
}

// Each corner that several triangles share is stored once and drawn by its
// index, so that a software renderer's vertex cache shades it once: a cut
// face's corner is shared by up to six triangles.
GlDrawing::Mesh upload(const Triangles& triangles) {
    std::vector<Vertex> corners;
    std::vector<GLuint> indices;
    indices.reserve(triangles.size());
    std::map<std::array<float, 9>, GLuint> seen;
    for (const Vertex& v : triangles) {
        const std::array key{v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y,
                             v.normal.z,   v.tint.x,     v.tint.y,     v.tint.z};
        auto [it, added] = seen.try_emplace(key, static_cast<GLuint>(corners.size()));
        if (added) corners.push_back(v);
        indices.push_back(it->second);
    }
    GlDrawing::Mesh mesh;
    glGenVertexArrays(1, &mesh.vertexArray);
    glBindVertexArray(mesh.vertexArray);
    glGenBuffers(1, &mesh.buffer);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(corners.size() * sizeof(Vertex)), corners.data(),
                 GL_STATIC_DRAW);
    glGenBuffers(1, &mesh.indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)), indices.data(),
                 GL_STATIC_DRAW);
    for (GLuint attribute = 0; attribute < 3; ++attribute) glEnableVertexAttribArray(attribute);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, position)));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, tint)));
    glBindVertexArray(0);
    mesh.vertices = static_cast<GLsizei>(indices.size());
    return mesh;
}

void release(GlDrawing::Mesh& mesh) {
    glDeleteBuffers(1, &mesh.buffer);
    glDeleteBuffers(1, &mesh.indices);
    glDeleteVertexArrays(1, &mesh.vertexArray);
}

}  // namespace

bool softwareRenderer(std::string_view renderer) {
    for (std::string_view name : {"llvmpipe", "softpipe", "swrast", "SWR", "Software Rasterizer"})
        if (renderer.find(name) != std::string_view::npos) return true;
    return false;
}

GlDrawing::GlDrawing(std::filesystem::path manifestFolder, Json textures, Json fonts, float viewScale)
    : folder_(std::move(manifestFolder)), textures_(std::move(textures)), fonts_(std::move(fonts)) {
    float movingViewScale = viewScale;
    if (viewScale <= 0) {
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        const bool software = renderer && softwareRenderer(renderer);
        viewScale = software ? kSoftwareViewScale : 1;
        movingViewScale = software ? kSoftwareMovingViewScale : 1;
    }
    viewScale_ = std::clamp(viewScale, 0.05f, 1.0f);
    movingViewScale_ = std::clamp(movingViewScale, 0.05f, 1.0f);
    if (TTF_Init() != 0) throw WindowError(fmt::format("SDL2_ttf does not start: {}", TTF_GetError()));
    if (!font("", 16))
        throw WindowError(fmt::format("no font to draw text with: {} was not found (Debian: fonts-dejavu-core)",
                                             kSystemFont));
    shapeProgram_ = shapeProgram();
    fillProgram_ = flatProgram("#define FILL 1\n");
    pictureProgram_ = flatProgram("");
    copyProgram_ = flatProgram("#define COPY 1\n");
    meshes_[static_cast<int>(WorldShape::Mesh::Sphere)] = upload(sphere());
    meshes_[static_cast<int>(WorldShape::Mesh::Cylinder)] = upload(cylinder());
    Triangles square;
    for (glm::vec3 c : {glm::vec3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}}) square.push_back({c, {0, 0, 1}});
    quad_ = upload(square);
    glGenSamplers(1, &repeatSampler_);
    glSamplerParameteri(repeatSampler_, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glSamplerParameteri(repeatSampler_, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glSamplerParameteri(repeatSampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(repeatSampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

GlDrawing::~GlDrawing() {
    for (Mesh& m : meshes_) release(m);
    for (auto& [cells, m] : cutMeshes_) release(m);
    release(quad_);
    for (auto& [file, m] : models_) release(m);
    glDeleteSamplers(1, &repeatSampler_);
    for (auto& [name, p] : pictures_) glDeleteTextures(1, &p.texture);
    for (auto& [key, p] : texts_) glDeleteTextures(1, &p.texture);
    glDeleteProgram(shapeProgram_.id);
    glDeleteProgram(fillProgram_.id);
    glDeleteProgram(pictureProgram_.id);
    glDeleteProgram(copyProgram_.id);
    setViewTarget(0, 0);
    for (auto& [key, f] : openFonts_) TTF_CloseFont(f);
    TTF_Quit();
}

std::optional<std::array<int, 4>> GlDrawing::draw(const WorldView& world, const Overlay& overlay, int width, int height,
                                                   std::string_view corner, bool moving, const WorldView* drawnBefore,
                                                   bool windowKept) {
    ++frame_;
    const float scale = moving ? movingViewScale_ : viewScale_;
    const int viewWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
    const int viewHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
    const bool sameTarget = view_.framebuffer && view_.width == viewWidth && view_.height == viewHeight;
    if (!setViewTarget(viewWidth, viewHeight))
        throw WindowError("the window cannot draw the 3D view: its framebuffer is incomplete");
    glBindFramebuffer(GL_FRAMEBUFFER, view_.framebuffer);
    glViewport(0, 0, viewWidth, viewHeight);
    // The view's texture keeps its pixels from the frame before: where only
    // some shapes moved, the rest of it stands as it was drawn.
    std::optional<std::array<int, 4>> changed;
    if (drawnBefore && sameTarget && !moving) changed = changedPixels(world, *drawnBefore);
    if (changed) {
        glEnable(GL_SCISSOR_TEST);
        glScissor((*changed)[0], (*changed)[1], (*changed)[2], (*changed)[3]);
    }
    if (!changed || (*changed)[2] > 0) {
        glClearColor(world.sky.r, world.sky.g, world.sky.b, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawWorld(world, viewWidth, viewHeight, changed ? &*changed : nullptr);
    }
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    // Where the window keeps the last frame, only the pixels over the view's
    // changed ones are copied up and have the overlay drawn over them again.
    std::optional<std::array<int, 4>> drawn;
    if (changed && windowKept) {
        drawn = windowPixels(*changed, width, height);
        if ((*drawn)[2] == 0 || (*drawn)[3] == 0) return drawn;
        glEnable(GL_SCISSOR_TEST);
        glScissor((*drawn)[0], (*drawn)[1], (*drawn)[2], (*drawn)[3]);
    }
    beginFlat(width, height);
    // The view covers the window whole, so the window needs no clear of its
    // own. Drawn as a picture, bottom row first, rather than blitted: a
    // software renderer copies a picture onto an axis-aligned rectangle fast.
    glDisable(GL_BLEND);
    // While the eye moves it is scaled up unsmoothed, which llvmpipe copies
    // faster; its blocks are not held long enough to be seen.
    const GLint filter = moving ? GL_NEAREST : GL_LINEAR;
    glBindTexture(GL_TEXTURE_2D, view_.color);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    fill(Rect(0, height, width, -height), kWhite, view_.color);
    drawOverlay(overlay, width, height, world.fade);
    if (!corner.empty()) {
        OverlayItem note{.kind = OverlayItem::Kind::Text, .rect = Rect(8, 8, 400, 24), .text = std::string(corner)};
        note.style.textColor = {1, 1, 0.6f, 1};
        note.style.fontSize = 14;
        text(note, note.rect, 1);
    }
    glDisable(GL_SCISSOR_TEST);
    forgetUnusedText();
    return drawn;
}

std::array<int, 4> GlDrawing::windowPixels(const std::array<int, 4>& viewPixels, int width, int height) const {
    // The view's rectangle was grown for the smoothed copy-up: its edges scaled
    // outwards take in every window pixel that samples a changed one.
    const auto [x, y, w, h] = viewPixels;
    const double sx = static_cast<double>(width) / view_.width, sy = static_cast<double>(height) / view_.height;
    const int x0 = std::clamp(static_cast<int>(std::floor(x * sx)), 0, width);
    const int y0 = std::clamp(static_cast<int>(std::floor(y * sy)), 0, height);
    const int x1 = std::clamp(static_cast<int>(std::ceil((x + w) * sx)), 0, width);
    const int y1 = std::clamp(static_cast<int>(std::ceil((y + h) * sy)), 0, height);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

namespace {

// What a shape or a light's reach covers of the view, in its normalised coordinates.
struct ViewBox {
    glm::vec2 low{1}, high{-1};  // empty
    void add(glm::vec2 p) {
        low = glm::min(low, glm::clamp(p, glm::vec2(-1), glm::vec2(1)));
        high = glm::max(high, glm::clamp(p, glm::vec2(-1), glm::vec2(1)));
    }
    void add(const ViewBox& other) {
        if (other.low.x <= other.high.x) add(other.low), add(other.high);
    }
    /// The pixels {x, y, width, height} it covers in a view of that size, grown by `growth` on each side.
    std::array<int, 4> pixels(int width, int height, int growth) const {
        if (low.x > high.x) return {0, 0, 0, 0};
        const int x0 = std::clamp(static_cast<int>(std::floor((low.x + 1) / 2 * width)) - growth, 0, width);
        const int y0 = std::clamp(static_cast<int>(std::floor((low.y + 1) / 2 * height)) - growth, 0, height);
        const int x1 = std::clamp(static_cast<int>(std::ceil((high.x + 1) / 2 * width)) + growth, 0, width);
        const int y1 = std::clamp(static_cast<int>(std::ceil((high.y + 1) / 2 * height)) + growth, 0, height);
        return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    }
};

bool overlap(const std::array<int, 4>& a, const std::array<int, 4>& b) {
    return a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
}

// What is in front of the eye of the convex hull of the points (in clip
// space): those of them there and where the lines between them pass the near plane.
template <size_t N>
ViewBox seenHull(const std::array<glm::vec4, N>& points) {
    ViewBox box;
    auto see = [&](const glm::vec4& clip) { box.add(glm::vec2(clip) / clip.w); };
    for (size_t a = 0; a < N; ++a) {
        const glm::vec4& p = points[a];
        if (p.w >= kNearPlane) see(p);
        for (size_t b = a + 1; b < N; ++b)
            if (const glm::vec4& q = points[b]; (p.w >= kNearPlane) != (q.w >= kNearPlane))
                see(glm::mix(p, q, (kNearPlane - p.w) / (q.w - p.w)));
    }
    return box;
}

// The unit cube that `toClip` places.
ViewBox seenBox(const glm::mat4& toClip) {
    std::array<glm::vec4, 8> corners;
    for (int c = 0; c < 8; ++c)
        corners[c] = toClip * glm::vec4(c & 1 ? 0.5f : -0.5f, c & 2 ? 0.5f : -0.5f, c & 4 ? 0.5f : -0.5f, 1);
    return seenHull(corners);
}

// A ball: the hull of the 26 directions of a cube's faces, edges and corners
// holds the ball of 0.886 of their length.
ViewBox seenBall(const glm::mat4& toClip, glm::vec3 centre, float radius) {
    std::array<glm::vec4, 26> points;
    size_t n = 0;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            for (int z = -1; z <= 1; ++z)
                if (x || y || z)
                    points[n++] = toClip * glm::vec4(centre + glm::normalize(glm::vec3(x, y, z)) * (radius / 0.886f), 1);
    return seenHull(points);
}

// The cells a shape's mesh is cut into for cells of about `cellSize`.
glm::ivec3 meshCells(const WorldShape& shape, float cellSize) {
    glm::ivec3 cells = shape.outline ? glm::ivec3(1) : litCells(shape.model, cellSize);
    if (shape.mesh == WorldShape::Mesh::Plane) cells.y = 1;
    return cells;
}

// The cell size that the lights reaching a shape ask for.
float litCellSize(const std::vector<WorldLight>& lights, const std::vector<size_t>& reaching) {
    float cellSize = kFogCellSize;
    for (size_t i : reaching)
        if (lights[i].kind != LightKind::Directional) cellSize = std::min(cellSize, lights[i].range / kLitCellsPerRange);
    return cellSize;
}

}  // namespace

std::optional<std::array<int, 4>> GlDrawing::changedPixels(const WorldView& world, const WorldView& before) const {
    if (world.shapes.size() != before.shapes.size() || world.lights.size() != before.lights.size() ||
        !world.settingsLike(before))
        return std::nullopt;
    const glm::mat4 toClip = glm::perspective(glm::radians(world.eye.fieldOfView),
                                              static_cast<float>(view_.width) / std::max(1, view_.height), kNearPlane,
                                              kFarPlane) * world.eye.view;
    ViewBox changed;
    auto cover = [&](const WorldShape& shape) {
        if (shape.mesh == WorldShape::Mesh::Model) return false;
        changed.add(seenBox(toClip * shape.model));
        return true;
    };
    for (size_t i = 0; i < world.shapes.size(); ++i) {
        if (alike(world.shapes[i], before.shapes[i])) continue;
        if (!cover(world.shapes[i]) || !cover(before.shapes[i])) return std::nullopt;
    }
    // A light that changed changes the pixels within its range, and those of
    // the triangles reaching into it, whose corners are lit and blended: its
    // range is grown by the largest cell of the shapes it reaches, and the
    // shapes that are not cut into cells are covered whole.
    std::vector<size_t> reaching, reachedBefore;
    bool reachesMoved = false;
    for (size_t i = 0; i < world.lights.size(); ++i) {
        const WorldLight &now = world.lights[i], &then = before.lights[i];
        if (alike(now, then)) continue;
        reachesMoved = reachesMoved || !(now.kind == then.kind && now.position == then.position && now.range == then.range);
        for (const WorldLight* light : {&now, &then}) {
            if (light->kind == LightKind::Directional) return std::nullopt;
            float grown = 0;
            for (const WorldShape& shape : world.shapes) {
                if (shape.outline || !reaches(*light, shape)) continue;
                if (shape.mesh != WorldShape::Mesh::Cube && shape.mesh != WorldShape::Mesh::Plane) {
                    if (!cover(shape)) return std::nullopt;
                    continue;
                }
                lightsReaching(shape, world.lights, reaching);
                const glm::vec3 cell = glm::vec3(glm::length(glm::vec3(shape.model[0])), glm::length(glm::vec3(shape.model[1])),
                                                 glm::length(glm::vec3(shape.model[2]))) /
                                       glm::vec3(meshCells(shape, litCellSize(world.lights, reaching)));
                grown = std::max(grown, glm::length(cell));
            }
            changed.add(seenBall(toClip, light->position, light->range + grown));
        }
    }
    // A shape whose lights changed may be cut into other cells, which changes its light all over.
    if (reachesMoved)
        for (size_t i = 0; i < world.shapes.size(); ++i) {
            lightsReaching(world.shapes[i], world.lights, reaching);
            lightsReaching(world.shapes[i], before.lights, reachedBefore);
            if (reaching != reachedBefore && !cover(world.shapes[i])) return std::nullopt;
        }
    // Grown by two pixels for the rasteriser's rounding and the smoothed copy-up.
    return changed.pixels(view_.width, view_.height, 2);
}

bool GlDrawing::setViewTarget(int width, int height) {
    if (view_.framebuffer && view_.width == width && view_.height == height) return true;
    glDeleteFramebuffers(1, &view_.framebuffer);
    glDeleteTextures(1, &view_.color);
    glDeleteRenderbuffers(1, &view_.depth);
    view_ = {};
    if (width <= 0 || height <= 0) return false;
    view_ = {.width = width, .height = height};
    glGenFramebuffers(1, &view_.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, view_.framebuffer);
    // Unsized, with the blue-first order of window pixels: Mesa then keeps it
    // as the window keeps its pixels, and copies it onto the window fast.
    glGenTextures(1, &view_.color);
    glBindTexture(GL_TEXTURE_2D, view_.color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    for (auto [parameter, value] : {std::pair{GL_TEXTURE_MIN_FILTER, GL_LINEAR}, {GL_TEXTURE_MAG_FILTER, GL_LINEAR},
                                    {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE}, {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}})
        glTexParameteri(GL_TEXTURE_2D, parameter, value);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, view_.color, 0);
    glGenRenderbuffers(1, &view_.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, view_.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, view_.depth);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) setViewTarget(0, 0);
    return complete;
}

void GlDrawing::orderByDistance(const WorldView& world) {
    drawOrder_.clear();
    for (const WorldShape& shape : world.shapes) {
        const glm::vec3 centre(world.eye.view * shape.model[3]);
        drawOrder_.emplace_back(glm::dot(centre, centre), &shape);
    }
    std::sort(drawOrder_.begin(), drawOrder_.end(), [](auto& a, auto& b) { return a.first < b.first; });
}

glm::ivec3 litCells(const glm::mat4& model, float cellSize) {
    glm::ivec3 cells;
    for (int axis = 0; axis < 3; ++axis) {
        const float cellsAcross = glm::length(glm::vec3(model[axis])) / cellSize;
        int n = 1;  // a power of two, so that few meshes serve every size
        while (n < kMaxLitCells && n < cellsAcross) n *= 2;
        cells[axis] = n;
    }
    return cells;
}

const GlDrawing::Mesh& GlDrawing::mesh(const WorldShape& shape, float cellSize) {
    if (shape.mesh == WorldShape::Mesh::Cube || shape.mesh == WorldShape::Mesh::Plane) {
        const bool box = shape.mesh == WorldShape::Mesh::Cube;
        const glm::ivec3 cells = meshCells(shape, cellSize);
        const std::array key{box ? 1 : 0, cells.x, cells.y, cells.z};
        auto it = cutMeshes_.find(key);
        if (it == cutMeshes_.end()) {
            std::vector<MeshBlock> blocks;
            Mesh cut = upload(box ? cube(cells, blocks) : plane(cells, blocks));
            cut.blocks = std::move(blocks);
            it = cutMeshes_.emplace(key, std::move(cut)).first;
        }
        return it->second;
    }
    if (shape.mesh != WorldShape::Mesh::Model) return meshes_[static_cast<int>(shape.mesh)];
    auto it = models_.find(shape.file);
    if (it == models_.end()) it = models_.emplace(std::string(shape.file), upload(readModel(folder_ / shape.file))).first;
    return it->second;
}

GlDrawing::FlatProgram GlDrawing::flatProgram(const std::string& defines) {
    FlatProgram p{.id = program(kFlatVertex, kFlatFragment, defines)};
    p.rect = glGetUniformLocation(p.id, "rect");
    p.screen = glGetUniformLocation(p.id, "screen");
    p.color = glGetUniformLocation(p.id, "color");
    glUseProgram(p.id);
    glUniform1i(glGetUniformLocation(p.id, "picture"), 0);
    return p;
}

GlDrawing::ShapeProgram GlDrawing::shapeProgram() {
    ShapeProgram p{.id = program(kShapeVertex, kShapeFragment, fmt::format("#define MAX_LIGHTS {}\n", kMaxLights))};
    auto at = [&](const char* name) { return glGetUniformLocation(p.id, name); };
    p.projection = at("projection"), p.modelView = at("modelView"), p.tiles = at("tiles");
    p.color = at("color"), p.textured = at("textured"), p.unlit = at("unlit");
    p.ambient = at("ambient"), p.fogColor = at("fogColor"), p.fogRange = at("fogRange"), p.lights = at("lights");
    p.lightPosition = at("lightPosition"), p.lightSpot = at("lightSpot"), p.lightColor = at("lightColor");
    glUseProgram(p.id);
    glUniform1i(at("surface"), 0);
    return p;
}

void GlDrawing::placeLights(const WorldView& world) {
    for (size_t i = 0; i < world.lights.size(); ++i) {
        const WorldLight& l = world.lights[i];
        const glm::vec3 shines = glm::normalize(glm::mat3(world.eye.view) * l.direction);
        const bool directional = l.kind == LightKind::Directional;
        const float cone = l.kind == LightKind::Spot ? std::cos(glm::radians(std::clamp(l.spotAngle, 0.0f, 179.0f) / 2)) : -2;
        eyeLights_.position[i] = directional ? glm::vec4(-shines, 0) : world.eye.view * glm::vec4(l.position, 1);
        eyeLights_.spot[i] = glm::vec4(shines, cone);
        eyeLights_.color[i] = glm::vec4(l.color, directional ? 0 : 1 / std::max(l.range, 1e-4f));
    }
}

void GlDrawing::giveLights() {
    const ShapeProgram& p = shapeProgram_;
    const auto n = static_cast<GLsizei>(reaching_.size());
    glUniform1i(p.lights, n);
    if (n == 0) return;
    std::array<glm::vec4, kMaxLights> position, spot, color;
    for (size_t i = 0; i < reaching_.size(); ++i) {
        position[i] = eyeLights_.position[reaching_[i]];
        spot[i] = eyeLights_.spot[reaching_[i]];
        color[i] = eyeLights_.color[reaching_[i]];
    }
    glUniform4fv(p.lightPosition, n, glm::value_ptr(position[0]));
    glUniform4fv(p.lightSpot, n, glm::value_ptr(spot[0]));
    glUniform4fv(p.lightColor, n, glm::value_ptr(color[0]));
}

void GlDrawing::drawWorld(const WorldView& world, int width, int height, const std::array<int, 4>* within) {
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    const glm::mat4 projection = glm::perspective(glm::radians(world.eye.fieldOfView),
                                                  static_cast<float>(width) / std::max(1, height), kNearPlane, kFarPlane);
    placeLights(world);
    const ShapeProgram& p = shapeProgram_;
    glUseProgram(p.id);
    glUniformMatrix4fv(p.projection, 1, GL_FALSE, glm::value_ptr(projection));
    glUniform3f(p.ambient, world.ambient.r, world.ambient.g, world.ambient.b);
    glUniform3f(p.fogColor, world.fogColor.r, world.fogColor.g, world.fogColor.b);
    glUniform2f(p.fogRange, world.fogStart, world.fogEnd);
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, repeatSampler_);
    orderByDistance(world);
    const glm::mat4 worldToClip = projection * world.eye.view;
    for (auto [distance, drawn] : drawOrder_) {
        const WorldShape& shape = *drawn;
        // Shapes wholly outside the pixels drawn again cost no vertex shading.
        if (within && shape.mesh != WorldShape::Mesh::Model &&
            !overlap(*within, seenBox(worldToClip * shape.model).pixels(width, height, 1)))
            continue;
        // Each shape is shaded for the lights that reach it only.
        lightsReaching(shape, world.lights, reaching_);
        if (shape.outline) reaching_.clear();
        giveLights();
        const float cellSize = litCellSize(world.lights, reaching_);
        const glm::mat4 mv = world.eye.view * shape.model;
        glUniformMatrix4fv(p.modelView, 1, GL_FALSE, glm::value_ptr(mv));
        glUniform4f(p.color, shape.color.r, shape.color.g, shape.color.b, shape.color.a);
        glUniform3fv(p.tiles, 1, glm::value_ptr(shape.tiles));
        const GLuint texture = shape.texture.empty() ? 0 : surfaceTexture(shape.texture);
        glUniform1i(p.textured, texture != 0);
        if (texture) glBindTexture(GL_TEXTURE_2D, texture);
        glUniform1i(p.unlit, shape.outline);
        glPolygonMode(GL_FRONT_AND_BACK, shape.outline ? GL_LINE : GL_FILL);
        // A box's far faces lie behind its near ones: left out, they are not
        // shaded first and then covered. A mirroring transform turns the
        // winding round, which also tells the shader which side is seen.
        const bool cullsFaces = shape.mesh == WorldShape::Mesh::Cube && !shape.outline;
        glFrontFace(glm::determinant(glm::mat3(mv)) < 0 ? GL_CW : GL_CCW);
        if (cullsFaces)
            glEnable(GL_CULL_FACE);
        else
            glDisable(GL_CULL_FACE);
        const Mesh& m = mesh(shape, cellSize);
        glBindVertexArray(m.vertexArray);
        drawSeenBlocks(m, projection * mv, cullsFaces ? std::optional(glm::vec3(glm::inverse(mv)[3])) : std::nullopt);
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glBindSampler(0, 0);
}

namespace {

// Whether the box lies wholly outside one side of what the eye sees.
bool outsideView(const glm::mat4& toClip, glm::vec3 low, glm::vec3 high) {
    int inside[6] = {};  // corners within each side: -x, +x, -y, +y, near, far
    for (int c = 0; c < 8; ++c) {
        const glm::vec4 p = toClip * glm::vec4(c & 1 ? high.x : low.x, c & 2 ? high.y : low.y, c & 4 ? high.z : low.z, 1);
        inside[0] += p.x >= -p.w, inside[1] += p.x <= p.w, inside[2] += p.y >= -p.w;
        inside[3] += p.y <= p.w, inside[4] += p.z >= -p.w, inside[5] += p.z <= p.w;
    }
    return std::find(std::begin(inside), std::end(inside), 0) != std::end(inside);
}

}  // namespace

void GlDrawing::drawSeenBlocks(const Mesh& m, const glm::mat4& toClip, std::optional<glm::vec3> eyeInMesh) {
    if (m.blocks.empty()) return glDrawElements(GL_TRIANGLES, m.vertices, GL_UNSIGNED_INT, nullptr);
    blockCounts_.clear();
    blockStarts_.clear();
    GLsizei end = -1;
    for (const MeshBlock& b : m.blocks) {
        // A face of the unit cube is seen from outside its plane, half a unit out.
        if (eyeInMesh && b.outward != glm::vec3(0) && glm::dot(*eyeInMesh, b.outward) <= 0.5f) continue;
        if (outsideView(toClip, b.low, b.high)) continue;
        if (b.first == end) {
            blockCounts_.back() += b.count;
        } else {
            blockCounts_.push_back(b.count);
            blockStarts_.push_back(reinterpret_cast<const void*>(static_cast<uintptr_t>(b.first) * sizeof(GLuint)));
        }
        end = b.first + b.count;
    }
    if (!blockCounts_.empty())
        glMultiDrawElements(GL_TRIANGLES, blockCounts_.data(), GL_UNSIGNED_INT, blockStarts_.data(),
                            static_cast<GLsizei>(blockCounts_.size()));
}

void GlDrawing::beginFlat(int width, int height) {
    glDisable(GL_DEPTH_TEST);
    glBindVertexArray(quad_.vertexArray);
    for (const FlatProgram* p : {&pictureProgram_, &copyProgram_, &fillProgram_}) {
        glUseProgram(p->id);
        glUniform2f(p->screen, static_cast<float>(width), static_cast<float>(height));
    }
    flatInUse_ = &fillProgram_;
}

void GlDrawing::drawOverlay(const Overlay& overlay, int width, int height, float fade) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // A fade darkens the level; the UI stays readable over it.
    if (fade > 0) fill(Rect(0, 0, width, height), {0, 0, 0, fade});
    const float sx = static_cast<float>(width) / overlay.width, sy = static_cast<float>(height) / overlay.height;
    const float textScale = std::min(sx, sy);
    for (const OverlayItem& item : overlay.items) {
        const Rect r(item.rect.x() * sx, item.rect.y() * sy, item.rect.width() * sx, item.rect.height() * sy);
        switch (item.kind) {
            case OverlayItem::Kind::Box:
            case OverlayItem::Kind::Button:
                fill(r, item.color);
                break;
            case OverlayItem::Kind::Slider: {
                fill(r, item.color);
                const float span = item.sliderMax - item.sliderMin;
                const float share = span > 0 ? std::clamp((item.sliderValue - item.sliderMin) / span, 0.0f, 1.0f) : 0;
                fill(Rect(r.x(), r.y() + r.height() - 6 * sy, r.width() * share, 6 * sy), {0.85f, 0.85f, 0.9f, 1});
                break;
            }
            case OverlayItem::Kind::Image: {
                const Picture& p = picture(item.texture);
                if (p.texture) {
                    fill(r, item.color, p.texture);
                } else {
                    // No file: a rectangle in a colour of the name, with the name.
                    Color c = tagColor(item.texture);
                    fill(r, {c.r * 0.6f * item.color.r, c.g * 0.6f * item.color.g, c.b * 0.6f * item.color.b, 0.9f * item.color.a});
                    OverlayItem name{.kind = OverlayItem::Kind::Text, .rect = item.rect, .text = item.texture,
                                     .color = item.color};
                    name.style.textColor = {1, 1, 1, 1};
                    name.style.fontSize = std::clamp(static_cast<int>(item.rect.height() / 3), 8, 28);
                    name.style.alignment = TextAlignment::MiddleCenter;
                    text(name, r, textScale);
                }
                break;
            }
            case OverlayItem::Kind::Text:
                break;
        }
        if (!item.text.empty()) text(item, r, textScale);
    }
}

void GlDrawing::fill(const Rect& r, Color color, GLuint texture) {
    const FlatProgram* p = !texture ? &fillProgram_ : color == kWhite ? &copyProgram_ : &pictureProgram_;
    if (p != flatInUse_) glUseProgram(p->id);
    flatInUse_ = p;
    glUniform4f(p->rect, r.x(), r.y(), r.width(), r.height());
    glUniform4f(p->color, color.r, color.g, color.b, color.a);
    if (texture) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    glDrawElements(GL_TRIANGLES, quad_.vertices, GL_UNSIGNED_INT, nullptr);
}

void GlDrawing::text(const OverlayItem& item, const Rect& r, float scale) {
    int size = std::max(6, static_cast<int>(std::lround((item.style.fontSize ? item.style.fontSize : kDefaultFontSize) * scale)));
    const int wrap = std::max(1, static_cast<int>(r.width()));
    const Picture* p = textPicture(item.text, item.style, size, wrap);
    // A text that does not fit its box is set smaller until it does.
    while (p && size > 6 && (p->height > r.height() + 1 || p->width > r.width() + 1)) {
        size = std::max(6, size * 7 / 8);
        p = textPicture(item.text, item.style, size, wrap);
    }
    if (!p) return;
    const int anchor = static_cast<int>(item.style.alignment);
    const int column = anchor % 3, row = anchor / 3;  // left, centre, right; upper, middle, lower
    const float x = r.x() + column * (r.width() - p->width) / 2;
    const float y = r.y() + row * (r.height() - p->height) / 2;
    // A text item's colour tints it; a button's or slider's is its fill, not the label's.
    const Color tint = item.kind == OverlayItem::Kind::Text ? item.color : Color{};
    const Color& c = item.style.textColor;
    fill(Rect(std::round(x), std::round(y), p->width, p->height),
         {c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a}, p->texture);
}

namespace {

GLuint uploadTexture(const RgbaImage& image) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    return texture;
}

bool powerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

std::filesystem::path assetFile(const Json& table, std::string_view name) {
    auto entry = table.is_object() ? table.find(name) : table.end();
    if (entry == table.end() || !entry->is_object()) return {};
    auto file = entry->find("file");
    return file != entry->end() && file->is_string() ? std::filesystem::path(file->get<std::string>()) : std::filesystem::path();
}

}  // namespace

GlDrawing::Picture& GlDrawing::picture(std::string_view name) {
    if (auto it = pictures_.find(name); it != pictures_.end()) return it->second;
    Picture p;
    if (auto file = assetFile(textures_, name); !file.empty()) {
        if (auto image = loadImage(folder_ / file)) {
            p = {uploadTexture(*image), image->width, image->height};
            // Its mipmaps, for surfaces that repeat it into the distance, cost
            // far less made here than by a software renderer, which makes them
            // slowly; those of other sizes are its own, made when first drawn on one.
            if (powerOfTwo(image->width) && powerOfTwo(image->height)) {
                RgbaImage level = std::move(*image);
                for (GLint i = 1; level.width > 1 || level.height > 1; ++i) {
                    level = halfSize(level);
                    glTexImage2D(GL_TEXTURE_2D, i, GL_RGBA8, level.width, level.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                 level.pixels.data());
                }
                p.mipmapped = true;
            }
        } else {
            fmt::print(stderr, "{}: cannot read the picture of texture \"{}\"; it is drawn as a named rectangle\n",
                       (folder_ / file).string(), name);
        }
    }
    return pictures_.emplace(std::string(name), p).first->second;
}

GLuint GlDrawing::surfaceTexture(std::string_view name) {
    Picture& p = picture(name);
    if (p.texture && !p.mipmapped) {
        glBindTexture(GL_TEXTURE_2D, p.texture);
        glGenerateMipmap(GL_TEXTURE_2D);
        p.mipmapped = true;
    }
    return p.texture;
}

const GlDrawing::Picture* GlDrawing::textPicture(const std::string& content, const GuiStyle& style, int size, int wrap) {
    static constexpr int kStyles[] = {TTF_STYLE_NORMAL, TTF_STYLE_BOLD, TTF_STYLE_ITALIC, TTF_STYLE_BOLD | TTF_STYLE_ITALIC};
    const int ttfStyle = kStyles[static_cast<int>(style.fontStyle)];
    TextKey key{content, size, ttfStyle, wrap, style.font.name};
    if (auto it = texts_.find(key); it != texts_.end()) {
        it->second.lastUsed = frame_;
        return &it->second;
    }
    TTF_Font* f = font(style.font.name, size);
    if (!f) return nullptr;
    TTF_SetFontStyle(f, ttfStyle);
    SDL_Surface* rendered = TTF_RenderUTF8_Blended_Wrapped(f, content.c_str(), SDL_Color{255, 255, 255, 255}, wrap);
    if (!rendered) return nullptr;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(rendered);
    if (!rgba) return nullptr;
    RgbaImage image{rgba->w, rgba->h, std::vector<uint8_t>(static_cast<size_t>(rgba->w) * rgba->h * 4)};
    for (int y = 0; y < rgba->h; ++y)
        std::memcpy(&image.pixels[static_cast<size_t>(y) * rgba->w * 4], static_cast<uint8_t*>(rgba->pixels) + y * rgba->pitch,
                    static_cast<size_t>(rgba->w) * 4);
    SDL_FreeSurface(rgba);
    return &texts_.emplace(key, Picture{uploadTexture(image), image.width, image.height, frame_}).first->second;
}

std::filesystem::path GlDrawing::fontFile(const std::string& name) const {
    if (!name.empty())
        if (auto file = assetFile(fonts_, name); !file.empty()) return folder_ / file;
    for (const char* folder : kSystemFontFolders) {
        std::filesystem::path candidate = std::filesystem::path(folder) / kSystemFont;
        if (std::filesystem::exists(candidate)) return candidate;
    }
    return {};
}

TTF_Font* GlDrawing::font(const std::string& name, int size) {
    auto key = std::pair{name, size};
    if (auto it = openFonts_.find(key); it != openFonts_.end()) return it->second;
    std::filesystem::path file = fontFile(name);
    TTF_Font* f = file.empty() ? nullptr : TTF_OpenFont(file.c_str(), size);
    // A font of the game that cannot be opened falls back to the system's.
    if (!f && !name.empty()) f = font("", size);
    openFonts_.emplace(key, f);
    return f;
}

void GlDrawing::forgetUnusedText() {
    std::erase_if(texts_, [&](auto& entry) {
        if (frame_ - entry.second.lastUsed < kTextKeptFrames) return false;
        glDeleteTextures(1, &entry.second.texture);
        return true;
    });
}

RgbaImage GlDrawing::readPixels(int width, int height) const {
    RgbaImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    std::vector<uint8_t> bottomUp(image.pixels.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    const size_t row = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(&image.pixels[y * row], &bottomUp[(height - 1 - y) * row], row);
    return image;
}

}  // namespace shiver::window
