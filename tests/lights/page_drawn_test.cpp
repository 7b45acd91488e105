// What the lights page draws where a label could end up with no room: the
// GIF folder line and the custom music style's summary, each beside a
// spring; the overlay pop-up's pictures and NEW badges; the pop-over pages
// inside the screen. Read from the pictures the views paint, at the page's
// first size and at a tall one, after the clicks a user makes.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>

#include "effects/music_style.h"
#include "lights/lights_fixture.h"
#include "lights/page_widgets.h"
#include "lights/page.h"
#include "lights/page_controls.h"
#include "lights/page_musiccard.h"
#include "lights/page_overlay_items.h"
#include "lights/page_pops.h"
#include "support/click.h"
#include "support/gui_app.h"
#include "support/ink.h"
#include "ui/band_strip.h"
#include "ui/new_badge.h"
#include "ui/opts_controls.h"
#include "ui/rail_button.h"

namespace ovik::lightstest {
namespace {

namespace fs = std::filesystem;
using testing_support::inkLines;
using testing_support::inkWidth;
using testing_support::picture;

const QString kFolderTip =
    QStringLiteral("\n自己的 GIF / PNG(655×240,按键盘灯效模板)丢进去,点「重新扫描」");

class PageDrawn : public LightsFixture {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        LightsFixture::SetUp();
        MusicStyles::set(MusicStyle::soft);
        MusicStyles::setCustom(MusicCustom{});
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && (qobject_cast<QDialog*>(w) != nullptr ||
                                   w->windowFlags().testFlag(Qt::Popup))) {
                w->close();
            }
        }
        QCoreApplication::processEvents();
        for (auto& l : made) l->page.reset();
        MusicStyles::set(MusicStyle::soft);
        MusicStyles::setCustom(MusicCustom{});
        LightsFixture::TearDown();
        std::error_code ec;
        for (const fs::path& p : madeDirs) fs::remove_all(p, ec);
    }

    // The first size the page opens at, and a window as tall as a screen.
    static constexpr QSize kFirst{1315, 760};
    static constexpr QSize kTall{1315, 995};

    static LightsPage& open(Lights& l, QSize size) {
        l.opener.showPreview();
        l.page->window()->move(0, 0);
        l.page->window()->resize(size);
        QCoreApplication::processEvents();
        return *l.page;
    }

    static page::Label* labelStarting(const QString& start) {
        for (page::Label* l : everywhere<page::Label>()) {
            if (l->text().startsWith(start)) return l;
        }
        return nullptr;
    }

    static void click(QWidget* w) {
        testing_support::click(w);
        QCoreApplication::processEvents();
    }

    // The open pop-over page: the visible pop-up window holding `text`.
    static QWidget* popHolding(const QString& text) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible() || !top->windowFlags().testFlag(Qt::Popup)) continue;
            for (QLabel* l : top->findChildren<QLabel*>()) {
                if (l->text() == text) return top;
            }
            for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
                if (b->text() == text) return top;
            }
        }
        return nullptr;
    }

    fs::path dir(const std::string& name) {
        const fs::path p = fs::path("/tmp") / (name + std::to_string(::getpid()));
        fs::create_directories(p);
        madeDirs.push_back(p);
        return p;
    }

    std::vector<fs::path> madeDirs;
};

