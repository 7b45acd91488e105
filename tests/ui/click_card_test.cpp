/*
 * Checks a clickable card and an anchored pop-over by sending them Qt events directly and reading
 * back pixels, flags, click counts and positions. For the card, a probe subclass counts clicks and
 * fixes whether hovering shades it; synthetic enter and leave events set the hover, and sampled
 * pixels are compared with blends worked out by hand. For the pop-over, presses on, off and inside
 * it show when Qt is told not to replay a press, and a table of button positions shows where it
 * opens. Each test calls guiApp() before it makes a widget.
 */
#include "ui/click_card.h"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <cstdlib>

#include "ui_test_support.h"

namespace ovik {
namespace {

using ui_testing::ScopedAppearance;

// A card that counts its clicks and shades under the mouse as told.
class ProbeCard : public ClickCard {
  public:
    // The sample points and release positions below rely on this size: (60, 20) is the middle, (0,
    // 20) the left frame column and (119, 39) the last pixel inside.
    ProbeCard(bool marked, bool shades) : ClickCard(marked), shades_(shades) { resize(120, 40); }
    int clicks = 0;

  protected:
    bool shadesHover() const override { return shades_; }
    void clicked() override { ++clicks; }

  private:
    const bool shades_;
};

// Delivers the event synchronously and leaves the real cursor alone, so the hover state is settled
// when this returns.
void enter(QWidget& w) {
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&w, &e);
}

void leave(QWidget& w) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(&w, &e);
}

// The card drawn over an opaque background, as it sits on its panel.
QImage drawn(QWidget& w, QColor under) {
    QImage img(w.size(), QImage::Format_ARGB32);
    img.fill(under);
    QPainter p(&img);
    // DrawChildren without DrawWindowBackground keeps Qt from filling in the widget's own
    // background, so translucent parts blend with the given colour.
    w.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    return img;
}

// Kept as doubles because the expected blends fall between eight-bit steps, such as 255 * 0.92 =
// 234.6.
struct Rgb {
    double r, g, b;
};

void expectNear(QColor got, Rgb want, double slack, const char* what) {
    EXPECT_LE(std::abs(got.red() - want.r), slack) << what << " red " << got.red();
    EXPECT_LE(std::abs(got.green() - want.g), slack) << what << " green " << got.green();
    EXPECT_LE(std::abs(got.blue() - want.b), slack) << what << " blue " << got.blue();
}

TEST(ClickCard, FillAndFrameFollowTheMouseAndTheMark) {
    ui_testing::guiApp();
    ScopedAppearance light(Theme::Choice::Light);
    // Light look over white: panel #FFFFFF, hover black at 4.5 %, frame
    // black at 8 % (14 % under the mouse), the mark's tint #0A84FF at 8 %
    // framed in it at 60 %. The frame's outer pixel column also carries
    // half the fill under it. Alphas are kept in eight bits, so stacked
    // layers drift by a little over one step.
    const struct {
        const char* what;
        bool marked;
        bool shades;
        bool hovered;
        Rgb centre;
        // Worked for "plain under the mouse": half the 4.5 % hover leaves 255 * 0.9775 = 249.3,
        // and the 14 % frame over that gives 249.3 * 0.86 = 214.4. The unshaded card skips the
        // first step but still gets the stronger frame: 255 * 0.86 = 219.3.
        Rgb edge;
    } cases[] = {
        {"plain", false, true, false, {255, 255, 255}, {234.6, 234.6, 234.6}},
        {"plain under the mouse", false, true, true, {243.5, 243.5, 243.5}, {214.4, 214.4, 214.4}},
        {"unshaded under the mouse", false, false, true, {255, 255, 255}, {219.3, 219.3, 219.3}},
        {"marked", true, true, false, {235.4, 245.2, 255}, {104.1, 179.2, 255}},
        {"marked under the mouse", true, true, true, {224.8, 234.1, 243.5}, {102.3, 177.4, 252.3}},
    };
    // A new card for each case, so no hover carries over. The edge gets the wider slack because
    // more translucent layers meet there.
    for (const auto& c : cases) {
        ProbeCard card(c.marked, c.shades);
        if (c.hovered) enter(card);
        EXPECT_EQ(card.hovered(), c.hovered) << c.what;
        EXPECT_EQ(card.marked(), c.marked) << c.what;
        const QImage img = drawn(card, Qt::white);
        expectNear(img.pixelColor(60, 20), c.centre, 1.5, c.what);
        expectNear(img.pixelColor(0, 20), c.edge, 2.5, c.what);
    }
}

