#pragma once
// Trace lines written to their output by a thread of their own.
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/core/trace.h"

namespace shiver {

/// Takes trace lines from the game's thread and writes them, in the order
/// given, from a thread of its own. The game's thread only appends each line
/// to a block; a full block is handed to the writer, and so is one not yet full
/// that has waited `flushEvery`, so a run that is killed leaves its lines
/// up to then in the output. At most `heldBlocks` full blocks wait to be
/// written: past that, a write waits for the writer, so memory stays bounded.
/// Nothing the game does depends on the writer's timing.
///
/// An event given whole has its fields, typed or JSON, taped on the game's
/// thread (TraceFieldWriter::taping) straight into the block, and formatted
/// into its line on the writer's, as TraceLineWriter would have written it.
class TraceWriter {
public:
    /// Writes the given bytes whole; false when that failed (the writer then
    /// drops what follows). Called on the writer's thread only.
    using Output = std::function<bool(std::string_view bytes)>;

    struct Limits {
        size_t blockBytes = 64 * 1024;
        size_t heldBlocks = 64;
        std::chrono::milliseconds flushEvery{500};
        /// The output grows no larger: a line that would pass it is left out
        /// and later ones that fit are written (0: no bound).
        uint64_t outputBytes = 0;
    };
    /// The lines given so far that were written and left out by the bound;
    /// whole once finish() returned.
    struct Tally {
        size_t written = 0, leftOut = 0;
    };

    explicit TraceWriter(Output output) : TraceWriter(std::move(output), Limits{}) {}
    TraceWriter(Output output, Limits limits);
    ~TraceWriter();  // finishes
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    void write(std::string_view line);
    /// The event's line, as TraceLineWriter writes it.
    void write(const TraceEvent& event);
    /// Writes out every line given and ends the thread; false if any write
    /// failed. Later calls return the same.
    bool finish();
    /// Read after finish().
    const Tally& tally() const { return tally_; }

private:
    enum class Entry : char;
    void handOverLocked();
    void handOverIfFullLocked(std::unique_lock<std::mutex>& lock);
    void run();
    /// A block's lines, formatted and cut to the bound, into `out`.
    void linesOf(std::string_view block, std::string& out);
    void cut(std::string_view line, std::string& out);

    Output output_;
    Limits limits_;
    std::mutex mutex_;
    std::condition_variable wake_;   // the writer: a block or the end
    std::condition_variable room_;   // the game's thread: a held block written
    TraceTape filling_;              // the game's thread appends entries here
    size_t fillingBytes_ = 0;        // its lines' bytes and its typed entries': what fills a block
    TraceFieldWriter taping_ = TraceFieldWriter::taping(filling_);
    TraceLineWriter lines_;          // the writer's thread's
    std::string written_;            // the writer's thread's lines of a block
    uint64_t bytes_ = 0;             // the writer's thread's count of bytes given to the output
    Tally tally_;
    std::deque<TraceTape> full_;     // handed over, oldest first
    std::vector<TraceTape> spare_;   // written blocks, kept for their capacity
    bool stopping_ = false, failed_ = false;
    std::thread thread_;
};

}  // namespace shiver