// The folder line beside "更换文件夹…": the whole line where it fits, at
// the page's first size and a tall one; a path too long for the row is cut
// and stops short of the button; the tooltip always holds the whole path.
TEST_F(PageDrawn, TheFolderLineIsDrawnBesideItsButtonAndCutOnlyWhereItDoesNotFit) {
    struct Case {
        const char* what;
        std::string folderName;  // under /tmp
        bool fits;
    };
    const Case cases[] = {
        {"a short folder", "gif-", true},
        {"a folder past the row's width",
         "gif-a-folder-whose-path-is-far-too-long-for-the-row-it-stands-in-", false},
    };
    for (const QSize size : {kFirst, kTall}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at height " + std::to_string(size.height()));
            const fs::path folder = dir(c.folderName);
            auto l = make("kb");
            S().set(l->board->prefix + "folder", folder.string());
            (void)l->clips.scan();
            LightsPage& page = open(*l, size);
            click(rail(page.window(), "更多"));
            page::Label* line = labelStarting(QStringLiteral("文件夹: "));
            ASSERT_NE(line, nullptr) << "the folder line";
            const QString text = QStringLiteral("文件夹: ") + QString::fromStdString(folder.string());
            EXPECT_EQ(line->text(), text);
            EXPECT_EQ(line->toolTip(), QString::fromStdString(folder.string()) + kFolderTip);
            const int whole = line->fontMetrics().horizontalAdvance(text);
            const int ink = inkWidth(line);
            QAbstractButton* choose = testing_support::visibleButton(QStringLiteral("更换文件夹…"));
            ASSERT_NE(choose, nullptr);
            const int lineRight = line->mapTo(line->window(), QPoint(line->width(), 0)).x();
            const int buttonLeft = choose->mapTo(choose->window(), QPoint(0, 0)).x();
            EXPECT_LE(lineRight, buttonLeft) << "the line never reaches under the button";
            if (c.fits) {
                EXPECT_GE(line->width(), whole);
                EXPECT_GE(ink, whole - 4) << "drawn " << ink << " of " << whole;
            } else {
                EXPECT_LT(line->width(), whole);
                EXPECT_GT(ink, line->width() / 2) << "the cut line still shows";
                EXPECT_LE(ink, line->width());
            }
            l->page.reset();
            made.clear();
        }
    }
}

// "更换文件夹…" opens a folder chooser; the folder picked is the line's and
// its tooltip's; cancelling keeps the old one.
TEST_F(PageDrawn, TheFolderChooserPutsThePickedFolderInTheLineAndItsTooltip) {
    const fs::path before = dir("gif-old-");
    const fs::path after = dir("gif-new-");
    auto l = make("kb");
    S().set(l->board->prefix + "folder", before.string());
    (void)l->clips.scan();
    LightsPage& page = open(*l, kFirst);
    auto findDialog = [] {
        for (QFileDialog* d : everywhere<QFileDialog>()) return d;
        return static_cast<QFileDialog*>(nullptr);
    };
    auto dialogButton = [](QFileDialog* d, QDialogButtonBox::ButtonRole role) {
        for (QDialogButtonBox* box : d->findChildren<QDialogButtonBox*>()) {
            for (QAbstractButton* b : box->buttons()) {
                if (box->buttonRole(b) == role) return b;
            }
        }
        return static_cast<QAbstractButton*>(nullptr);
    };
    struct Step {
        const char* what;
        bool accept;
        fs::path expected;
    };
    for (const Step& step : {Step{"cancelled", false, before}, Step{"picked", true, after}}) {
        SCOPED_TRACE(step.what);
        if (popHolding(QStringLiteral("更换文件夹…")) == nullptr) click(rail(page.window(), "更多"));
        click(testing_support::visibleButton(QStringLiteral("更换文件夹…")));
        QFileDialog* d = findDialog();
        ASSERT_NE(d, nullptr) << "the folder chooser";
        EXPECT_EQ(fs::path(d->directory().absolutePath().toStdString()), before);
        d->setDirectory(QString::fromStdString(after.string()));
        click(dialogButton(d, step.accept ? QDialogButtonBox::AcceptRole
                                          : QDialogButtonBox::RejectRole));
        ASSERT_EQ(findDialog(), nullptr) << "the chooser closes";
        EXPECT_EQ(S().text(l->board->prefix + "folder"), step.expected.string());
        if (popHolding(QStringLiteral("更换文件夹…")) == nullptr) click(rail(page.window(), "更多"));
        page::Label* line = labelStarting(QStringLiteral("文件夹: "));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), QStringLiteral("文件夹: ") + QString::fromStdString(step.expected.string()));
        EXPECT_EQ(line->toolTip(), QString::fromStdString(step.expected.string()) + kFolderTip);
    }
}

