/*
 * Decodes image files into tightly packed RGBA pixels, encodes them back as PNG, and halves
 * pictures for mipmaps. SDL surfaces live only within a call, and the functions share no state.
 */
#include "window/images.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstring>

namespace shiver::window {

std::optional<RgbaImage> loadImage(const std::filesystem::path& file) {
    SDL_Surface* loaded = IMG_Load(file.c_str());
    if (!loaded) return std::nullopt;
    // ABGR8888 lies in memory as R, G, B, A on every byte order SDL packs it for.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0);
    // The conversion made a separate surface, so the loaded one goes before the check and neither
    // path leaks it.
    SDL_FreeSurface(loaded);
    if (!rgba) return std::nullopt;
    RgbaImage image{rgba->w, rgba->h, std::vector<uint8_t>(static_cast<size_t>(rgba->w) * rgba->h * 4)};
    SDL_LockSurface(rgba);
    // Copied row by row because SDL may pad rows, making the pitch larger than width times 4.
    for (int y = 0; y < rgba->h; ++y)
        std::memcpy(&image.pixels[static_cast<size_t>(y) * rgba->w * 4], static_cast<uint8_t*>(rgba->pixels) + y * rgba->pitch,
                    static_cast<size_t>(rgba->w) * 4);
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return image;
}

RgbaImage halfSize(const RgbaImage& image) {
    const int width = std::max(1, image.width / 2), height = std::max(1, image.height / 2);
    // A zero step along a side of 1 counts the same pixel twice: 10 above 13 gives
    // (10+10+13+13+2)/4 = 12.
    const size_t across = image.width > 1 ? 4 : 0, down = image.height > 1 ? static_cast<size_t>(image.width) * 4 : 0;
    RgbaImage half{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    uint8_t* out = half.pixels.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* a = image.at(x * 2, y * 2);
            for (size_t k = 0; k < 4; ++k, ++out)
                *out = static_cast<uint8_t>((a[k] + a[k + across] + a[k + down] + a[k + across + down] + 2) / 4);
        }
    return half;
}

bool savePng(const std::filesystem::path& file, const RgbaImage& image) {
    // The surface borrows the image's pixels, so freeing it leaves them alone.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(image.pixels.data()), image.width,
                                                              image.height, 32, image.width * 4, SDL_PIXELFORMAT_ABGR8888);
    if (!surface) return false;
    bool saved = IMG_SavePNG(surface, file.c_str()) == 0;
    SDL_FreeSurface(surface);
    return saved;
}

}  // namespace shiver::window
