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
// the unit mesh, then distance fog. Both sides of a face are lit alike.
constexpr const char* kShapeVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec3 tint;
uniform mat4 modelView;
uniform mat4 projection;
uniform vec3 tiles;
out vec3 eyePosition;
out vec3 eyeNormal;
out vec3 vertexTint;
out vec2 uv;
void main() {
    vec4 p = modelView * vec4(position, 1.0);
    eyePosition = p.xyz;
    eyeNormal = mat3(modelView) * normal;
    vertexTint = tint;
    vec3 a = abs(normal);
    vec3 t = (position + 0.5) * tiles;
    uv = a.x >= a.y && a.x >= a.z ? t.zy : (a.y >= a.z ? t.xz : t.xy);
    gl_Position = projection * p;
})";
constexpr const char* kShapeFragment = R"(#version 330 core
#define MAX_LIGHTS 8
in vec3 eyePosition;
in vec3 eyeNormal;
in vec3 vertexTint;
in vec2 uv;
uniform vec4 color;
uniform bool textured;
uniform bool unlit;
uniform sampler2D surface;
uniform vec3 ambient;
uniform vec3 fogColor;
uniform vec2 fogRange;
uniform int lightCount;
uniform int lightKind[MAX_LIGHTS];        // 0 point, 1 spot, 2 directional
uniform vec3 lightPosition[MAX_LIGHTS];   // eye space
uniform vec3 lightDirection[MAX_LIGHTS];  // eye space, where it shines
uniform vec3 lightColor[MAX_LIGHTS];
uniform float lightRange[MAX_LIGHTS];
uniform float lightCone[MAX_LIGHTS];      // cosine of half the opening
out vec4 fragColor;
void main() {
    vec4 base = color * vec4(vertexTint, 1.0);
    if (textured) base *= texture(surface, uv);
    if (unlit) { fragColor = base; return; }
    vec3 n = normalize(eyeNormal);
    if (!gl_FrontFacing) n = -n;
    vec3 light = ambient;
    for (int i = 0; i < lightCount; ++i) {
        vec3 toLight;
        float reach = 1.0;
        if (lightKind[i] == 2) {
            toLight = -lightDirection[i];
        } else {
            vec3 d = lightPosition[i] - eyePosition;
            float distance = length(d);
            toLight = d / max(distance, 1e-4);
            reach = clamp(1.0 - distance / max(lightRange[i], 1e-4), 0.0, 1.0);
            reach *= reach;
            if (lightKind[i] == 1)
                reach *= smoothstep(lightCone[i], mix(lightCone[i], 1.0, 0.25), dot(-toLight, lightDirection[i]));
        }
        light += lightColor[i] * reach * max(dot(n, toLight), 0.0);
    }
    float fog = smoothstep(fogRange.x, fogRange.y, length(eyePosition));
    fragColor = vec4(mix(base.rgb * light, fogColor, fog), base.a);
})";
// Rectangles in window pixels from the top left, filled or textured.
constexpr const char* kFlatVertex = R"(#version 330 core
layout(location = 0) in vec3 corner;
uniform vec4 rect;
uniform vec2 screen;
out vec2 uv;
void main() {
    vec2 p = rect.xy + corner.xy * rect.zw;
    uv = corner.xy;
    gl_Position = vec4(p.x / screen.x * 2.0 - 1.0, 1.0 - p.y / screen.y * 2.0, 0.0, 1.0);
})";
constexpr const char* kFlatFragment = R"(#version 330 core
in vec2 uv;
uniform sampler2D picture;
uniform bool textured;
uniform vec4 color;
out vec4 fragColor;
void main() {
    fragColor = (textured ? texture(picture, uv) : vec4(1.0)) * color;
})";

constexpr const char* kSystemFontFolders[] = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/TTF",
                                              "/usr/local/share/fonts/truetype/dejavu"};
constexpr const char* kSystemFont = "DejaVuSans.ttf";
constexpr int64_t kTextKeptFrames = 120;

