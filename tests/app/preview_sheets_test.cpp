// The picture switches' parts: the typing sequences, the frame mixing, the
// LED view curves, the sheet sizes and what they draw, the frame choice of
// the clip sheet, and the GIF files, read back with Qt's own decoder.
#include "devtools/preview_sheets.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <cmath>
#include <set>

#include "boards/key_map.h"
#include "devtools/gif_switches.h"
#include "effects/gif_writer.h"
#include "support/gui_app.h"
#include "support/scoped_env.h"

namespace ovik {
namespace {

KeySlot key(int64_t slot, const std::string& name, double x, double y) {
    KeySlot k;
    k.slot = slot;
    k.name = name;
    k.rect = Rect{x, y, 30, 30};
    return k;
}

int64_t slotNamed(const KeySlots& keys, const std::string& name) {
    for (const KeySlot& k : keys) {
        if (k.name == name) return k.slot;
    }
    return -1;
}

// --- the reactive sheet's typing --------------------------------------------------

TEST(ReactivePresses, WhichPressesAreUnderFourSecondsOld) {
    const KeySlots& k99 = KeyMap::k99();
    // 0.05 s in: only the first press, "H", at 1000 s.
    Presses p = typingPresses(k99, 1000.05);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].slot, slotNamed(k99, "H"));
    EXPECT_DOUBLE_EQ(p[0].t, 1000);
    EXPECT_DOUBLE_EQ(p[0].hue, 0);
    EXPECT_EQ(p[0].up, std::optional<double>(1000.1));

    // 8.5 s in: presses 26 to 30 (T Y U I O); press 25 ("R", at 1004.5) is
    // exactly 4 s old and gone.
    p = typingPresses(k99, 1008.5);
    ASSERT_EQ(p.size(), 5u);
    const char* names[] = {"T", "Y", "U", "I", "O"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(p[i].slot, slotNamed(k99, names[i])) << names[i];
        EXPECT_NEAR(p[i].t, 1000 + 0.18 * double(26 + i), 1e-9);
        EXPECT_NEAR(p[i].hue, 0.137 * double(26 + i), 1e-9);
    }
    // Before the first press nothing is down.
    EXPECT_TRUE(typingPresses(k99, 999.99).empty());
}

TEST(ReactivePresses, AKeyTheLayoutLacksIsLeftOut) {
    // "F5" is press 13 (1002.34 s) and "↑" press 14 (1002.52 s).
    const KeySlots withF5 = {key(7, "F5", 0, 0)};
    const KeySlots without = {key(7, "Esc", 0, 0)};
    EXPECT_EQ(typingPresses(withF5, 1002.6).size(), 1u);
    EXPECT_TRUE(typingPresses(without, 1002.6).empty());
}

TEST(ReactiveSheet, SizesFollowTheMomentsAndTheEffects) {
    testing_support::guiApp();
    // No effect chosen: the nine default moments and no rows.
    const QImage empty = reactiveSheet({}, defaultMoments(), KeyMap::k99());
    EXPECT_EQ(empty.size(), QSize(4832, 10));
    // "0.5, x, 2": the word is dropped.
    EXPECT_EQ(numbersOf({"0.5", "x", "2"}), (std::vector<double>{0.5, 2}));
    ReactiveEffect lit;
    lit.name = "全亮";
    lit.render = [](double, const Presses&, const HeldSlots&, double, const KeySlots&) {
        return Frame(kFrameBytes, 255);
    };
    const QImage one = reactiveSheet({lit}, {0.5, 2}, KeyMap::k99());
    EXPECT_EQ(one.size(), QSize(528 * 2 + 80, 230));
    // The picture of the second moment sits at x 608 .. 1128, y 26 .. 220
    // from the top: most of it is lit keys; the margin stays dark.
    int bright = 0;
    for (int y = 26; y < 220; y += 4) {
        for (int x = 608; x < 1128; x += 4) bright += one.pixelColor(x, y).lightness() > 200;
    }
    EXPECT_GT(bright, (520 / 4) * (194 / 4) / 3);
    EXPECT_LT(one.pixelColor(40, 215).lightness(), 40);
}

