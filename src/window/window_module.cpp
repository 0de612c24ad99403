// The entry point that `shiver play` looks up once it has loaded the window module.
#include "window/game_window.h"

extern "C" int shiverPlayInWindow(shiver::PlaySession& session) { return shiver::window::playInWindow(session); }
