#pragma once
// A failure that ends a run: the store cannot be written, the scene grew past a
// bound. Thrown inside a hook, it stops the hooks of the frame and leaves
// Engine::step at the end of the frame, so the caller ends the run cleanly.
#include <stdexcept>

namespace shiver {

struct RunError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace shiver
