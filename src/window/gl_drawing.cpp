#include "window/gl_drawing.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace shiver::window {

namespace {

// Flat shading without normals: each fragment takes the normal of its
// triangle from the slopes of its eye-space position.
constexpr const char* kShapeVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
uniform mat4 modelView;
uniform mat4 projection;
out vec3 eyePosition;
void main() {
    vec4 p = modelView * vec4(position, 1.0);
    eyePosition = p.xyz;
    gl_Position = projection * p;
})";
constexpr const char* kShapeFragment = R"(#version 330 core
in vec3 eyePosition;
uniform vec4 color;
out vec4 fragColor;
void main() {
    vec3 normal = normalize(cross(dFdx(eyePosition), dFdy(eyePosition)));
    float light = 0.3 + 0.7 * abs(dot(normal, normalize(vec3(0.35, 0.75, 0.55))));
    float haze = clamp((-eyePosition.z - 25.0) / 60.0, 0.0, 0.7);
    fragColor = vec4(mix(color.rgb * light, vec3(0.04, 0.04, 0.06), haze), color.a);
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
constexpr Color kBackground{0.05f, 0.05f, 0.07f, 1};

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

using Triangles = std::vector<glm::vec3>;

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
            t.insert(t.end(), {c[0], c[1], c[2], c[0], c[2], c[3]});
        }
    return t;
}

// Rings about Y; `profile(i)` gives the ring's radius and height.
template <class Profile>
Triangles lathe(int rings, int segments, Profile profile) {
    Triangles t;
    auto at = [&](int ring, int segment) {
        auto [radius, y] = profile(ring);
        float a = 2 * static_cast<float>(M_PI) * segment / segments;
        return glm::vec3(radius * std::cos(a), y, radius * std::sin(a));
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            glm::vec3 a = at(r, s), b = at(r, s + 1), c = at(r + 1, s + 1), d = at(r + 1, s);
            t.insert(t.end(), {a, b, c, a, c, d});
        }
    return t;
}

Triangles sphere() {
    constexpr int kRings = 12;
    return lathe(kRings, 20, [](int ring) {
        float a = static_cast<float>(M_PI) * ring / kRings;
        return std::pair{0.5f * std::sin(a), -0.5f * std::cos(a)};
    });
}

Triangles cylinder() {
    // Bottom cap, side, top cap: radius 0, 0.5, 0.5, 0.
    static constexpr std::pair<float, float> kProfile[] = {{0, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {0, 0.5f}};
    return lathe(3, 24, [](int ring) { return kProfile[ring]; });
}

template <class Set>
void uniform(GLuint program, const char* name, Set set) {
    set(glGetUniformLocation(program, name));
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
    auto upload = [](Mesh& mesh, const Triangles& triangles) {
        glGenVertexArrays(1, &mesh.vertexArray);
        glBindVertexArray(mesh.vertexArray);
        glGenBuffers(1, &mesh.buffer);
        glBindBuffer(GL_ARRAY_BUFFER, mesh.buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(triangles.size() * sizeof(glm::vec3)), triangles.data(),
                     GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(glm::vec3), nullptr);
        mesh.vertices = static_cast<GLsizei>(triangles.size());
    };
    upload(meshes_[static_cast<int>(WorldShape::Mesh::Cube)], cube());
    upload(meshes_[static_cast<int>(WorldShape::Mesh::Sphere)], sphere());
    upload(meshes_[static_cast<int>(WorldShape::Mesh::Cylinder)], cylinder());
    upload(quad_, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}});
}

GlDrawing::~GlDrawing() {
    for (Mesh* m : {&meshes_[0], &meshes_[1], &meshes_[2], &quad_}) {
        glDeleteBuffers(1, &m->buffer);
        glDeleteVertexArrays(1, &m->vertexArray);
    }
    for (auto& [name, p] : pictures_) glDeleteTextures(1, &p.texture);
    for (auto& [key, p] : texts_) glDeleteTextures(1, &p.texture);
    glDeleteProgram(shapeProgram_);
    glDeleteProgram(flatProgram_);
    for (auto& [key, f] : openFonts_) TTF_CloseFont(f);
    TTF_Quit();
}

void GlDrawing::draw(const WorldView& world, const Overlay& overlay, int width, int height) {
    ++frame_;
    glViewport(0, 0, width, height);
    glClearColor(kBackground.r, kBackground.g, kBackground.b, kBackground.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawWorld(world, width, height);
    drawOverlay(overlay, width, height);
    forgetUnusedText();
}

void GlDrawing::drawWorld(const WorldView& world, int width, int height) {
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glUseProgram(shapeProgram_);
    const glm::mat4 projection = glm::perspective(glm::radians(world.eye.fieldOfView),
                                                  static_cast<float>(width) / std::max(1, height), 0.05f, 300.0f);
    uniform(shapeProgram_, "projection", [&](GLint u) { glUniformMatrix4fv(u, 1, GL_FALSE, glm::value_ptr(projection)); });
    const GLint modelView = glGetUniformLocation(shapeProgram_, "modelView");
    const GLint color = glGetUniformLocation(shapeProgram_, "color");
    for (const WorldShape& shape : world.shapes) {
        const glm::mat4 mv = world.eye.view * shape.model;
        glUniformMatrix4fv(modelView, 1, GL_FALSE, glm::value_ptr(mv));
        glUniform4f(color, shape.color.r, shape.color.g, shape.color.b, shape.color.a);
        const Mesh& mesh = meshes_[static_cast<int>(shape.mesh)];
        glBindVertexArray(mesh.vertexArray);
        glDrawArrays(GL_TRIANGLES, 0, mesh.vertices);
    }
}

void GlDrawing::drawOverlay(const Overlay& overlay, int width, int height) {
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(flatProgram_);
    glBindVertexArray(quad_.vertexArray);
    uniform(flatProgram_, "screen", [&](GLint u) { glUniform2f(u, static_cast<float>(width), static_cast<float>(height)); });
    uniform(flatProgram_, "picture", [](GLint u) { glUniform1i(u, 0); });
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
                    name.style.alignment = TextAlignment::MiddleCenter;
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

std::filesystem::path assetFile(const Json& table, const std::string& name) {
    auto entry = table.is_object() ? table.find(name) : table.end();
    if (entry == table.end() || !entry->is_object()) return {};
    auto file = entry->find("file");
    return file != entry->end() && file->is_string() ? std::filesystem::path(file->get<std::string>()) : std::filesystem::path();
}

}  // namespace

const GlDrawing::Picture& GlDrawing::picture(const std::string& name) {
    if (auto it = pictures_.find(name); it != pictures_.end()) return it->second;
    Picture p;
    if (auto file = assetFile(textures_, name); !file.empty()) {
        if (auto image = loadImage(folder_ / file)) {
            p = {uploadTexture(*image), image->width, image->height};
        } else {
            fmt::print(stderr, "{}: cannot read the picture of texture \"{}\"; it is drawn as a named rectangle\n",
                       (folder_ / file).string(), name);
        }
    }
    return pictures_.emplace(name, p).first->second;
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
