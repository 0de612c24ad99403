// libFuzzer target: store files, opened, read and written.
#include "fuzz_drivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    shiver::fuzz::driveStore(bytes);
    return 0;
}
