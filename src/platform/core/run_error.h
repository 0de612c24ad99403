#pragma once
// A failure that ends a run: the store cannot be written, the scene grew past a
// bound. Thrown inside a hook, it stops the hooks of the frame and leaves
// Engine::step at the end of the frame, so the caller ends the run cleanly.
#include <stdexcept>
#include <string>

namespace shiver {

struct RunError : std::runtime_error {
    explicit RunError(const std::string& text) : std::runtime_error(text), message(text) {}
    /// The whole text: what() ends at a NUL, which object names may hold.
    std::string message;
};

}  // namespace shiver
