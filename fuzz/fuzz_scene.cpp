// libFuzzer target: scene files, built, placed and played.
#include "fuzz_drivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    shiver::fuzz::driveScene(bytes, SHIVER_EXAMPLES);
    return 0;
}
