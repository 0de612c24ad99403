/*
 * Asks for consent until it is stored, and makes one attempt at a rewarded ad. The dialog's
 * callback and the bound menu operation both end in one static step, which reports to the first ad
 * SDK and then stores the flag. The ad script deals with the second SDK: it registers and
 * initializes on creation, shows on start and unregisters on destruction.
 */
#include "menus/consent_and_ads.h"

namespace shiver {

// ---- PolicyMenu -----------------------------------------------------------------------

void PolicyMenu::onStart() {
    // A stored value other than 1 opens the dialog again.
    if (engine().prefs().getInt(policyKey, progress::kConsentMissing) == 1) return;
    const MakerPages& pages = engine().service<ConsentDialog>().pages();
    // Every closing counts as consent, also one after this menu's scene is gone:
    // the callback holds the engine and the key, not this script.
    engine().service<ConsentDialog>().show(pages.terms, pages.privacy,
                                           [&engine = engine(), key = policyKey] { recordConsent(engine, key); });
}

void PolicyMenu::onMenuClosed() { recordConsent(engine(), policyKey); }

void PolicyMenu::recordConsent(Engine& engine, const std::string& key) {
    AdSdks& ads = engine.service<AdSdks>();
    ads.first().reportConsent("pas", true, ads.nowMs());
    engine.app().logInfo("Privacy Accepted");
    engine.prefs().setInt(key, 1);
}

// ---- PlexaShow ------------------------------------------------------------------------

void PlexaShow::onCreate() {
    // Registered before `initialize`, so the script is already listening when the SDK starts.
    sdk().addListener(*this);
    sdk().initialize(gameId, testMode, {this, &gameId});
}

void PlexaShow::onStart() {
    // Readiness is tested once: an ad that becomes ready later is not shown by this script.
    if (!sdk().isReady(myPlacementId)) {
        engine().app().logInfo("Rewarded video is not ready at the moment! Please try again later!");
        return;
    }
    sdk().show(myPlacementId);
    engine().app().logInfo("PlexaRewarded");
}

void PlexaShow::onDestroy() { sdk().removeListener(*this); }

void PlexaShow::onAdFinished(const std::string&, AdResult result) {
    if (result == AdResult::Failed) engine().app().logWarning("The ad did not finish due to an error.");
}

SHIVER_REGISTER(PolicyMenu);
SHIVER_REGISTER(PrivacyPolicy);
SHIVER_REGISTER(MoreGames);
SHIVER_REGISTER(PlexaShow);

}  // namespace shiver
