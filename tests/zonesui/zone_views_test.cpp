// The editor's keyboard picture, quick-zone chips and zone rows, driven by
// mouse events as a user gives them and looked at as drawn pixels.
#include "zonesui/zone_views.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/gui_app.h"
#include "ui/theme.h"

namespace ovik {
namespace {

using testing_support::guiApp;

// Three keys in a row on the key map, 40 units square, 10 apart, and one
// lower down.
KeySlots threeKeys() {
    return {{1, "A", 4, {10, 20, 40, 40}},
            {2, "Long caption here", 5, {60, 20, 40, 40}},
            {3, "C", 6, {110, 20, 40, 40}},
            {4, "D", 7, {10, 150, 40, 40}}};
}

struct Pick {
    std::vector<int64_t> keySlots;
    std::optional<int64_t> anchor;
    bool operator==(const Pick&) const = default;
};

class ZoneKeyboard : public testing::Test {
  protected:
    void SetUp() override {
        guiApp();
        view = std::make_unique<ZoneKeyboardView>();
        view->setKeys(threeKeys());
        // 655 + 24 by 240 + 24: one view point per key-map unit, 12 of margin.
        view->resize(679, 264);
        view->onPick = [this](const std::vector<int64_t>& s, std::optional<int64_t> a) {
            picks.push_back({s, a});
        };
    }
    // The centre of a key-map point in the view.
    static QPoint at(double x, double y) { return QPoint(int(12 + x), int(12 + y)); }

    std::unique_ptr<ZoneKeyboardView> view;
    std::vector<Pick> picks;
};

TEST_F(ZoneKeyboard, KeysAreFittedIntoTheViewWithTheirAspectKept) {
    struct Case {
        QSize size;
        QRectF want;  // of the first key
    };
    const std::vector<Case> cases{
        {{679, 264}, {22, 32, 40, 40}},
        // Twice as big both ways.
        {{1334, 504}, {12 + 20, 12 + 40, 80, 80}},
        // Taller than the map: the width decides, the map is centred vertically.
        {{1334, 600}, {12 + 20, 60 + 40, 80, 80}},
        // Wider: the height decides, centred horizontally.
        {{1500, 504}, {(1500 - 1310) / 2.0 + 20, 12 + 40, 80, 80}},
    };
    for (const Case& c : cases) {
        view->resize(c.size);
        const QRectF r = view->keyRect(view->keys()[0]);
        EXPECT_NEAR(r.x(), c.want.x(), 1e-9) << c.size.width() << "x" << c.size.height();
        EXPECT_NEAR(r.y(), c.want.y(), 1e-9);
        EXPECT_NEAR(r.width(), c.want.width(), 1e-9);
        EXPECT_NEAR(r.height(), c.want.height(), 1e-9);
    }
}

TEST_F(ZoneKeyboard, ClicksAndDragsPickKeys) {
    struct Case {
        const char* what;
        QPoint from, to;
        std::vector<Pick> want;
    };
    const std::vector<Case> cases{
        {"a click picks its key as list and anchor", at(30, 40), at(30, 40), {{{1}, 1}}},
        {"a move under 4 points is a click at the press", at(70, 40), at(72, 42), {{{2}, 2}}},
        {"a drag picks every key the box touches, anchored where it began",
         at(30, 40),
         at(112, 45),
         {{{1, 2, 3}, 1}}},
        {"a drag that begins beside the keys has no anchor",
         at(5, 100),
         at(65, 160),
         {{{4}, std::nullopt}}},
        {"a drag straight along a row picks the keys it crosses",
         at(30, 40),
         at(70, 40),
         {{{1, 2}, 1}}},
        {"a drag over no key picks nothing", at(200, 100), at(300, 120), {}},
        {"a click beside every key picks nothing", at(52, 40), at(52, 40), {}},
    };
    for (const Case& c : cases) {
        picks.clear();
        QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, c.from);
        if (c.to != c.from) {
            // The mouse moves with its button held.
            QMouseEvent move(QEvent::MouseMove, QPointF(c.to), QPointF(view->mapToGlobal(c.to)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view.get(), &move);
        }
        QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, c.to);
        EXPECT_EQ(picks, c.want) << c.what;
    }
}

// The colour drawn at a key-map point.
QColor pixel(ZoneKeyboardView& v, double x, double y) {
    const QImage img = testing_support::draw(v, 1);
    return img.pixelColor(int(12 + x), int(12 + y));
}

TEST_F(ZoneKeyboard, KeysShowTheirColourOrTheRestCap) {
    Frame f(3 * 8, 0);
    auto set = [&f](int slot, int r, int g, int b) {
        f[size_t(slot) * 3] = uint8_t(r);
        f[size_t(slot) * 3 + 1] = uint8_t(g);
        f[size_t(slot) * 3 + 2] = uint8_t(b);
    };
    set(1, 250, 40, 40);  // bright red, in no zone
    set(2, 20, 20, 20);   // too dark to show out of a zone
    // Slot 3 stays black; slot 4 is a black key of zone 1.
    view->setColors(f);
    view->setZoneOfSlot({{4, 1}});
    view->setCurrent(0);
    const QColor cap = ZoneKeyboardView::restCap();
    auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    // Sampled in the lower half of the key, away from the caption.
    EXPECT_TRUE(near(pixel(*view, 30, 50), QColor(250, 40, 40))) << "lit key out of a zone";
    EXPECT_TRUE(near(pixel(*view, 80, 50), cap)) << "dark key out of a zone";
    EXPECT_TRUE(near(pixel(*view, 130, 50), cap)) << "black key";
    EXPECT_TRUE(near(pixel(*view, 40, 180), cap)) << "black key of another zone";
    // Another zone's key carries the zone's colour dot near its top left.
    const QColor dot = pixel(*view, 10 + 1.5 + 5.5, 150 + 1.5 + 5.5);
    EXPECT_TRUE(near(dot, ZoneColors::of(1))) << dot.name().toStdString();

    // A frame too short for a slot draws that key as the rest cap.
    view->setColors(Frame(3 * 2, 255));
    EXPECT_TRUE(near(pixel(*view, 130, 50), cap));
}

TEST_F(ZoneKeyboard, CaptionsOnlyWhenTheyFitAndInAContrastingInk) {
    auto inkIn = [this](QRectF box, bool light) {
        const QImage img = testing_support::draw(*view, 1);
        int n = 0;
        for (int y = int(box.top()); y < int(box.bottom()); ++y) {
            for (int x = int(box.left()); x < int(box.right()); ++x) {
                const QColor c = img.pixelColor(x, y);
                const int l = (c.red() + c.green() + c.blue()) / 3;
                n += light ? (l > 120) : (l < 160);
            }
        }
        return n;
    };
    view->setColors(Frame(3 * 8, 0));
    // Key "A" on the rest cap: a white caption in its top left.
    EXPECT_GT(inkIn({12 + 10 + 5, 12 + 20 + 3, 20, 12}, true), 3);
    // "Long caption here" is wider than its key: nothing drawn.
    EXPECT_EQ(inkIn({12 + 60 + 5, 12 + 20 + 3, 30, 12}, true), 0);
    // On a bright key the caption is dark (a white key otherwise).
    Frame white(3 * 8, 0);
    for (int c = 0; c < 3; ++c) white[3 + size_t(c)] = 255;
    view->setColors(white);
    EXPECT_GT(inkIn({12 + 10 + 5, 12 + 20 + 3, 20, 12}, false), 3);
    // A key of a zone has no caption at all.
    view->setZoneOfSlot({{1, 0}});
    view->setCurrent(1);
    view->setColors(Frame(3 * 8, 0));
    EXPECT_EQ(inkIn({12 + 10 + 12, 12 + 20 + 3, 12, 12}, true), 0);
}

TEST(ZoneColours, EightColoursRoundTheZones) {
    guiApp();
    EXPECT_EQ(ZoneColors::of(0), QColor(0xFF, 0x4D, 0x6D));
    EXPECT_EQ(ZoneColors::of(7), QColor(0xF5, 0xF5, 0xF5));
    EXPECT_EQ(ZoneColors::of(8), ZoneColors::of(0));
    EXPECT_EQ(ZoneColors::of(9), QColor(0x00, 0xC2, 0xFF));
}

TEST(QuickChipView, CountTextAndWidthFollowTheFill) {
    guiApp();
    QuickChip chip(QStringLiteral("方向键"));
    chip.setCount(12);
    EXPECT_EQ(chip.countText(), QStringLiteral("12"));
    const int none = chip.sizeHint().width();
    EXPECT_EQ(chip.sizeHint().height(), 30);
    chip.setFill(QuickFill::part(3));
    EXPECT_EQ(chip.countText(), QStringLiteral("3/12"));
    chip.setFill(QuickFill::full());
    EXPECT_EQ(chip.countText(), QStringLiteral("12"));
    EXPECT_EQ(chip.sizeHint().width(), none + 16) << "the check mark's room";
    // Full draws its title and check mark in the accent colour; none in the
    // label colour, with no accent anywhere.
    auto accentInk = [&chip] {
        chip.resize(chip.sizeHint());
        const QImage img = testing_support::draw(chip, 1);
        const QColor a = Theme::accent().now();
        int n = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                n += c.alpha() > 200 && std::abs(c.red() - a.red()) < 40 &&
                     std::abs(c.green() - a.green()) < 40 && std::abs(c.blue() - a.blue()) < 40;
            }
        }
        return n;
    };
    EXPECT_GT(accentInk(), 20);
    chip.setFill(QuickFill::none());
    EXPECT_EQ(accentInk(), 0);
}

