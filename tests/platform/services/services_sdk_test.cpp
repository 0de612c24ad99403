/*
 * Drives the consent dialog and two ad SDKs as engine services, partly by direct calls and partly
 * by timeline actions, and reads back the results from the trace, the warnings and the callbacks.
 * Each test has its own Engine, so counts of warnings and trace events start afresh. In the ad
 * tests a listener turns callbacks into strings. A shown ad reports back while later frames run,
 * not inside show(), so how many frames a test steps is part of what it checks.
 */
#include <gtest/gtest.h>

#include "platform/services/ad_sdks.h"
#include "platform/services/consent_dialog.h"
#include "platform/test_scene.h"
#include "platform/core/timeline_actions.h"

namespace shiver {
namespace {

using testing::loadScene;
using testing::warnings;

void perform(Engine& engine, const char* action, const Json& event = Json::object()) {
    // Exceptions from the action pass straight through, which the EXPECT_THROW checks rely on. The
    // default event is an object without fields, and so doubles as the case of a missing field.
    timelineActions().at(action).perform(engine, event);
}

// The "sdk" trace events, each as "<sdk>.<call or event> <detail>".
std::vector<std::string> sdkLog(Engine& engine) {
    std::vector<std::string> lines;
    for (const TraceEvent* e : engine.trace().ofKind("sdk")) {
        const Json& d = e->data;
        // Control entries are left out so that the log holds just the SDK's calls and events. What
        // remains must carry "sdk" and either "call" or "event", because [] on a const Json may
        // not be used with an absent key.
        if (d.contains("control")) continue;
        std::string line = d["sdk"].get<std::string>() + "." +
                           (d.contains("call") ? d["call"] : d["event"]).get<std::string>();
        // The fixed key order gives lines such as "second.isReady rewardedVideo false". Strings
        // are taken with get, as dump() would put them in quotes; a boolean goes through dump().
        for (const char* key : {"placement", "result", "ready"})
            if (d.contains(key)) line += " " + (d[key].is_string() ? d[key].get<std::string>() : d[key].dump());
        lines.push_back(line);
    }
    return lines;
}

// ---- consent dialog -------------------------------------------------------------------

TEST(ConsentDialogTest, TimelineOpensLinksAndClosesTheDialogOnce) {
    Engine engine;
    auto& dialog = engine.service<ConsentDialog>();
    int closed = 0;
    dialog.show("http://makers.example/terms/", "http://makers.example/apps-privacy-policy/", [&] { ++closed; });
    EXPECT_TRUE(engine.trace().find("consent", {{"event", "shown"}, {"terms", "http://makers.example/terms/"}}));

    // "privacy" picks the second address given to show(). Opening a link leaves the dialog up, so
    // the callback has not run yet.
    perform(engine, "openConsentLink", {{"which", "privacy"}});
    EXPECT_TRUE(
        engine.trace().find("browser", {{"url", "http://makers.example/apps-privacy-policy/"}, {"opened", true}}));
    EXPECT_EQ(closed, 0);
    // The name is matched exactly: a capital letter is refused just like a missing field.
    EXPECT_THROW(perform(engine, "openConsentLink", {{"which", "Terms"}}), std::invalid_argument);
    EXPECT_THROW(perform(engine, "openConsentLink"), std::invalid_argument);

    perform(engine, "closeConsent");
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(dialog.isShown());
    perform(engine, "closeConsent");  // nothing left to close
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(warnings(engine).size(), 1u);
}

TEST(ConsentDialogTest, DialogsOutliveTheSceneAndCloseLastShownFirst) {
    Engine engine;
    loadScene(engine, R"({"objects": [{"name": "Menu"}]})");
    auto& dialog = engine.service<ConsentDialog>();
    std::vector<std::string> closed;
    dialog.show("http://a.example/terms/", "http://a.example/p/", [&] { closed.push_back("first"); });
    dialog.show("http://b.example/terms/", "http://b.example/p/", [&] { closed.push_back("second"); });
    engine.destroy(*engine.find("Menu"));
    // A destroyed object stays until the frame ends, so a step is needed before the menu is really
    // gone.
    engine.step();

    // One close() takes one dialog off the top, so two shows need two closes.
    EXPECT_TRUE(dialog.close());
    EXPECT_TRUE(dialog.close());
    EXPECT_EQ(closed, (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(engine.trace().count("consent", {{"event", "closed"}, {"delivered", true}}), 2u);
}

TEST(ConsentDialogTest, MakerPagesComeFromTheSettings) {
    std::vector<std::string> problems;
    // The first site ends in a slash and the second does not; both must give addresses with a
    // single slash at the join.
    MakerPages pages = makerPages({{"makersSite", "http://makers.example/"},
                                   {"storeSite", "https://store.example"},
                                   {"storeDeveloperName", "Ostrel  Games & Co"}},
                                  &problems);
    EXPECT_EQ(pages.terms, "http://makers.example/terms/");
    EXPECT_EQ(pages.privacy, "http://makers.example/apps-privacy-policy/");
    // The two spaces in "Ostrel  Games & Co" become one "+", and "&" becomes "%26", since a bare
    // one would start a new query parameter.
    EXPECT_EQ(pages.storeDeveloper, "https://store.example/store/apps/developer?id=Ostrel+Games+%26+Co&hl=sr&gl=US");
    EXPECT_TRUE(problems.empty());

    // The same problem list is passed again; it was empty until here, so the count below belongs
    // to this call alone.
    pages = makerPages({{"makersSite", "javascript:alert(1)"}, {"storeSite", "https://store.example"}}, &problems);
    EXPECT_EQ(pages.terms, "");
    EXPECT_EQ(pages.storeDeveloper, "");
    EXPECT_EQ(problems.size(), 2u);  // the bad site and the missing developer name

    Engine engine;  // a game without any of the settings warns about none
    engine.setManifest({.settings = {{"makersSite", 42}}});
    ASSERT_EQ(warnings(engine).size(), 1u);
    EXPECT_NE(warnings(engine)[0].find("makersSite"), std::string::npos);
    // Warnings pile up over the engine's life: the total stays at 1 because the empty manifest
    // adds none.
    engine.setManifest({});
    EXPECT_EQ(warnings(engine).size(), 1u);
}

// ---- ad SDKs ---------------------------------------------------------------------------

class RecordingListener : public AdListener {
public:
    std::vector<std::string> heard;
    void onAdReady(const std::string& p) override { heard.push_back("ready " + p); }
    // The message is dropped, so tests check that an error came, not how it was worded.
    void onAdError(const std::string&) override { heard.push_back("error"); }
    void onAdStarted(const std::string& p) override { heard.push_back("started " + p); }
    void onAdFinished(const std::string& p, AdResult r) override {
        heard.push_back("finished " + p + " " + std::string(adResultName(r)));
    }
};

class AdSdkTest : public ::testing::Test {
protected:
    SecondAdSdk& second() { return engine.service<AdSdks>().second(); }
    // Declared before the listener, so it is destroyed after it: a listener unregisters itself as
    // it goes and needs the SDK alive for that.
    Engine engine;
    RecordingListener listener;
};

TEST_F(AdSdkTest, CallsOfBothSdksAreRecordedInOrder) {
    auto& sdks = engine.service<AdSdks>();
    sdks.first().showSplash();
    second().initialize("123456789", true);
    sdks.first().showDefaultInterstitial();
    // The timestamp is too large for 32 bits, so the trace has to keep it in a wider type to match
    // below.
    sdks.first().reportConsent("pas", true, 1700000000123);
    second().isReady("rewardedVideo");
    EXPECT_EQ(sdkLog(engine), (std::vector<std::string>{"first.showSplash", "second.initialize",
                                                        "first.showInterstitial", "first.reportConsent",
                                                        "second.isReady rewardedVideo false"}));
    EXPECT_TRUE(engine.trace().find("sdk", {{"call", "initialize"}, {"gameId", "123456789"}, {"testMode", true}}));
    EXPECT_TRUE(engine.trace().find("sdk", {{"call", "showInterstitial"}, {"mode", "automatic"}, {"tag", ""}}));
    EXPECT_TRUE(engine.trace().find(
        "sdk", {{"call", "reportConsent"}, {"type", "pas"}, {"given", true}, {"timestampMs", 1700000000123}}));
}

TEST_F(AdSdkTest, ShownAdReportsStartedThenFinishedInLaterFrames) {
    second().addListener(listener);
    // Readiness set this early is kept, but isReady stays false and the listener hears of it only
    // after initialisation.
    perform(engine, "adReady", {{"placement", "rewardedVideo"}, {"ready", true}});
    EXPECT_FALSE(second().isReady("rewardedVideo"));  // not before initialisation
    second().initialize("123456789", false);
    engine.step();
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"ready rewardedVideo"}));

