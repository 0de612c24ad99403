#pragma once
// What the menu tests read back: the elements of the latest GUI repaint.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/services/gui.h"

namespace shiver::testing {

// The screen of the menu tests: odd sizes, so whole-number divisions truncate.
inline constexpr int kWidth = 1366, kHeight = 768;

struct Drawn {
    std::string op;  // "button", "box", "texture", "label"
    std::string text;
    Rect rect;
};

inline void PrintTo(const Drawn& d, std::ostream* os) {
    *os << d.op << " \"" << d.text << "\" [" << d.rect.x() << ", " << d.rect.y() << ", " << d.rect.width() << ", "
        << d.rect.height() << "]";
}

inline std::vector<Drawn> repainted(Engine& engine) {
    static const char* kOps[] = {"label", "box", "button", "texture"};
    std::vector<Drawn> out;
    for (const GuiDraw& d : engine.service<GuiSystem>().lastRepaint())
        out.push_back({kOps[static_cast<int>(d.op)], d.text, d.rect});
    return out;
}

MATCHER_P3(IsDrawn, op, text, rect, "") {
    auto near = [](float a, float b) { return ::testing::Matcher<float>(::testing::FloatEq(b)).Matches(a); };
    return arg.op == op && arg.text == text && near(arg.rect.x(), rect.x()) && near(arg.rect.y(), rect.y()) &&
           near(arg.rect.width(), rect.width()) && near(arg.rect.height(), rect.height());
}

}  // namespace shiver::testing