TEST(QuickChipView, APressSendsTheClickAndADisabledChipNone) {
    guiApp();
    QuickChip chip(QStringLiteral("WASD"));
    chip.setCount(4);
    chip.resize(chip.sizeHint());
    int clicks = 0;
    QObject::connect(&chip, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    QTest::mouseClick(&chip, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    chip.setEnabled(false);
    QTest::mouseClick(&chip, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST(ZoneRowView, AClickSelectsADoubleClickRenamesInPlace) {
    guiApp();
    ZoneRow row(ZoneColors::of(0), QStringLiteral("第 1 块"), QStringLiteral("光谱循环 · 12 键"),
                true);
    row.resize(328, 54);
    row.show();
    int selects = 0;
    std::vector<std::string> renames;
    row.onSelect = [&selects] { ++selects; };
    row.onRename = [&renames](const std::string& t) { renames.push_back(t); };
    QTest::mouseClick(&row, Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
    EXPECT_EQ(selects, 1);
    EXPECT_TRUE(row.nameField()->isReadOnly());
    QTest::mouseDClick(&row, Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
    EXPECT_TRUE(row.renaming());
    EXPECT_FALSE(row.nameField()->isReadOnly());
    EXPECT_EQ(row.nameField()->selectedText(), QStringLiteral("第 1 块"));
    QTest::sendKeyEvent(QTest::Click, row.nameField(), Qt::Key_unknown, QStringLiteral("左手"),
                        Qt::NoModifier);
    QTest::keyClick(row.nameField(), Qt::Key_Return);
    EXPECT_EQ(renames, std::vector<std::string>{"左手"});
    EXPECT_FALSE(row.renaming());
    EXPECT_TRUE(row.nameField()->isReadOnly());
    row.hide();
}

}  // namespace
}  // namespace ovik
