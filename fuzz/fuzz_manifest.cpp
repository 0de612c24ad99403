// libFuzzer target: game manifests, loaded and their first scene played.
#include "fuzz_drivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    shiver::fuzz::driveManifest(bytes);
    return 0;
}