// The custom style's summary beside "调整…" is drawn whole; its tooltip is
// the same text. Picking the custom style the first time opens the editor
// at that button.
TEST_F(PageDrawn, TheCustomStyleSummaryIsDrawnWholeAndItsEditorOpensAtItsButton) {
    MusicCustom strong;
    strong.base = MusicStyle::strong;
    strong.lo = 1.2;
    MusicStyles::setCustom(strong);
    const QString summary = QStringLiteral("起点 强烈 · 低频 120%");
    for (const QSize size : {kFirst, kTall}) {
        SCOPED_TRACE(size.height());
        MusicStyles::set(MusicStyle::soft);
        S().remove("lights.musicStyleCustomSeen");
        auto l = make("kb");
        LightsPage& page = open(*l, size);
        SegmentedRow* styles = nullptr;
        for (auto* r : page.window()->findChildren<SegmentedRow*>()) {
            if (r->count() == 4) styles = r;
        }
        ASSERT_NE(styles, nullptr);
        QTest::mouseClick(styles, Qt::LeftButton, {},
                          QPoint(styles->width() * 7 / 8, styles->height() / 2));
        QCoreApplication::processEvents();
        ASSERT_EQ(MusicStyles::current(), MusicStyle::custom);
        // The editor came up by itself, at the button.
        QWidget* editor = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->findChild<BandStrip*>() != nullptr) editor = top;
        }
        ASSERT_NE(editor, nullptr) << "the editor opens the first time";
        QWidget* adjust = page.regions().music->styleAdjustButton();
        ASSERT_TRUE(adjust->isVisible());
        const QRect at(adjust->mapToGlobal(QPoint(0, 0)), adjust->size());
        const QRect screen = adjust->screen()->availableGeometry();
        // The card settles its rows a turn after the row showed: the button
        // may have moved by a few points since.
        EXPECT_LE((editor->pos() - page::StylePop::popAt(at, editor->frameSize(), screen))
                      .manhattanLength(),
                  4)
            << "button " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height()
            << " editor " << editor->width() << "x" << editor->height() << " screen "
            << screen.width() << "x" << screen.height();
        EXPECT_TRUE(screen.contains(editor->frameGeometry()) ||
                    editor->frameSize().height() > screen.height());
        editor->close();
        QCoreApplication::processEvents();

        page::Label* sum = labelStarting(QStringLiteral("起点 "));
        ASSERT_NE(sum, nullptr);
        EXPECT_EQ(sum->text(), summary);
        EXPECT_EQ(sum->toolTip(), summary);
        const int whole = sum->fontMetrics().horizontalAdvance(summary);
        EXPECT_GE(sum->width(), whole);
        EXPECT_GE(inkWidth(sum), whole - 4) << "drawn " << inkWidth(sum) << " of " << whole;
        l->page.reset();
        made.clear();
    }
}

// Where the editor stands for a button: above it, centred, when the screen
// has room there; below it when not; inside the screen at every edge.
TEST(StylePopPlace, AboveTheButtonBelowItWithoutRoomAndAlwaysOnTheScreen) {
    const QRect screen(0, 0, 1600, 1000);
    const QSize editor(340, 600);
    struct Case {
        const char* what;
        QRect button;
        QPoint at;
    };
    const Case cases[] = {
        // Centred: 700 + 60/2 - 170 = 560; bottom 4 above the button's top.
        {"room above", QRect(700, 700, 60, 26), QPoint(560, 96)},
        // 604 - 4 - 600 = 0: exactly room above; a point less goes below,
        // 603 + 26 + 4 = 633, and is kept on the screen (1000 - 600).
        {"just room above", QRect(700, 604, 60, 26), QPoint(560, 0)},
        {"no room above: below", QRect(700, 603, 60, 26), QPoint(560, 400)},
        {"no room above, room below", QRect(700, 200, 60, 26), QPoint(560, 230)},
        {"at the left edge", QRect(10, 700, 60, 26), QPoint(0, 96)},
        {"at the right edge", QRect(1560, 700, 40, 26), QPoint(1260, 96)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page::StylePop::popAt(c.button, editor, screen), c.at) << c.what;
    }
}

