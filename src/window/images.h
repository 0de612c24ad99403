#pragma once
// Pictures as plain pixels: image files read for textures and screenshots
// written, through SDL2_image.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace shiver::window {

/// Rows from the top, four bytes a pixel: red, green, blue, alpha.
struct RgbaImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    const uint8_t* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
};

/// Any format SDL2_image reads (PNG, JPEG, BMP, ...); nullopt if it cannot be read.
std::optional<RgbaImage> loadImage(const std::filesystem::path& file);
bool savePng(const std::filesystem::path& file, const RgbaImage& image);
/// The next smaller mipmap level of a picture whose sides are powers of two:
/// half as wide and high (at least 1), each pixel the rounded mean of the
/// two by two (or two, along a side of 1) that it covers.
RgbaImage halfSize(const RgbaImage& image);

}  // namespace shiver::window
