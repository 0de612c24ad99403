/*
 * Lets a command take "-" where it expects an input file. Standard input is read to its end into
 * memory and registered under a display name, which the caller then uses like a path. The role
 * that claimed it is remembered for the whole process, so the same role may ask again without a
 * second read.
 */
#include "cli_streams.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/core/json_file.h"
#include "run_files.h"

namespace shiver {

namespace {

constexpr const char* kStandardInput = "standard input";

std::string readStandardInput() {
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw SceneLoadError({{kStandardInput, "", fmt::format("cannot read it ({})", std::strerror(errno))}});
        if (got == 0) return text;
        text.append(buffer, static_cast<size_t>(got));
        // Checked after each chunk, so an endless pipe is refused at most one 64 KiB buffer past
        // the limit; exactly the limit still passes.
        if (text.size() > inputSizeLimit())
            throw SceneLoadError(
                {{kStandardInput, "", fmt::format("is larger than the limit of {} bytes (--input-limit)", inputSizeLimit())}});
    }
}

}  // namespace

std::string streamName(const std::string& path, bool output) {
    if (!isStandardStream(path)) return path;
    return output ? "standard output" : kStandardInput;
}

std::string inputFile(const std::string& path, std::string_view role) {
    if (!isStandardStream(path)) return path;
    static std::optional<std::string> readFor;  // the role standard input was read for
    if (readFor && *readFor != role)
        throw FileClash(fmt::format("{}: standard input is already {}; only one file can come from it", role, *readFor));
    if (!readFor) {
        provideInputText(kStandardInput, readStandardInput());
        // Set only after the read succeeded: a throw above leaves standard input unclaimed.
        readFor = std::string(role);
    }
    return kStandardInput;
}

}  // namespace shiver