// The "更多" page opens inside the screen at most 400 high however tall the
// window is, and scrolls: its last card's button can be reached and
// clicked. The transform page, made of one card, shows its title once.
TEST_F(PageDrawn, PopOverPagesFitTheScreenScrollToTheirLastCardAndShowOneTitle) {
    for (const QSize size : {kFirst, kTall}) {
        SCOPED_TRACE(size.height());
        auto l = make("kb");
        LightsPage& page = open(*l, size);
        click(rail(page.window(), "更多"));
        QWidget* box = popHolding(QStringLiteral("全部还原"));
        ASSERT_NE(box, nullptr) << "the 更多 page";
        const QRect screen = box->screen()->availableGeometry();
        EXPECT_LE(box->height(), 400);
        EXPECT_EQ(box->width(), 360);
        EXPECT_TRUE(screen.contains(box->frameGeometry()))
            << "box " << box->geometry().y() << "+" << box->height() << " screen "
            << screen.height();
        auto* scroll = box->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        QScrollBar* bar = scroll->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the page scrolls";
        // The wheel, as a user turns it, until the page's end.
        for (int i = 0; i < 200 && bar->value() < bar->maximum(); ++i) {
            const QPoint mid = scroll->viewport()->rect().center();
            QWheelEvent wheel(mid, scroll->viewport()->mapToGlobal(mid), QPoint(0, -40),
                              QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(scroll->viewport(), &wheel);
        }
        ASSERT_EQ(bar->value(), bar->maximum());
        QAbstractButton* reset = nullptr;
        for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) {
            if (b->text() == QStringLiteral("全部还原")) reset = b;
        }
        ASSERT_NE(reset, nullptr);
        const QRect r(reset->mapToGlobal(QPoint(0, 0)), reset->size());
        const QRect seen(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
        EXPECT_TRUE(seen.contains(r)) << "the button shows at the page's end";
        EXPECT_TRUE(screen.contains(r)) << "and lies on the screen";
        click(reset);
        QMessageBox* ask = nullptr;
        for (QMessageBox* m : everywhere<QMessageBox>()) ask = m;
        ASSERT_NE(ask, nullptr) << "the click reached the button";
        ask->reject();
        QCoreApplication::processEvents();
        // The 更多 page keeps its cards' headers.
        if (popHolding(QStringLiteral("全部还原")) == nullptr) click(rail(page.window(), "更多"));
        box = popHolding(QStringLiteral("全部还原"));
        ASSERT_NE(box, nullptr);
        bool appearance = false;
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("外观")) appearance = label->isVisibleTo(box);
        }
        EXPECT_TRUE(appearance) << "the appearance card's header";

        // The transform page: its title, not the card's header under it.
        click(rail(page.window(), "变换"));
        QWidget* fx = popHolding(QStringLiteral("变换"));
        ASSERT_NE(fx, nullptr) << "the 变换 page";
        int titles = 0;
        bool header = false;
        for (QLabel* label : fx->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("变换") && label->isVisibleTo(fx)) ++titles;
            if (label->text() == QStringLiteral("效果")) header = label->isVisibleTo(fx);
        }
        EXPECT_EQ(titles, 1);
        EXPECT_FALSE(header) << "the card's own header is hidden";
        EXPECT_TRUE(screen.contains(fx->frameGeometry()));
        fx->close();
        QCoreApplication::processEvents();
        l->page.reset();
        made.clear();
    }
}

