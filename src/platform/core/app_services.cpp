#include "platform/core/app_services.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <vector>

#include "platform/core/trace.h"

extern char** environ;

namespace shiver {

namespace {

class HeadlessUrlOpener : public UrlOpener {
public:
    void open(const std::string&) override {}
};

class SystemUrlOpener : public UrlOpener {
public:
    explicit SystemUrlOpener(std::string program) : program_(std::move(program)) {}
    void open(const std::string& url) override {
        std::vector<char*> argv{program_.data(), const_cast<char*>(url.c_str()), nullptr};
        pid_t pid;
        // Launchers such as xdg-open hand the page to the browser and return at once.
        if (posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, nullptr, 0);
    }

private:
    std::string program_;
};

}  // namespace

std::unique_ptr<UrlOpener> makeHeadlessUrlOpener() { return std::make_unique<HeadlessUrlOpener>(); }
std::unique_ptr<UrlOpener> makeSystemUrlOpener(std::string program) {
    return std::make_unique<SystemUrlOpener>(std::move(program));
}

bool isWebAddress(std::string_view url) {
    auto scheme = url.substr(0, url.find("://"));
    if (scheme.size() == url.size() || url.size() <= scheme.size() + 3) return false;
    std::string lower;
    for (char c : scheme) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "http" && lower != "https") return false;
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ') return false;
    return true;
}

void AppServices::logInfo(std::string_view line) { trace_.record("log", {{"level", "info"}, {"line", line}}); }

void AppServices::logWarning(std::string_view line) {
    trace_.record("log", {{"level", "warning"}, {"line", line}});
}

void AppServices::quit() {
    quitRequested_ = true;
    trace_.record("quit", Json::object());
}

void AppServices::openUrl(std::string_view url) {
    bool allowed = isWebAddress(url);
    trace_.record("browser", {{"url", url}, {"opened", allowed}});
    if (allowed) opener_->open(std::string(url));
    else logWarning("Refused to open a page that is not an http or https address: " + std::string(url));
}

}  // namespace shiver
