#pragma once
// The two advertising SDKs, as headless fakes. Every call is recorded in order
// as an "sdk" trace event {"sdk": "first" | "second", "call": name, ...arguments};
// every notification the second SDK delivers as {"sdk": "second", "event": name, ...}.
//
// The second SDK's readiness per placement and the result of its next show are
// set by tests (setReady, setNextResult) or by the timeline actions
// "adReady" {"placement", "ready"} and "adResult" {"placement", "result"}.
// Its listener notifications run on the game thread, in the SDK service's
// frame update (after routines, before onAfterUpdate), never inside the call
// that caused them:
//   initialize: "ready" for each placement already ready, in the next frame
//               (an invalid game identifier: "error" instead, and it stays uninitialised)
//   setReady(p, true) once initialised: "ready" p in the next frame
//   show(p), p ready: "started" p in the next frame, "finished" p in the frame after,
//               with the result set for p by then (default finished)
//   show(p), p not ready: "error" then "finished" p failed, in the next frame
//
// Manifest settings: "adGameId" (the second SDK's nine-digit game identifier,
// checked when the manifest loads), "adDefaultPlacement" (default "video"),
// "clockStartMs" (milliseconds since 1970 at the start of the run; absent:
// the system clock when the engine started).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"

namespace shiver {

class SecondAdSdk;

// ---- the first SDK ------------------------------------------------------------------

enum class InterstitialMode { Automatic, Manual };

class FirstAdSdk {
public:
    explicit FirstAdSdk(Engine& engine) : engine_(engine) {}
    void showDefaultInterstitial(InterstitialMode mode = InterstitialMode::Automatic, std::string_view tag = {});
    void showSplash();  // with the SDK's own splash settings
    void reportConsent(std::string_view type, bool given, int64_t timestampMs);

private:
    Engine& engine_;
};

// ---- the second SDK -----------------------------------------------------------------

enum class AdResult { Failed, Skipped, Finished };
std::string_view adResultName(AdResult result);  // "failed", "skipped", "finished"
bool parseAdResult(std::string_view name, AdResult& out);

/// Receives the second SDK's notifications while registered. A listener
/// unregisters itself when destroyed; a copy starts unregistered.
class AdListener {
public:
    AdListener() = default;
    AdListener(const AdListener&) {}
    AdListener& operator=(const AdListener&) { return *this; }
    virtual ~AdListener();

    virtual void onAdReady(const std::string& placement) {}
    virtual void onAdError(const std::string& message) {}
    virtual void onAdStarted(const std::string& placement) {}
    virtual void onAdFinished(const std::string& placement, AdResult result) {}

private:
    friend class SecondAdSdk;
    SecondAdSdk* sdk_ = nullptr;
};

class SecondAdSdk {
public:
    explicit SecondAdSdk(Engine& engine) : engine_(engine) {}
    ~SecondAdSdk();

    /// Game calls.
    void initialize(std::string_view gameId, bool testMode, Requester by = {});
    bool isInitialized() const { return initialized_; }
    bool isReady(std::string_view placement);
    bool isReady() { return isReady(defaultPlacement()); }
    void show(std::string_view placement);
    void show() { show(defaultPlacement()); }
    void addListener(AdListener& listener);
    void removeListener(AdListener& listener);
    std::string defaultPlacement() const;

    /// The fake's controls.
    void setReady(std::string_view placement, bool ready);
    void setNextResult(std::string_view placement, AdResult result);  // for the next show only

    /// Delivers the notifications that are due in this frame.
    void deliverDue();

private:
    enum class NoticeKind { Ready, Error, Started, Finished };
    struct Notice {
        int64_t dueFrame;
        NoticeKind kind;
        std::string text;  // the placement, or the error message
        AdResult result = AdResult::Finished;
        bool resultWhenDue = false;  // the result set by then replaces `result`
    };
    void queue(int64_t framesAhead, NoticeKind kind, std::string text, AdResult result = AdResult::Finished,
               bool resultWhenDue = false);
    void notify(AdListener& listener, const Notice& notice);
    void record(std::string_view call, Json fields);

    Engine& engine_;
    bool initialized_ = false;
    std::map<std::string, bool, std::less<>> ready_;
    std::map<std::string, AdResult, std::less<>> nextResult_;
    std::vector<AdListener*> listeners_;  // null where one left during a delivery
    std::vector<Notice> notices_;
    std::vector<Notice> delivering_;
};

/// True for exactly nine ASCII digits.
bool isValidAdGameId(std::string_view gameId);

// ---- the service ----------------------------------------------------------------------

class AdSdks : public Service {
public:
    explicit AdSdks(Engine& engine);
    FirstAdSdk& first() { return first_; }
    SecondAdSdk& second() { return second_; }

    /// The "adGameId" setting as text, "" when absent or invalid (warned when the manifest loads).
    const std::string& configuredGameId() const { return gameId_; }
    /// Whole milliseconds since 1970: the clock's start plus the engine's unscaled time.
    int64_t nowMs() const;
    void setClockStart(int64_t epochMs) { clockStartMs_ = epochMs; }

    void frameUpdate(double dt) override;
    void manifestLoaded() override;

private:
    FirstAdSdk first_;
    SecondAdSdk second_;
    std::string gameId_;
    int64_t clockStartMs_;
};

}  // namespace shiver
