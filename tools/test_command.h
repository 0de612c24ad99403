#pragma once
// `shiver test`: a game's playtests run as a test suite, each a `shiver run`
// of its own in a process of this program, several at once.
#include <string>
#include <vector>

namespace shiver {

struct TestOptions {
    std::string manifest;
    std::vector<std::string> timelines;  // empty: the manifest's "playtests"
    int jobs = 0;                        // 0: one per core this process may use
    double timeout = 300;                // wall seconds per playtest, unless it names its own
    std::string junit;                   // JUnit XML written here, if set
    std::string html;                    // trace pages and index.html written into this folder, if set
    std::string keep;                    // each playtest's store, trace and output kept in this empty folder, if set
    bool quiet = false;                  // only the failures and the total
};

/// Exit status: 0 when every playtest passed, 4 when one failed or timed out,
/// 1 for a bad manifest, 2 for bad usage.
int testCommand(const TestOptions& options);

}  // namespace shiver
