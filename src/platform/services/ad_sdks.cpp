/*
 * Plays the part of two ad SDKs without showing an ad. Calls to the first one only leave a trace
 * record. The second also queues notices due one or two frames ahead, which frameUpdate delivers
 * to the listeners through deliverDue, so an answer never arrives inside the call that caused it.
 * Whether a placement is ready and how its next ad ends are state set from outside, here by the
 * two timeline actions at the end. The service owns both SDKs and takes its clock start and game
 * identifier from the manifest.
 */
#include "platform/services/ad_sdks.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "platform/core/timeline_actions.h"

namespace shiver {

static ServiceRegistration<AdSdks> serviceRegistration(ServiceOrder::AdSdks);

// ---- the first SDK ------------------------------------------------------------------

void FirstAdSdk::showDefaultInterstitial(InterstitialMode mode, std::string_view tag) {
    engine_.trace().record("sdk", {{"sdk", "first"},
                                   {"call", "showInterstitial"},
                                   {"mode", mode == InterstitialMode::Automatic ? "automatic" : "manual"},
                                   {"tag", tag}});
}

void FirstAdSdk::showSplash() { engine_.trace().record("sdk", {{"sdk", "first"}, {"call", "showSplash"}}); }

void FirstAdSdk::reportConsent(std::string_view type, bool given, int64_t timestampMs) {
    engine_.trace().record("sdk", {{"sdk", "first"},
                                   {"call", "reportConsent"},
                                   {"type", type},
                                   {"given", given},
                                   {"timestampMs", timestampMs}});
}

// ---- the second SDK -----------------------------------------------------------------

std::string_view adResultName(AdResult result) {
    switch (result) {
        case AdResult::Failed: return "failed";
        case AdResult::Skipped: return "skipped";
        case AdResult::Finished: return "finished";
    }
    // Reached only by a value that is none of the three cases above.
    return "finished";
}

// Compares with adResultName, so the names read and the names traced cannot drift apart. The match
// is case-sensitive, and `out` keeps its value when nothing matches.
bool parseAdResult(std::string_view name, AdResult& out) {
    for (AdResult r : {AdResult::Failed, AdResult::Skipped, AdResult::Finished})
        if (adResultName(r) == name) {
            out = r;
            return true;
        }
    return false;
}

// Checked as text, so leading zeros count: "012345678" passes, while eight digits or a space among
// them do not.
bool isValidAdGameId(std::string_view gameId) {
    return gameId.size() == 9 && std::all_of(gameId.begin(), gameId.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Listener and SDK point at each other, so whichever is destroyed first clears the other's
// pointer.
AdListener::~AdListener() {
    if (sdk_) sdk_->removeListener(*this);
}

SecondAdSdk::~SecondAdSdk() {
    // A slot is null from a listener's removal until the next deliverDue.
    for (AdListener* l : listeners_)
        if (l) l->sdk_ = nullptr;
}

// `sdk` and `call` are set last and replace fields of the same name.
void SecondAdSdk::record(std::string_view call, Json fields) {
    fields["sdk"] = "second";
    fields["call"] = call;
    engine_.trace().record("sdk", std::move(fields));
}

// The call is traced even when it changes nothing. A refused identifier leaves the SDK
// uninitialized, so a later call with a good one still works; after a success, further calls stop
// at the trace.
void SecondAdSdk::initialize(std::string_view gameId, bool testMode, Requester by) {
    record("initialize", {{"gameId", gameId}, {"testMode", testMode}});
    if (initialized_) return;
    if (!isValidAdGameId(gameId)) {
        std::string message = fmt::format(
            "{}Second ad SDK: the game identifier \"{}\" is not a nine-digit number, so no ads will show; "
            "give the nine digits in the manifest setting \"adGameId\" or the scene's game identifier field.",
            by.prefix(), gameId);
        engine_.app().logWarning(message);
        // Moved only here, as the warning above still needs the text.
        queue(1, NoticeKind::Error, std::move(message));
        return;
    }
    initialized_ = true;
    // Placements made ready before initialization got no notice from setReady; they are announced
    // now.
    for (auto& [placement, ready] : ready_)
        if (ready) queue(1, NoticeKind::Ready, placement);
}

bool SecondAdSdk::isReady(std::string_view placement) {
    auto it = ready_.find(placement);
    bool ready = initialized_ && it != ready_.end() && it->second;
    record("isReady", {{"placement", placement}, {"ready", ready}});
    return ready;
}

void SecondAdSdk::show(std::string_view placement) {
    record("show", {{"placement", placement}});
    auto it = ready_.find(placement);
    if (!initialized_ || it == ready_.end() || !it->second) {
        // A refused show still ends with a Finished notice, after the Error one and in the same
        // frame, so a listener waiting for the end is not left hanging. A result set by
        // setNextResult is not used up by it.
        queue(1, NoticeKind::Error, fmt::format("Placement \"{}\" is not ready.", placement));
        queue(1, NoticeKind::Finished, std::string(placement), AdResult::Failed);
        return;
    }
    queue(1, NoticeKind::Started, std::string(placement));
    // Shown at frame 100, the ad starts at 101 and ends at 102. The result given here holds only
    // if setNextResult has left none for the placement by then. The placement stays ready until
    // setReady says otherwise.
    queue(2, NoticeKind::Finished, std::string(placement), AdResult::Finished, true);
}

// A listener belongs to one SDK at a time: adding it again does nothing, and adding it to another
// SDK removes it from the first.
void SecondAdSdk::addListener(AdListener& listener) {
    if (listener.sdk_ == this) return;
    if (listener.sdk_) listener.sdk_->removeListener(listener);
    listener.sdk_ = this;
    listeners_.push_back(&listener);
}

void SecondAdSdk::removeListener(AdListener& listener) {
    if (listener.sdk_ != this) return;
    listener.sdk_ = nullptr;
    // The slot is emptied, not erased, because a listener may be removed from within a callback
    // while deliverDue walks the list; erasing would shift the later ones and one would be passed
    // over.
    std::replace(listeners_.begin(), listeners_.end(), &listener, static_cast<AdListener*>(nullptr));
}

std::string SecondAdSdk::defaultPlacement() const {
    const Json& setting = engine_.setting("adDefaultPlacement");
    return setting.is_string() ? setting.get<std::string>() : "video";
}

void SecondAdSdk::setReady(std::string_view placement, bool ready) {
    engine_.trace().record("sdk",
                           {{"sdk", "second"}, {"control", "ready"}, {"placement", placement}, {"ready", ready}});
    auto [it, inserted] = ready_.try_emplace(std::string(placement), false);
    // Only a change from not ready to ready is announced, so repeating `true` queues no second
    // notice. Before initialization the state is just kept for initialize to announce.
    if (ready && !it->second && initialized_) queue(1, NoticeKind::Ready, std::string(placement));
    it->second = ready;
}

void SecondAdSdk::setNextResult(std::string_view placement, AdResult result) {
    engine_.trace().record(
        "sdk", {{"sdk", "second"}, {"control", "result"}, {"placement", placement}, {"result", adResultName(result)}});
    // One result is held per placement; setting another before an ad ends replaces it.
    nextResult_.insert_or_assign(std::string(placement), result);
}

void SecondAdSdk::queue(int64_t framesAhead, NoticeKind kind, std::string text, AdResult result, bool resultWhenDue) {
    notices_.push_back({engine_.time().frameCount + framesAhead, kind, std::move(text), result, resultWhenDue});
}

void SecondAdSdk::deliverDue() {
    // Emptied slots are dropped here, before the walk over the listeners begins.
    std::erase(listeners_, nullptr);
    const int64_t frame = engine_.time().frameCount;
    // Taken out first: notices queued while delivering are due in a later frame.
    delivering_.clear();
    // Closes the gaps in place and keeps the order of the notices that stay. With due frames 5, 7,
    // 5 at frame 5, the middle one moves to slot 0 and `kept` ends at 1. The address check avoids
    // moving a notice onto itself.
    size_t kept = 0;
    for (Notice& n : notices_) {
        if (n.dueFrame <= frame) delivering_.push_back(std::move(n));
        else if (&notices_[kept++] != &n) notices_[kept - 1] = std::move(n);
    }
    notices_.resize(kept);

    // Indexed by the value of NoticeKind, so the names must follow the order of its enumerators.
    static constexpr const char* kEventNames[] = {"ready", "error", "started", "finished"};
    for (Notice& notice : delivering_) {
        // The viewer's answer may come while the ad plays: the result is the one set when it ends.
        if (notice.resultWhenDue)
            if (auto next = nextResult_.find(notice.text); next != nextResult_.end()) {
                notice.result = next->second;
                // Used up by this ad; the next one at the placement finishes normally unless a new
                // result is set.
                nextResult_.erase(next);
            }
        Json fields = {{"sdk", "second"}, {"event", kEventNames[static_cast<int>(notice.kind)]}};
        if (notice.kind == NoticeKind::Error) fields["message"] = notice.text;
        else fields["placement"] = notice.text;
        if (notice.kind == NoticeKind::Finished) fields["result"] = adResultName(notice.result);
        // Traced before the listeners run, so whatever they record comes after the event that
        // caused it.
        engine_.trace().record("sdk", std::move(fields));
        // Walked by index with the size read each time, since a callback may add listeners and
        // make the vector reallocate. One added during the walk gets this notice too.
        for (size_t i = 0; i < listeners_.size(); ++i)
            if (AdListener* listener = listeners_[i]) notify(*listener, notice);
    }
}

void SecondAdSdk::notify(AdListener& listener, const Notice& notice) {
    auto call = [&] {
        switch (notice.kind) {
            case NoticeKind::Ready: listener.onAdReady(notice.text); break;
            case NoticeKind::Error: listener.onAdError(notice.text); break;
            case NoticeKind::Started: listener.onAdStarted(notice.text); break;
            case NoticeKind::Finished: listener.onAdFinished(notice.text, notice.result); break;
        }
    };
    // A script listening reports its missing references like any hook would.
    if (auto* component = dynamic_cast<Component*>(&listener)) engine_.guarded(*component, call);
    else call();
}

// ---- the service ----------------------------------------------------------------------

AdSdks::AdSdks(Engine& engine)
    : Service(engine),
      first_(engine),
      second_(engine),
      clockStartMs_(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count()) {}

// A real time summed to 0.29999999999999 s gives 299.99999999999 ms, which would floor to 299;
// with the allowance it gives 300.
int64_t AdSdks::nowMs() const {
    // The small allowance keeps whole milliseconds whole despite the sum of frame times.
    return clockStartMs_ + static_cast<int64_t>(std::floor(engine_.time().realTime * 1000 + 1e-6));
}

void AdSdks::frameUpdate(double) { second_.deliverDue(); }

void AdSdks::manifestLoaded() {
    const std::string file = engine_.manifest().file.string();
    // Up to the end of the year 9999, so that the clock cannot overflow however long the run.
    constexpr int64_t kLatestStartMs = 253'402'300'799'999;
    // With a start from the manifest, nowMs depends on the engine's time alone and not on the
    // machine's clock. An absent setting or a refused one leaves the start as it was. An unsigned
    // number is also compared unsigned, so refusing a huge one does not rest on its conversion to
    // int64_t.
    const Json& start = engine_.setting("clockStartMs");
    if (start.is_number_integer() && start.get<int64_t>() >= 0 && start.get<int64_t>() <= kLatestStartMs &&
        (!start.is_number_unsigned() || start.get<uint64_t>() <= static_cast<uint64_t>(kLatestStartMs)))
        clockStartMs_ = start.get<int64_t>();
    else if (!start.is_null())
        engine_.app().logWarning(fmt::format(
            "Manifest {}: setting \"clockStartMs\" must be whole milliseconds since 1970, from 0 to {}, found {}.",
            file, kLatestStartMs, jsonText(start)));

    // Cleared first, so an absent or refused setting leaves no identifier from an earlier load.
    gameId_.clear();
    const Json& id = engine_.setting("adGameId");
    if (id.is_null()) return;
    // A bare number is accepted through its text, but an identifier starting with 0 has to be a
    // string, as JSON numbers cannot have leading zeros.
    std::string text = id.is_string() ? id.get<std::string>() : jsonText(id);
    if (isValidAdGameId(text)) gameId_ = std::move(text);
    else
        engine_.app().logWarning(fmt::format(
            "Manifest {}: setting \"adGameId\" must be the second ad SDK's nine-digit game identifier "
            "(a string of nine digits), found {}.",
            file, jsonText(id)));
}

// ---- timeline actions -----------------------------------------------------------------

namespace {

// Throws when the field is absent, not a string or empty; `action` only names the culprit in the
// message.
std::string placementOf(const Json& event, std::string_view action) {
    auto p = event.find("placement");
    if (p == event.end() || !p->is_string() || p->get<std::string>().empty())
        throw std::invalid_argument(fmt::format("{}: \"placement\" must be the name of an ad placement", action));
    return p->get<std::string>();
}

const TimelineActionRegistration readyAction(
    "adReady", {"adReady {\"placement\": name, \"ready\": true | false}: the second ad SDK has an ad ready, or not",
                [](Engine& engine, const Json& event) {
                    // Both fields are checked before the SDK is touched, so a bad event changes
                    // nothing.
                    std::string placement = placementOf(event, "adReady");
                    auto ready = event.find("ready");
                    if (ready == event.end() || !ready->is_boolean())
                        throw std::invalid_argument("adReady: \"ready\" must be true or false");
                    engine.service<AdSdks>().second().setReady(placement, ready->get<bool>());
                },
                std::vector<TimelineField>{{"placement", TimelineFieldType::Text}, {"ready", TimelineFieldType::Bool}}});

const TimelineActionRegistration resultAction(
    "adResult",
    {"adResult {\"placement\": name, \"result\": \"failed\" | \"skipped\" | \"finished\"}: how the next ad ends",
     [](Engine& engine, const Json& event) {
         std::string placement = placementOf(event, "adResult");
         auto result = event.find("result");
         AdResult parsed;
         if (result == event.end() || !result->is_string() || !parseAdResult(result->get<std::string>(), parsed))
             throw std::invalid_argument("adResult: \"result\" must be \"failed\", \"skipped\" or \"finished\"");
         // `parsed` has a value by now: the condition above throws unless parseAdResult has set
         // it.
         engine.service<AdSdks>().second().setNextResult(placement, parsed);
     },
     std::vector<TimelineField>{{"placement", TimelineFieldType::Text}, {"result", TimelineFieldType::Text}}});

}  // namespace

}  // namespace shiver
