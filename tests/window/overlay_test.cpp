#include "window/overlay.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/manifest.h"
#include "platform/services/ad_sdks.h"
#include "platform/services/consent_dialog.h"
#include "platform/services/ui.h"
#include "platform/test_scene.h"
#include "window/dialogs.h"

namespace shiver::window {
namespace {

// Draws whatever the test gives it, on every pass.
class OverlayGuiProbe : public ScriptComponent {
public:
    std::function<void(GuiPass&)> draw;
    void onGui(GuiPass& pass) override { draw(pass); }
};

// A level's screen: the hand icon, a subtitle, a pause panel with a title,
// two buttons (one labelled by a child text, one with a lock icon) and a
// slider, a corner button, a full-screen slide, and a switched-off panel.
constexpr const char* kScreen = R"({"objects": [
  {"name": "Slide", "components": [{"type": "UiImage", "sprite": "slide"}]},
  {"name": "Hand", "components": [{"type": "UiImage", "sprite": "hand"}]},
  {"name": "Subtitle", "components": [{"type": "UiText", "text": "Mama is in the cellar."}]},
  {"name": "PauseButton", "components": [{"type": "UiButton"}]},
  {"name": "PausePanel", "children": [
    {"name": "Title", "components": [{"type": "UiText", "text": "Paused"}]},
    {"name": "ResumeButton", "components": [{"type": "UiButton"}],
     "children": [{"name": "ResumeLabel", "components": [{"type": "UiText", "text": "Resume"}]}]},
    {"name": "LockedButton", "components": [{"type": "UiButton", "interactable": false}],
     "children": [{"name": "Lock", "components": [{"type": "UiImage", "sprite": "lock"}]}]},
    {"name": "Volume", "components": [{"type": "UiSlider", "value": 0.25}]}
  ]},
  {"name": "HiddenPanel", "active": false, "children": [
    {"name": "HiddenButton", "components": [{"type": "UiButton"}]}]},
  {"name": "HiddenText", "components": [{"type": "UiText", "text": "never", "enabled": false}]}
]})";

class OverlayTest : public ::testing::Test {
protected:
    OverlayTest() {
        GameManifest game;
        game.settings = {{"screenWidth", 1280}, {"screenHeight", 720}};
        game.assets = {{"textures",
                        {{"slide", {{"width", 1280}, {"height", 720}}},
                         {"hand", {{"width", 64}, {"height", 64}}},
                         {"lock", {{"width", 64}, {"height", 64}}}}}};
        engine.setManifest(std::move(game));
    }

    const OverlayItem& only(const Overlay& overlay, std::function<bool(const OverlayItem&)> match) {
        const OverlayItem* found = nullptr;
        for (auto& item : overlay.items)
            if (match(item)) {
                EXPECT_EQ(found, nullptr) << "more than one item matches";
                found = &item;
            }
        if (!found) throw std::runtime_error("no item matches");
        return *found;
    }
    const OverlayItem& text(const Overlay& o, const std::string& t) {
        return only(o, [&](auto& i) { return i.kind == OverlayItem::Kind::Text && i.text == t; });
    }
    const OverlayItem& control(const Overlay& o, const std::string& object) {
        return only(o, [&](auto& i) { return i.uiObject == object; });
    }
    const OverlayItem& image(const Overlay& o, const std::string& texture) {
        return only(o, [&](auto& i) { return i.kind == OverlayItem::Kind::Image && i.texture == texture; });
    }

    Engine engine;
};