    // The result is set ahead and waits for the next show of this placement.
    perform(engine, "adResult", {{"placement", "rewardedVideo"}, {"result", "skipped"}});
    ASSERT_TRUE(second().isReady("rewardedVideo"));
    second().show("rewardedVideo");
    EXPECT_EQ(listener.heard.size(), 1u);  // nothing inside the call
    engine.step();
    EXPECT_EQ(listener.heard.back(), "started rewardedVideo");
    engine.step();
    EXPECT_EQ(listener.heard.back(), "finished rewardedVideo skipped");

    // With no result set, this show ends as "finished". The unready one gives an error and a
    // "failed" finish without ever starting, and both come before the first ad's finish, which
    // takes a second frame.
    second().show("rewardedVideo");  // the set result was for one show only
    second().show("video");          // never made ready
    engine.runFrames(2);
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"ready rewardedVideo", "started rewardedVideo",
                                                        "finished rewardedVideo skipped", "started rewardedVideo",
                                                        "error", "finished video failed",
                                                        "finished rewardedVideo finished"}));
}

TEST_F(AdSdkTest, ListenersThatLeaveHearNothingMore) {
    auto scoped = std::make_unique<RecordingListener>();
    second().addListener(listener);
    second().addListener(*scoped);
    second().initialize("123456789", false);
    second().setReady("video", true);
    second().show();  // the default placement
    // Destroyed with callbacks still due: if it stayed registered, the next step would call a dead
    // object.
    scoped.reset();   // unregisters itself
    engine.step();
    // Removed between start and finish, so "finished video" is not heard.
    second().removeListener(listener);
    engine.step();
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"ready video", "started video"}));
}