GLuint compile(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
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

GLuint program(const char* vertex, const char* fragment) {
    GLuint p = glCreateProgram();
    GLuint v = compile(GL_VERTEX_SHADER, vertex), f = compile(GL_FRAGMENT_SHADER, fragment);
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

Triangles cube() {
    Triangles t;
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-0.5f, 0.5f}) {
            glm::vec3 c[4];
            for (int i = 0; i < 4; ++i) {
                glm::vec3 p;
                p[axis] = side;
                p[(axis + 1) % 3] = (i == 1 || i == 2) ? 0.5f : -0.5f;
                p[(axis + 2) % 3] = (i >= 2) ? 0.5f : -0.5f;
                c[i] = p;
            }
            glm::vec3 n(0);
            n[axis] = side * 2;
            for (int i : {0, 1, 2, 0, 2, 3}) t.push_back({c[i], n});
        }
    return t;
}

Triangles plane() {
    Triangles t;
    addFlat(t, {{-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}});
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
            if (!smooth) {
                // The side of a cylinder is smooth around, its caps flat.
                glm::vec3 na = glm::vec3(a.x, 0, a.z), nb = glm::vec3(b.x, 0, b.z);
                if (std::abs(a.y - d.y) > 1e-6f && glm::length(na) > 1e-6f && glm::length(glm::vec3(d.x, 0, d.z)) > 1e-6f) {
                    na = glm::normalize(na), nb = glm::normalize(nb);
                    for (auto [p, n] : {std::pair{a, na}, {b, nb}, {c, nb}, {a, na}, {c, nb}, {d, na}}) t.push_back({p, n});
                } else {
                    const glm::vec3 n(0, a.y > 0 ? 1 : -1, 0);
                    for (const glm::vec3& p : {a, b, c, a, c, d}) t.push_back({p, n});
                }
                continue;
            }
            for (const glm::vec3& p : {a, b, c, a, c, d})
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

template <class Set>
void uniform(GLuint program, const char* name, Set set) {
    set(glGetUniformLocation(program, name));
}

GlDrawing::Mesh upload(const Triangles& triangles) {
    GlDrawing::Mesh mesh;
    glGenVertexArrays(1, &mesh.vertexArray);
    glBindVertexArray(mesh.vertexArray);
    glGenBuffers(1, &mesh.buffer);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(triangles.size() * sizeof(Vertex)), triangles.data(),
                 GL_STATIC_DRAW);
    for (GLuint attribute = 0; attribute < 3; ++attribute) glEnableVertexAttribArray(attribute);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, position)));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, tint)));
    mesh.vertices = static_cast<GLsizei>(triangles.size());
    return mesh;
}

void release(GlDrawing::Mesh& mesh) {
    glDeleteBuffers(1, &mesh.buffer);
    glDeleteVertexArrays(1, &mesh.vertexArray);
}

}  // namespace

GlDrawing::GlDrawing(std::filesystem::path manifestFolder, Json textures, Json fonts)
    : folder_(std::move(manifestFolder)), textures_(std::move(textures)), fonts_(std::move(fonts)) {
    if (TTF_Init() != 0) throw WindowError(fmt::format("SDL2_ttf does not start: {}", TTF_GetError()));
    if (!font("", 16))
        throw WindowError(fmt::format("no font to draw text with: {} was not found (Debian: fonts-dejavu-core)",
                                             kSystemFont));
    shapeProgram_ = program(kShapeVertex, kShapeFragment);
    flatProgram_ = program(kFlatVertex, kFlatFragment);
    meshes_[static_cast<int>(WorldShape::Mesh::Cube)] = upload(cube());
    meshes_[static_cast<int>(WorldShape::Mesh::Sphere)] = upload(sphere());
    meshes_[static_cast<int>(WorldShape::Mesh::Cylinder)] = upload(cylinder());
    meshes_[static_cast<int>(WorldShape::Mesh::Plane)] = upload(plane());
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
    release(quad_);
    for (auto& [file, m] : models_) release(m);
    glDeleteSamplers(1, &repeatSampler_);
    for (auto& [name, p] : pictures_) glDeleteTextures(1, &p.texture);
    for (auto& [key, p] : texts_) glDeleteTextures(1, &p.texture);
    glDeleteProgram(shapeProgram_);
    glDeleteProgram(flatProgram_);
    for (auto& [key, f] : openFonts_) TTF_CloseFont(f);
    TTF_Quit();
}