TEST_F(OverlayTest, PlacesTheUiElementsByWhereTheySitInTheScene) {
    testing::loadScene(engine, kScreen);
    engine.step();
    Overlay o = buildOverlay(engine);
    ASSERT_EQ(o.width, 1280);
    ASSERT_EQ(o.height, 720);

    // A big picture fills the screen and lies behind everything else.
    EXPECT_EQ(&image(o, "slide"), &o.items.front());
    EXPECT_EQ(image(o, "slide").rect.width(), 1280);
    // A small one is centred at its size: the hand on the crosshair.
    const Rect hand = image(o, "hand").rect;
    EXPECT_EQ(hand.x(), 608);
    EXPECT_EQ(hand.y(), 328);
    EXPECT_EQ(hand.width(), 64);

    // A text on a root object is a subtitle line at the bottom centre.
    const Rect subtitle = text(o, "Mama is in the cellar.").rect;
    EXPECT_GT(subtitle.y(), 720 * 0.8f);
    EXPECT_FLOAT_EQ(subtitle.x() + subtitle.width() / 2, 640);

    // A root button is a corner button at the top right.
    const Rect corner = control(o, "PauseButton").rect;
    EXPECT_GT(corner.x(), 1000);
    EXPECT_LT(corner.y(), 100);

    // The panel: a box holding its title above its rows, all centred.
    const OverlayItem& resume = control(o, "ResumeButton");
    EXPECT_EQ(resume.kind, OverlayItem::Kind::Button);
    EXPECT_EQ(resume.text, "Resume");
    const Rect title = text(o, "Paused").rect;
    EXPECT_LT(title.y(), resume.rect.y());
    const OverlayItem& locked = control(o, "LockedButton");
    EXPECT_EQ(locked.text, "Locked");  // no label: the object's name in words
    EXPECT_GT(locked.rect.y(), resume.rect.y());
    EXPECT_NE(locked.color, resume.color);  // not interactable
    const Rect lock = image(o, "lock").rect;
    EXPECT_TRUE(locked.rect.contains(lock.x() + 1, lock.y() + 1));
    EXPECT_GT(lock.x(), locked.rect.x() + locked.rect.width() / 2);
    const OverlayItem& volume = control(o, "Volume");
    EXPECT_EQ(volume.kind, OverlayItem::Kind::Slider);
    EXPECT_FLOAT_EQ(volume.sliderValue, 0.25f);
    // The panel's dark box, inside its lighter edge.
    const OverlayItem& box = *std::find_if(o.items.rbegin(), o.items.rend(), [](auto& i) {
        return i.kind == OverlayItem::Kind::Box && i.rect.height() > 100;
    });
    for (const Rect& inside : {title, resume.rect, volume.rect})
        EXPECT_TRUE(box.rect.contains(inside.x(), inside.y()) &&
                    box.rect.contains(inside.x() + inside.width() - 1, inside.y() + inside.height() - 1));
    EXPECT_FLOAT_EQ(box.rect.x() + box.rect.width() / 2, 640);

    // Switched off or disabled: not drawn.
    for (auto& item : o.items) {
        EXPECT_NE(item.uiObject, "HiddenButton");
        EXPECT_NE(item.text, "never");
    }
}

TEST_F(OverlayTest, ElementsFollowTheSceneFrameByFrame) {
    testing::loadScene(engine, kScreen);
    engine.step();
    // A frame that changed nothing seen looks like the one before: the window keeps it on the screen.
    const Overlay shown = buildOverlay(engine);
    engine.step();
    EXPECT_TRUE(buildOverlay(engine).looksLike(shown));
    testing::objectNamed(engine, "Volume").getComponent<UiSlider>()->value = 0.5f;
    EXPECT_FALSE(buildOverlay(engine).looksLike(shown));
    testing::objectNamed(engine, "PausePanel").setActive(false);
    testing::objectNamed(engine, "Hand").setActive(false);
    testing::objectNamed(engine, "Subtitle").getComponent<UiText>()->text = "The generator starts...";
    engine.step();
    Overlay o = buildOverlay(engine);
    for (auto& item : o.items) {
        EXPECT_NE(item.uiObject, "ResumeButton");
        EXPECT_NE(item.texture, "hand");
    }
    text(o, "The generator starts...");
    EXPECT_FALSE(o.looksLike(shown));
}