TEST(SheetOptions, ListsAfterTheirOption) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(listOption(Args{"ovik", "--only", "a,,b"}, "--only"),
              std::optional<std::vector<std::string>>({"a", "b"}));
    EXPECT_EQ(listOption(Args{"ovik"}, "--only"), std::nullopt);
    // Given last, the option has an empty list.
    EXPECT_EQ(listOption(Args{"ovik", "--only"}, "--only"),
              std::optional<std::vector<std::string>>(std::vector<std::string>{}));
}

// --- the ambient sheet -------------------------------------------------------------

TEST(AmbientSheet, TheDisplayCurveAndTheLowCurve) {
    Frame f = {0, 255, 64};
    ledView(f, LedView::led);
    EXPECT_EQ(f, (Frame{0, 255, 136}));
    f = {0, 255, 64};
    ledView(f, LedView::keys);
    EXPECT_EQ(f, (Frame{0, 255, 64}));
    // Through the low curve a dim slot is cleared before the display curve.
    Frame dim = {20, 20, 20, 255, 128, 0};
    ledView(dim, LedView::low);
    EXPECT_EQ(dim, (Frame{0, 0, 0, 255, 186, 0}));
}

TEST(AmbientSheet, ColumnsFromTheEnvironment) {
    struct Case {
        const char* cols;
        int expected;
    };
    const Case cases[] = {{nullptr, 4}, {"abc", 4}, {"3.5", 4}, {"0", 0},
                          {"+3", 3},    {"-2", 0},  {"7", 7}};
    for (const Case& c : cases) {
        test::ScopedEnv env("SNAP_COLS", c.cols);
        EXPECT_EQ(ambientSetupFromEnv().columns, c.expected) << (c.cols ? c.cols : "unset");
    }
    test::ScopedEnv step("SNAP_STEP", "x");
    test::ScopedEnv t0("SNAP_T0", "12.5");
    test::ScopedEnv view("SNAP_LEDVIEW", "low");
    const AmbientSheetSetup s = ambientSetupFromEnv();
    EXPECT_DOUBLE_EQ(s.step, 0.9);
    EXPECT_DOUBLE_EQ(s.t0, 12.5);
    EXPECT_EQ(s.view, LedView::low);
}

TEST(AmbientSheet, SizesAndSelection) {
    testing_support::guiApp();
    std::vector<ReactiveEffect> catalogue;
    for (int i = 0; i < 30; ++i) {
        ReactiveEffect e;
        e.name = (i % 2 ? "波浪" : "火焰") + std::to_string(i);
        catalogue.push_back(e);
    }
    const auto first12 = std::vector<ReactiveEffect>(catalogue.begin(), catalogue.begin() + 12);
    EXPECT_EQ(ambientSelection(first12, true, std::nullopt).size(), 12u);
    const auto newest = ambientSelection(catalogue, true, std::nullopt);
    ASSERT_EQ(newest.size(), 19u);
    EXPECT_EQ(newest.front().name, "波浪11");
    const auto waves = ambientSelection(catalogue, false, std::vector<std::string>{"波浪"});
    EXPECT_EQ(waves.size(), 15u);

    AmbientSheetSetup setup;
    setup.columns = 0;
    EXPECT_EQ(ambientSheet(first12, setup, KeyMap::k99()).size(), QSize(172, 90 * 12 + 10));
    setup.columns = 4;
    EXPECT_EQ(ambientSheet({}, setup, KeyMap::k99()).size(), QSize(228 * 4 + 172, 10));
}

// --- the title sheet -----------------------------------------------------------------

