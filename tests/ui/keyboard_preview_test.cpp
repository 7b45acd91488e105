#include <gtest/gtest.h>

#include <QVariantMap>
#include <algorithm>
#include <cmath>

#include "app/board_list.h"
#include "boards/centers.h"
#include "boards/side_sampler.h"
#include "effects/reactive_effect.h"
#include "kit2_gui.h"
#include "platform/files/settings.h"
#include "ui/keyboard_view.h"

namespace ovik {
namespace {

using kit2test::gui;
using kit2test::pixelAt;
using kit2test::renderAt;

constexpr double mapW = 655;
constexpr double mapH = 240;

std::shared_ptr<const Board> k99Board() {
    for (const auto& b : lightBoards()) {
        if (b->id == "k99") return b;
    }
    return nullptr;
}

// What a key cap shows inside its top face for a colour in 0..1: the cap's
// tint under the face's 9 % white.
QColor capInk(double r, double g, double b) {
    const double base[3] = {(232 * r + 16) / 255, (232 * g + 18) / 255, (228 * b + 26) / 255};
    const auto face = [](double c) { return int(std::lround((c * 0.91 + 0.09) * 255)); };
    return QColor(face(base[0]), face(base[1]), face(base[2]));
}

bool near(const QColor& a, const QColor& b, int tol = 3) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}

// A point inside key k's top face, below its legend.
QPointF facePoint(const QRectF& inner, const Rect& k) {
    const double sx = inner.width() / mapW;
    const double sy = inner.height() / mapH;
    return QPointF(inner.left() + (k.x + k.w * 0.7) * sx, inner.top() + (k.y + k.h * 0.62) * sy);
}

class KeyboardPreviewTest : public testing::Test {
  protected:
    void SetUp() override {
        gui();
        board = k99Board();
        ASSERT_NE(board, nullptr);
        ASSERT_FALSE(board->keys.empty());
        view.resize(900, 360);
        view.setKeys(board->keys);
    }

    // Keys whose top-face sample point no other key covers.
    std::vector<KeySlot> sampledKeys() const {
        std::vector<KeySlot> out;
        for (const KeySlot& k : board->keys) {
            if (k.slot < 0 || k.rect.w < 20 || k.rect.h < 20) continue;
            out.push_back(k);
        }
        return out;
    }