TEST_F(OverlayTest, GuiDrawsComeLastAtTheRectanglesTheScriptsComputed) {
    testing::loadScene(engine, kScreen);
    GuiStyle big;
    big.fontSize = 40;
    big.textColor = {1, 0, 0, 1};
    engine.createObject("Hud").addComponent<OverlayGuiProbe>().draw = [&](GuiPass& p) {
        p.setColor({1, 1, 1, 0.5f});
        p.drawTexture(Rect(p.width() / 2.0f - 10, 0, 20, 20), Texture{"hand"});
        p.setColor({1, 1, 1, 1});
        p.label(Rect(10, 20, 300, 40), "3 of 5 pages", &big);
        p.box(Rect(0, 0, 1280, 720), "");
        p.button(Rect(600, 500, 80, 30), "Next");
    };
    engine.step();
    Overlay o = buildOverlay(engine);
    const size_t uiItems = o.items.size() - 5;  // the texture, the label, the box, the button and its text
    const OverlayItem& tinted = o.items[uiItems];
    EXPECT_EQ(tinted.kind, OverlayItem::Kind::Image);
    EXPECT_EQ(tinted.texture, "hand");
    EXPECT_EQ(tinted.rect.x(), 630);
    EXPECT_FLOAT_EQ(tinted.color.a, 0.5f);
    const OverlayItem& label = text(o, "3 of 5 pages");
    EXPECT_EQ(label.rect.y(), 20);
    EXPECT_EQ(label.style.fontSize, 40);
    EXPECT_EQ(label.style.textColor, (Color{1, 0, 0, 1}));
    EXPECT_EQ(o.items[uiItems + 2].kind, OverlayItem::Kind::Box);
    EXPECT_EQ(o.items[uiItems + 3].kind, OverlayItem::Kind::Button);
    EXPECT_EQ(text(o, "Next").style.alignment, TextAlignment::MiddleCenter);
}

TEST_F(OverlayTest, ClicksFindTheTopmostButton) {
    testing::loadScene(engine, kScreen);
    engine.createObject("Hud").addComponent<OverlayGuiProbe>().draw = [](GuiPass& p) {
        p.button(Rect(600, 500, 80, 30), "Next");
    };
    engine.step();
    Overlay o = buildOverlay(engine);
    auto centre = [](const Rect& r) { return std::pair{r.x() + r.width() / 2, r.y() + r.height() / 2}; };

    auto [rx, ry] = centre(control(o, "ResumeButton").rect);
    ClickTarget resume = o.clickAt(rx, ry);
    EXPECT_EQ(resume.kind, ClickTarget::Kind::UiButton);
    EXPECT_EQ(resume.object, "ResumeButton");

    const Rect slider = control(o, "Volume").rect;
    ClickTarget volume = o.clickAt(slider.x() + slider.width() * 0.75f, slider.y() + 2);
    EXPECT_EQ(volume.kind, ClickTarget::Kind::UiSlider);
    EXPECT_NEAR(volume.value, 0.75f, 0.01f);

    ClickTarget next = o.clickAt(610, 510);
    EXPECT_EQ(next.kind, ClickTarget::Kind::Gui);
    EXPECT_EQ(next.x, 610);

    // On the full-screen slide or the subtitle: nothing to click.
    EXPECT_EQ(o.clickAt(20, 360).kind, ClickTarget::Kind::None);
    EXPECT_EQ(o.clickAt(640, 690).kind, ClickTarget::Kind::None);
}

TEST_F(OverlayTest, ATallPanelWrapsIntoColumns) {
    Json buttons = Json::array();
    for (int i = 0; i < 24; ++i) buttons.push_back({{"name", "Level" + std::to_string(i)}, {"components", {{{"type", "UiButton"}}}}});
    Json scene = {{"objects", {{{"name", "LevelSelect"}, {"children", buttons}}}}};
    testing::loadScene(engine, scene.dump());
    engine.step();
    Overlay o = buildOverlay(engine);
    float lowest = 0, leftmost = 1280, rightmost = 0;
    for (auto& item : o.items)
        if (item.kind == OverlayItem::Kind::Button) {
            lowest = std::max(lowest, item.rect.y() + item.rect.height());
            leftmost = std::min(leftmost, item.rect.x());
            rightmost = std::max(rightmost, item.rect.x() + item.rect.width());
        }
    EXPECT_LE(lowest, 720);
    EXPECT_GE(leftmost, 0);
    EXPECT_LE(rightmost, 1280);
    EXPECT_GT(rightmost - leftmost, 800);  // more than one column
}

