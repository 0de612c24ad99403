#pragma once
// Application services: the debug log, quitting, opening web pages.
#include <memory>
#include <string>
#include <string_view>

namespace shiver {

class Trace;

// Opens an address in the user's browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const std::string& url) = 0;
};
// Records nothing itself; the request is already in the trace.
std::unique_ptr<UrlOpener> makeHeadlessUrlOpener();
// Starts `program` (found on PATH, no shell) with the address as its single argument.
std::unique_ptr<UrlOpener> makeSystemUrlOpener(std::string program = "xdg-open");

// Only absolute http and https addresses are opened.
bool isWebAddress(std::string_view url);

class AppServices {
public:
    explicit AppServices(Trace& trace) : trace_(trace), opener_(makeHeadlessUrlOpener()) {}

    void logInfo(std::string_view line);
    void logWarning(std::string_view line);
    void quit();
    bool quitRequested() const { return quitRequested_; }
    // Records the request; opens it only if it is a web address.
    void openUrl(std::string_view url);
    void setUrlOpener(std::unique_ptr<UrlOpener> opener) { opener_ = std::move(opener); }

private:
    Trace& trace_;
    std::unique_ptr<UrlOpener> opener_;
    bool quitRequested_ = false;
};

}  // namespace shiver
