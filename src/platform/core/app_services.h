#pragma once
// Application services: the debug log, quitting, opening web pages.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace shiver {

class Trace;

/// Opens an address in the user's browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    /// Whether a program was started for the address; nullopt when the opener
    /// starts none (the headless one).
    virtual std::optional<bool> open(const std::string& url) = 0;
};
/// Starts nothing; the request is only recorded in the trace.
std::unique_ptr<UrlOpener> makeHeadlessUrlOpener();
/// Starts `program` (found on PATH, no shell) with the address as its single
/// argument and returns at once, never waiting for it. The program gets the
/// standard output and error and no other open file of this process; its
/// standard input is /dev/null. Programs that have ended are reaped at the next
/// open and when the opener goes.
std::unique_ptr<UrlOpener> makeSystemUrlOpener(std::string program = "xdg-open");

/// Only absolute http and https addresses are opened.
bool isWebAddress(std::string_view url);

class AppServices {
public:
    explicit AppServices(Trace& trace) : trace_(trace), opener_(makeHeadlessUrlOpener()) {}

    void logInfo(std::string_view line);
    void logWarning(std::string_view line);
    /// A warning logged before that came up `repeats` more times: one "log" event
    /// that says how many ("repeats"), so that the account counts every one.
    void logRepeatedWarning(std::string_view line, uint64_t repeats);
    void quit();
    bool quitRequested() const { return quitRequested_; }
    /// Opens the address only if it is a web address, and records the request
    /// ("browser": url, opened, and with a program set, whether it started).
    void openUrl(std::string_view url);
    void setUrlOpener(std::unique_ptr<UrlOpener> opener) { opener_ = std::move(opener); }

private:
    Trace& trace_;
    std::unique_ptr<UrlOpener> opener_;
    bool quitRequested_ = false;
};

}  // namespace shiver
