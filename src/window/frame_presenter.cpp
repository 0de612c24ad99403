/*
 * Picks the way frames are shown once, in the constructor: each check that fails returns early and
 * leaves display_ null, which makes present() swap; passing them all makes it copy.
 */
#include "window/frame_presenter.h"

#include <SDL_syswm.h>
#include <epoxy/glx.h>

#include <string_view>

namespace shiver::window {

FramePresenter::FramePresenter(SDL_Window* window, bool software) : window_(window) {
    // SDL draws through GLX only on X11 (unless asked for EGL there, when no GLX context is current).
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!software || !driver || std::string_view(driver) != "x11") return;
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo reads this version and fails if it is not filled in first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    // The order matters: GLX is called only once it is known to exist on this display.
    if (!epoxy_has_glx(display) || !glXGetCurrentContext()) return;
    if (!epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_MESA_copy_sub_buffer")) return;
    display_ = display;
    drawable_ = glXGetCurrentDrawable();
}

void FramePresenter::present(const std::optional<std::array<int, 4>>& drawn) {
    if (!display_) return SDL_GL_SwapWindow(window_);
    std::array<int, 4> shown{0, 0, 0, 0};
    // Without a rectangle the origin stays 0, so a 1280 by 720 drawable gives {0, 0, 1280, 720}.
    if (drawn) shown = *drawn;
    else SDL_GL_GetDrawableSize(window_, &shown[2], &shown[3]);
    // An empty rectangle copies nothing, and the window keeps its pixels.
    if (shown[2] > 0 && shown[3] > 0)
        glXCopySubBufferMESA(static_cast<Display*>(display_), drawable_, shown[0], shown[1], shown[2], shown[3]);
}

}  // namespace shiver::window