TEST(TitleSheet, TwoCellsPerSituationOnALightAndADarkBar) {
    testing_support::guiApp();
    const QImage sheet = titlePreviewSheet(2.0);
    ASSERT_EQ(sheet.size(), QSize(1320, 440));
    // The first row's cells run from 42 to 68 points down, the light one
    // from x 120, the dark one from x 390.
    const auto grey = [](float w) { return QColor::fromRgbF(w, w, w).rgb(); };
    EXPECT_EQ(sheet.pixel(2 * 122, 2 * 44), grey(0.96f));
    EXPECT_EQ(sheet.pixel(2 * 392, 2 * 44), grey(0.16f));
    // Between the cells the sheet is white.
    EXPECT_EQ(sheet.pixel(2 * 385, 2 * 50), grey(1.0f));
    // The "无设备" row (the sixth, 192 to 218 points down) shows a dash in
    // its light cell.
    int dark = 0;
    for (int y = 2 * 196; y < 2 * 214; ++y) {
        for (int x = 2 * 125; x < 2 * 160; ++x) dark += sheet.pixelColor(x, y).lightness() < 128;
    }
    EXPECT_GT(dark, 20);
}

// --- the GIF export -----------------------------------------------------------------

TEST(ExportPresses, TheTypingScriptAndItsThreeSecondWindow) {
    const KeySlots& k99 = KeyMap::k99();
    Presses p = exportPresses(k99, 1000);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].slot, slotNamed(k99, "O"));
    EXPECT_DOUBLE_EQ(p[0].hue, 0);
    EXPECT_EQ(p[0].up, std::optional<double>(1000.12));
    // At 1003 s the first press is exactly 3 s old and gone; V (1000.22) to
    // Enter (entry 13, 1002.86) remain, 13 presses.
    p = exportPresses(k99, 1003.0);
    ASSERT_EQ(p.size(), 13u);
    EXPECT_EQ(p[0].slot, slotNamed(k99, "V"));
    EXPECT_NEAR(p[0].hue, 1.0 / 12, 1e-12);
    // Entry 12 ("D", 1002.64) has hue 0 again, Enter 1/12.
    EXPECT_EQ(p[11].slot, slotNamed(k99, "D"));
    EXPECT_NEAR(p[11].t, 1002.64, 1e-9);
    EXPECT_DOUBLE_EQ(p[11].hue, 0);
    EXPECT_EQ(p[12].slot, slotNamed(k99, "Enter"));
    EXPECT_NEAR(p[12].hue, 1.0 / 12, 1e-12);
}

TEST(ExportPresses, NamesWithAWordAfterThemMatchAndMissingKeysPressNothing) {
    const KeySlots keys = {key(3, "Space bar", 0, 0), key(4, "Spacer", 40, 0)};
    // "Space" is entry 4, at 1000.88 s.
    const Presses p = exportPresses(keys, 1001);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].slot, 3);
    EXPECT_DOUBLE_EQ(p[0].x, 15);
    // "Enter" (entry 13, 1002.86 s) is not on this layout.
    for (const Press& q : exportPresses(keys, 1003)) EXPECT_NE(q.t, 1002.86);
}

TEST(ExportOverlay, TheOverlayCoversByItsBrightness) {
    const Frame base = {200, 200, 200, 10, 20, 30};
    const Frame over = {100, 50, 0, 0, 0, 0};
    // Not premultiplied: six times its brightness covers, here fully.
    EXPECT_EQ(overlaid(base, over, false), (Frame{100, 50, 0, 10, 20, 30}));
    // Premultiplied: its brightness (100/255) covers; 200·155/255 = 121.57.
    EXPECT_EQ(overlaid(base, over, true), (Frame{221, 171, 121, 10, 20, 30}));
    // A slot only one frame holds keeps the base.
    EXPECT_EQ(overlaid(base, Frame{255, 255, 255}, false), (Frame{255, 255, 255, 10, 20, 30}));
}

