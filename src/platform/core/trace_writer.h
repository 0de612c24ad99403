#pragma once
// Trace lines written to their output by a thread of their own.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace shiver {

/// Takes trace lines from the game's thread and writes them, in the order
/// given, from a thread of its own. The game's thread only appends each line
/// to a block; a full block is handed to the writer, and so is one not yet full
/// that has waited `flushEvery`, so a run that is killed leaves its lines
/// up to then in the output. At most `heldBlocks` full blocks wait to be
/// written: past that, a write waits for the writer, so memory stays bounded.
/// Nothing the game does depends on the writer's timing.
class TraceWriter {
public:
    /// Writes the given bytes whole; false when that failed (the writer then
    /// drops what follows). Called on the writer's thread only.
    using Output = std::function<bool(std::string_view bytes)>;

    struct Limits {
        size_t blockBytes = 64 * 1024;
        size_t heldBlocks = 64;
        std::chrono::milliseconds flushEvery{500};
    };

    explicit TraceWriter(Output output) : TraceWriter(std::move(output), Limits{}) {}
    TraceWriter(Output output, Limits limits);
    ~TraceWriter();  // finishes
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    void write(std::string_view line);
    /// Writes out every line given and ends the thread; false if any write
    /// failed. Later calls return the same.
    bool finish();

private:
    void handOverLocked();
    void run();

    Output output_;
    Limits limits_;
    std::mutex mutex_;
    std::condition_variable wake_;   // the writer: a block or the end
    std::condition_variable room_;   // the game's thread: a held block written
    std::string filling_;            // the game's thread appends here
    std::deque<std::string> full_;   // handed over, oldest first
    std::vector<std::string> spare_; // written blocks, kept for their capacity
    bool stopping_ = false, failed_ = false;
    std::thread thread_;
};

}  // namespace shiver
