/*
 * Runs a one-object menu scene in a written game folder and checks what its consent, link and ad
 * scripts leave in the trace and in the stored preferences. Stored flags and the ad SDK's answers
 * must be set before start(), which loads the scene and already runs its first frame. After that
 * the tests close the dialog, change scenes or destroy the menu, and read the recorded calls in
 * order. No test reaches a real service: the dialog and the SDKs are engine services that the
 * tests control.
 */
#include "menus/consent_and_ads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "platform/registry_checks.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The wall clock at the start of a run, in milliseconds. Fixing it through clockStartMs makes the
// consent timestamp predictable.
constexpr int64_t kClockStart = 1'700'000'000'000;
// One site ends in a slash and the other doesn't, yet the expected pages have a single slash at
// the join. The developer name has a space so that its encoding in the store link is tested too.
const Json kSettings = {{"makersSite", "https://makers.example/"},
                        {"storeSite", "https://store.example"},
                        {"storeDeveloperName", "Shiver Games"},
                        {"adGameId", "123456789"},
                        {"clockStartMs", kClockStart}};

class ServicesTest : public ::testing::Test {
protected:
    // Writes "level0" with one object "Menu" holding `components`, and an empty "level1" to leave
    // for.
    void start(const Json& components) {
        Json scene = {{"objects", {{{"name", "Menu"}, {"components", components}}}}};
        engine.setManifest(writeGame(dir, {{"level0", scene.dump()}, {"level1", R"({"objects": []})"}}, kSettings));
        engine.loadSceneNow("level0");
        engine.step();
    }
    ConsentDialog& dialog() { return engine.service<ConsentDialog>(); }
    SecondAdSdk& second() { return engine.service<AdSdks>().second(); }
    // Copies the data of the events of one kind, in the order they were traced.
    std::vector<Json> ofKind(std::string_view kind) {
        std::vector<Json> out;
        for (auto* e : engine.trace().ofKind(kind)) out.push_back(e->data);
        return out;
    }
    // Only lines of level "info"; warnings are checked apart from these.
    std::vector<std::string> infoLines() {
        std::vector<std::string> lines;
        for (auto& d : ofKind("log"))
            if (d["level"] == "info") lines.push_back(d["line"]);
        return lines;
    }

    // Declared before the engine and so destroyed after it: the folder outlives the engine that
    // loads from it.
    TempDir dir;
    Engine engine;
};

// Preferences stored before the start, and whether the dialog should then appear.
struct ConsentCase {
    const char* name;
    std::optional<std::string> policyKey;  // the field; the default "policy" when unset
    std::vector<std::pair<std::string, int>> stored;
    bool shown;
};

void PrintTo(const ConsentCase& c, std::ostream* os) { *os << c.name; }

class ConsentTest : public ServicesTest, public ::testing::WithParamInterface<ConsentCase> {};

TEST_P(ConsentTest, TheDialogIsShownUntilTheFlagUnderItsKeyIsOne) {
    const ConsentCase& c = GetParam();
    for (auto& [key, value] : c.stored) engine.prefs().setInt(key, value);
    Json policy = {{"type", "PolicyMenu"}};
    // Left out when the case gives no key, so that the script's own default is what gets tested.
    if (c.policyKey) policy["policyKey"] = *c.policyKey;
    start(Json::array({policy}));
    EXPECT_EQ(dialog().isShown(), c.shown);
    // Nothing may be reported before the player closes the dialog, nor when it isn't shown at all.
    EXPECT_THAT(ofKind("sdk"), IsEmpty());
    if (!c.shown) return;
    const std::string key = c.policyKey.value_or("policy");
    EXPECT_EQ(ofKind("consent").front(), (Json{{"event", "shown"},
                                               {"terms", "https://makers.example/terms/"},
                                               {"privacy", "https://makers.example/apps-privacy-policy/"}}));

    // start() has already run one frame, so 59 more make 60, which is the one second (1000 ms) in
    // the timestamp below.
    engine.runFrames(59);  // the dialog closes one second into the run
    const size_t from = engine.trace().events().size();
    ASSERT_TRUE(dialog().close());
    // Only events from the closing on are compared: the report comes first, then the log line,
    // then the stored flag.
    EXPECT_THAT(traced(engine, {"sdk", "log", "store"}, from), ElementsAre("sdk", "log", "store"));
    EXPECT_EQ(ofKind("sdk").back(), (Json{{"sdk", "first"},
                                          {"call", "reportConsent"},
                                          {"type", "pas"},
                                          {"given", true},
                                          {"timestampMs", kClockStart + 1000}}));
    EXPECT_THAT(infoLines(), ElementsAre("Privacy Accepted"));
    EXPECT_EQ(engine.prefs().getInt(key), 1);
    // Closing writes its own key only; with "consent2" in use, a stored "policy" of 1 must still
    // be 1.
    for (auto& [other, value] : c.stored)
        if (other != key) EXPECT_EQ(engine.prefs().getInt(other), value) << other;

    // The next start of the menu shows nothing.
    engine.loadScene("level0");
    engine.runFrames(2);
    EXPECT_FALSE(dialog().isShown());
}

