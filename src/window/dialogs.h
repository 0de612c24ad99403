#pragma once
// The platform's own dialogs, drawn by the window over everything else: the
// consent dialog while the consent service shows one, and the ad offers of the
// two ad SDKs while a person plays. Each is a dark card on a shade that takes
// every click, so nothing below reacts while it is up.
//
// Answers become the timeline events a recording replays:
//   consent  "Accept" or the close cross: closeConsent; its two links: openConsentLink
//   rewarded "Watch": adResult finished; "Skip" or the close cross: adResult skipped
//   interstitial and splash: "Close" only dismisses it (the first SDK hears nothing back)
// While a rewarded offer is up the game waits for the answer, as a phone's
// game does behind a full-screen ad; behind an interstitial it goes on.
//
// Texts come from the manifest settings "consentTitle" and "consentText",
// the links from the dialog the game showed. While a person plays, the window
// is the second SDK's ad network: the placements that the setting
// "adPlacements" lists are ready from the first frame.
#include <optional>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "window/overlay.h"

namespace shiver::window {

struct AdOffer {
    enum class Kind { Interstitial, Rewarded };
    Kind kind = Kind::Interstitial;
    std::string placement;  // Rewarded: the second SDK's placement
};

class WindowDialogs {
public:
    /// Ad offers are drawn only while a person plays: a timeline answers ads itself.
    explicit WindowDialogs(bool personPlays) : personPlays_(personPlays) {}

    /// Follows the game's "sdk" trace events: a shown interstitial or splash, a started ad.
    void noticeTrace(const TraceEvent& event);
    bool holdsTheGame() const { return offer_ && offer_->kind == AdOffer::Kind::Rewarded; }
    const std::optional<AdOffer>& offer() const { return offer_; }

    /// Adds the dialog shown, if any, on top of the overlay.
    void addTo(Overlay& overlay, Engine& engine) const;
    /// The timeline events of an answer clicked on a dialog; dismisses the ad offer it answers.
    std::vector<Json> answer(const std::string& answer);
    /// The timeline events that make the listed placements ready, while a person plays.
    std::vector<Json> placementsFilled(Engine& engine) const;
    /// The answer Escape gives to the dialog on top, "" when none is up.
    std::string escapeAnswer(Engine& engine) const;

private:
    bool personPlays_;
    std::optional<AdOffer> offer_;
};

}  // namespace shiver::window
