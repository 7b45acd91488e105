// The keymap window's drawn controls, its keyboard drawing, the pickers and
// the cheat sheet, clicked and typed into as a user does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "keymap/km_ovik.h"
#include "keymapui/km_board_view.h"
#include "keymapui/km_cheat_sheet.h"
#include "keymapui/km_pickers.h"
#include "keymapui/km_widgets.h"
#include "support/gui_app.h"
#include "ui/scroll_views.h"

namespace ovik {
namespace {

using testing_support::guiApp;

QPoint centre(const QRectF& r) {
    return r.center().toPoint();
}

// --- controls ----------------------------------------------------------------

TEST(KMControls, APillSegmentChangesOnceAndNotWhenClickedAgain) {
    guiApp();
    KMPillSeg seg({QStringLiteral("默认层"), QStringLiteral("Ovik Fn 层")});
    seg.resize(seg.sizeHint());
    std::vector<int> told;
    seg.onChange = [&](int i) { told.push_back(i); };
    // Segments lie side by side from x = 2, 2 points inside top and bottom.
    const QRectF a = seg.segmentRect(0), b = seg.segmentRect(1);
    EXPECT_EQ(a.x(), 2);
    EXPECT_EQ(a.y(), 2);
    EXPECT_EQ(a.height(), 28 - 4);
    EXPECT_EQ(b.x(), a.right());
    EXPECT_EQ(seg.sizeHint().width(), int(std::ceil(4 + a.width() + b.width())));
    QTest::mouseClick(&seg, Qt::LeftButton, {}, centre(b));
    QTest::mouseClick(&seg, Qt::LeftButton, {}, centre(b));
    QTest::mouseClick(&seg, Qt::LeftButton, {}, centre(a));
    EXPECT_EQ(told, (std::vector<int>{1, 0}));
    // Setting it from code tells nobody.
    seg.setSelectedSegment(1);
    EXPECT_EQ(told.size(), 2u);
}

TEST(KMControls, ATextButtonActsOnlyWhenReleasedInsideAndACapOrSwitchWherever) {
    guiApp();
    int clicks = 0;
    KMTextButton b(QStringLiteral("检测"), [&] { ++clicks; });
    b.resize(b.sizeHint());
    EXPECT_EQ(b.sizeHint().height(), 28);
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(b.width() + 30, 5));
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);

    int capClicks = 0;
    KMKeycap cap;
    cap.onClick = [&] { ++capClicks; };
    cap.resize(cap.sizeHint());
    QTest::mousePress(&cap, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&cap, Qt::LeftButton, {}, QPoint(400, 5));
    EXPECT_EQ(capClicks, 1);

