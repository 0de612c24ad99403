#pragma once
// The consent-dialog package: a terms-of-service and privacy-policy dialog
// with two links, shown with a callback for its closing; and the makers' web
// pages that the menus open, built from the manifest settings.
//
// Headless, nobody reads the dialog: every step is a "consent" trace event
// ({"event": "shown" | "link" | "closed", ...}) and the timeline actions
// "closeConsent" and "openConsentLink" {"which": "terms" | "privacy"} act for
// the player on the dialog shown last.
#include <functional>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace shiver {

/// Manifest settings (all strings):
///   "makersSite"          the makers' web site, e.g. "http://makers.example"; its pages
///                         "/terms/" and "/apps-privacy-policy/" are the terms and privacy pages
///   "storeSite"           the app store's web site, e.g. "https://store.example"
///   "storeDeveloperName"  the makers' name on the store, words separated by spaces
struct MakerPages {
    std::string terms;
    std::string privacy;
    std::string storeDeveloper;  // <storeSite>/store/apps/developer?id=<name with +>&hl=sr&gl=US
};

/// Builds the pages from the settings. An absent setting leaves its pages empty
/// (the platform refuses to open ""); a malformed one does too and adds a line to `problems`.
MakerPages makerPages(const Json& settings, std::vector<std::string>* problems = nullptr);

class ConsentDialog : public Service {
public:
    enum class Link { Terms, Privacy };

    explicit ConsentDialog(Engine& engine) : Service(engine) {}

    /// Shows a dialog over any already shown. `onClosed` runs once, on the game
    /// thread, when this dialog is closed. The dialog outlives scene loads, so
    /// the callback holds nothing of a scene.
    void show(std::string termsUrl, std::string privacyUrl, std::function<void()> onClosed);
    bool isShown() const { return !dialogs_.empty(); }
    /// The top dialog's link, "" if none is shown.
    const std::string& link(Link which) const;
    /// The top dialog: opens one of its links in the browser / closes it. False if none is shown.
    bool openLink(Link which);
    bool close();

    /// The makers' pages from the manifest settings, checked when the manifest is loaded.
    const MakerPages& pages() const { return pages_; }
    void manifestLoaded() override;

private:
    struct Dialog {
        std::string terms;
        std::string privacy;
        std::function<void()> onClosed;
    };
    std::vector<Dialog> dialogs_;
    MakerPages pages_;
};

}  // namespace shiver
