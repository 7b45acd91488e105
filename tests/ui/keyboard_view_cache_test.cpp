#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <functional>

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

// On a backdrop the view covers its whole rectangle: the corners round the
// plate come out in the backdrop's colour, and every other pixel as the
// see-through picture laid over that colour (to a rounding at the plate's
// soft edge), so nothing under the view need be painted again.
TEST_F(KeyboardCacheTest, OnABackdropTheViewPaintsEveryPixelOfItsPicture) {
    const QColor backdrop(0x11, 0x12, 0x18);
    view.setColors(rainbow(board->leds, 0));
    const QImage seeThrough = renderAt(view, 1);
    QImage want(seeThrough.size(), QImage::Format_ARGB32_Premultiplied);
    want.fill(backdrop);
    {
        QPainter p(&want);
        p.drawImage(0, 0, seeThrough);
    }
    EXPECT_FALSE(view.testAttribute(Qt::WA_OpaquePaintEvent));
    view.setBackdrop([&] { return backdrop; });
    EXPECT_TRUE(view.testAttribute(Qt::WA_OpaquePaintEvent));
    for (const bool cached : {true, false}) {
        view.setCached(cached);
        const QImage got = renderAt(view, 1);
        EXPECT_EQ(got.pixelColor(0, 0), backdrop) << cached;
        EXPECT_EQ(got.pixelColor(got.width() - 1, got.height() - 1), backdrop) << cached;
        bool opaque = true;
        for (int y = 0; y < got.height() && opaque; ++y) {
            for (int x = 0; x < got.width(); ++x) opaque = opaque && qAlpha(got.pixel(x, y)) == 255;
        }
        EXPECT_TRUE(opaque) << cached;
        EXPECT_LE(compare(got, want, view).all, 2) << cached;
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

// A frame that changes a few keys is drawn by redrawing only their part of
// the picture; what comes out is the picture drawn whole for that frame.
TEST_F(KeyboardCacheTest, PartialRedrawMatchesAWholeDraw) {
    kit2test::showOffscreen(view);
    Frame f = rainbow(board->leds, 0);
    view.setColors(f);
    QCoreApplication::processEvents();
    const auto slotOf = [&](const char* name) {
        for (const KeySlot& k : board->keys) {
            if (k.name == name) return size_t(k.slot);
        }
        ADD_FAILURE() << "no key " << name;
        return size_t(0);
    };
    const auto paint = [&](Frame& frame, const char* name, uint8_t r, uint8_t g, uint8_t b) {
        const size_t s = slotOf(name);
        frame[3 * s] = r;
        frame[3 * s + 1] = g;
        frame[3 * s + 2] = b;
    };
    struct Step {
        const char* what;
        std::function<void(Frame&)> change;
    };
    const Step steps[] = {
        {"one key", [&](Frame& x) { paint(x, "G", 255, 255, 255); }},
        {"two keys far apart",
         [&](Frame& x) {
             paint(x, "Esc", 0, 0, 0);
             paint(x, "Num 3", 12, 200, 40);
         }},
        {"a dim key", [&](Frame& x) { paint(x, "Space", 1, 0, 0); }},
        {"every key", [&](Frame& x) { x = rainbow(board->leds, 7); }},
        {"no frame", [&](Frame& x) { x.clear(); }},
        {"back from none", [&](Frame& x) { x = rainbow(board->leds, 3); }},
    };
    for (const Step& st : steps) {
        st.change(f);
        view.setColors(f);
        QCoreApplication::processEvents();
        KeyboardView whole;
        whole.resize(view.size());
        whole.setKeys(board->keys);
        whole.setColors(f);
        const Diff d = compare(renderAt(view, 1), renderAt(whole, 1), view);
        EXPECT_EQ(d.all, 0) << st.what;
    }
}

// Processors without the wider lanes draw the same picture, whole and in
// part: each pixel comes out the same whichever steps reach it.
TEST_F(KeyboardCacheTest, WithoutWideLanesThePixelsAreTheSame) {
    const auto slotOf = [&](const char* name) {
        for (const KeySlot& k : board->keys) {
            if (k.name == name) return size_t(k.slot);
        }
        ADD_FAILURE() << "no key " << name;
        return size_t(0);
    };
    // A whole picture, then one with a few keys changed (drawn in part).
    const auto paintTwice = [&](bool wide, qreal dpr, QSize size) {
        KeyboardView::setWideLanesForTesting(wide);
        KeyboardView v;
        v.resize(size);
        v.setKeys(board->keys);
        Frame f = rainbow(board->leds, 1);
        v.setColors(f);
        const QImage first = renderAt(v, dpr);
        for (const char* name : {"G", "Esc", "Num 3"}) {
            const size_t s = slotOf(name);
            f[3 * s] = 250;
            f[3 * s + 1] = uint8_t(f[3 * s + 1] ^ 0x55);
        }
        v.setColors(f);
        const QImage second = renderAt(v, dpr);
        KeyboardView::setWideLanesForTesting(true);
        return std::make_pair(first, second);
    };
    for (const QSize size : {QSize(860, 344), QSize(701, 283)}) {
        for (qreal dpr : {1.0, 2.0}) {
            const auto wide = paintTwice(true, dpr, size);
            const auto narrow = paintTwice(false, dpr, size);
            const Diff whole = compare(wide.first, narrow.first, view);
            const Diff part = compare(wide.second, narrow.second, view);
            EXPECT_EQ(whole.all, 0) << size.width() << " wide at " << dpr << "x, whole";
            EXPECT_EQ(part.all, 0) << size.width() << " wide at " << dpr << "x, in part";
            // The second picture is not the first: the change was drawn.
            EXPECT_GT(compare(wide.first, wide.second, view).all, 0);
        }
    }
}

// A band of lit keys sweeping across dim ones, a column or two a frame, as a
// moving effect does: in the shown window each frame repaints only the part
// it changes, and the picture is, pixel for pixel, the one a view drawing
// that frame whole shows. Once the band stops, nothing repaints.
TEST_F(KeyboardCacheTest, AMovingBandRepaintsInPartAndMatchesAWholeDraw) {
    kit2test::showOffscreen(view);
    const auto band = [&](double from) {
        Frame f(size_t(board->leds) * 3, 0);
        for (const KeySlot& k : board->keys) {
            const double mid = k.rect.midX();
            const bool lit = mid >= from && mid < from + 60;
            const size_t s = size_t(k.slot) * 3;
            f[s] = lit ? 255 : 10;
            f[s + 1] = lit ? 140 : 12;
            f[s + 2] = lit ? 0 : 60;
        }
        return f;
    };
    view.setColors(band(-100));
    QCoreApplication::processEvents();
    int painted = view.paintCount();
    ASSERT_GT(painted, 0);
    const int wholeWidth = view.width();
    int partial = 0;
    for (double from = 0; from < 640; from += 45) {
        const Frame f = band(from);
        view.setColors(f);
        QCoreApplication::processEvents();
        EXPECT_EQ(view.paintCount(), painted + 1) << "band at " << from;
        const QRect got = view.lastPaintRegion().boundingRect();
        EXPECT_GT(got.width(), 0) << "band at " << from;
        if (got.width() < wholeWidth) ++partial;
        KeyboardView whole;
        whole.resize(view.size());
        whole.setKeys(board->keys);
        whole.setColors(f);
        EXPECT_EQ(compare(renderAt(view, 1), renderAt(whole, 1), view).all, 0)
            << "band at " << from;
        // The comparison painted the view too.
        painted = view.paintCount();
    }
    // Every step moves a narrow band: each is drawn in part.
    EXPECT_EQ(partial, 15);
    painted = view.paintCount();
    for (int i = 0; i < 3; ++i) {
        view.setColors(band(630));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(view.paintCount(), painted);
}

// A frame equal to the shown one asks for no paint; one key changed asks for
// a paint of that key and the glow around it, not of the keys further off.
TEST_F(KeyboardCacheTest, ChangedKeyRepaintsOnlyItsPart) {
    kit2test::showOffscreen(view);
    Frame f = rainbow(board->leds, 0);
    view.setColors(f);
    QCoreApplication::processEvents();
    const int painted = view.paintCount();
    ASSERT_GT(painted, 0);

    view.setColors(Frame(f));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.paintCount(), painted);

    const KeySlot* g = nullptr;
    for (const KeySlot& k : board->keys) {
        if (k.name == "G") g = &k;
    }
    ASSERT_NE(g, nullptr);
    f[size_t(g->slot) * 3] ^= 0x80;
    view.setColors(f);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.paintCount(), painted + 1);

    const QRectF in = view.inner();
    const double sx = in.width() / 655;
    const double sy = in.height() / 240;
    const auto onView = [&](const Rect& r) {
        return QRectF(in.left() + r.x * sx, in.top() + r.y * sy, r.w * sx, r.h * sy);
    };
    const QRegion region = view.lastPaintRegion();
    const QRectF key = onView(g->rect);
    EXPECT_TRUE(region.contains(key.center().toPoint()));
    // The glow spreads a key's colour about six of its 66 x 24 cells (about
    // 60 key-map units) either way, and the caps it reaches into are drawn
    // again whole (up to a key and its gap more, 60 units); nothing past that
    // is repainted.
    const QRectF reach =
        onView(Rect{g->rect.x - 120, g->rect.y - 120, g->rect.w + 240, g->rect.h + 240});
    const QRect got = region.boundingRect();
    EXPECT_TRUE(reach.contains(QRectF(got)))
        << "painted " << got.x() << "," << got.y() << " " << got.width() << "x" << got.height()
        << ", reach " << reach.x() << "," << reach.y() << " " << reach.width() << "x"
        << reach.height();
    for (const KeySlot& k : board->keys) {
        if (k.name == "Esc" || k.name == "Num Enter") {
            EXPECT_FALSE(region.intersects(onView(k.rect).toAlignedRect())) << k.name;
        }
    }
}

}  // namespace
}  // namespace ovik
