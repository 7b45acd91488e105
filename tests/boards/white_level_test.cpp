#include "boards/white_level.h"

#include <gtest/gtest.h>

namespace ovik {
namespace {

// Worked out by hand from the curve: saturated red and blue sit on the 35 %
// floor (89), green and grey on the luma curve; light greys either side of
// where the boosted luma reaches full white (221 short of it, 222 past).
TEST(WhiteLevel, LevelsOfColours) {
    struct Case {
        uint8_t r, g, b, level;
    };
    const Case cases[] = {{0, 0, 0, 0},         {255, 255, 255, 255}, {255, 0, 0, 89},
                          {0, 255, 0, 218},     {0, 0, 255, 89},      {128, 128, 128, 164},
                          {10, 10, 10, 21},     {200, 100, 50, 154},  {1, 0, 0, 1},
                          {221, 221, 221, 254}, {222, 222, 222, 255}};
    for (const Case& c : cases) {
        EXPECT_EQ(whiteLevel(c.r, c.g, c.b), c.level)
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

}  // namespace
}  // namespace ovik