TEST(ClickCard, DarkLookShadesTheDarkPanel) {
    ui_testing::guiApp();
    ScopedAppearance dark(Theme::Choice::Dark);
    ProbeCard card(false, true);
    // Panel #16171E; under the mouse white at 6 % over it.
    expectNear(drawn(card, Qt::black).pixelColor(60, 20), {22, 23, 30}, 1, "dark plain");
    // Same card, now hovered: red goes from 22 to 22 + 0.06 * (255 - 22) = 36.0. Black lies under
    // both drawings, so a panel that was not opaque would come out too dark.
    enter(card);
    expectNear(drawn(card, Qt::black).pixelColor(60, 20), {36.0, 36.9, 43.5}, 1, "dark hovered");
}

TEST(ClickCard, LeavingClearsTheHoverAndItsShade) {
    ui_testing::guiApp();
    ScopedAppearance light(Theme::Choice::Light);
    ProbeCard card(false, true);
    enter(card);
    // Stops here if the hover never took, since the checks after leaving would then pass without
    // proving anything.
    ASSERT_TRUE(card.hovered());
    leave(card);
    EXPECT_FALSE(card.hovered());
    expectNear(drawn(card, Qt::white).pixelColor(60, 20), {255, 255, 255}, 1, "after leaving");
}

TEST(ClickCard, OnlyALeftReleaseInsideClicks) {
    ui_testing::guiApp();
    const struct {
        const char* what;
        Qt::MouseButton button;
        QPoint press;
        QPoint release;
        // The card spans x 0 to 119 and y 0 to 39, so (119, 39) still counts while x = 120 and y =
        // -1 are the first positions outside.
        int clicks;
    } cases[] = {
        {"left inside", Qt::LeftButton, {60, 20}, {60, 20}, 1},
        {"left released on the last pixel", Qt::LeftButton, {60, 20}, {119, 39}, 1},
        {"left dragged off the right", Qt::LeftButton, {60, 20}, {120, 20}, 0},
        {"left dragged off the top", Qt::LeftButton, {60, 20}, {60, -1}, 0},
        {"right inside", Qt::RightButton, {60, 20}, {60, 20}, 0},
        {"middle inside", Qt::MiddleButton, {60, 20}, {60, 20}, 0},
    };
    for (const auto& c : cases) {
        ProbeCard card(false, true);
        QTest::mousePress(&card, c.button, Qt::NoModifier, c.press);
        EXPECT_EQ(card.clicks, 0) << c.what << ": a press alone does nothing";
        QTest::mouseRelease(&card, c.button, Qt::NoModifier, c.release);
        EXPECT_EQ(card.clicks, c.clicks) << c.what;
    }
}

TEST(ClickCard, TakesTheLeftPressOnly) {
    ui_testing::guiApp();
    ProbeCard card(false, true);
    const QPointF at(60, 20);
    for (const auto& [button, taken] :
         {std::pair{Qt::LeftButton, true}, std::pair{Qt::RightButton, false}}) {
        QMouseEvent press(QEvent::MouseButtonPress, at, card.mapToGlobal(at), button, button,
                          Qt::NoModifier);
        // Starts the flag at the opposite of the expected result, so the card has to change it:
        // the left press begins ignored and must end accepted, the right one the other way round.
        press.setAccepted(!taken);
        QCoreApplication::sendEvent(&card, &press);
        EXPECT_EQ(press.isAccepted(), taken) << int(button);
    }
}

TEST(ClickCard, TakesNoKeyboardFocus) {
    ui_testing::guiApp();
    ProbeCard card(false, true);
    EXPECT_EQ(card.focusPolicy(), Qt::NoFocus);
    // The key events are sent straight to the card, so this also covers keys that arrive although
    // it cannot take focus.
    QTest::keyClick(&card, Qt::Key_Space);
    QTest::keyClick(&card, Qt::Key_Return);
    EXPECT_EQ(card.clicks, 0);
}

