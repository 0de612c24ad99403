// Mipmap levels made from pictures.
#ifdef SHIVER_WITH_WINDOW

#include <gtest/gtest.h>

#include "window/images.h"

namespace shiver::window {
namespace {

RgbaImage grey(int width, int height, std::initializer_list<uint8_t> values) {
    RgbaImage image{width, height, {}};
    for (uint8_t v : values) image.pixels.insert(image.pixels.end(), {v, v, v, 255});
    return image;
}

TEST(HalfSize, EachPixelIsTheRoundedMeanOfWhatItCovers) {
    struct Case {
        RgbaImage from;
        int width, height;
        std::vector<uint8_t> values;
    };
    const Case cases[] = {
        // 2 by 2 blocks, rounded to the nearest (a half up).
        {grey(4, 2, {0, 1, 10, 20, 1, 0, 30, 40}), 2, 1, {1, 25}},
        {grey(2, 2, {0, 0, 0, 1}), 1, 1, {0}},
        // A side of 1 stays 1: pairs along the other side.
        {grey(4, 1, {0, 2, 100, 101}), 2, 1, {1, 101}},
        {grey(1, 2, {7, 8}), 1, 1, {8}},
    };
    for (const Case& c : cases) {
        const RgbaImage half = halfSize(c.from);
        ASSERT_EQ(half.width, c.width);
        ASSERT_EQ(half.height, c.height);
        for (size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(half.pixels[i * 4], c.values[i]) << c.from.width << "x" << c.from.height << " pixel " << i;
            EXPECT_EQ(half.pixels[i * 4 + 3], 255);
        }
    }
}

}  // namespace
}  // namespace shiver::window

#endif