TEST_F(OverlayTest, LayoutFieldsLabelsSlidersAndHudLines) {
    testing::loadScene(engine, R"({"objects": [
      {"name": "Quit", "components": [{"type": "UiButton", "label": "Leave the game", "anchor": "LowerRight",
                                       "offset": [-20, -10], "size": [200, 40]}]},
      {"name": "Title", "components": [{"type": "UiText", "text": "SHIVER", "anchor": "UpperCenter", "size": [400, 80]}]},
      {"name": "MusicSlider", "components": [{"type": "UiSlider", "value": 0.5, "anchor": "UpperLeft",
                                              "offset": [10, 10], "size": [300, 40]}]},
      {"name": "HUD", "children": [
        {"name": "AmmoCounter", "components": [{"type": "UiText", "text": "Ammo 2 of 5"}]},
        {"name": "FoodCounter", "components": [{"type": "UiText", "text": ""}]},
        {"name": "GasCounter", "components": [{"type": "UiText", "text": "Gasoline 0 of 3"}]}]}
    ]})");
    engine.step();
    Overlay o = buildOverlay(engine);

    const OverlayItem& quit = control(o, "Quit");
    EXPECT_EQ(quit.text, "Leave the game");
    EXPECT_EQ(quit.rect.x(), 1280 - 200 - 20);
    EXPECT_EQ(quit.rect.y(), 720 - 40 - 10);
    EXPECT_EQ(text(o, "SHIVER").rect.x(), 440);
    EXPECT_EQ(text(o, "SHIVER").rect.y(), 0);

    // The slider: its track, a handle at the middle, its words on the left and its value on the right.
    const OverlayItem& slider = control(o, "MusicSlider");
    EXPECT_EQ(slider.rect.x(), 10);
    const OverlayItem& words = text(o, "Music Slider");
    EXPECT_EQ(words.style.alignment, TextAlignment::MiddleLeft);
    EXPECT_EQ(text(o, "50%").style.alignment, TextAlignment::MiddleRight);
    const auto handle = std::find_if(o.items.begin(), o.items.end(), [&](auto& i) {
        return i.kind == OverlayItem::Kind::Box && i.rect.height() == slider.rect.height() && i.rect.width() < 20;
    });
    ASSERT_NE(handle, o.items.end());
    EXPECT_NEAR(handle->rect.x() + handle->rect.width() / 2, slider.rect.x() + slider.rect.width() / 2, 1);
    // A click on the handle's centre keeps the value; at either end of the track it reaches the ends.
    EXPECT_NEAR(o.clickAt(handle->rect.x() + handle->rect.width() / 2, 20).value, 0.5f, 0.01f);
    EXPECT_EQ(o.clickAt(11, 20).value, 0.0f);
    EXPECT_EQ(o.clickAt(309, 20).value, 1.0f);

    // Texts under a root without controls: lines in the top left, the empty one left out.
    const Rect ammo = text(o, "Ammo 2 of 5").rect, gas = text(o, "Gasoline 0 of 3").rect;
    EXPECT_LT(ammo.x(), 100);
    EXPECT_GT(gas.y(), ammo.y() + ammo.height() - 1);
    EXPECT_LT(gas.y(), 200);
}

