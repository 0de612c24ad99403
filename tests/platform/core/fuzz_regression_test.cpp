// Replays the inputs kept under tests/fuzz/<target>/ (crashes, hangs and
// sanitizer reports found by fuzzing, since fixed) through the fuzz drivers.
#include <gtest/gtest.h>

#include <sstream>

#include "fuzz_drivers.h"

namespace shiver {
namespace {

// The parameter is the target's name, which chooses both the input folder and the driver.
class FuzzRegression : public ::testing::TestWithParam<const char*> {};

TEST_P(FuzzRegression, KeptInputsAreRefusedOrPlayed) {
    const std::filesystem::path folder = std::filesystem::path(SHIVER_FUZZ_INPUTS) / GetParam();
    size_t replayed = 0;
    // A folder that does not exist throws here; an empty one is caught by the count at the end.
    for (auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
        SCOPED_TRACE(entry.path().string());
        // Binary mode keeps the bytes exactly as they were stored.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        // A std::string, so that == compares the text and not two pointers.
        const std::string target = GetParam();
        // Any name without a branch of its own goes to the store driver, so a new target needs a
        // branch here as well as a value below.
        if (target == "scene") fuzz::driveScene(bytes.str(), SHIVER_EXAMPLES);
        else if (target == "manifest") fuzz::driveManifest(bytes.str());
        else if (target == "timeline") fuzz::driveTimeline(bytes.str(), SHIVER_EXAMPLES);
        else fuzz::driveStore(bytes.str());
        ++replayed;
    }
    EXPECT_GT(replayed, 0u) << "no inputs kept in " << folder;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegression, ::testing::Values("scene", "manifest", "timeline", "store"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace shiver
