#include "lights/preset_texts.h"

#include <gtest/gtest.h>

#include "lights/preset_row_window.h"

namespace ovik {
namespace {

TEST(PresetTextsTest, ImportOutcomeNamesAFewSkippedAndCountsTheRest) {
    struct Case {
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"导入了 1 个", "导入了 1 个"},
        // Three skipped are all named; the fourth on are counted.
        {"导入了 1 个\n跳过 a\n跳过 b\n跳过 c", "导入了 1 个\n跳过 a\n跳过 b\n跳过 c"},
        {"导入了 0 个\n跳过 a\n跳过 b\n跳过 c\n跳过 d\n跳过 e",
         "导入了 0 个\n跳过 a\n跳过 b\n跳过 c\n另有 2 个组合跳过"},
        // Eight notes stay whole; nine keep the first four and the last three.
        {"t\nn1\nn2\nn3\nn4\nn5\nn6\nn7\nn8", "t\nn1\nn2\nn3\nn4\nn5\nn6\nn7\nn8"},
        {"t\nn1\nn2\nn3\nn4\nn5\nn6\nn7\nn8\nn9", "t\nn1\nn2\nn3\nn4\n……另有 2 条说明\nn7\nn8\nn9"},
    };
    for (const Case& c : cases) EXPECT_EQ(PresetTexts::shortImportText(c.text), c.want) << c.text;
}

TEST(PresetTextsTest, RowWindowMakesAShortListWholeAndALongOneAroundTheView) {
    struct Case {
        int n, pitch, from, height;
        std::pair<int, int> want;
    };
    const Case cases[] = {
        {0, 10, 0, 100, {0, -1}},
        {40, 10, 300, 100, {0, 39}},
        // Forty-one rows: those in sight and eight either side.
        {41, 10, 0, 100, {0, 18}},
        {41, 10, 200, 100, {12, 38}},
        {41, 10, 350, 100, {27, 40}},
        {100, 30, 600, 260, {12, 36}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PresetRowWindow::span(c.n, c.pitch, c.from, c.height), c.want)
            << c.n << " " << c.from;
}

}  // namespace
}  // namespace ovik
