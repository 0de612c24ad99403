#include "platform/core/app_services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/engine.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

TEST(AppServicesTest, OnlyHttpAndHttpsAddressesAreOpened) {
    struct Case {
        const char* url;
        bool opened;
    };
    const Case cases[] = {
        {"https://example.com/terms/", true},
        {"http://example.com/apps-privacy-policy/", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"https://example.com/store/apps/developer?id=A+B&hl=sr&gl=US", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/", false},
        {"https://", false},
        {"example.com", false},
        {"", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n--new-window", false},
    };
    Engine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(isWebAddress(c.url), c.opened);
        engine.app().openUrl(c.url);
        EXPECT_EQ(engine.trace().ofKind("browser").back()->data, (Json{{"url", c.url}, {"opened", c.opened}}));
    }
    EXPECT_EQ(warnings(engine).size(), 8u);  // one for each refused address
}

TEST(AppServicesTest, TheBrowserGetsTheAddressAsOneArgumentWithoutAShell) {
    TempDir dir;
    auto seen = dir.path() / "seen.txt";
    auto program = dir.write("browser.sh", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + seen.string() + "'\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    Engine engine;
    engine.app().setUrlOpener(makeSystemUrlOpener(program.string()));
    const std::string url = "https://example.com/?q=$(touch${IFS}pwned);echo&x='1'";
    engine.app().openUrl(url);
    std::ifstream in(seen);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "1|" + url);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
}

}  // namespace
}  // namespace shiver::testing
