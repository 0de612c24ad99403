/*
 * Keeps a command from overwriting its own files and puts its outputs in place only once they are
 * complete. RunFiles collects names, and check() compares them before the command opens an output.
 * OutputFile then fills a temporary, and commit() publishes it; the destructor cleans up by the
 * flags set on the way. TraceFile puts a TraceWriter on top, whose bytes come back through
 * writeAll, so the writer has to finish before the file is committed.
 */
#include "run_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>

#include "platform/core/file_lock.h"

namespace shiver {

namespace fs = std::filesystem;

namespace {

struct Identity {
    dev_t device;
    ino_t inode;
    bool operator==(const Identity&) const = default;
};

// Empty for a failed stat of whatever cause, not just for a file that is absent.
std::optional<Identity> identityOf(const fs::path& file) {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) return std::nullopt;
    return Identity{info.st_dev, info.st_ino};
}

// Two paths name one file: the same file once links are followed, or, for
// files not yet there, the same path.
bool sameFile(const fs::path& a, const fs::path& b) {
    // Standard input and output ("-") are streams, never one of the files.
    if (a == "-" || b == "-") return false;
    auto ia = identityOf(a), ib = identityOf(b);
    // Device and inode are compared together, since an inode number is unique only within its
    // device. Hard links to one file match too.
    if (ia && ib) return *ia == *ib;
    if (ia || ib) return false;
    std::error_code error;
    // Neither file exists, so only the paths can be compared: the part that exists has its links
    // resolved and the rest is normalized, which makes "a.json" and "./a.json" equal.
    return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

bool writeFully(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure, as trying again could loop forever.
        if (n <= 0) return false;
        // A write may take only part: after 4096 of 10000 bytes, the next round offers the
        // remaining 5904.
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

void RunFiles::input(std::string role, fs::path file) { inputs_.push_back({std::move(role), std::move(file)}); }
void RunFiles::output(std::string role, fs::path file) { outputs_.push_back({std::move(role), std::move(file)}); }

void RunFiles::check() const {
    for (size_t i = 0; i < outputs_.size(); ++i) {
        const Named& out = outputs_[i];
        for (const Named& in : inputs_)
            if (sameFile(out.file, in.file))
                throw FileClash(fmt::format("{}: {} is {} ({}); writing it would replace it. Choose another file.",
                                            out.role, out.file.string(), in.role, in.file.string()));
        // Looks only at earlier outputs, so each pair is tested once and the message starts with
        // the later one. Two "-" need their own test because sameFile never matches streams.
        for (size_t j = 0; j < i; ++j)
            if (out.file == "-" && outputs_[j].file == "-")
                throw FileClash(fmt::format("{}: standard output is already {}; only one output can go to it",
                                            out.role, outputs_[j].role));
            else if (sameFile(out.file, outputs_[j].file))
                throw FileClash(fmt::format("{}: {} is also the file of {}. Choose another file.", out.role,
                                            out.file.string(), outputs_[j].role));
    }
}

OutputFile::OutputFile(fs::path target, std::string_view what, Writer writer)
    : target_(std::move(target)), temporary_(target_.string() + ".partial") {
    // Reads errno when called, so it has to run before any other call that may change errno.
    auto cannotWrite = [&] {
        return OutputError(fmt::format("{}: cannot write {} ({})", target_.string(), what, std::strerror(errno)));
    };
    if (toStandardOutput() && writer == Writer::ByDescriptor) {
        fd_ = STDOUT_FILENO;
        return;
    }
    if (toStandardOutput()) {
        std::error_code error;
        std::string name = (fs::temp_directory_path(error) / "shiver-output-XXXXXX").string();
        fd_ = mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0) throw cannotWrite();
        // mkostemp has replaced the X's in `name`, so the path is known only now.
        temporary_ = name;
        spooled_ = true;
        return;
    }
    for (;;) {
        // Opened without O_TRUNC: until the lock is held, the content may belong to another run.
        // The ftruncate below empties it.
        fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) throw cannotWrite();
        if (!lockFile(fd_)) {
            std::string holder = lockHolder(fd_);
            close(fd_);
            throw OutputError(fmt::format("{}: the file is being written by {}. Wait for it to end, or choose "
                                          "another file.", target_.string(), holder));
        }
        // The holder waited for may have renamed it into place meanwhile: start again on a new one.
        struct stat held {}, named {};
        // The lock belongs to the open file, not to its name. If the name now leads to another
        // inode, or to none, this descriptor holds a file already moved away, and writing to it
        // would change the finished target.
        if (fstat(fd_, &held) == 0 && stat(temporary_.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev)
            break;
        close(fd_);
    }
    if (ftruncate(fd_, 0) != 0) {
        // Built before close and unlink, which could overwrite the errno it reports.
        OutputError error = cannotWrite();
        close(fd_);
        unlink(temporary_.c_str());
        throw error;
    }
}

OutputFile::~OutputFile() {
    if (toStandardOutput() && !spooled_) return;
    // The name goes while the descriptor is still open, so the lock covers the removal. A spooled
    // file is always removed, since its content was only on its way to standard output.
    if (spooled_ || (!done_ && !keep_)) unlink(temporary_.c_str());
    if (fd_ >= 0) close(fd_);
}

bool OutputFile::copyToStandardOutput() {
    // The writer may have made the file anew under the name: read what the name holds.
    const int in = open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    bool copied = in >= 0;
    char buffer[1 << 16];
    while (copied) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // Zero is the end of the file and a success; a negative result is a read error.
            copied = got == 0;
            break;
        }
        copied = writeFully(STDOUT_FILENO, {buffer, static_cast<size_t>(got)});
    }
    if (!copied) fmt::print(stderr, "{}: cannot copy it to standard output ({})\n", temporary_.string(), std::strerror(errno));
    if (in >= 0) close(in);
    return copied;
}

bool OutputFile::commit() {
    // Set before the rename is tried, so that after a failure the destructor leaves the temporary
    // where the message says it is.
    done_ = true;
    if (spooled_) return copyToStandardOutput();
    if (toStandardOutput()) return true;
    if (rename(temporary_.c_str(), target_.c_str()) == 0) return true;
    fmt::print(stderr, "{}: cannot put the file in place ({}); it is left in {}\n", target_.string(),
               std::strerror(errno), temporary_.string());
    return false;
}

TraceFile::TraceFile(const fs::path& target, uint64_t limitBytes)
    : file_(target, "the trace file"),
      writer_([this](std::string_view bytes) { return writeAll(file_, bytes); }, {.outputBytes = limitBytes}) {}

TraceFile::~TraceFile() {
    if (finished_) return;
    // The writer still writes through file_, so it is finished here, before the members are
    // destroyed.
    writer_.finish();
    // A run ended by an error that nothing caught keeps what it wrote.
    if (std::uncaught_exceptions() > exceptionsAtStart_) file_.keepPartial();
}

bool writeAll(OutputFile& out, std::string_view text) { return writeFully(out.descriptor(), text); }

bool TraceFile::finish() {
    finished_ = true;
    if (!writer_.finish()) {
        // Without this the destructor would remove the lines that did reach the file.
        file_.keepPartial();
        return false;
    }
    return file_.commit();
}

}  // namespace shiver
