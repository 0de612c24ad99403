#pragma once
// The menus' outside services: the consent dialog shown until it has been
// closed once, the makers' web pages, and the second SDK's rewarded ad.
#include <string>

#include "platform/core/engine.h"
#include "platform/core/field_traits.h"
#include "platform/services/ad_sdks.h"
#include "platform/services/consent_dialog.h"
#include "progression/progress_keys.h"

namespace shiver {

/// Shows the terms and privacy dialog unless the consent flag under `policyKey`
/// is 1. Every closing counts as consent: it is reported to the first ad SDK
/// and remembered.
class PolicyMenu : public ScriptComponent {
public:
    std::string policyKey{progress::kDefaultConsentKey};

    template <class B>
    static void describe(B& b) {
        b.summary("The consent dialog: shown in its first frame until it has been closed once, after which the consent flag is stored and reported to the ad SDK.");
        b.field("policyKey", &PolicyMenu::policyKey).operation("onMenuClosed", &PolicyMenu::onMenuClosed);
    }

    void onStart() override;
    /// The dialog's closed callback.
    void onMenuClosed();

private:
    static void recordConsent(Engine& engine, const std::string& key);
};

/// A menu button's page: `Self::kRow` names which of the makers' pages it opens.
template <class Self>
struct PageLinkRow {
    std::string MakerPages::*page;
};

template <class Self>
class PageLink : public ScriptComponent {
public:
    void OpenLink() { engine().app().openUrl(engine().template service<ConsentDialog>().pages().*Self::kRow.page); }

    template <class B>
    static void describe(B& b) {
        b.summary("A button's link: opens one of the makers' web pages.");
        b.operation("OpenLink", &PageLink::OpenLink);
    }
};

class PrivacyPolicy : public PageLink<PrivacyPolicy> {
public:
    static constexpr PageLinkRow<PrivacyPolicy> kRow{&MakerPages::privacy};
};

class MoreGames : public PageLink<MoreGames> {
public:
    static constexpr PageLinkRow<MoreGames> kRow{&MakerPages::storeDeveloper};
};

/// Tries one rewarded ad in its first frame and listens to the second SDK
/// from its creation to its destruction. No reward is granted.
class PlexaShow : public ScriptComponent, public AdListener {
public:
    std::string gameId;
    std::string myPlacementId = "rewardedVideo";
    bool testMode = false;

    template <class B>
    static void describe(B& b) {
        b.summary("The second ad SDK's rewarded ad: started with the game identifier, shown when ready, its end reported in the log.");
        b.field("gameId", &PlexaShow::gameId)
            .fromSetting("adGameId")
            .field("myPlacementId", &PlexaShow::myPlacementId)
            .field("testMode", &PlexaShow::testMode);
    }

    void onCreate() override;
    void onStart() override;
    void onDestroy() override;

    void onAdFinished(const std::string& placement, AdResult result) override;

private:
    SecondAdSdk& sdk() { return engine().service<AdSdks>().second(); }
};

}  // namespace shiver
