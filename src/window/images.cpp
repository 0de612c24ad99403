#include "window/images.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

namespace shiver::window {

std::optional<RgbaImage> loadImage(const std::filesystem::path& file) {
    SDL_Surface* loaded = IMG_Load(file.c_str());
    if (!loaded) return std::nullopt;
    // ABGR8888 lies in memory as R, G, B, A on every byte order SDL packs it for.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(loaded);
    if (!rgba) return std::nullopt;
    RgbaImage image{rgba->w, rgba->h, std::vector<uint8_t>(static_cast<size_t>(rgba->w) * rgba->h * 4)};
    SDL_LockSurface(rgba);
    for (int y = 0; y < rgba->h; ++y)
        std::memcpy(&image.pixels[static_cast<size_t>(y) * rgba->w * 4], static_cast<uint8_t*>(rgba->pixels) + y * rgba->pitch,
                    static_cast<size_t>(rgba->w) * 4);
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return image;
}

bool savePng(const std::filesystem::path& file, const RgbaImage& image) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(image.pixels.data()), image.width,
                                                              image.height, 32, image.width * 4, SDL_PIXELFORMAT_ABGR8888);
    if (!surface) return false;
    bool saved = IMG_SavePNG(surface, file.c_str()) == 0;
    SDL_FreeSurface(surface);
    return saved;
}

}  // namespace shiver::window