    KMToggle sw;
    sw.resize(sw.sizeHint());
    std::vector<bool> told;
    sw.onChange = [&](bool on) { told.push_back(on); };
    EXPECT_TRUE(sw.isOn()) << "a switch starts on";
    QTest::mousePress(&sw, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&sw, Qt::LeftButton, {}, QPoint(300, 90));
    QTest::mouseClick(&sw, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
}

TEST(KMControls, AKeycapBlinksOnlyWhileRecordingAndIsNeverNarrowerThan56) {
    guiApp();
    KMKeycap cap;
    EXPECT_EQ(cap.sizeHint(), QSize(56, 28)) << "an empty title";
    EXPECT_FALSE(cap.blinking());
    cap.setRecording(true);
    EXPECT_TRUE(cap.blinking());
    EXPECT_EQ(cap.shownText(), QStringLiteral("请按键…"));
    QTimer* first = cap.findChild<QTimer*>();
    cap.setRecording(true);
    EXPECT_EQ(cap.findChildren<QTimer*>().size(), 1) << "one timer, however often it is set";
    EXPECT_EQ(cap.findChild<QTimer*>(), first);
    cap.setRecording(false);
    EXPECT_FALSE(cap.blinking());
    EXPECT_FALSE(cap.dim()) << "the normal look at once";
    cap.setTitle(QStringLiteral("~"));
    EXPECT_EQ(cap.shownText(), QStringLiteral("~"));
}

TEST(KMControls, AMenuButtonTellsOnlyAPickOfAnotherEntry) {
    guiApp();
    KMMenuButton m;
    m.setItems({QStringLiteral("F98Pro V3"), QStringLiteral("所有键盘(没单独设置的)")});
    std::vector<int> told;
    m.onChange = [&](int i) { told.push_back(i); };
    m.pick(0);
    m.pick(1);
    EXPECT_EQ(told, (std::vector<int>{1}));
    EXPECT_EQ(m.selected(), 1);
    // A long title never makes it wider than 420.
    m.setItems({QString(200, QLatin1Char('W'))});
    m.setSelected(0);
    EXPECT_EQ(m.sizeHint().width(), 420);
    // Out of range it shows nothing.
    m.setSelected(5);
    EXPECT_LE(m.sizeHint().width(), 44);
    // With onOpen set a click opens no menu of its own.
    int opened = 0;
    m.onOpen = [&] { ++opened; };
    m.resize(200, 30);
    QTest::mouseClick(&m, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(m.openMenu(), nullptr);
}

TEST(KMControls, NearWhiteDotsGetAnOutline) {
    struct Case {
        QColor c;
        bool outlined;
    };
    for (const Case& k :
         {Case{QColor(Qt::white), true}, Case{QColor::fromHsvF(0.1f, 0.05f, 0.95f), true},
          Case{QColor::fromHsvF(0.16f, 0.3f, 0.98f), false}, Case{QColor(70, 170, 255), false}}) {
        EXPECT_EQ(KMDotWell::nearWhite(k.c), k.outlined) << k.c.name().toStdString();
    }
}

// --- keyboard drawing --------------------------------------------------------

KeySlots twoKeys() {
    // Two keys in key-map units: one 40 x 40 at the origin, one 80 x 40 to
    // its right; their union is 120 x 40.
    return {KeySlot{0, "Esc", 41, {0, 0, 40, 40}}, KeySlot{1, "Tab", 43, {40, 0, 80, 40}}};
}

TEST(KMBoard, KeysAreScaledToLeave16PointsAndCentred) {
    guiApp();
    KMBoardView v;
    v.setKeys(twoKeys());
    // 272 x 200: the width decides, s = (272 - 32) / 120 = 2; the keys are
    // 80 high, centred: oy = (200 - 80) / 2 = 60.
    v.resize(272, 200);
    EXPECT_EQ(v.rect(v.keys()[0]), QRectF(16 + 1.5, 60 + 1.5, 80 - 3, 80 - 3));
    EXPECT_EQ(v.rect(v.keys()[1]), QRectF(96 + 1.5, 60 + 1.5, 160 - 3, 80 - 3));
    // 1000 x 72: the height decides, s = (72 - 32) / 40 = 1; centred across.
    v.resize(1000, 72);
    EXPECT_EQ(v.rect(v.keys()[0]), QRectF(440 + 1.5, 16 + 1.5, 37, 37));
    // The drawing keeps 48 : 131.
    EXPECT_EQ(v.heightForWidth(131), 48);
    EXPECT_EQ(v.heightForWidth(1310), 480);
}

TEST(KMBoard, TheCapDrawnLastIsHitAndOffCapsTakeNoClick) {
    guiApp();
    KMBoardView v;
    KeySlots keys = twoKeys();
    keys.push_back(KeySlot{2, "Fn", 0, {30, 0, 40, 40}});  // over both
    v.setKeys(keys);
    v.resize(272, 200);
    std::vector<int64_t> clicked;
    v.onClick = [&](const KeySlot& k, const QRectF&) { clicked.push_back(k.slot); };
    v.cap = [](const KeySlot& k) {
        KMBoardView::Cap c;
        c.main = k.name;
        c.state = k.code == 0 ? KMBoardView::State::off : KMBoardView::State::normal;
        c.tip = "tip " + k.name;
        return c;
    };
    const QPoint overlap = centre(v.rect(keys[2]));
    ASSERT_TRUE(v.rect(keys[0]).contains(overlap) || v.rect(keys[1]).contains(overlap));
    EXPECT_EQ(v.hit(overlap)->slot, 2);
    QTest::mouseClick(&v, Qt::LeftButton, {}, overlap);
    EXPECT_TRUE(clicked.empty()) << "an off cap never clicks";
    EXPECT_EQ(v.hit(centre(v.rect(keys[1])))->slot, 1);
    QTest::mouseClick(&v, Qt::LeftButton, {}, centre(v.rect(keys[1])));
    EXPECT_EQ(clicked, (std::vector<int64_t>{1}));
    QTest::mouseClick(&v, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(clicked.size(), 1u) << "the plate does nothing";
    // Hovering an off cap shows its tip but no highlight is kept for it.
    QMouseEvent move(QEvent::MouseMove, QPointF(overlap), v.mapToGlobal(QPointF(overlap)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&v, &move);
    EXPECT_EQ(v.toolTip(), QStringLiteral("tip Fn"));
    EXPECT_EQ(v.hover(), std::optional<int64_t>(2));
}

TEST(KMBoard, CaptionsWithACornerOrAShortFormShrinkThenShortenThenCut) {
    // A fake measure: 10 points a character at size 10, in proportion.
    const auto measure = [](const std::string& t, double size) {
        return double(QString::fromStdString(t).size()) * size;
    };
    KMBoardView::Cap c;
    c.main = "Control";  // 7 characters
    struct Case {
        double width;
        std::string text;
        double size;
    };
    for (const Case& k : {Case{100, "Control", 10}, Case{70, "Control", 8.2},
                          Case{50, "Ctrl", 8.2}, Case{30, "C", 8.2}}) {
        const auto f = KMBoardView::fitCaption(c, k.width, 10, measure);
        EXPECT_EQ(f.text, k.text) << k.width;
        EXPECT_DOUBLE_EQ(f.fontSize, k.size) << k.width;
    }
    // Never below 6.5 points.
    EXPECT_DOUBLE_EQ(KMBoardView::fitCaption(c, 30, 7, measure).fontSize, 6.5);
    // A long caption without corner or short form is left to the ellipsis.
    KMBoardView::Cap plain;
    plain.main = "Backspace Backspace";
    const auto f = KMBoardView::fitCaption(plain, 20, 10, measure);
    EXPECT_EQ(f.text, plain.main);
    EXPECT_DOUBLE_EQ(f.fontSize, 10);
}

// --- pickers -----------------------------------------------------------------

std::vector<int64_t> usagesOf(const KMKeyPicker& p) {
    std::vector<int64_t> out;
    for (const KMPickCap* c : p.caps()) out.push_back(c->usage);
    return out;
}

TEST(KMPickers, TheKeySearchFindsKeysByNameAliasAndGroup) {
    guiApp();
    KMKeyPicker p(std::nullopt);
    EXPECT_EQ(p.caps().size(), 106u);
    EXPECT_FALSE(p.caps().front()->highlighted());
    struct Case {
        const char* query;
        std::vector<int64_t> usages;
    };
    const std::vector<int64_t> keypad = {89, 90, 91, 92, 93, 94, 95,  96, 97,
                                         98, 84, 85, 86, 87, 99, 103, 88, 83};
    for (const Case& k : {Case{"F5", {62}}, Case{"num", keypad}, Case{"ctrl", {224, 228}},
                          Case{"方向", {82, 81, 80, 79}}, Case{"删除", {42, 76}},
                          Case{"  ESC ", {41}}, Case{"xyz", {}}}) {
        p.search()->setText(QString::fromUtf8(k.query));
        EXPECT_EQ(usagesOf(p), k.usages) << k.query;
    }
    // Nothing found: the label says what was typed and the picker asks 34 +
    // 48 points.
    p.search()->setText(QStringLiteral("xyz"));
    const auto labels = p.doc()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text(), QStringLiteral("没找到「xyz」"));
    EXPECT_EQ(p.preferredHeight(), 82);
}

TEST(KMPickers, ReturnPicksTheKeyboardPositionWhichTheArrowsMoveRound) {
    guiApp();
    KMKeyPicker p(4);
    std::vector<int64_t> picked;
    p.onPick = [&](int64_t u) { picked.push_back(u); };
    EXPECT_TRUE(p.caps().front()->selected) << "the current key";
    QTest::keyClick(p.search(), Qt::Key_Return);
    EXPECT_EQ(picked, (std::vector<int64_t>{4})) << "the first cap, highlighted or not";
    p.search()->setText(QStringLiteral(" "));
    EXPECT_TRUE(p.caps().front()->highlighted()) << "blanks are typed text";
    p.search()->setText(QStringLiteral("f1"));  // F1, F10, F11, F12
    ASSERT_EQ(usagesOf(p), (std::vector<int64_t>{58, 67, 68, 69}));
    QTest::keyClick(p.search(), Qt::Key_Up);
    EXPECT_EQ(p.hi(), 3) << "up from the first goes to the last";
    EXPECT_TRUE(p.caps()[3]->highlighted());
    EXPECT_FALSE(p.caps()[0]->highlighted());
    QTest::keyClick(p.search(), Qt::Key_Tab);
    EXPECT_EQ(p.hi(), 0);
    QTest::keyClick(p.search(), Qt::Key_Down);
    QTest::keyClick(p.search(), Qt::Key_Return);
    EXPECT_EQ(picked.back(), 67);
    // A click on a cap picks it too.
    QTest::mouseClick(p.caps()[2], Qt::LeftButton);
    EXPECT_EQ(picked.back(), 68);
}

TEST(KMPickers, NineNarrowKeysFitARowAndTheLettersFillThree) {
    guiApp();
    KMKeyPicker p(std::nullopt);
    p.search()->setText(QStringLiteral("字母"));
    ASSERT_EQ(p.caps().size(), 26u);
    std::vector<int> xs;
    for (size_t i = 0; i < 9; ++i) xs.push_back(p.caps()[i]->geometry().x());
    EXPECT_EQ(xs, (std::vector<int>{12, 62, 112, 162, 212, 262, 312, 362, 412}));
    EXPECT_EQ(p.caps()[9]->geometry().x(), 12);
    EXPECT_EQ(p.caps()[9]->geometry().y(), p.caps()[0]->geometry().y() + 34);
    EXPECT_EQ(p.caps()[18]->geometry().y(), p.caps()[0]->geometry().y() + 68);
    EXPECT_EQ(p.caps()[25]->geometry().y(), p.caps()[18]->geometry().y());
}

TEST(KMPickers, TheActionPickerOffersTheBoardsCommandsOnly) {
    guiApp();
    const auto ids = [](const KMActionPicker& p) {
        std::vector<std::string> out;
        for (const KMTitleCap* c : p.caps()) out.push_back(c->id);
        return out;
    };
    KMActionPicker none("", std::nullopt);
    std::vector<std::string> everywhere;
    for (const auto& r : KMOvik::list()) {
        if (!KMOvik::boardOnly().count(r.id)) everywhere.push_back(r.id);
    }
    std::vector<std::string> shown = ids(none);
    std::sort(shown.begin(), shown.end());
    std::sort(everywhere.begin(), everywhere.end());
    EXPECT_EQ(shown, everywhere);
    for (const KMTitleCap* c : none.caps()) EXPECT_FALSE(c->selected);
    // The strip commands belong to one board, which sees them.
    KMActionPicker made68("toggleFlipH", std::string("made68v2"));
    const auto all = ids(made68);
    EXPECT_NE(std::find(all.begin(), all.end(), "toggleSideLeds"), all.end());
    EXPECT_EQ(all.size(), KMOvik::list().size());
    const auto sel = std::find_if(made68.caps().begin(), made68.caps().end(),
                                  [](const KMTitleCap* c) { return c->selected; });
    ASSERT_NE(sel, made68.caps().end());
    EXPECT_EQ((*sel)->id, "toggleFlipH");
    // Blanks alone highlight nothing here; a title word finds its commands.
    made68.search()->setText(QStringLiteral("  "));
    EXPECT_FALSE(made68.caps().front()->highlighted());
    made68.search()->setText(QStringLiteral("翻转"));
    EXPECT_EQ(ids(made68), (std::vector<std::string>{"toggleFlipH", "toggleFlipV"}));
    std::string picked;
    made68.onPick = [&](const std::string& id) { picked = id; };
    QTest::keyClick(made68.search(), Qt::Key_Return);
    EXPECT_EQ(picked, "toggleFlipH");
}

TEST(KMPickers, TheKeyFieldShowsItsKeyOrAsksForOne) {
    guiApp();
    KMKeyField f;
    EXPECT_EQ(f.shownText(), QStringLiteral("还没选"));
    EXPECT_EQ(f.selectedTag(), -1);
    EXPECT_GE(f.sizeHint().width(), 96);
    f.selectItem(230);
    EXPECT_EQ(f.shownText(), QStringLiteral("右 Alt"));
    f.setRecording(true);
    EXPECT_EQ(f.shownText(), QStringLiteral("请按键…"));
    int clicks = 0;
    f.onClick = [&] { ++clicks; };
    f.resize(f.sizeHint());
    QTest::mouseClick(&f, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

// --- cheat sheet -------------------------------------------------------------

KMAction ovikAction(const std::string& id) {
    KMAction a;
    a.type = "ovik";
    a.action = id;
    return a;
}

TEST(KMCheat, RowsGoByCommandGroupInTheRecommendedOrder) {
    struct Case {
        KMActionMap fn;
        std::vector<std::pair<std::string, std::vector<int64_t>>> sections;
    };
    KMAction plainKey;
    plainKey.type = "key";
    plainKey.usage = 82;
    const std::vector<Case> cases = {
        {{{"80", ovikAction("prevFavorite")}, {"79", ovikAction("nextFavorite")}, {"4", plainKey}},
         {{"灯效切换", {80, 79}}, {"其他设置", {4}}}},
        // Return is 28th of the set, A is not in it.
        {{{"4", ovikAction("openLights")}, {"40", ovikAction("toggleGame")}}, {{"其他", {40, 4}}}},
        // Outside the set: by usage.
        {{{"30", plainKey}, {"5", plainKey}}, {{"其他设置", {5, 30}}}},
        // Unknown commands and keys that are no number.
        {{{"6", ovikAction("noSuchCommand")}, {"x", plainKey}}, {{"其他", {6}}}},
        {{}, {}},
    };
    for (const Case& k : cases) {
        std::vector<std::pair<std::string, std::vector<int64_t>>> got;
        for (const auto& s : KMCheatSheet::sections(k.fn)) {
            std::vector<int64_t> us;
            for (const auto& r : s.rows) us.push_back(r.usage);
            got.emplace_back(s.title, us);
        }
        EXPECT_EQ(got, k.sections);
    }
}

TEST(KMCheat, AnEmptyLayerSaysSoAndATallSheetScrolls) {
    guiApp();
    KMCheatSheet empty({}, 57);
    EXPECT_EQ(empty.width(), 300);
    const auto labels = empty.document()->findChildren<QLabel*>();
    std::vector<QString> texts;
    for (const QLabel* l : labels) texts.push_back(l->text());
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("Fn 层速查(Fn = CapsLock)"),
                                           QStringLiteral("Fn 层还没有设置。")}));
    KMActionMap fn;
    for (const auto& r : KMOvik::recommended()) fn[kmKeyText(r.usage)] = ovikAction(r.action);
    KMCheatSheet full(fn, 228);
    EXPECT_EQ(full.height(), 520);
    EXPECT_GT(full.document()->height(), 520);
}

}  // namespace
}  // namespace ovik