    kit2test::GuiReady ready;
    std::shared_ptr<const Board> board;
    KeyboardView view;
};

// Six colours spread over the slots, so neighbouring keys differ.
QColor slotColor(int64_t slot) {
    static const QColor cols[] = {QColor(255, 0, 0),   QColor(0, 255, 0),   QColor(0, 0, 255),
                                  QColor(255, 255, 0), QColor(0, 255, 255), QColor(255, 255, 255)};
    return cols[slot % 6];
}

TEST_F(KeyboardPreviewTest, EachKeyShowsItsSlotsColour) {
    Frame frame(size_t(board->leds) * 3, 0);
    for (const KeySlot& k : board->keys) {
        if (k.slot < 0 || size_t(k.slot) * 3 + 2 >= frame.size()) continue;
        const QColor c = slotColor(k.slot);
        frame[size_t(k.slot) * 3] = uint8_t(c.red());
        frame[size_t(k.slot) * 3 + 1] = uint8_t(c.green());
        frame[size_t(k.slot) * 3 + 2] = uint8_t(c.blue());
    }
    view.setColors(frame);
    for (qreal dpr : {1.0, 2.0}) {
        const QImage img = renderAt(view, dpr);
        // A picture to look at.
        EXPECT_TRUE(img.save(QStringLiteral("/tmp/ovik-keyboard-preview-%1x.png").arg(dpr)));
        const QRectF inner = view.inner();
        int checked = 0;
        for (const KeySlot& k : sampledKeys()) {
            const QColor c = slotColor(k.slot);
            const QColor want = capInk(c.redF(), c.greenF(), c.blueF());
            const QColor got = pixelAt(img, facePoint(inner, k.rect));
            EXPECT_TRUE(near(got, want))
                << k.name << " slot " << k.slot << " at " << dpr << "x: got "
                << got.name().toStdString() << " want " << want.name().toStdString();
            ++checked;
        }
        EXPECT_GT(checked, 80);
    }
}

TEST_F(KeyboardPreviewTest, ShortFrameAndEmptyFrameShowBlackKeys) {
    const QColor black = capInk(0, 0, 0);
    // Only slot 0's colour is present: every other key is black.
    view.setColors(Frame{255, 255, 255});
    QImage img = renderAt(view, 1);
    for (const KeySlot& k : sampledKeys()) {
        const QColor want = k.slot == 0 ? capInk(1, 1, 1) : black;
        EXPECT_TRUE(near(pixelAt(img, facePoint(view.inner(), k.rect)), want)) << k.name;
    }
    // Slots far beyond any frame, up to ones whose byte offset would not fit
    // in 64 bits, read as black.
    KeyboardView odd;
    odd.resize(400, 160);
    KeySlots far = {KeySlot{int64_t(0x5555555555555555), "A", 4, Rect{10, 60, 36, 36}},
                    KeySlot{INT64_MAX, "B", 5, Rect{60, 60, 36, 36}}};
    odd.setKeys(far);
    odd.setColors(Frame(64 * 3, 255));
    const QImage oddImg = renderAt(odd, 1);
    for (const KeySlot& k : far) {
        EXPECT_TRUE(near(pixelAt(oddImg, facePoint(odd.inner(), k.rect)), black)) << k.name;
    }

    view.setColors({});
    img = renderAt(view, 1);
    for (const KeySlot& k : sampledKeys()) {
        EXPECT_TRUE(near(pixelAt(img, facePoint(view.inner(), k.rect)), black)) << k.name;
    }
}

TEST_F(KeyboardPreviewTest, SingleColourBoardsShowTheGreyLevel) {
    struct Case {
        uint8_t r, g, b;
        int level;
    };
    const Case cases[] = {{255, 0, 0, 89}, {0, 0, 255, 89}, {0, 255, 0, 218}, {255, 255, 255, 255}};
    const KeySlot key = sampledKeys().front();
    view.setMono(true);
    for (const Case& c : cases) {
        Frame frame(size_t(key.slot + 1) * 3, 0);
        frame[size_t(key.slot) * 3] = c.r;
        frame[size_t(key.slot) * 3 + 1] = c.g;
        frame[size_t(key.slot) * 3 + 2] = c.b;
        view.setColors(frame);
        const QImage img = renderAt(view, 1);
        const double l = c.level / 255.0;
        EXPECT_TRUE(near(pixelAt(img, facePoint(view.inner(), key.rect)), capInk(l, l, l)))
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST_F(KeyboardPreviewTest, GlowShowsBetweenTheKeysOnlyWithAFrame) {
    // The plate between the upper rows (the gap under the function row) is
    // lit by the glow when the keys are lit, and plain plate when not.
    view.setColors({});
    const QImage dark = renderAt(view, 1);
    Frame frame(size_t(board->leds) * 3, 255);
    view.setColors(frame);
    const QImage lit = renderAt(view, 1);
    const QRectF inner = view.inner();
    // The point just outside the key area, under the plate's top edge.
    const QPointF gap(inner.center().x(), inner.top() - 4);
    EXPECT_GT(pixelAt(lit, gap).lightness(), pixelAt(dark, gap).lightness() + 10);
}

TEST(KeyboardGlowTest, BoxBlurSpreadsAnImpulseOverNinePixels) {
    auto buf = std::make_unique<std::array<uint8_t, KeyboardView::glowBytes>>();
    auto tmp = std::make_unique<std::array<uint8_t, KeyboardView::glowBytes>>();
    buf->fill(0);
    const int cx = 30, cy = 12;
    const auto at = [](int x, int y, int c) {
        return size_t((y * KeyboardView::glowW + x) * 4 + c);
    };
    for (int c = 0; c < 4; ++c) (*buf)[at(cx, cy, c)] = 255;
    KeyboardView::blurGlow(*buf, *tmp);
    // Two 5-wide passes reach 4 pixels out and no further.
    EXPECT_GT((*buf)[at(cx + 4, cy, 3)], 0);
    EXPECT_GT((*buf)[at(cx, cy - 4, 3)], 0);
    EXPECT_EQ((*buf)[at(cx + 5, cy, 3)], 0);
    EXPECT_EQ((*buf)[at(cx, cy + 5, 3)], 0);
    EXPECT_LT((*buf)[at(cx, cy, 3)], 255);
    EXPECT_GT((*buf)[at(cx, cy, 3)], (*buf)[at(cx + 2, cy, 3)]);

    // Edges repeat their pixel: a uniform bitmap stays uniform, corners too.
    buf->fill(200);
    KeyboardView::blurGlow(*buf, *tmp);
    EXPECT_TRUE(std::all_of(buf->begin(), buf->end(), [](uint8_t v) { return v == 200; }));
}

// The values worked out by hand: one pass gives each pixel of the 5 x 5 box
// (255 + 12) / 25 = 10, the second (10 * overlap + 12) / 25 with an overlap
// of (5 - |dx|) * (5 - |dy|) boxes; at a corner the window repeats the edge
// pixel, three times on each axis.
TEST(KeyboardGlowTest, BoxBlurValuesOfAnImpulseInTheMiddleAndInACorner) {
    auto buf = std::make_unique<std::array<uint8_t, KeyboardView::glowBytes>>();
    auto tmp = std::make_unique<std::array<uint8_t, KeyboardView::glowBytes>>();
    const auto at = [](int x, int y, int c) {
        return size_t((y * KeyboardView::glowW + x) * 4 + c);
    };
    buf->fill(0);
    const int cx = 30, cy = 12;
    for (int c = 0; c < 4; ++c) (*buf)[at(cx, cy, c)] = 255;
    KeyboardView::blurGlow(*buf, *tmp);
    struct Want {
        int dx, dy, v;
    };
    const Want middle[] = {{0, 0, 10}, {1, 0, 8}, {2, 0, 6}, {3, 0, 4}, {4, 0, 2},  {0, -1, 8},
                           {1, 1, 6},  {2, 2, 4}, {3, 3, 2}, {4, 1, 2}, {-4, -4, 0}};
    for (const Want& w : middle) {
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ((*buf)[at(cx + w.dx, cy + w.dy, c)], w.v) << w.dx << "," << w.dy;
    }
    // First pass at the corner (x, y in 0..2): 92 61 31 / 61 41 20 / 31 20 10.
    buf->fill(0);
    for (int c = 0; c < 4; ++c) (*buf)[at(0, 0, c)] = 255;
    KeyboardView::blurGlow(*buf, *tmp);
    const Want corner[] = {{0, 0, 59}, {1, 0, 44}, {0, 1, 44}};
    for (const Want& w : corner) EXPECT_EQ((*buf)[at(w.dx, w.dy, 3)], w.v) << w.dx << "," << w.dy;
}

TEST(KeyboardLayoutTest, InnerRectangle) {
    // The plate is the bounds less 1 point; the key area sits 2.8 % of the
    // plate's width in from the sides, 3 % below its top (plus the inset)
    // and 2.4 % above its bottom.
    const double w = 898, h = 358;
    for (double inset : {0.0, 20.0}) {
        const QRectF r = KeyboardView::innerRect(QSizeF(900, 360), inset);
        EXPECT_DOUBLE_EQ(r.left(), 1 + 0.028 * w);
        EXPECT_DOUBLE_EQ(r.top(), 1 + 0.03 * w + inset);
        EXPECT_DOUBLE_EQ(r.width(), w - 2 * 0.028 * w);
        EXPECT_DOUBLE_EQ(r.height(), h - 0.03 * w - inset - 0.024 * w);
    }
}

TEST(KeyboardLegendTest, Rules) {
    const std::pair<const char*, const char*> cases[] = {
        {"Num .", "."},           {"Num Enter", "↵"}, {"Num Lock", "Lk"}, {"Space", ""},
        {"Backspace", "⌫"},       {"Delete", "Del"},  {"Shift_L", "⇧"},   {"Shift_R", "⇧"},
        {"Page Up", "Page"},      {"Enter Key", "↵"}, {"&amp;7", "&7"},   {"Light", ""},
        {"Lightbar 3", ""},       {"", ""},           {"   ", ""},        {"  Esc  F", "Esc"},
        {"Num 7 Home", "7 Home"},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(KeyboardView::label(name), want) << name;
}

TEST_F(KeyboardPreviewTest, CachesLiveUntilTheSizeChanges) {
    view.setColors(Frame(size_t(board->leds) * 3, 40));
    renderAt(view, 1);
    const qint64 plate = view.plateCacheKey();
    const size_t labels = view.labelCacheSize();
    EXPECT_GT(labels, 10u);
    renderAt(view, 1);
    EXPECT_EQ(view.plateCacheKey(), plate);
    EXPECT_EQ(view.labelCacheSize(), labels);
    view.resize(700, 280);
    renderAt(view, 1);
    EXPECT_NE(view.plateCacheKey(), plate);
}

class CenterDragTest : public KeyboardPreviewTest {
  protected:
    void SetUp() override {
        KeyboardPreviewTest::SetUp();
        platform::settings().remove("lights.kit2-drag.centers");
        Centers::forgetForTesting();
        view.boardID = "kit2-drag";
        view.onCenterMoved = [this] { ++moved; };
    }

    // The view point of a centre (x, y) in key-box fractions.
    QPointF pointOf(double x, double y) const {
        const QRectF in = view.inner();
        const Rect& kb = ReactiveEffect::keyBox();
        return QPointF(in.left() + in.width() / mapW * (kb.x + kb.w * x),
                       in.top() + in.height() / mapH * (kb.y + kb.h * y));
    }

    int moved = 0;
};

TEST_F(CenterDragTest, DragStoresAndReports) {
    view.setCenterKey(std::string("同心"));
    EXPECT_EQ(view.toolTip(), QString::fromUtf8("按住拖动，调整圆心位置"));
    EXPECT_EQ(view.cursor().shape(), Qt::CrossCursor);
    renderAt(view, 1);

    kit2test::mouse(view, QEvent::MouseButtonPress, pointOf(0.25, 0.75));
    EXPECT_TRUE(view.dragging());
    EXPECT_EQ(moved, 1);
    Point c = Centers::get("同心", std::string("kit2-drag"));
    EXPECT_NEAR(c.x, 0.25, 1e-6);
    EXPECT_NEAR(c.y, 0.75, 1e-6);

    kit2test::mouse(view, QEvent::MouseMove, pointOf(0.6, 0.3));
    EXPECT_EQ(moved, 2);
    kit2test::mouse(view, QEvent::MouseButtonRelease, pointOf(0.6, 0.3));
    EXPECT_FALSE(view.dragging());
    c = Centers::get("同心", std::string("kit2-drag"));
    EXPECT_NEAR(c.x, 0.6, 1e-6);
    EXPECT_NEAR(c.y, 0.3, 1e-6);
    const QVariantList stored =
        platform::settings().value("lights.kit2-drag.centers").toMap().value("同心").toList();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_NEAR(stored[0].toDouble(), 0.6, 1e-6);

    // A move after the release is not a drag.
    kit2test::mouse(view, QEvent::MouseMove, pointOf(0.1, 0.1));
    EXPECT_EQ(moved, 2);

    // A press in the plate's corners ends at the limits around the key box
    // (the key box reaches almost to the plate's sides, so only the top and
    // bottom are sure to be beyond them).
    kit2test::mouse(view, QEvent::MouseButtonPress, QPointF(3, 3));
    c = Centers::get("同心", std::string("kit2-drag"));
    EXPECT_DOUBLE_EQ(c.y, -0.1);
    EXPECT_GE(c.x, -0.1);
    EXPECT_LT(c.x, 0);
    kit2test::mouse(view, QEvent::MouseButtonPress, QPointF(view.width() - 3, view.height() - 3));
    c = Centers::get("同心", std::string("kit2-drag"));
    EXPECT_DOUBLE_EQ(c.y, 1.1);
    EXPECT_GT(c.x, 1);
    EXPECT_LE(c.x, 1.1);
    EXPECT_EQ(moved, 4);
}

TEST_F(CenterDragTest, NoCentreOrNoPaintMeansNoDrag) {
    // Before the first paint there is no key area to map the pointer into.
    view.setCenterKey(std::string("花开"));
    kit2test::mouse(view, QEvent::MouseButtonPress, QPointF(100, 100));
    EXPECT_EQ(moved, 0);
    EXPECT_FALSE(Centers::isMoved("花开", "kit2-drag"));
    kit2test::mouse(view, QEvent::MouseButtonRelease, QPointF(100, 100));

    renderAt(view, 1);
    view.setCenterKey(std::nullopt);
    EXPECT_TRUE(view.toolTip().isEmpty());
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
    kit2test::mouse(view, QEvent::MouseButtonPress, QPointF(100, 100));
    EXPECT_FALSE(view.dragging());
    EXPECT_EQ(moved, 0);
    EXPECT_FALSE(platform::settings().contains("lights.kit2-drag.centers"));
}

TEST_F(CenterDragTest, MarkerSitsAtTheStoredCentre) {
    view.setColors({});
    renderAt(view, 1);
    Centers::set("旋转", Point{0.3, 0.4}, "kit2-drag");
    const QImage without = renderAt(view, 1);
    view.setCenterKey(std::string("旋转"));
    const QImage with = renderAt(view, 1);
    // The cross's white line runs through the centre point.
    const QPointF p = pointOf(0.3, 0.4);
    const QPointF onCross(p.x() + 12, p.y());
    EXPECT_GT(pixelAt(with, onCross).lightness(), 200);
    EXPECT_NE(pixelAt(with, onCross), pixelAt(without, onCross));
    // Far from the marker nothing changed.
    const QPointF far = pointOf(0.9, 0.9);
    EXPECT_EQ(pixelAt(with, far), pixelAt(without, far));
}

TEST_F(KeyboardPreviewTest, SideBarLitByTheFrameOrOnlyItsBacking) {
    // A strip bar of 4 LEDs along the right of the key area.
    SideBar bar;
    bar.count = 4;
    bar.rect = Rect{600, 20, 20, 200};
    bar.vertical = true;
    KeySlots keys = board->keys;
    auto side = std::make_shared<const SideSampler>(bar, keys, std::nullopt);
    view.setSide(side);
    view.setColors(Frame(size_t(board->leds) * 3, 255));
    const QImage lit = renderAt(view, 2);
    const QRectF in = view.inner();
    const QPointF mid(in.left() + 610 * in.width() / mapW, in.top() + 120 * in.height() / mapH);
    const QColor ledLit = pixelAt(lit, mid);
    EXPECT_GT(ledLit.lightness(), 150);

    // Without a frame the sampler's colours do not match the bar's LED
    // count: only the dark backing shows.
    view.setColors({});
    const QImage backing = renderAt(view, 2);
    EXPECT_LT(pixelAt(backing, mid).lightness(), 60);
}

}  // namespace
}  // namespace ovik
