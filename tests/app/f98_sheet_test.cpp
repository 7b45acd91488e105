// The picture sheet of the F98's on-board modes: its size, one row per mode
// from the top, four moments per row, and the switch that writes it.
#include "devtools/f98_sheet.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>

#include "app_test_support.h"
#include "devtools/dev_switches.h"
#include "platform/files/data_dir.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

// The strongest colour (largest channel spread) inside a rectangle.
int colourfulness(const QImage& img, const QRect& r) {
    int best = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            best = std::max(best, std::max({c.red(), c.green(), c.blue()}) -
                                      std::min({c.red(), c.green(), c.blue()}));
        }
    }
    return best;
}

QRect picture(int row, int moment) {
    using namespace f98sheet;
    return {pictureX + pictureStep * moment, rowHeight * row - pictureH, pictureW, pictureH};
}

TEST(F98Sheet, OneRowPerModeFourMomentsEach) {
    testing_support::guiApp();
    const QImage sheet = f98ModeSheet(F98Onboard{});
    EXPECT_EQ(sheet.width(), 1022);
    EXPECT_EQ(sheet.height(), 1670);
    // Row 1 (static, multicolour) is coloured in every moment; row 20 (LED
    // off) shows only the dark key map.
    for (int c = 0; c < 4; ++c) {
        EXPECT_GT(colourfulness(sheet, picture(1, c)), 100) << c;
        EXPECT_LT(colourfulness(sheet, picture(20, c)), 12) << c;
    }
    // Between the pictures lies the sheet's own near-black.
    const QColor gap = sheet.pixelColor(110 + 222, 40);
    EXPECT_EQ(gap.red(), 31);
    EXPECT_EQ(gap.blue(), 31);
    // A single colour record draws every mode in that colour's hue only.
    F98Onboard green;
    green.colorful = false;
    green.r = 0, green.g = 255, green.b = 0;
    const QImage g = f98ModeSheet(green);
    const QRect r = picture(1, 0);
    bool anyGreen = false;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = g.pixelColor(x, y);
            EXPECT_LE(c.red(), c.green());
            anyGreen = anyGreen || c.green() > 200;
        }
    }
    EXPECT_TRUE(anyGreen);
}

TEST(F98Sheet, SwitchWritesThePngAndChangesNoSetting) {
    testing_support::guiApp();
    const auto path = platform::dataDir() / "f98-sims-test.png";
    std::filesystem::remove(path);
    const auto keysBefore = platform::settings().keys();
    const SwitchBodies bodies = builtInSwitchBodies();
    const auto status = runDevSwitch({"ovik", "--f98-sims", path.string()}, bodies);
    ASSERT_EQ(status, std::optional<int>(0));
    QImage written;
    ASSERT_TRUE(written.load(QString::fromStdString(path.string()), "PNG"));
    EXPECT_EQ(written.size(), QSize(1022, 1670));
    EXPECT_EQ(platform::settings().keys(), keysBefore);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace ovik