TEST_F(AdSdkTest, GameIdentifierMustBeNineDigits) {
    // In turn: too short, too long, a letter, a leading space that still makes nine characters,
    // and empty.
    for (const char* bad : {"12345678", "1234567890", "12345678a", " 23456789", ""})
        EXPECT_FALSE(isValidAdGameId(bad)) << bad;
    // A leading zero counts as a digit, so the identifier has to stay a string.
    EXPECT_TRUE(isValidAdGameId("012345678"));

    engine.setManifest({.settings = {{"adGameId", "1234"}}});
    EXPECT_EQ(engine.service<AdSdks>().configuredGameId(), "");
    ASSERT_EQ(warnings(engine).size(), 1u);
    EXPECT_NE(warnings(engine)[0].find("\"adGameId\""), std::string::npos);
    engine.setManifest({.settings = {{"adGameId", 987654321}}});
    EXPECT_EQ(engine.service<AdSdks>().configuredGameId(), "987654321");

    second().addListener(listener);
    // Made ready first, yet the refused identifier leaves the SDK uninitialised: the listener gets
    // the error and no "ready video".
    second().setReady("video", true);
    second().initialize("1234", false);
    EXPECT_EQ(warnings(engine).size(), 2u);
    EXPECT_FALSE(second().isReady("video"));
    engine.step();
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"error"}));
}

TEST_F(AdSdkTest, TimelineActionsRefuseBadFields) {
    // In turn: no "ready", an empty placement, an unknown result and no placement.
    const std::pair<const char*, Json> bad[] = {
        {"adReady", {{"placement", "video"}}},
        {"adReady", {{"placement", ""}, {"ready", true}}},
        {"adResult", {{"placement", "video"}, {"result", "won"}}},
        {"adResult", {{"result", "failed"}}},
    };
    for (auto& [action, event] : bad) EXPECT_THROW(perform(engine, action, event), std::invalid_argument) << event;
}

TEST_F(AdSdkTest, ClockFollowsTheEngineFromASetStart) {
    engine.setManifest({.settings = {{"clockStartMs", 1700000000000}}});
    auto& sdks = engine.service<AdSdks>();
    EXPECT_EQ(sdks.nowMs(), 1700000000000);
    engine.runFrames(3);  // 50 ms at 60 frames per second
    EXPECT_EQ(sdks.nowMs(), 1700000000050);
    // Only the start is replaced; engine time runs on. Four frames are 66.67 ms, cut to 66, so the
    // clock reads 71.
    sdks.setClockStart(5);
    engine.step();
    EXPECT_EQ(sdks.nowMs(), 5 + 66);
}

}  // namespace
}  // namespace shiver
