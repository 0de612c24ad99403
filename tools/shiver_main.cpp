#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// The command has closed its files and the store by now: the program leaves
// without destroying the class registry and the other globals, whose memory
// the system takes back faster. A sanitized build exits normally, so that the
// leak check at exit still looks at the whole run.
int leave(int code) {
    if (kSanitized) return code;
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace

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

int main(int argc, char** argv) { return leave(shiver::runCli(argc, argv, &playThroughWindowModule)); }
#else
int main(int argc, char** argv) { return leave(shiver::runCli(argc, argv)); }
#endif
