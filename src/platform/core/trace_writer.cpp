#include "platform/core/trace_writer.h"

#include <cstring>

#include "platform/core/byte_record.h"

namespace shiver {

// What the game's thread appends to a block: a line ('L', its length in four
// bytes and its bytes) or an event ('T', its frame and time in eight bytes
// each, then its kind and the tape of its fields, each as its length and its bytes).
enum class TraceWriter::Entry : char { Line = 'L', Taped = 'T' };

using byte_record::put;
using byte_record::putSized;
using byte_record::take;
using byte_record::takeSized;

TraceWriter::TraceWriter(Output output, Limits limits) : output_(std::move(output)), limits_(limits) {
    filling_.reserve(limits_.blockBytes);
    thread_ = std::thread([this] { run(); });
}

TraceWriter::~TraceWriter() { finish(); }

void TraceWriter::write(std::string_view line) {
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    put(filling_, Entry::Line);
    putSized(filling_, line);
    fillingBytes_ += line.size();
    handOverIfFullLocked(lock);
}

void TraceWriter::write(const TraceEvent& event) {
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    const size_t start = filling_.size();
    put(filling_, Entry::Taped);
    put(filling_, event.frame);
    put(filling_, event.time);
    putSized(filling_, event.kind);
    // The tape's length, known once it is written.
    const size_t lengthAt = filling_.size();
    put(filling_, uint32_t{0});
    try {
        event.writeFields(taping_);
    } catch (...) {
        filling_.truncate(start);
        throw;
    }
    filling_.overwrite(lengthAt, static_cast<uint32_t>(filling_.size() - lengthAt - sizeof(uint32_t)));
    fillingBytes_ += filling_.size() - start;
    handOverIfFullLocked(lock);
}

void TraceWriter::handOverIfFullLocked(std::unique_lock<std::mutex>& lock) {
    if (fillingBytes_ < limits_.blockBytes) return;
    room_.wait(lock, [this] { return full_.size() < limits_.heldBlocks; });
    // The writer may have taken the block meanwhile, having waited long enough for it.
    if (filling_.empty()) return;
    handOverLocked();
    wake_.notify_one();
}

bool TraceWriter::finish() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return !failed_;
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    return !failed_;
}

void TraceWriter::handOverLocked() {
    full_.push_back(std::move(filling_));
    fillingBytes_ = 0;
    if (spare_.empty()) {
        filling_ = TraceTape();
        filling_.reserve(limits_.blockBytes);
    } else {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
    }
}

void TraceWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (full_.empty()) {
            wake_.wait_for(lock, limits_.flushEvery, [this] { return !full_.empty() || stopping_; });
            // Nothing handed over in time, or the end: the block being filled goes as it is.
            if (full_.empty()) {
                if (!filling_.empty()) handOverLocked();
                else if (stopping_) return;
                else continue;
            }
        }
        TraceTape block = std::move(full_.front());
        full_.pop_front();
        const bool writing = !failed_;
        lock.unlock();
        written_.clear();
        linesOf(block.bytes(), written_);
        const bool written = !writing || written_.empty() || output_(written_);
        block.clear();
        lock.lock();
        if (!written) failed_ = true;
        spare_.push_back(std::move(block));
        room_.notify_one();
    }
}

void TraceWriter::linesOf(std::string_view block, std::string& out) {
    const char* at = block.data();
    const char* const end = at + block.size();
    while (at < end) {
        if (static_cast<Entry>(*at++) == Entry::Line) {
            cut(takeSized(at), out);
            continue;
        }
        const auto frame = take<int64_t>(at);
        const auto time = take<double>(at);
        const std::string_view kind = takeSized(at);
        cut(lines_.line(frame, time, kind, takeSized(at)), out);
    }
}

void TraceWriter::cut(std::string_view line, std::string& out) {
    if (limits_.outputBytes != 0 && bytes_ + line.size() > limits_.outputBytes) {
        ++tally_.leftOut;
        return;
    }
    out += line;
    bytes_ += line.size();
    ++tally_.written;
}

}  // namespace shiver