void GlDrawing::draw(const WorldView& world, const Overlay& overlay, int width, int height, std::string_view corner) {
    ++frame_;
    glViewport(0, 0, width, height);
    glClearColor(world.sky.r, world.sky.g, world.sky.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawWorld(world, width, height);
    drawOverlay(overlay, width, height, world.fade);
    if (!corner.empty()) {
        OverlayItem note{.kind = OverlayItem::Kind::Text, .rect = Rect(8, 8, 400, 24), .text = std::string(corner)};
        note.style.textColor = {1, 1, 0.6f, 1};
        note.style.fontSize = 14;
        text(note, note.rect, 1);
    }
    forgetUnusedText();
}

const GlDrawing::Mesh& GlDrawing::mesh(const WorldShape& shape) {
    if (shape.mesh != WorldShape::Mesh::Model) return meshes_[static_cast<int>(shape.mesh)];
    auto it = models_.find(shape.file);
    if (it == models_.end()) it = models_.emplace(std::string(shape.file), upload(readModel(folder_ / shape.file))).first;
    return it->second;
}

void GlDrawing::setLights(const WorldView& world) {
    // Each array is set whole: the locations of an array's elements need not follow each other.
    static_assert(kMaxLights == 8, "the shader's MAX_LIGHTS");
    std::array<GLint, kMaxLights> kind{};
    std::array<glm::vec3, kMaxLights> position{}, direction{}, color{};
    std::array<GLfloat, kMaxLights> range{}, cone{};
    int count = 0;
    for (const WorldLight& l : world.lights) {
        kind[count] = static_cast<int>(l.kind);
        position[count] = glm::vec3(world.eye.view * glm::vec4(l.position, 1));
        direction[count] = glm::normalize(glm::mat3(world.eye.view) * l.direction);
        color[count] = l.color;
        range[count] = l.range;
        cone[count] = std::cos(glm::radians(std::clamp(l.spotAngle, 0.0f, 179.0f) / 2));
        ++count;
    }
    const auto& u = lightUniforms_;
    glUniform1i(u.count, count);
    glUniform1iv(u.kind, kMaxLights, kind.data());
    glUniform3fv(u.position, kMaxLights, glm::value_ptr(position[0]));
    glUniform3fv(u.direction, kMaxLights, glm::value_ptr(direction[0]));
    glUniform3fv(u.color, kMaxLights, glm::value_ptr(color[0]));
    glUniform1fv(u.range, kMaxLights, range.data());
    glUniform1fv(u.cone, kMaxLights, cone.data());
}

void GlDrawing::drawWorld(const WorldView& world, int width, int height) {
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glUseProgram(shapeProgram_);
    if (lightUniforms_.count < 0) {
        lightUniforms_ = {glGetUniformLocation(shapeProgram_, "lightCount"),
                          glGetUniformLocation(shapeProgram_, "lightKind"),
                          glGetUniformLocation(shapeProgram_, "lightPosition"),
                          glGetUniformLocation(shapeProgram_, "lightDirection"),
                          glGetUniformLocation(shapeProgram_, "lightColor"),
                          glGetUniformLocation(shapeProgram_, "lightRange"),
                          glGetUniformLocation(shapeProgram_, "lightCone")};
    }
    const glm::mat4 projection = glm::perspective(glm::radians(world.eye.fieldOfView),
                                                  static_cast<float>(width) / std::max(1, height), 0.05f, 300.0f);
    uniform(shapeProgram_, "projection", [&](GLint u) { glUniformMatrix4fv(u, 1, GL_FALSE, glm::value_ptr(projection)); });
    uniform(shapeProgram_, "ambient", [&](GLint u) { glUniform3f(u, world.ambient.r, world.ambient.g, world.ambient.b); });
    uniform(shapeProgram_, "fogColor", [&](GLint u) { glUniform3f(u, world.fogColor.r, world.fogColor.g, world.fogColor.b); });
    uniform(shapeProgram_, "fogRange", [&](GLint u) { glUniform2f(u, world.fogStart, world.fogEnd); });
    uniform(shapeProgram_, "surface", [](GLint u) { glUniform1i(u, 0); });
    setLights(world);
    const GLint modelView = glGetUniformLocation(shapeProgram_, "modelView");
    const GLint color = glGetUniformLocation(shapeProgram_, "color");
    const GLint tiles = glGetUniformLocation(shapeProgram_, "tiles");
    const GLint textured = glGetUniformLocation(shapeProgram_, "textured");
    const GLint unlit = glGetUniformLocation(shapeProgram_, "unlit");
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, repeatSampler_);
    for (const WorldShape& shape : world.shapes) {
        const glm::mat4 mv = world.eye.view * shape.model;
        glUniformMatrix4fv(modelView, 1, GL_FALSE, glm::value_ptr(mv));
        glUniform4f(color, shape.color.r, shape.color.g, shape.color.b, shape.color.a);
        glUniform3fv(tiles, 1, glm::value_ptr(shape.tiles));
        const GLuint texture = shape.texture.empty() ? 0 : picture(shape.texture).texture;
        glUniform1i(textured, texture != 0);
        if (texture) glBindTexture(GL_TEXTURE_2D, texture);
        glUniform1i(unlit, shape.outline);
        glPolygonMode(GL_FRONT_AND_BACK, shape.outline ? GL_LINE : GL_FILL);
        const Mesh& m = mesh(shape);
        glBindVertexArray(m.vertexArray);
        glDrawArrays(GL_TRIANGLES, 0, m.vertices);
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glBindSampler(0, 0);
}

void GlDrawing::drawOverlay(const Overlay& overlay, int width, int height, float fade) {
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(flatProgram_);
    glBindVertexArray(quad_.vertexArray);
    uniform(flatProgram_, "screen", [&](GLint u) { glUniform2f(u, static_cast<float>(width), static_cast<float>(height)); });
    uniform(flatProgram_, "picture", [](GLint u) { glUniform1i(u, 0); });
    // A fade darkens the level; the UI stays readable over it.
    if (fade > 0) fill(Rect(0, 0, width, height), {0, 0, 0, fade});
    const float sx = static_cast<float>(width) / overlay.width, sy = static_cast<float>(height) / overlay.height;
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
                    name.style.alignment = TextAnchor::MiddleCenter;
                    text(name, r, sy);
                }
                break;
            }
            case OverlayItem::Kind::Text:
                break;
        }
        if (!item.text.empty()) text(item, r, sy);
    }
}

