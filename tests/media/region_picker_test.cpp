/*
 * Checks the screen region picker from its arithmetic up to its window. Drags are first turned
 * into fractions of the screen, then a region is stored as whole percentages under a settings
 * prefix, and finally synthetic mouse and key events drive the real overlay through both steps.
 * Each test that stores uses its own prefix, because the settings object is shared by the whole
 * process.
 */
#include "media/region_picker.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <filesystem>

#include "effects/option_store.h"
#include "effects/screen_looks.h"
#include "media/qt_app.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

using ScreenRegionPicker::fromDrag;

struct RegionCase {
    const char* what;
    QPointF a, b;
    // Fractions of the screen size; nullopt means the drag is refused.
    std::optional<Rect> want;
};

TEST(RegionPicker, DragToRegion) {
    const QSizeF size(1000, 500);
    // On 1000 x 500, the drag from 980 to 1000 covers only 0.02 of the width: it is widened to
    // 0.05 and its left edge moves back from 0.98 to 0.95 so that it still ends at 1. Drags of 4
    // across or 4.9 down give no region at all.
    const RegionCase cases[] = {
        {"top left to bottom right", {100, 50}, {600, 300}, Rect{0.1, 0.1, 0.5, 0.5}},
        {"reverse drag, same region", {600, 300}, {100, 50}, Rect{0.1, 0.1, 0.5, 0.5}},
        {"ends outside: clamped to the edge", {500, 250}, {1400, 900}, Rect{0.5, 0.5, 0.5, 0.5}},
        {"starts at 98 %", {980, 100}, {1000, 200}, Rect{0.95, 0.2, 0.05, 0.2}},
        {"too short across", {100, 100}, {104, 300}, std::nullopt},
        {"too short down", {100, 100}, {300, 104.9}, std::nullopt},
    };
    for (const RegionCase& c : cases) {
        const std::optional<Rect> got = fromDrag(c.a, c.b, size);
        // Stops the test on a mismatch, so past the next line both optionals hold a value.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
        if (!got) continue;
        EXPECT_NEAR(got->x, c.want->x, 1e-12) << c.what;
        EXPECT_NEAR(got->y, c.want->y, 1e-12) << c.what;
        EXPECT_NEAR(got->w, c.want->w, 1e-12) << c.what;
        EXPECT_NEAR(got->h, c.want->h, 1e-12) << c.what;
    }
}

TEST(RegionPicker, StoresPercentAndTheCustomRegion) {
    const std::string prefix = "lights.pickertest.";
    // 0.204 is 20.4 percent and is stored as 20. The fallback of -1 below makes a key that was
    // never written fail its check.
    ScreenRegionPicker::store(Rect{0.95, 0.204, 0.05, 0.5}, prefix);
    auto& s = platform::settings();
    EXPECT_EQ(s.number(prefix + "screen.x", -1), 95);
    EXPECT_EQ(s.number(prefix + "screen.y", -1), 20);
    EXPECT_EQ(s.number(prefix + "screen.w", -1), 5);
    EXPECT_EQ(s.number(prefix + "screen.h", -1), 50);
    EXPECT_EQ(s.text(prefix + "screen.region", ""), "6");
}

// On release the left button is what caused the event but is no longer held, hence NoButton in the
// second place.
QMouseEvent mouse(QEvent::Type type, QPointF p) {
    return QMouseEvent(type, p, p, Qt::LeftButton,
                       type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                       Qt::NoModifier);
}

// The overlay on the offscreen screen: a drag stores the region and
// closes; Esc during a drag closes and stores nothing; opening twice keeps
// one overlay. It draws at 1x and 2x.
TEST(RegionPicker, OverlayDragEscAndReopen) {
    test::ensureApp();
    const std::string prefix = "lights.overlaytest.";
    auto& s = platform::settings();
    ScreenRegionPicker::pick(prefix);
    QWidget* first = ScreenRegionPicker::window();
    ASSERT_NE(first, nullptr);
    // The closed overlay is still read below, so it must outlive its closing; no event loop runs
    // in between.
    ScreenRegionPicker::pick(prefix);
    QWidget* view = ScreenRegionPicker::window();
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view, first);
    EXPECT_FALSE(first->isVisible()) << "the first overlay closed";

    // Esc during a drag.
    const QSizeF sz = view->size();
    QMouseEvent down = mouse(QEvent::MouseButtonPress, {sz.width() * 0.2, sz.height() * 0.2});
    QCoreApplication::sendEvent(view, &down);
    QMouseEvent move = mouse(QEvent::MouseMove, {sz.width() * 0.6, sz.height() * 0.7});
    QCoreApplication::sendEvent(view, &move);
    for (qreal dpr : {1.0, 2.0}) {
        // The image is sized in device pixels, so the probe points, given in widget coordinates,
        // are multiplied by dpr too.
        QImage img((view->size() * dpr), QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::white);
        view->render(&img);
        // Darkened outside the selection, clear inside it.
        const QColor outside = img.pixelColor(int(5 * dpr), int((sz.height() - 5) * dpr));
        EXPECT_LT(outside.red(), 255) << dpr;
        // The selection spans 0.2 to 0.6 across and 0.2 to 0.7 down, so this is its centre. Alpha
        // 0 shows that the white fill was erased there, not just left undarkened.
        const QColor inside =
            img.pixelColor(int(sz.width() * 0.4 * dpr), int(sz.height() * 0.45 * dpr));
        EXPECT_EQ(inside.alpha(), 0) << dpr;
        if (dpr == 2.0) {
            const auto dir = std::filesystem::temp_directory_path();
            (void)img.save(QString::fromStdString((dir / "ovik-region-picker@2x.png").string()));
        }
    }
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &esc);
    EXPECT_EQ(ScreenRegionPicker::window(), nullptr);
    // Holds only while nothing earlier has written under this prefix.
    EXPECT_FALSE(s.contains(prefix + "screen.region"));

    // A real drag.
    ScreenRegionPicker::pick(prefix);
    view = ScreenRegionPicker::window();
    ASSERT_NE(view, nullptr);
    // Dragged up and left without a move event, so the release alone must supply the end point: x
    // runs from 25 to 75 percent and y from 10 to 50, giving w 50 and h 40.
    QMouseEvent d2 = mouse(QEvent::MouseButtonPress, {sz.width() * 0.75, sz.height() * 0.5});
    QCoreApplication::sendEvent(view, &d2);
    QMouseEvent up = mouse(QEvent::MouseButtonRelease, {sz.width() * 0.25, sz.height() * 0.1});
    QCoreApplication::sendEvent(view, &up);
    EXPECT_EQ(ScreenRegionPicker::window(), nullptr);
    EXPECT_EQ(s.text(prefix + "screen.region", ""), "6");
    EXPECT_EQ(s.number(prefix + "screen.x", -1), 25);
    EXPECT_EQ(s.number(prefix + "screen.w", -1), 50);
    EXPECT_EQ(s.number(prefix + "screen.y", -1), 10);
    EXPECT_EQ(s.number(prefix + "screen.h", -1), 40);
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace ovik
