/*
 * Keeps a stack of consent dialogs and turns manifest settings into the makers' web addresses.
 * Loading the manifest fills pages_ through makerPages, while show pushes a dialog and link,
 * openLink and close work on the one at the back. The two timeline actions at the end fetch the
 * service from the engine and call the same openLink and close, then log a warning if these return
 * false. Each step on a dialog is put in the trace before any browser call or callback it leads
 * to.
 */
#include "platform/services/consent_dialog.h"

#include <fmt/format.h>

#include <cctype>
#include <stdexcept>

#include "platform/core/timeline_actions.h"

namespace shiver {

static ServiceRegistration<ConsentDialog> serviceRegistration(ServiceOrder::ConsentDialog);

namespace {

// A site address without its trailing slashes; "" when the setting is absent,
// or (with a problem) when it is not an http(s) address.
std::string siteSetting(const Json& settings, const char* key, std::vector<std::string>* problems) {
    auto it = settings.find(key);
    if (it == settings.end()) return {};
    if (!it->is_string() || !isWebAddress(it->get<std::string>())) {
        // A null list means the caller wants no report; the result is "" either way.
        if (problems)
            problems->push_back(
                fmt::format("setting \"{}\" must be an http or https address, found {}", key, jsonText(*it)));
        return {};
    }
    std::string site = it->get<std::string>();
    while (site.ends_with('/')) site.pop_back();
    return site;
}

// Words joined by "+", every other character outside the unreserved set percent-encoded.
std::string queryValue(std::string_view text) {
    std::string out;
    bool pendingSpace = false;
    // The loop variable is unsigned because isalnum is undefined for negative values and the hex
    // form must have two digits: byte 0xC3 gives "%C3".
    for (unsigned char c : text) {
        if (c == ' ') {
            // A space is held back until another character follows, so leading and trailing spaces
            // vanish and a run counts as one: "  Ab  c " gives "Ab+c".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out += '+';
        pendingSpace = false;
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
        else out += fmt::format("%{:02X}", c);
    }
    return out;
}

}  // namespace

MakerPages makerPages(const Json& settings, std::vector<std::string>* problems) {
    MakerPages pages;
    if (std::string site = siteSetting(settings, "makersSite", problems); !site.empty()) {
        pages.terms = site + "/terms/";
        pages.privacy = site + "/apps-privacy-policy/";
    }
    std::string store = siteSetting(settings, "storeSite", problems);
    auto name = settings.find("storeDeveloperName");
    std::string developer = name != settings.end() && name->is_string() ? queryValue(name->get<std::string>()) : "";
    // With neither a store address nor a name the link is simply not wanted, so nothing is
    // reported. A name of spaces alone encodes to "" and is reported like a missing one.
    if (developer.empty() && (name != settings.end() || !store.empty()) && problems)
        problems->push_back("setting \"storeDeveloperName\" must be the makers' name on the store");
    if (!store.empty() && !developer.empty())
        pages.storeDeveloper = fmt::format("{}/store/apps/developer?id={}&hl=sr&gl=US", store, developer);
    return pages;
}

void ConsentDialog::manifestLoaded() {
    std::vector<std::string> problems;
    pages_ = makerPages(engine_.manifest().settings, &problems);
    for (auto& p : problems)
        engine_.app().logWarning(fmt::format("Manifest {}: {}; the page cannot be opened.",
                                             engine_.manifest().file.string(), p));
}

void ConsentDialog::show(std::string termsUrl, std::string privacyUrl, std::function<void()> onClosed) {
    // Recorded before the next line moves the strings away; the other order would trace moved-from
    // text.
    engine_.trace().record("consent", {{"event", "shown"}, {"terms", termsUrl}, {"privacy", privacyUrl}});
    dialogs_.push_back({std::move(termsUrl), std::move(privacyUrl), std::move(onClosed)});
}

// The reference points into dialogs_ and lasts only until show or close changes the stack; kNone
// is static so that the empty answer can be returned by reference too.
const std::string& ConsentDialog::link(Link which) const {
    static const std::string kNone;
    if (dialogs_.empty()) return kNone;
    return which == Link::Terms ? dialogs_.back().terms : dialogs_.back().privacy;
}

bool ConsentDialog::openLink(Link which) {
    if (dialogs_.empty()) return false;
    const std::string& url = link(which);
    engine_.trace().record("consent",
                           {{"event", "link"}, {"which", which == Link::Terms ? "terms" : "privacy"}, {"url", url}});
    engine_.app().openUrl(url);
    return true;
}

bool ConsentDialog::close() {
    if (dialogs_.empty()) return false;
    // The dialog leaves the stack before its callback runs, so a callback may call show or close
    // itself. Popping afterwards would remove a dialog the callback had just shown.
    Dialog top = std::move(dialogs_.back());
    dialogs_.pop_back();
    engine_.trace().record("consent", {{"event", "closed"}, {"delivered", static_cast<bool>(top.onClosed)}});
    if (top.onClosed) top.onClosed();
    return true;
}

namespace {

void requireDialog(Engine& engine, bool acted, std::string_view action) {
    if (!acted) engine.app().logWarning(fmt::format("{}: no consent dialog is shown; nothing was done.", action));
}

const TimelineActionRegistration closeAction(
    "closeConsent", {"closeConsent: the player closes the consent dialog shown last",
                     [](Engine& engine, const Json&) {
                         // close() runs first, as an argument, with the dialog's callback inside
                         // it; requireDialog sees just the result.
                         requireDialog(engine, engine.service<ConsentDialog>().close(), "closeConsent");
                     },
                     std::vector<TimelineField>{}});

const TimelineActionRegistration linkAction(
    "openConsentLink",
    {"openConsentLink {\"which\": \"terms\" | \"privacy\"}: the player opens a link of the consent dialog",
     [](Engine& engine, const Json& event) {
         auto which = event.find("which");
         // The type is tested before the text. Past this check the value is one of two words, so
         // the choice below can take anything but "terms" as privacy.
         if (which == event.end() || !which->is_string() || (*which != "terms" && *which != "privacy"))
             throw std::invalid_argument("openConsentLink: \"which\" must be \"terms\" or \"privacy\"");
         auto link = *which == "terms" ? ConsentDialog::Link::Terms : ConsentDialog::Link::Privacy;
         requireDialog(engine, engine.service<ConsentDialog>().openLink(link), "openConsentLink");
     },
     std::vector<TimelineField>{{"which", TimelineFieldType::Text}}});

}  // namespace

}  // namespace shiver