void GlDrawing::fill(const Rect& r, Color color, GLuint texture) {
    uniform(flatProgram_, "rect", [&](GLint u) { glUniform4f(u, r.x(), r.y(), r.width(), r.height()); });
    uniform(flatProgram_, "color", [&](GLint u) { glUniform4f(u, color.r, color.g, color.b, color.a); });
    uniform(flatProgram_, "textured", [&](GLint u) { glUniform1i(u, texture != 0); });
    if (texture) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    glDrawArrays(GL_TRIANGLES, 0, quad_.vertices);
}

void GlDrawing::text(const OverlayItem& item, const Rect& r, float scale) {
    const int size = std::max(6, static_cast<int>(std::lround((item.style.fontSize ? item.style.fontSize : kDefaultFontSize) * scale)));
    const Picture* p = textPicture(item.text, item.style, size, std::max(1, static_cast<int>(r.width())));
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

std::filesystem::path assetFile(const Json& table, std::string_view name) {
    auto entry = table.is_object() ? table.find(name) : table.end();
    if (entry == table.end() || !entry->is_object()) return {};
    auto file = entry->find("file");
    return file != entry->end() && file->is_string() ? std::filesystem::path(file->get<std::string>()) : std::filesystem::path();
}

}  // namespace

const GlDrawing::Picture& GlDrawing::picture(std::string_view name) {
    if (auto it = pictures_.find(name); it != pictures_.end()) return it->second;
    Picture p;
    if (auto file = assetFile(textures_, name); !file.empty()) {
        if (auto image = loadImage(folder_ / file)) {
            p = {uploadTexture(*image), image->width, image->height};
            glGenerateMipmap(GL_TEXTURE_2D);  // for surfaces that repeat it into the distance
        } else {
            fmt::print(stderr, "{}: cannot read the picture of texture \"{}\"; it is drawn as a named rectangle\n",
                       (folder_ / file).string(), name);
        }
    }
    return pictures_.emplace(std::string(name), p).first->second;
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
