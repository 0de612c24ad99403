/*
 * Records log lines, quit requests and web page requests as trace events, and starts the browser
 * program where an opener for it is set. A page request passes the address check and a length
 * check first, then goes to the current opener, and its outcome is traced before any warning is
 * logged. The system opener keeps the ids of the programs it started so that it can reap them
 * later.
 */
#include "platform/core/app_services.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fmt/format.h>
#include <vector>

#include "platform/core/trace.h"

extern char** environ;

namespace shiver {

namespace {

class HeadlessUrlOpener : public UrlOpener {
public:
    std::optional<bool> open(const std::string&) override { return std::nullopt; }
};

class SystemUrlOpener : public UrlOpener {
public:
    explicit SystemUrlOpener(std::string program) : program_(std::move(program)) {}
    ~SystemUrlOpener() override { reapEnded(); }

    std::optional<bool> open(const std::string& url) override {
        reapEnded();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // File actions run in the order they were added: standard input is already open as
        // descriptor 0, so closing from 3 upwards leaves it, output and error.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        // The argument list wants non-const pointers and a null at its end; both strings outlive
        // the spawn call.
        std::vector<char*> argv{program_.data(), const_cast<char*>(url.c_str()), nullptr};
        pid_t pid;
        bool started = posix_spawnp(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (started) running_.push_back(pid);
        return started;
    }

private:
    void reapEnded() {
        // With WNOHANG, waitpid gives 0 while the program runs. Its id (ended) or -1 (no such
        // child) drops the entry.
        std::erase_if(running_, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
    }

    std::string program_;
    std::vector<pid_t> running_;
};

}  // namespace

std::unique_ptr<UrlOpener> makeHeadlessUrlOpener() { return std::make_unique<HeadlessUrlOpener>(); }
std::unique_ptr<UrlOpener> makeSystemUrlOpener(std::string program) {
    return std::make_unique<SystemUrlOpener>(std::move(program));
}

bool isWebAddress(std::string_view url) {
    auto scheme = url.substr(0, url.find("://"));
    // Without a separator the scheme is the whole string and is refused. A bare http scheme with
    // its separator has 7 characters, 4 + 3, and is refused as well.
    if (scheme.size() == url.size() || url.size() <= scheme.size() + 3) return false;
    std::string lower;
    for (char c : scheme) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "http" && lower != "https") return false;
    // Spaces and control characters are refused. The unsigned cast lets bytes from 128 up pass,
    // which a signed char would make negative.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ') return false;
    return true;
}

namespace {
// A "log" event's data, its members put in place: an initializer list would
// build each pair as a list first.
Json logData(std::string_view level, std::string_view line) {
    Json data(Json::value_t::object);
    data.emplace("level", level);
    data.emplace("line", line);
    return data;
}
}  // namespace

void AppServices::logInfo(std::string_view line) { trace_.record("log", logData("info", line)); }

void AppServices::logWarning(std::string_view line) { trace_.record("log", logData("warning", line)); }

void AppServices::logRepeatedWarning(std::string_view line, uint64_t repeats) {
    Json data = logData("warning", line);
    data.emplace("repeats", repeats);
    trace_.record("log", std::move(data));
}

void AppServices::quit() {
    quitRequested_ = true;
    trace_.record("quit", Json::object());
}

// The system's bound on one argument of a program (MAX_ARG_STRLEN), the final NUL included.
constexpr size_t kMaxArgumentBytes = 32 * 4096;

void AppServices::openUrl(std::string_view url) {
    // The final NUL counts too: 131071 bytes still fit, 131072 do not.
    const bool tooLong = url.size() >= kMaxArgumentBytes;
    bool allowed = isWebAddress(url) && !tooLong;
    // -1: no program was asked to start (a refused address, or the headless opener).
    int started = -1;
    if (allowed)
        if (const std::optional<bool> result = opener_->open(std::string(url))) started = *result ? 1 : 0;
    Json event = {{"url", url}, {"opened", allowed}};
    // The key is left out when no program was asked to start, so a missing "started" differs from
    // false.
    if (started >= 0) event["started"] = started == 1;
    trace_.record("browser", std::move(event));
    // Tested first, so that the warning for an oversized address gives its length and does not
    // copy the address into the log.
    if (tooLong)
        logWarning(fmt::format("Refused to open a page whose address is {} bytes long; the system passes at most {} "
                               "to a program",
                               url.size(), kMaxArgumentBytes - 1));
    else if (!allowed) logWarning("Refused to open a page that is not an http or https address: " + std::string(url));
    else if (started == 0) logWarning("Could not start the browser program for the page " + std::string(url));
}

}  // namespace shiver
