#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>

#include "app/board_list.h"
#include "boards/side_sampler.h"
#include "kit2_gui.h"
#include "ui/keyboard_view.h"

namespace ovik {
namespace {

using kit2test::renderAt;

std::shared_ptr<const Board> k99() {
    for (const auto& b : lightBoards()) {
        if (b->id == "k99") return b;
    }
    return nullptr;
}

// A frame whose slots run through strong and dim colours, so neighbouring
// keys differ and both legend inks show.
Frame rainbow(int64_t leds, int shift) {
    Frame f(size_t(leds) * 3);
    for (int64_t i = 0; i < leds; ++i) {
        const int h = int((i * 37 + shift * 11) % 360);
        const QColor c = QColor::fromHsv(h, 255, i % 4 == 0 ? 40 : 255);
        f[size_t(i) * 3] = uint8_t(c.red());
        f[size_t(i) * 3 + 1] = uint8_t(c.green());
        f[size_t(i) * 3 + 2] = uint8_t(c.blue());
    }
    return f;
}

struct Diff {
    int keys = 0;  // largest channel difference on the key caps
    int all = 0;   // largest anywhere
};

// The largest channel difference between two renders, on the caps' inner
// parts (the key rectangles less a margin for the rounded edges) and
// anywhere.
Diff compare(const QImage& a, const QImage& b, const KeyboardView& v) {
    Diff d;
    EXPECT_EQ(a.size(), b.size());
    if (a.size() != b.size()) return {255, 255};
    const qreal dpr = a.devicePixelRatio();
    const QRectF in = v.inner();
    const double sx = in.width() / 655;
    const double sy = in.height() / 240;
    QImage onKey(a.size(), QImage::Format_Grayscale8);
    onKey.fill(0);
    for (const KeySlot& k : v.keys()) {
        const QRectF r((in.left() + (k.rect.x + 3) * sx) * dpr,
                       (in.top() + (k.rect.y + 3) * sy) * dpr, (k.rect.w - 6) * sx * dpr,
                       (k.rect.h - 6) * sy * dpr);
        const QRect ri = r.toAlignedRect().intersected(onKey.rect());
        for (int y = ri.top(); y <= ri.bottom(); ++y)
            std::fill_n(onKey.scanLine(y) + ri.left(), ri.width(), uint8_t(1));
    }
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int m = std::max(
                {std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                 std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
            d.all = std::max(d.all, m);
            if (onKey.constScanLine(y)[x]) d.keys = std::max(d.keys, m);
        }
    }
    return d;
}

class KeyboardCacheTest : public testing::Test {
  protected:
    void SetUp() override {
        board = k99();
        ASSERT_NE(board, nullptr);
        view.resize(860, 344);
        view.setKeys(board->keys);
    }

    // The view rendered with its cached layers and without, at `dpr`.
    Diff cachedAgainstUncached(qreal dpr) {
        view.setCached(false);
        const QImage ref = renderAt(view, dpr);
        view.setCached(true);
        const QImage got = renderAt(view, dpr);
        return compare(got, ref, view);
    }

    kit2test::GuiReady ready;
    std::shared_ptr<const Board> board;
    KeyboardView view;
};

// The cached paint draws the picture the painter draws: the caps, faces and
// legends to one level per channel, the glow between them to a few (it is
// stretched by our own bilinear filter rather than the painter's).
TEST_F(KeyboardCacheTest, CachedPaintMatchesThePainter) {
    struct Case {
        const char* what;
        Frame frame;
        bool mono;
        double inset;
        QSize size;
    };
    const Case cases[] = {
        {"rainbow", rainbow(board->leds, 0), false, 0, QSize(860, 344)},
        {"other frame, same layers", rainbow(board->leds, 5), false, 0, QSize(860, 344)},
        {"no frame", Frame(), false, 0, QSize(860, 344)},
        {"short frame", Frame(30, 255), false, 0, QSize(860, 344)},
        {"single colour", rainbow(board->leds, 2), true, 0, QSize(860, 344)},
        {"inset", rainbow(board->leds, 3), false, 30, QSize(860, 344)},
        {"resized", rainbow(board->leds, 4), false, 0, QSize(701, 283)},
    };
    for (const Case& c : cases) {
        view.resize(c.size);
        view.setMono(c.mono);
        view.setTopInset(c.inset);
        view.setColors(c.frame);
        for (qreal dpr : {1.0, 2.0}) {
            const Diff d = cachedAgainstUncached(dpr);
            EXPECT_LE(d.keys, 1) << c.what << " at " << dpr << "x";
            EXPECT_LE(d.all, 4) << c.what << " at " << dpr << "x";
        }
    }
}

// A new key set is drawn from new layers, not the old board's.
TEST_F(KeyboardCacheTest, NewKeysRebuildTheLayers) {
    view.setColors(rainbow(board->leds, 1));
    renderAt(view, 1);
    KeySlots fewer(board->keys.begin(), board->keys.begin() + long(board->keys.size() / 2));
    view.setKeys(fewer);
    const Diff d = cachedAgainstUncached(1);
    EXPECT_LE(d.keys, 1);
    EXPECT_LE(d.all, 4);
}

// An equal frame handed again (the player sent nothing new) paints nothing;
// a changed one paints once.
TEST_F(KeyboardCacheTest, UnchangedFrameDoesNotRepaint) {
    kit2test::showOffscreen(view);
    const Frame a = rainbow(board->leds, 0);
    view.setColors(a);
    QCoreApplication::processEvents();
    const int painted = view.paintCount();
    ASSERT_GT(painted, 0);
    for (int i = 0; i < 3; ++i) {
        view.setColors(Frame(a));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(view.paintCount(), painted);
    view.setColors(rainbow(board->leds, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.paintCount(), painted + 1);
}

}  // namespace
}  // namespace ovik
