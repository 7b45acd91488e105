#include "ui/cards.h"

#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QSlider>
#include <QSpinBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <functional>

#include "ui/scroll_views.h"
#include "ui_test_support.h"

namespace ovik {
namespace {

using ui_testing::differ;
using ui_testing::render;
using ui_testing::ScopedAppearance;

QWidget* row(int height) {
    auto* w = new QLabel(QStringLiteral("行"));
    w->setFixedHeight(height);
    return w;
}

// A wheel event as the window system delivers it: it travels up to the
// parents of a view that leaves it.
void wheel(QWidget* target, QPoint angle, QPoint pixels = QPoint()) {
    const QPointF pos = target->rect().center();
    QWheelEvent ev(pos, target->mapToGlobal(pos), pixels, angle, Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&ev);
    qApp->notify(target, &ev);
}

TEST(SettingsCard, RowsAndHeaderFollowTheCardWidth) {
    ui_testing::guiApp();
    std::vector<QWidget*> rows = {row(20), row(20), row(20)};
    SettingsCard card(QStringLiteral("基础"), QStringLiteral("slider.horizontal.3"), rows, 300);
    EXPECT_EQ(card.cardWidth(), 300);
    EXPECT_EQ(card.width(), 300);
    for (QWidget* r : rows) EXPECT_EQ(r->width(), 268);
    EXPECT_EQ(card.head()->pos(), QPoint(SettingsCard::pad, SettingsCard::headTop));
    EXPECT_EQ(card.scroll()->geometry().top(),
              card.head()->geometry().bottom() + 1 + SettingsCard::headGap);
    EXPECT_EQ(card.scroll()->geometry().left(), 1);
    EXPECT_EQ(card.scroll()->geometry().right(), card.width() - 2);

    card.setCardWidth(400);
    EXPECT_EQ(card.cardWidth(), 400);
    for (QWidget* r : rows) EXPECT_EQ(r->maximumWidth(), 368);
    // Within half a point nothing moves.
    card.setCardWidth(400.4);
    EXPECT_EQ(card.cardWidth(), 400);
    EXPECT_EQ(rows[0]->maximumWidth(), 368);
}

TEST(SettingsCard, AccessoriesStretchTheHeaderAndAnEmptyCardKeepsItsWidth) {
    ui_testing::guiApp();
    SettingsCard empty(QStringLiteral("叠加"), QStringLiteral("no.such.symbol"), {}, 260);
    EXPECT_EQ(empty.width(), 260);
    EXPECT_LT(empty.head()->width(), 260 - 32);
    auto* accessory = new QLabel(QStringLiteral("NEW"));
    SettingsCard withAccessory(QStringLiteral("叠加"), QStringLiteral("square.stack.3d.up"), {},
                               260, {accessory});
    EXPECT_EQ(withAccessory.head()->width(), 228);
    withAccessory.setCardWidth(300);
    EXPECT_EQ(withAccessory.head()->width(), 268);
}

TEST(SettingsCard, FramedViewsRenderAndFollowTheAppearance) {
    ui_testing::guiApp();
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const Case cases[] = {
        {"card",
         [] {
             return std::make_unique<SettingsCard>(QStringLiteral("音乐"),
                                                   QStringLiteral("music.note"),
                                                   std::vector<QWidget*>{row(24)}, 280);
         }},
        {"callout",
         [] {
             auto c = std::make_unique<LayerCallout>(QStringLiteral("叠加层"),
                                                     QStringLiteral("盖在底层灯效上面"));
             c->resize(240, 60);
             return c;
         }},
        {"inset box",
         [] {
             auto b = std::make_unique<InsetBox>();
             b->resize(120, 40);
             return b;
         }},
        {"hairline",
         [] {
             auto h = std::make_unique<HairlineView>();
             h->resize(100, 1);
             return h;
         }},
    };
    for (const Case& c : cases) {
        auto w = c.make();
        for (qreal dpr : {1.0, 2.0}) {
            QImage light, dark;
            {
                ScopedAppearance a(Theme::Choice::Light);
                light = render(*w, dpr);
            }
            {
                ScopedAppearance a(Theme::Choice::Dark);
                dark = render(*w, dpr);
            }
            EXPECT_TRUE(ui_testing::anyInk(light)) << c.name;
            EXPECT_TRUE(differ(light, dark)) << c.name << " @" << dpr;
        }
    }
}

// A card with a callout, an inset box and a hairline in its column, light
// and dark side by side at 2x: /tmp/ovik-cards.png.
TEST(SettingsCard, ContactSheet) {
    ui_testing::guiApp();
    QImage sheet(QSize(640, 260) * 2, QImage::Format_ARGB32);
    sheet.setDevicePixelRatio(2);
    QPainter p(&sheet);
    for (int side = 0; side < 2; ++side) {
        ScopedAppearance a(side == 0 ? Theme::Choice::Light : Theme::Choice::Dark);
        p.fillRect(QRectF(side * 320, 0, 320, 260), Theme::panel().now());
        auto* callout = new LayerCallout(QStringLiteral("叠加层"),
                                         QStringLiteral("盖在底层灯效上面，按键时才亮。"));
        auto* box = new InsetBox;
        box->setFixedHeight(36);
        auto* line = new HairlineView;
        SettingsCard card(QStringLiteral("叠加"), QStringLiteral("square.stack.3d.up"),
                          {callout, line, box}, 280, {new QLabel(QStringLiteral("NEW"))});
        card.resize(280, 220);
        card.show();
        QCoreApplication::processEvents();
        p.drawImage(QPointF(side * 320 + 20, 20), render(card, 2));
    }
    p.end();
    EXPECT_TRUE(sheet.save(QStringLiteral("/tmp/ovik-cards.png")));
}

TEST(SettingsCard, CalloutShowsLeadAndTextAndTheToolTip) {
    ui_testing::guiApp();
    LayerCallout c(QStringLiteral("提示"), QStringLiteral("a < b"), QStringLiteral("说明"));
    EXPECT_TRUE(c.label()->text().contains(QStringLiteral("提示")));
    EXPECT_TRUE(c.label()->text().contains(QStringLiteral("a &lt; b")));
    EXPECT_EQ(c.toolTip(), QStringLiteral("说明"));
    EXPECT_TRUE(c.label()->wordWrap());
    EXPECT_EQ(HairlineView().sizeHint().height(), 1);
}

TEST(SettingsCard, SelectionLooksTheSameWithAndWithoutFocus) {
    ui_testing::guiApp();
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("光环")));
    ThemedRowView delegate;
    auto paint = [&](QStyle::State state) {
        QImage img(QSize(200, 28), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        QStyleOptionViewItem opt;
        opt.rect = QRect(0, 0, 200, 28);
        opt.state = state | QStyle::State_Enabled;
        opt.font = QGuiApplication::font();
        opt.fontMetrics = QFontMetrics(opt.font);
        delegate.paint(&p, opt, model.index(0, 0));
        p.end();
        return img;
    };
    const QImage focused = paint(QStyle::State_Selected | QStyle::State_HasFocus);
    const QImage unfocused = paint(QStyle::State_Selected);
    const QImage plain = paint(QStyle::State_None);
    EXPECT_FALSE(differ(focused, unfocused));
    EXPECT_TRUE(differ(focused, plain));
}

TEST(ScrollViews, PassScrollViewTakesOnlyVerticalMovesItCanScroll) {
    ui_testing::guiApp();
    PassScrollView view;
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* doc = new FlippedView;
    view.setWidget(doc);
    view.resize(200, 100);
    const int visible = view.viewport()->height();
    doc->resize(200, visible + 1);
    EXPECT_FALSE(view.takesWheel(QPoint(0, -120)));
    doc->resize(200, visible + 2);
    EXPECT_TRUE(view.takesWheel(QPoint(0, -120)));
    EXPECT_TRUE(view.takesWheel(QPoint(30, -40)));
    EXPECT_FALSE(view.takesWheel(QPoint(50, -40)));
    view.setWidget(new FlippedView);
    view.widget()->resize(0, 0);
    EXPECT_FALSE(view.takesWheel(QPoint(0, -120)));
}

TEST(ScrollViews, RowScrollsSidewaysByTwelvePerNotchWithinItsContent) {
    ui_testing::guiApp();
    HScrollView row;
    row.setFrameShape(QFrame::NoFrame);
    row.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    row.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* doc = new FlippedView;
    doc->resize(1000, 100);
    row.setWidget(doc);
    row.resize(300, 100);
    row.show();
    QScrollBar* bar = row.horizontalScrollBar();
    const int last = 1000 - row.viewport()->width();
    ASSERT_EQ(bar->maximum(), last);

    bar->setValue(100);
    wheel(row.viewport(), QPoint(0, 120));
    EXPECT_EQ(bar->value(), 88);
    bar->setValue(0);
    wheel(row.viewport(), QPoint(0, 120));
    EXPECT_EQ(bar->value(), 0);
    wheel(row.viewport(), QPoint(0, -120));
    EXPECT_EQ(bar->value(), 12);
    bar->setValue(last - 5);
    wheel(row.viewport(), QPoint(0, -120));
    EXPECT_EQ(bar->value(), last);
    // Trackpad deltas are taken as they are.
    bar->setValue(100);
    wheel(row.viewport(), QPoint(0, 40), QPoint(0, 7));
    EXPECT_EQ(bar->value(), 93);
}

TEST(ScrollViews, ACardWithNothingToScrollHandsTheWheelToTheRow) {
    ui_testing::guiApp();
    HScrollView rowView;
    rowView.setFrameShape(QFrame::NoFrame);
    auto* doc = new FlippedView;
    doc->resize(1200, 260);
    rowView.setWidget(doc);
    rowView.resize(400, 260);
    auto* card = new SettingsCard(QStringLiteral("基础"), QStringLiteral("slider.horizontal.3"),
                                  {row(20)}, 300, {}, doc);
    card->resize(300, 240);
    card->move(10, 10);
    rowView.show();
    QScrollBar* bar = rowView.horizontalScrollBar();
    bar->setValue(0);
    wheel(card->scroll()->viewport(), QPoint(0, -120));
    EXPECT_EQ(bar->value(), 12);

    // A card with a tall column keeps vertical moves for itself.
    card->stack()->addWidget(row(600));
    card->scroll()->widget()->adjustSize();
    QCoreApplication::processEvents();
    ASSERT_GT(card->scroll()->widget()->height(), card->scroll()->viewport()->height() + 1);
    QScrollBar* inner = card->scroll()->verticalScrollBar();
    inner->setValue(0);
    wheel(card->scroll()->viewport(), QPoint(0, -120));
    EXPECT_EQ(bar->value(), 12);
    EXPECT_GT(inner->value(), 0);
    card->scrollToTop();
    EXPECT_EQ(inner->value(), 0);
}

// Keys as typed on the lit keyboard, sent through the window as the window
// system sends them (to whatever has the keyboard there).
void typeInto(QWidget* top) {
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Right, Qt::Key_Left,
                        Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_A,
                        Qt::Key_J, Qt::Key_Space, Qt::Key_Return, Qt::Key_Plus, Qt::Key_Minus}) {
        QTest::keyClick(top->windowHandle(), key);
        QCoreApplication::processEvents();
    }
}

