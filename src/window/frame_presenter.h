#pragma once
// Shows the frames drawn in a window's default framebuffer. Under GLX with a
// software renderer that can copy a rectangle of the back buffer onto the window
// (Mesa's), every frame is shown by such a copy: the back buffer then keeps
// the frame on the screen, so the next one need draw, and copy, only what
// changed. Otherwise frames are shown by swapping the buffers, after which
// the back buffer holds nothing to keep.
#include <SDL.h>

#include <array>
#include <optional>

namespace shiver::window {

class FramePresenter {
public:
    /// Needs the window's OpenGL context current; `software` tells whether it draws on the CPU.
    FramePresenter(SDL_Window* window, bool software);

    /// Whether the back buffer holds the last frame shown once it is shown.
    bool keepsFrame() const { return display_ != nullptr; }
    /// Shows the window's `drawn` rectangle {x, y from the bottom, width,
    /// height} of the frame drawn in the back buffer (nullopt: all of it).
    void present(const std::optional<std::array<int, 4>>& drawn);

private:
    SDL_Window* window_;
    void* display_ = nullptr;  // the X display, when frames are shown by copies
    unsigned long drawable_ = 0;
};

}  // namespace shiver::window