// The overlay pop-up closed, with the overlay chosen at an earlier run, and
// never opened yet: its button shows the overlay's picture at its own size
// (66 x 24), as it does once the list was opened, not squeezed into a small
// icon's square.
TEST_F(PageDrawn, TheClosedOverlayPopUpShowsTheWholePictureBeforeItFirstOpens) {
    auto l = make("kb");
    l->play(plainAmbient());
    l->setOverlay(LightsCatalog::allOverlays().front());
    LightsPage& page = open(*l, kFirst);
    page.tick();
    QComboBox* popup = nullptr;
    for (QComboBox* c : page.window()->findChildren<QComboBox*>()) {
        if (c->count() > 0 && c->itemText(0) == QStringLiteral("无")) popup = c;
    }
    ASSERT_NE(popup, nullptr);
    ASSERT_GT(popup->currentIndex(), 0) << "the overlay chosen before";
    // The picture is a dark keyboard on the light button: the box around
    // the first run of columns with dark pixels (the title comes after a
    // gap).
    const auto darkBox = [](const QImage& img) {
        QRect box;
        const double ratio = img.devicePixelRatio();
        bool started = false;
        for (int x = 0; x < img.width(); ++x) {
            bool dark = false;
            for (int y = 0; y < img.height(); ++y) {
                if (img.pixelColor(x, y).value() < 50) {
                    dark = true;
                    box |= QRect(int(x / ratio), int(y / ratio), 1, 1);
                }
            }
            if (dark) started = true;
            if (started && !dark) break;
        }
        return box;
    };
    const QRect before = darkBox(testing_support::picture(popup));
    EXPECT_GE(before.width(), 62) << "wide as the picture";
    EXPECT_LE(before.width(), 68);
    EXPECT_GE(before.height(), 20) << "and as high";
    // The button keeps that picture once the list was opened and closed.
    QTest::mouseClick(popup, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(popup->view()->isVisible());
    popup->hidePopup();
    QCoreApplication::processEvents();
    const QRect after = darkBox(testing_support::picture(popup));
    EXPECT_EQ(after.size(), before.size());
    EXPECT_GT(popup->height(), after.height()) << "inside the button";
}

// The overlay pop-up's items show each overlay's picture, indented under
// their group, and the NEW badge after the title of an overlay that counts
// as new (and no badge after the others).
TEST_F(PageDrawn, TheOverlayPopUpShowsEachOverlaysPictureAndTheNewBadges) {
    auto l = make("kb");
    l->play(plainAmbient());
    LightsPage& page = open(*l, kFirst);
    page.tick();
    QComboBox* popup = nullptr;
    for (QComboBox* c : page.window()->findChildren<QComboBox*>()) {
        if (c->count() > 0 && c->itemText(0) == QStringLiteral("无")) popup = c;
    }
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isEnabled()) << "an ambient effect takes an overlay";
    ASSERT_EQ(popup->currentIndex(), 0);
    QTest::mouseClick(popup, Qt::LeftButton);
    QCoreApplication::processEvents();
    QAbstractItemView* view = popup->view();
    ASSERT_TRUE(view->isVisible()) << "the click opens the pop-up";
    int effects = 0, badged = 0, plain = 0;
    std::vector<QImage> pictures;
    for (int i = 0; i < popup->count(); ++i) {
        const QVariant name = popup->itemData(i);
        if (!name.isValid()) continue;
        ++effects;
        SCOPED_TRACE(name.toString().toStdString());
        EXPECT_EQ(popup->itemText(i), name.toString()) << "the title is the name";
        const QIcon icon = popup->itemIcon(i);
        ASSERT_FALSE(icon.isNull()) << "every overlay has its picture";
        const QImage pic = icon.pixmap(QSize(66, 24)).toImage();
        EXPECT_EQ(pic.size() / pic.devicePixelRatio(), QSize(66, 24));
        pictures.push_back(pic);
        // The row as drawn: past the picture, saturated ink is the badge's
        // (the title is drawn in the label colour).
        const QModelIndex index = view->model()->index(i, 0);
        view->scrollTo(index);
        QCoreApplication::processEvents();
        const QRect row = view->visualRect(index);
        const QImage img = view->viewport()->grab(row).toImage();
        const double ratio = img.devicePixelRatio();
        int coloured = 0, keys = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                const bool bright = c.hsvSaturation() > 90 && c.value() > 90;
                if (x / ratio > 10 + 14 + 66 + 8) {
                    coloured += bright;
                } else if (x / ratio >= 10 + 14) {
                    keys += c.value() > 40;
                }
            }
        }
        EXPECT_GT(keys, 0) << "the picture is drawn in the row";
        const bool isNew = Theme::isNew(name.toString().toStdString());
        if (isNew) {
            EXPECT_GT(coloured, 20) << "the NEW badge";
            ++badged;
        } else {
            EXPECT_EQ(coloured, 0) << "no badge";
            ++plain;
        }
    }
    EXPECT_GT(effects, 5);
    EXPECT_GT(badged, 0) << "the catalogue has new overlays";
    EXPECT_GT(plain, 0);
    // The pictures are each overlay's own.
    int differ = 0;
    for (size_t i = 1; i < pictures.size(); ++i) differ += pictures[i] != pictures[0];
    EXPECT_GT(differ, 0);
    // A click on an item sets that overlay.
    int pick = -1;
    for (int i = popup->count() - 1; i > 0 && pick < 0; --i) {
        if (popup->itemData(i).isValid()) pick = i;
    }
    const QModelIndex last = view->model()->index(pick, 0);
    view->scrollTo(last);
    QCoreApplication::processEvents();
    const QPoint at = view->visualRect(last).center();
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
    ASSERT_TRUE(l->player->currentOverlay().has_value()) << "the click chose an overlay";
    EXPECT_EQ(l->player->currentOverlay()->name, popup->itemData(pick).toString().toStdString());
}

}  // namespace
}  // namespace ovik::lightstest