// The rule for the wheel and the keys over a setting, in a plain window:
// over a pop-up, a slider or a spin box the user has not clicked, the wheel
// scrolls the view around it, as the card rows hand it on, and the control
// keeps its value and gets no focus. Once clicked, the control takes the
// wheel and the view stays; a pop-up or a slider still has no keyboard
// focus, so keys typed afterwards change nothing, while a spin box, a field
// the user types into, has it. A click elsewhere ends the control's turn at
// the wheel. A scroll bar is the scrolling itself and always takes it.
TEST(WheelGuard, AControlTakesTheWheelOnlyOnceTheUserClickedIt) {
    ui_testing::guiApp();
    struct Case {
        const char* what;
        std::function<QWidget*()> make;
        std::function<int(const QWidget*)> value;
        bool typedInto;
    };
    const Case cases[] = {
        {"pop-up",
         [] {
             auto* c = new QComboBox;
             c->addItems({QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")});
             c->setCurrentIndex(1);
             return c;
         },
         [](const QWidget* w) { return static_cast<const QComboBox*>(w)->currentIndex(); }, false},
        {"slider",
         [] {
             auto* s = new QSlider(Qt::Horizontal);
             s->setRange(0, 100);
             s->setValue(50);
             return s;
         },
         [](const QWidget* w) { return static_cast<const QSlider*>(w)->value(); }, false},
        {"spin box",
         [] {
             auto* s = new QSpinBox;
             s->setRange(0, 100);
             s->setValue(50);
             return s;
         },
         [](const QWidget* w) { return static_cast<const QSpinBox*>(w)->value(); }, true},
    };
    for (const Case& c : cases) {
        // As a lights page: the window keeps the keyboard while no control
        // has it.
        QuietKeyWindow win;
        win.resize(300, 200);
        auto* area = new QScrollArea(&win);
        area->setGeometry(0, 0, 300, 200);
        auto* doc = new QWidget;
        doc->resize(280, 900);
        QWidget* control = c.make();
        control->setParent(doc);
        control->setGeometry(10, 20, 200, 30);
        area->setWidget(doc);
        win.show();
        win.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&win)) << "the window comes up within 5 s";
        win.setFocus(Qt::OtherFocusReason);
        QScrollBar* bar = area->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        ASSERT_FALSE(control->hasFocus());

        // Not clicked: as the window system delivers it (to the view under
        // the mouse, inside the control), and as a view that hands a wheel
        // on sends it (not spontaneous).
        const int before = c.value(control);
        QWidget* under = control->childAt(control->rect().center());
        wheel(under != nullptr ? under : control, QPoint(0, -120));
        EXPECT_EQ(c.value(control), before) << c.what;
        EXPECT_GT(bar->value(), 0) << c.what << ": the view scrolled";
        EXPECT_FALSE(control->hasFocus()) << c.what << ": the wheel gives no focus";
        const int scrolled = bar->value();
        {
            const QPointF at = control->rect().center();
            QWheelEvent sent(at, control->mapToGlobal(at), QPoint(), QPoint(0, -120),
                             Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(control, &sent);
        }
        EXPECT_EQ(c.value(control), before) << c.what;
        EXPECT_GT(bar->value(), scrolled) << c.what << ": a wheel sent on scrolls as well";

        // Clicked: it takes the wheel; only a field typed into takes keys.
        bar->setValue(0);
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(control->width() - 4, 15));
        if (QWidget* pop = QApplication::activePopupWidget()) {
            QTest::keyClick(pop, Qt::Key_Escape);
        }
        ASSERT_EQ(QApplication::activePopupWidget(), nullptr) << c.what;
        EXPECT_EQ(control->hasFocus(), c.typedInto)
            << c.what << (c.typedInto ? ": a click gives the focus" : ": a click gives no focus");
        const int shown = c.value(control);
        if (c.typedInto) {
            QTest::keyClick(win.windowHandle(), Qt::Key_Up);
            EXPECT_EQ(c.value(control), shown + 1) << c.what << ": the field takes the keys";
        } else {
            typeInto(&win);
            EXPECT_EQ(c.value(control), shown) << c.what << ": keys typed change nothing";
            EXPECT_EQ(bar->value(), 0) << c.what << ": nor scroll the view";
        }
        bar->setValue(0);
        const int clicked = c.value(control);
        wheel(control, QPoint(0, -120));
        EXPECT_NE(c.value(control), clicked) << c.what << ": the clicked control takes the wheel";
        EXPECT_EQ(bar->value(), 0) << c.what << ": and the view stays";

        // A click on the blank view below it: the wheel scrolls again.
        // (A spin box keeps the keyboard over such a click; it lets go as
        // when the user tabs away.)
        QTest::mouseClick(doc, Qt::LeftButton, {}, QPoint(140, 120));
        control->clearFocus();
        const int left = c.value(control);
        wheel(control, QPoint(0, -120));
        EXPECT_EQ(c.value(control), left) << c.what << ": a click elsewhere ends its turn";
        EXPECT_GT(bar->value(), 0) << c.what << ": the view scrolls";

        // The scroll bar scrolls under the wheel without a click.
        bar->setValue(0);
        wheel(bar, QPoint(0, -120));
        EXPECT_GT(bar->value(), 0) << c.what << ": the scroll bar takes the wheel";
    }
}

