#include "cli.h"

#ifdef SHIVER_WITH_WINDOW
#include <dlfcn.h>
#include <fmt/format.h>

#include <filesystem>

namespace {

// Loads the window module beside this program (a build) or in its library
// folder (an install), the first time `play` needs it, and plays through it.
int playThroughWindowModule(shiver::PlaySession& session) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
    std::string problems;
    for (const fs::path& module : {folder / SHIVER_WINDOW_MODULE, folder / ".." / SHIVER_WINDOW_MODULE_INSTALLED}) {
        if (void* loaded = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            if (auto* play = reinterpret_cast<shiver::WindowPlayer>(dlsym(loaded, "shiverPlayInWindow")))
                return play(session);
        }
        problems += fmt::format("\n  {}", dlerror());
    }
    fmt::print(stderr, "play: cannot load the window:{}\n", problems);
    return 2;
}

}  // namespace

int main(int argc, char** argv) { return shiver::runCli(argc, argv, &playThroughWindowModule); }
#else
int main(int argc, char** argv) { return shiver::runCli(argc, argv); }
#endif