TEST(ExportPicture, CapsOnADarkBoardAndAGlowAroundLitOnes) {
    testing_support::guiApp();
    const KeySlots keys = {key(0, "A", 100, 100), key(1, "B", 300, 100)};
    Frame f(kFrameBytes, 0);
    f[3] = 255;  // B red
    const QImage img = exportPicture(f, keys);
    ASSERT_EQ(img.size(), QSize(982, 360));
    const QRgb board = QColor::fromRgbF(0.045f, 0.05f, 0.065f).rgb();
    EXPECT_EQ(img.pixel(1, 1), board);
    // Cap centres: 1.5 × (115, 115) and 1.5 × (315, 115).
    EXPECT_EQ(img.pixel(172, 172), QColor::fromRgbF(0.13f, 0.13f, 0.13f).rgb());
    EXPECT_EQ(img.pixel(472, 172), QColor::fromRgbF(1.0f, 0.13f, 0.13f).rgb());
    // Just outside the lit cap the board glows red; beside the unlit one it
    // does not.
    const QColor nearLit = img.pixelColor(472, 150 - 6);
    const QColor nearUnlit = img.pixelColor(172, 150 - 6);
    EXPECT_GT(nearLit.red(), nearUnlit.red() + 10);
    EXPECT_EQ(nearUnlit.rgb(), board);
}

TEST(ClipSheet, WhichFramesAreDrawn) {
    EXPECT_EQ(chosenFrames("5,x,999", 40), (std::vector<size_t>{5, 39}));
    EXPECT_EQ(chosenFrames(nullptr, 40), (std::vector<size_t>{10, 20, 30}));
    EXPECT_EQ(chosenFrames(nullptr, 3), (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(chosenFrames("-1,3", 40), (std::vector<size_t>{3}));
    EXPECT_TRUE(chosenFrames("", 10).empty());
    EXPECT_TRUE(chosenFrames(nullptr, 0).empty());
}

TEST(GifWriterTest, FramesColoursDelaysAndLoopingReadBackByQt) {
    testing_support::guiApp();
    QByteArray bytes;
    QBuffer buf(&bytes);
    ASSERT_TRUE(buf.open(QIODevice::WriteOnly));
    {
        GifWriter gif(buf, 16, 8, true);
        QImage red(16, 8, QImage::Format_RGB888);
        red.fill(QColor(255, 0, 0));
        QImage mixed(16, 8, QImage::Format_RGB888);
        mixed.fill(QColor(1, 2, 3));
        mixed.setPixelColor(15, 7, QColor(200, 100, 50));
        // 512 colours: more than a colour table holds.
        QImage ramp(32, 16, QImage::Format_RGB888);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 32; ++x) ramp.setPixelColor(x, y, QColor(x * 8, y * 16, 128));
        }
        ASSERT_TRUE(gif.add(red, 0.05));
        ASSERT_TRUE(gif.add(mixed, 0.2));
        ASSERT_TRUE(gif.add(ramp, 0.05));
        EXPECT_EQ(gif.frames(), 3);
        ASSERT_TRUE(gif.finish());
        EXPECT_FALSE(gif.add(red, 0.05));
    }
    buf.close();
    ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
    QImageReader reader(&buf, "gif");
    EXPECT_EQ(reader.imageCount(), 3);
    EXPECT_EQ(reader.loopCount(), -1);  // forever
    std::vector<int> delays;
    QImage a = reader.read();
    delays.push_back(reader.nextImageDelay());
    EXPECT_EQ(a.size(), QSize(16, 8));
    EXPECT_EQ(a.pixelColor(3, 3), QColor(255, 0, 0));
    QImage b = reader.read();
    delays.push_back(reader.nextImageDelay());
    EXPECT_EQ(b.pixelColor(0, 0), QColor(1, 2, 3));
    EXPECT_EQ(b.pixelColor(15, 7), QColor(200, 100, 50));
    QImage c = reader.read();
    delays.push_back(reader.nextImageDelay());
    EXPECT_EQ(delays, (std::vector<int>{50, 200, 50}));
    ASSERT_EQ(c.size(), QSize(16, 8));  // scaled to the file's size
    // Chosen colours stay near what they stand for.
    const QColor got = c.pixelColor(8, 4);
    EXPECT_NEAR(got.blue(), 128, 12);
}

}  // namespace
}  // namespace ovik