// Qt can replay the press that closes a popup to the widget beneath it. On the anchor button that
// would deliver the same press a second time, so the pop-over sets WA_NoMouseReplay for that case
// alone.
TEST(AnchoredPopup, APressOnItsButtonIsNotReplayed) {
    ui_testing::guiApp();
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    auto* button = new QWidget(&window);
    button->setGeometry(10, 10, 40, 20);
    window.show();
    AnchoredPopup pop;
    pop.anchor = button;
    pop.setGeometry(400, 100, 100, 100);
    pop.show();
    ASSERT_FALSE(pop.testAttribute(Qt::WA_NoMouseReplay));

    // A press outside the pop-over but not on its button is replayed.
    const QPoint elsewhere = pop.mapFromGlobal(window.mapToGlobal(QPoint(200, 150)));
    // An open popup also receives presses outside itself, with positions in its own coordinates,
    // which can therefore be negative. This one lands in the window but clear of the button.
    QMouseEvent off(QEvent::MouseButtonPress, elsewhere, pop.mapToGlobal(elsewhere), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&pop, &off);
    EXPECT_FALSE(pop.testAttribute(Qt::WA_NoMouseReplay));

    // One inside the pop-over is its own.
    QMouseEvent in(QEvent::MouseButtonPress, QPointF(50, 50), pop.mapToGlobal(QPointF(50, 50)),
                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&pop, &in);
    EXPECT_FALSE(pop.testAttribute(Qt::WA_NoMouseReplay));

    const QPointF onButton = pop.mapFromGlobal(button->mapToGlobal(QPointF(20, 10)));
    QMouseEvent on(QEvent::MouseButtonPress, onButton, button->mapToGlobal(QPointF(20, 10)),
                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&pop, &on);
    EXPECT_TRUE(pop.testAttribute(Qt::WA_NoMouseReplay));

    // Shown again, presses are replayed as usual.
    pop.hide();
    // The attribute set by the last press must not outlive that showing, or the next press
    // elsewhere would be swallowed too.
    pop.show();
    EXPECT_FALSE(pop.testAttribute(Qt::WA_NoMouseReplay));
}

TEST(AnchoredPopup, APressOnAGoneButtonIsReplayed) {
    ui_testing::guiApp();
    AnchoredPopup pop;
    {
        // Destroyed at the end of this block while the pop-over still points at it; the anchor
        // must then read as null instead of dangling.
        QWidget button;
        button.setGeometry(0, 0, 40, 20);
        pop.anchor = &button;
    }
    EXPECT_EQ(pop.anchor, nullptr);
    pop.setGeometry(400, 100, 100, 100);
    pop.show();
    // Relative to the pop-over at (400, 100), (-390, -90) is (10, 10) on the screen, which is
    // where the button used to be.
    QMouseEvent off(QEvent::MouseButtonPress, QPointF(-390, -90), QPointF(10, 10), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&pop, &off);
    EXPECT_FALSE(pop.testAttribute(Qt::WA_NoMouseReplay));
}

TEST(AnchoredPopup, OpensOnTheButtonsLeftCentredAndKeptOnItsScreen) {
    ui_testing::guiApp();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* what;
        QPoint button;  // top-left on the screen, 40 x 20
        // At the left edge x would be 50 - 8 - 100 = -58 and is held at 0; at the top y would be 5
        // + 10 - 30 = -15 and is held at 0. At the bottom, centring would give bottom - 40, which
        // is pulled up to bottom - 60 so that the 60 rows fit.
        QPoint want;    // the pop-over's top-left, 100 x 60
    } cases[] = {
        // 8 to the button's left, centred: y = 300 + 10 - 30.
        {"room on the left", area.topLeft() + QPoint(400, 300), area.topLeft() + QPoint(292, 280)},
        {"at the left edge", area.topLeft() + QPoint(50, 300), area.topLeft() + QPoint(0, 280)},
        {"at the top edge", area.topLeft() + QPoint(400, 5), area.topLeft() + QPoint(292, 0)},
        {"at the bottom edge", QPoint(area.left() + 400, area.bottom() - 20),
         QPoint(area.left() + 292, area.bottom() - 60)},
    };
    for (const auto& c : cases) {
        // Without a frame the button's geometry is its place on the screen, with no title bar to
        // shift it.
        QWidget button(nullptr, Qt::FramelessWindowHint);
        button.setGeometry(QRect(c.button, QSize(40, 20)));
        button.show();
        AnchoredPopup pop;
        // Owned by the pop-over. Its fixed size is what the pop-over must take on, as the size
        // check below expects.
        auto* body = new QWidget(&pop);
        body->setFixedSize(100, 60);
        // Shown once before, so the window system knows its frame.
        pop.show();
        pop.hide();
        pop.openLeftOf(&button);
        EXPECT_TRUE(pop.isVisible()) << c.what;
        EXPECT_EQ(pop.anchor, &button) << c.what;
        EXPECT_EQ(pop.size(), QSize(100, 60)) << c.what;
        const QPoint at = pop.frameGeometry().topLeft();
        EXPECT_EQ(at, c.want) << c.what << " at " << at.x() << "," << at.y();
    }
}

}  // namespace
}  // namespace ovik
