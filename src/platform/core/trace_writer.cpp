#include "platform/core/trace_writer.h"

namespace shiver {

TraceWriter::TraceWriter(Output output, Limits limits) : output_(std::move(output)), limits_(limits) {
    filling_.reserve(limits_.blockBytes);
    thread_ = std::thread([this] { run(); });
}

TraceWriter::~TraceWriter() { finish(); }

void TraceWriter::write(std::string_view line) {
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    filling_ += line;
    if (filling_.size() < limits_.blockBytes) return;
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
    if (spare_.empty()) {
        filling_ = std::string();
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
        std::string block = std::move(full_.front());
        full_.pop_front();
        const bool writing = !failed_;
        lock.unlock();
        const bool written = writing && output_(block);
        block.clear();
        lock.lock();
        if (writing && !written) failed_ = true;
        spare_.push_back(std::move(block));
        room_.notify_one();
    }
}

}  // namespace shiver
