/*
 * Puts the window's dialogs over the game and turns the person's answers into actions for the
 * engine. Trace events from the ad calls leave at most one pending offer in `offer_`; `addTo`
 * draws it, or else the consent dialog if that is shown. The buttons carry answer strings, which
 * `answer` maps to JSON actions, and answering an ad clears the offer. `addTo`, `answer` and
 * `escapeAnswer` share these strings and the rule that an ad goes before consent, so they must
 * change together.
 */
#include "window/dialogs.h"

#include "platform/services/consent_dialog.h"

namespace shiver::window {

namespace {

constexpr Color kShade{0, 0, 0, 0.6f};
constexpr Color kAnswerFill{0.2f, 0.42f, 0.3f, 1};
constexpr Color kLinkFill{0.14f, 0.16f, 0.24f, 1};
constexpr float kCardWidth = 640, kCardHeight = 340, kPadding = 24, kButtonHeight = 48, kCross = 36;

// A setting that is not a string gives the fallback; an empty string counts as set and is used.
std::string settingText(Engine& engine, const char* name, const char* fallback) {
    const Json& value = engine.setting(name);
    return value.is_string() ? value.get<std::string>() : fallback;
}

// A card centred on a shade, with its title, body and close cross; returns the card.
Rect addCard(Overlay& o, const std::string& title, const std::string& body, const char* closeAnswer) {
    const float w = static_cast<float>(o.width), h = static_cast<float>(o.height);
    // Covers the whole window and blocks clicks, so that the game beneath gets none while a card
    // is up.
    o.items.push_back({.kind = OverlayItem::Kind::Box, .rect = Rect(0, 0, w, h), .color = kShade, .blocksClicks = true});
    // In a 1280 by 720 window the card's corner is at 320, 190. The positions below are measured
    // from the card, so they move with it.
    const Rect card((w - kCardWidth) / 2, (h - kCardHeight) / 2, kCardWidth, kCardHeight);
    // Two pixels larger than the card on every side, which leaves a thin rim around the fill.
    o.items.push_back({.kind = OverlayItem::Kind::Box,
                       .rect = Rect(card.x() - 2, card.y() - 2, card.width() + 4, card.height() + 4),
                       .color = kPanelEdge});
    o.items.push_back({.kind = OverlayItem::Kind::Box, .rect = card, .color = kPanelFill});
    // The width leaves out the cross as well as the padding, so a long title does not run under
    // it: on a card at 320 the title ends at 900 and the cross starts at 916.
    o.items.push_back({.kind = OverlayItem::Kind::Text,
                       .rect = Rect(card.x() + kPadding, card.y() + kPadding, card.width() - 2 * kPadding - kCross, 40),
                       .text = title,
                       .color = kWhite,
                       .style = textStyle(28, TextAlignment::MiddleLeft, FontStyle::Bold)});
    o.items.push_back({.kind = OverlayItem::Kind::Text,
                       .rect = Rect(card.x() + kPadding, card.y() + kPadding + 56, card.width() - 2 * kPadding, 110),
                       .text = body,
                       .color = kWhite,
                       .style = textStyle(20, TextAlignment::UpperLeft)});
    o.items.push_back({.kind = OverlayItem::Kind::Button,
                       .rect = Rect(card.x() + card.width() - kCross - 8, card.y() + 8, kCross, kCross),
                       .text = "X",
                       .color = kButtonFill,
                       .style = textStyle(20, TextAlignment::MiddleCenter, FontStyle::Bold),
                       .answer = closeAnswer});
    return card;
}

// A row of buttons along the card's bottom, `fromBottom` above it.
void addButtonRow(Overlay& o, const Rect& card, float fromBottom, float height,
                  std::initializer_list<std::tuple<std::string, const char*, Color>> buttons, int fontSize) {
    const float gap = 16, n = static_cast<float>(buttons.size());
    // Shares the width left after padding and gaps equally. Two buttons on the 640 card get (640 -
    // 48 - 16) / 2 = 288 each, and a single one gets 592. The list must not be empty, since its
    // size is the divisor.
    const float width = (card.width() - 2 * kPadding - (n - 1) * gap) / n;
    float x = card.x() + kPadding;
    for (auto& [words, answer, fill] : buttons) {
        o.items.push_back({.kind = OverlayItem::Kind::Button,
                           .rect = Rect(x, card.y() + card.height() - fromBottom - height, width, height),
                           .text = words,
                           .color = fill,
                           .style = textStyle(fontSize, TextAlignment::MiddleCenter),
                           .answer = answer});
        x += width + gap;
    }
}

}  // namespace

// Remembers an ad offer only when a person plays; otherwise no dialog is raised for it. A newer
// offer replaces one still unanswered. The rewarded kind keeps its placement because `answer` has
// to name it in the result.
void WindowDialogs::noticeTrace(const TraceEvent& event) {
    if (!personPlays_ || event.kind != "sdk") return;
    const Json& d = event.data;
    const std::string sdk = d.value("sdk", ""), call = d.value("call", ""), notice = d.value("event", "");
    if (sdk == "first" && (call == "showInterstitial" || call == "showSplash"))
        offer_ = AdOffer{AdOffer::Kind::Interstitial, ""};
    else if (sdk == "second" && notice == "started")
        offer_ = AdOffer{AdOffer::Kind::Rewarded, d.value("placement", "")};
}

// Draws one dialog at most. A pending ad hides the consent dialog but does not close it: its state
// lives in the service, so it appears once the ad is answered.
void WindowDialogs::addTo(Overlay& o, Engine& engine) const {
    if (offer_ && offer_->kind == AdOffer::Kind::Rewarded) {
        const Rect card = addCard(o, "Rewarded video", "Watch a short video from our sponsor, or skip it.", "ad.close");
        addButtonRow(o, card, kPadding, kButtonHeight, {{"Watch", "ad.watch", kAnswerFill}, {"Skip", "ad.skip", kButtonFill}}, 22);
        return;
    }
    if (offer_) {
        const Rect card = addCard(o, "Advertisement", "A word from our sponsor.", "ad.close");
        addButtonRow(o, card, kPadding, kButtonHeight, {{"Close", "ad.close", kButtonFill}}, 22);
        return;
    }
    const auto& consent = engine.service<ConsentDialog>();
    if (!consent.isShown()) return;
    const Rect card = addCard(
        o, settingText(engine, "consentTitle", "Terms of service and privacy"),
        settingText(engine, "consentText",
                    "Please read our terms of service and privacy policy. Accepting or closing this dialog "
                    "means you agree to them."),
        "consent.close");
    // Sits above the Accept row: 24 of padding, 48 of button and a gap of 12 put its lower edge 84
    // above the card's bottom.
    addButtonRow(o, card, kPadding + kButtonHeight + 12, 40,
                 {{"Terms of service: " + consent.link(ConsentDialog::Link::Terms), "consent.terms", kLinkFill},
                  {"Privacy policy: " + consent.link(ConsentDialog::Link::Privacy), "consent.privacy", kLinkFill}},
                 14);
    addButtonRow(o, card, kPadding, kButtonHeight, {{"Accept", "consent.accept", kAnswerFill}}, 22);
}

std::vector<Json> WindowDialogs::answer(const std::string& answer) {
    // Closing counts as accepting, as the dialog's default text says, so the cross, Escape and the
    // button lead to the same action.
    if (answer == "consent.accept" || answer == "consent.close") return {{{"action", "closeConsent"}}};
    if (answer == "consent.terms") return {{{"action", "openConsentLink"}, {"which", "terms"}}};
    if (answer == "consent.privacy") return {{{"action", "openConsentLink"}, {"which", "privacy"}}};
    // Drops an ad answer that arrives with no offer pending, such as a second click on the same
    // button.
    if (!offer_ || !answer.starts_with("ad.")) return {};
    // Takes the offer out before the result is built, so that one offer gives one result at most.
    const AdOffer offer = *std::exchange(offer_, std::nullopt);
    if (offer.kind == AdOffer::Kind::Interstitial) return {};
    // Only "ad.watch" counts as finished; Skip, the cross and Escape all give "skipped". An
    // interstitial has returned above, as its closing has no result to pass on.
    return {{{"action", "adResult"}, {"placement", offer.placement}, {"result", answer == "ad.watch" ? "finished" : "skipped"}}};
}

// Builds an "adReady" action for each placement named in the settings, so that ads can be offered
// to a person. It gives an empty list when no person plays or the setting is not an array, and
// passes over entries that are not strings.
std::vector<Json> WindowDialogs::placementsFilled(Engine& engine) const {
    std::vector<Json> events;
    const Json& placements = engine.setting("adPlacements");
    if (!personPlays_ || !placements.is_array()) return events;
    for (const Json& p : placements)
        if (p.is_string()) events.push_back({{"action", "adReady"}, {"placement", p}, {"ready", true}});
    return events;
}

// Gives the answer that Escape stands for, testing the ad first as `addTo` does, so that the key
// closes the dialog on screen. With none open the result is empty.
std::string WindowDialogs::escapeAnswer(Engine& engine) const {
    if (offer_) return "ad.close";
    return engine.service<ConsentDialog>().isShown() ? "consent.close" : "";
}

}  // namespace shiver::window