// Only a stored 1 counts as closed: a missing value, 0 and 2 all show the dialog.
INSTANTIATE_TEST_SUITE_P(
    Flags, ConsentTest,
    ::testing::Values(ConsentCase{"FirstStart", std::nullopt, {}, true},
                      ConsentCase{"AlreadyClosed", std::nullopt, {{"policy", 1}}, false},
                      ConsentCase{"StoredZero", std::nullopt, {{"policy", 0}}, true},
                      ConsentCase{"StoredTwo", std::nullopt, {{"policy", 2}}, true},
                      ConsentCase{"OwnKeyIgnoresTheDefaultKey", "consent2", {{"policy", 1}}, true},
                      ConsentCase{"OwnKeyAlreadyClosed", "consent2", {{"consent2", 1}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServicesTest, ClearingTheStoreShowsTheDialogAgain) {
    engine.prefs().setInt("policy", 1);
    start({{{"type", "PolicyMenu"}}});
    EXPECT_FALSE(dialog().isShown());
    // Removes the flag while the engine runs; the menu must read the store again when its scene is
    // loaded the next time.
    engine.prefs().deleteAll();
    engine.loadScene("level0");
    engine.runFrames(2);
    EXPECT_TRUE(dialog().isShown());
}

TEST_F(ServicesTest, ADialogClosedAfterItsMenuLeftStillCountsAsConsent) {
    start({{{"type", "PolicyMenu"}, {"policyKey", "consent2"}}});
    // The new scene is empty, so the PolicyMenu that opened the dialog is gone by the time it
    // closes. The closing must still know the key "consent2" and report exactly once.
    engine.loadScene("level1");
    engine.step();
    ASSERT_TRUE(dialog().close());
    ASSERT_EQ(ofKind("sdk").size(), 1u);
    EXPECT_EQ(ofKind("sdk")[0]["call"], "reportConsent");
    EXPECT_EQ(engine.prefs().getInt("consent2", 0), 1);
    EXPECT_THAT(infoLines(), ElementsAre("Privacy Accepted"));
}

TEST_F(ServicesTest, PageButtonsOpenThePrivacyPageAndTheStorePage) {
    // Both scripts sit on one object and have a method of the same name, so each is called through
    // its own type.
    start({{{"type", "PrivacyPolicy"}}, {{"type", "MoreGames"}}});
    auto& menu = objectNamed(engine, "Menu");
    menu.getComponent<PrivacyPolicy>()->OpenLink();
    menu.getComponent<MoreGames>()->OpenLink();
    EXPECT_THAT(ofKind("browser"),
                ElementsAre(Json{{"url", "https://makers.example/apps-privacy-policy/"}, {"opened", true}},
                            Json{{"url", "https://store.example/store/apps/developer?id=Shiver+Games&hl=sr&gl=US"},
                                 {"opened", true}}));
}

// What the second SDK is told to answer, and the lines the script should log. Without a `result`
// the SDK's default outcome is used.
struct RewardedCase {
    const char* name;
    bool ready;
    std::optional<AdResult> result;
    std::vector<std::string> info;
    std::vector<std::string> warnings;
};

void PrintTo(const RewardedCase& c, std::ostream* os) { *os << c.name; }

class RewardedTest : public ServicesTest, public ::testing::WithParamInterface<RewardedCase> {};

TEST_P(RewardedTest, OneTryInTheFirstFrameAndAWarningOnlyForAFailedAd) {
    const RewardedCase& c = GetParam();
    // Has to come before start(): the script asks only once, in the first frame.
    second().setReady("rewardedVideo", c.ready);
    if (c.result) second().setNextResult("rewardedVideo", *c.result);
    start({{{"type", "PlexaShow"}, {"testMode", true}}});
    // Gives the ad time to end and would expose a second try.
    engine.runFrames(5);
    EXPECT_THAT(infoLines(), c.info);
    EXPECT_THAT(warnings(engine), c.warnings);
    std::vector<Json> calls;
    for (auto& d : ofKind("sdk"))
        if (d.contains("call")) calls.push_back(d);
    // Stops the test here if there are fewer than two calls, since both are indexed below.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], (Json{{"sdk", "second"}, {"call", "initialize"}, {"gameId", "123456789"}, {"testMode", true}}));
    EXPECT_EQ(calls[1]["call"], "isReady");
    EXPECT_EQ(calls[1]["placement"], "rewardedVideo");
    // A ready ad gives initialize, isReady and the showing, 3 calls; otherwise it ends after the
    // first 2.
    EXPECT_EQ(calls.size(), c.ready ? 3u : 2u) << "shown only when ready, never tried again";
}

// A skipped ad is as quiet as a watched one; only a failed one warns. An ad that isn't ready gives
// an info line, not a warning.
INSTANTIATE_TEST_SUITE_P(
    Ads, RewardedTest,
    ::testing::Values(RewardedCase{"Watched", true, std::nullopt, {"PlexaRewarded"}, {}},
                      RewardedCase{"Skipped", true, AdResult::Skipped, {"PlexaRewarded"}, {}},
                      RewardedCase{"Failed", true, AdResult::Failed, {"PlexaRewarded"},
                                   {"The ad did not finish due to an error."}},
                      RewardedCase{"NotReady", false, std::nullopt,
                                   {"Rewarded video is not ready at the moment! Please try again later!"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServicesTest, ARewardedAdStopsListeningWhenItsObjectIsDestroyed) {
    second().setReady("rewardedVideo", true);
    second().setNextResult("rewardedVideo", AdResult::Failed);
    start({{{"type", "PlexaShow"}}});
    // The ad was already started in the first frame, but its result is still to come, so the
    // object goes away while the ad is running.
    engine.destroy(objectNamed(engine, "Menu"));
    engine.runFrames(5);
    EXPECT_THAT(warnings(engine), IsEmpty());
    // Without this check the missing warning could simply mean that the ad never ended.
    EXPECT_EQ(engine.trace().ofKind("sdk").back()->data["result"], "failed") << "the SDK did report the failure";
}

}  // namespace
}  // namespace shiver::testing
