#pragma once
// The desktop window of `shiver play` (SDL2, OpenGL 3.3 core, SDL2_ttf).
namespace shiver {
struct PlaySession;
}

namespace shiver::window {

/// Opens a window and plays the session in it: the engine at its fixed frame
/// rate in real time (or as fast as it draws, for a timeline that ends in a
/// screenshot), the level drawn from the main camera, the overlay on top,
/// sounds through SDL2. Returns the exit code; says why when no window opens.
int playInWindow(PlaySession& session);

}  // namespace shiver::window