// Reached with Tab, a pop-up or a slider has the keyboard and takes its
// keys, and the wheel, as usual.
TEST(WheelGuard, AControlReachedWithTabTakesKeysAndTheWheel) {
    ui_testing::guiApp();
    QWidget win;
    win.resize(300, 200);
    auto* area = new QScrollArea(&win);
    area->setGeometry(0, 0, 300, 200);
    auto* doc = new QWidget;
    doc->resize(280, 900);
    auto* pop = new QComboBox(doc);
    pop->addItems({QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")});
    pop->setGeometry(10, 20, 200, 30);
    auto* slider = new QSlider(Qt::Horizontal, doc);
    slider->setRange(0, 100);
    slider->setValue(50);
    slider->setGeometry(10, 60, 200, 30);
    area->setWidget(doc);
    win.show();
    win.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&win)) << "the window comes up within 5 s";
    // Tab walks from the scroll view to the pop-up and on to the slider.
    for (int i = 0; i < 4 && !pop->hasFocus(); ++i) {
        QTest::keyClick(win.windowHandle(), Qt::Key_Tab);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(pop->hasFocus()) << "Tab reaches the pop-up";
    QTest::keyClick(win.windowHandle(), Qt::Key_Down);
    EXPECT_EQ(pop->currentIndex(), 1) << "the pop-up takes the arrow";
    QTest::keyClick(win.windowHandle(), Qt::Key_Tab);
    ASSERT_TRUE(slider->hasFocus()) << "Tab reaches the slider";
    QTest::keyClick(win.windowHandle(), Qt::Key_End);
    EXPECT_EQ(slider->value(), 100) << "the slider takes End";
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(0);
    wheel(slider, QPoint(0, -120));
    EXPECT_LT(slider->value(), 100) << "the focused slider takes the wheel";
    EXPECT_EQ(bar->value(), 0);
}

// A click on a button presses it once and leaves the keyboard where it was:
// Space and Enter typed afterwards do not press it again.
TEST(WheelGuard, KeysAfterAClickDoNotPressTheButtonAgain) {
    ui_testing::guiApp();
    QuietKeyWindow win;
    win.resize(300, 200);
    auto* button = new QPushButton(QStringLiteral("应用"), &win);
    button->setGeometry(10, 10, 120, 30);
    auto* check = new QCheckBox(QStringLiteral("开"), &win);
    check->setGeometry(10, 60, 120, 30);
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&pressed] { ++pressed; });
    win.show();
    win.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&win)) << "the window comes up within 5 s";
    win.setFocus(Qt::OtherFocusReason);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(pressed, 1);
    EXPECT_FALSE(button->hasFocus());
    typeInto(&win);
    EXPECT_EQ(pressed, 1) << "the keys pressed the clicked button";
    // On its box, where a click takes.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, 15));
    ASSERT_TRUE(check->isChecked());
    EXPECT_FALSE(check->hasFocus());
    typeInto(&win);
    EXPECT_TRUE(check->isChecked()) << "the keys flipped the clicked check box";
    EXPECT_EQ(pressed, 1);
}

TEST(ScrollViews, QuietWindowSwallowsUnhandledKeys) {
    ui_testing::guiApp();
    QuietKeyWindow quiet;
    QWidget plain;
    for (QWidget* w : {static_cast<QWidget*>(&quiet), &plain}) {
        QKeyEvent ev(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        ev.ignore();
        QCoreApplication::sendEvent(w, &ev);
        EXPECT_EQ(ev.isAccepted(), w == &quiet);
    }
}

}  // namespace
}  // namespace ovik