TEST_F(OverlayTest, TheConsentDialogIsDrawnOnTopAndTakesEveryClick) {
    testing::loadScene(engine, kScreen);
    engine.step();
    engine.service<ConsentDialog>().show("http://makers.example/terms/", "http://makers.example/apps-privacy-policy/", [] {});
    Overlay o = buildOverlay(engine);
    WindowDialogs dialogs(true);
    dialogs.addTo(o, engine);
    const OverlayItem& accept = only(o, [](auto& i) { return i.answer == "consent.accept"; });
    EXPECT_EQ(o.clickAt(accept.rect.x() + 5, accept.rect.y() + 5).object, "consent.accept");
    const OverlayItem& terms = only(o, [](auto& i) { return i.answer == "consent.terms"; });
    EXPECT_NE(terms.text.find("http://makers.example/terms/"), std::string::npos);
    // The corner button below the shade cannot be reached.
    const Rect corner = control(o, "PauseButton").rect;
    EXPECT_EQ(o.clickAt(corner.x() + 5, corner.y() + 5).kind, ClickTarget::Kind::None);

    EXPECT_EQ(dialogs.answer("consent.accept"), (std::vector<Json>{{{"action", "closeConsent"}}}));
    EXPECT_EQ(dialogs.answer("consent.privacy"), (std::vector<Json>{{{"action", "openConsentLink"}, {"which", "privacy"}}}));
}

// A rewarded ad started by the second SDK is offered while a person plays;
// the answer is the result the SDK reports when the ad ends.
TEST_F(OverlayTest, TheRewardedOfferAnswersWithTheAdsResult) {
    GameManifest game;
    game.settings = {{"adGameId", "123456789"}};
    engine.setManifest(std::move(game));
    testing::loadScene(engine, R"({"objects": []})");
    WindowDialogs dialogs(true);
    engine.trace().setSink([&](const TraceEvent& e) { dialogs.noticeTrace(e); }, true);
    SecondAdSdk& sdk = engine.service<AdSdks>().second();
    sdk.initialize("123456789", false);
    sdk.setReady("rewardedVideo", true);
    sdk.show("rewardedVideo");
    engine.step();
    ASSERT_TRUE(dialogs.holdsTheGame());
    Overlay o = buildOverlay(engine);
    dialogs.addTo(o, engine);
    only(o, [](auto& i) { return i.answer == "ad.watch"; });
    const std::vector<Json> answer = dialogs.answer("ad.skip");
    EXPECT_FALSE(dialogs.holdsTheGame());
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0], (Json{{"action", "adResult"}, {"placement", "rewardedVideo"}, {"result", "skipped"}}));
    sdk.setNextResult("rewardedVideo", AdResult::Skipped);  // what the answer's timeline event does
    engine.step();
    EXPECT_EQ(engine.trace().count("sdk", {{"event", "finished"}, {"result", "skipped"}}), 1u);
}

// The demo's main menu, as drawn in its first frame once the consent dialog
// is answered: no two of its buttons, sliders and texts overlap.
TEST_F(OverlayTest, TheDemosMainMenuHasNoOverlappingRectangles) {
    Engine demo;
    demo.setManifest(loadManifest(std::filesystem::path(SHIVER_EXAMPLES) / "demo/game.json"));
    demo.loadSceneNow("level0");
    demo.step();
    Overlay o = buildOverlay(demo);
    std::vector<const OverlayItem*> drawn;
    for (auto& item : o.items)
        if (item.kind == OverlayItem::Kind::Button || item.kind == OverlayItem::Kind::Slider ||
            (item.kind == OverlayItem::Kind::Text && item.uiObject.empty() && !item.text.empty() &&
             std::none_of(drawn.begin(), drawn.end(), [&](auto* d) { return d->rect.contains(item.rect.x() + 1, item.rect.y() + 1); })))
            drawn.push_back(&item);
    ASSERT_GE(drawn.size(), 13u);  // three GUI buttons, eight UI buttons, two sliders, the title
    auto overlaps = [](const Rect& a, const Rect& b) {
        return a.x() < b.x() + b.width() && b.x() < a.x() + a.width() && a.y() < b.y() + b.height() && b.y() < a.y() + a.height();
    };
    for (size_t i = 0; i < drawn.size(); ++i)
        for (size_t j = i + 1; j < drawn.size(); ++j)
            EXPECT_FALSE(overlaps(drawn[i]->rect, drawn[j]->rect)) << drawn[i]->text << " and " << drawn[j]->text;
}

}  // namespace
}  // namespace shiver::window
