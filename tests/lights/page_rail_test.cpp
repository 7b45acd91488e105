// The lights page's right-hand rail and its cards' state lines as the live
// (offscreen) window shows them: the NEW dots of the tools, the value lines
// of the transform and game buttons, and the green dot of a card whose layer
// acts.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QWindow>
#include <QtTest/QTest>

#include "lights/lights_fixture.h"
#include "lights/page.h"
#include "lights/page_controls.h"
#include "lights/page_layers.h"
#include "lights/page_musiccard.h"
#include "lights/page_pops.h"
#include "lights/page_rows.h"
#include "lights/page_tick.h"
#include "media/game_link.h"
#include "platform/session/version.h"
#include "support/click.h"
#include "support/gui_app.h"
#include "ui/opts_controls.h"
#include "ui/rail_button.h"

namespace ovik::lightstest {
namespace {

class PageRail : public LightsFixture {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        LightsFixture::SetUp();
    }
    void TearDown() override {
        GameLink::shared().setConnected(false, "");
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->isWindowType() && w->windowType() == Qt::Popup) w->close();
        }
        for (auto& l : made) l->page.reset();
        LightsFixture::TearDown();
    }

    static LightsPage& open(Lights& l) {
        l.opener.showPreview();
        l.page->window()->resize(1315, 760);
        QCoreApplication::processEvents();
        l.page->tick();
        return *l.page;
    }

    static RailButton* rail(QWidget* root, const std::string& title) {
        for (auto* b : root->findChildren<RailButton*>()) {
            if (b->title == title) return b;
        }
        return nullptr;
    }

    // The switch on the row captioned `caption`, in any visible window.
    static SwitchControl* switchOf(const QString& caption) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            for (QLabel* l : top->findChildren<QLabel*>()) {
                if (l->text() != caption || !l->isVisible()) continue;
                // The switch is on the caption's row, a level or two up.
                QWidget* row = l->parentWidget();
                for (int up = 0; up < 3 && row != nullptr; ++up, row = row->parentWidget()) {
                    const auto sw = row->findChildren<SwitchControl*>();
                    if (sw.size() == 1) return sw.front();
                    if (sw.size() > 1) break;
                }
            }
        }
        return nullptr;
    }

    // A click through the window, as the window system hands it over.
    static void clickThroughWindow(QWidget* w) {
        QWidget* top = w->window();
        QWindow* handle = top->windowHandle();
        ASSERT_NE(handle, nullptr);
        QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier,
                          w->mapTo(top, w->rect().center()));
        QCoreApplication::processEvents();
    }
};

TEST_F(PageRail, TheToolsCarryTheirNewDotsForThisRelease) {
    // The versions below are the tools' arrivals as this release lists them.
    ASSERT_EQ(version(), "1.1.8") << "the expectations below are for release 1.1.8";
    auto l = make("kb");
    LightsPage& page = open(*l);
    const std::pair<const char*, bool> tools[] = {
        {"灯光秀", true},  // light shows arrived in 1.1.8
        {"组合", true},    // presets arrived in 1.1.8
        {"分区", true},    // zoned effects arrived in 1.1.8
        {"改键", false},   // the keymap arrived in 1.1.0, more than three releases ago
    };
    for (const auto& [title, dot] : tools) {
        RailButton* b = rail(page.window(), title);
        ASSERT_NE(b, nullptr) << title;
        EXPECT_EQ(b->dot(), dot) << title;
    }
}

TEST_F(PageRail, TheTransformButtonNamesTheFlipsAndTheReverseThatAreSet) {
    auto l = make("kb");
    LightsPage& page = open(*l);
    RailButton* fx = rail(page.window(), "变换");
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->value(), "无");
    clickThroughWindow(fx);
    ASSERT_EQ(page.regions().pops->index(), 0);
    struct Step {
        const char* caption;
        std::string value;
    };
    const Step steps[] = {
        {"水平翻转", "水平"},      {"倒放", "水平·倒放"}, {"垂直翻转", "水平·垂直·倒放"},
        {"水平翻转", "垂直·倒放"}, {"倒放", "垂直"},      {"垂直翻转", "无"},
    };
    for (const Step& s : steps) {
        SwitchControl* sw = switchOf(QString::fromUtf8(s.caption));
        ASSERT_NE(sw, nullptr) << s.caption;
        testing_support::click(sw);
        page.tick();
        EXPECT_EQ(fx->value(), s.value) << "after " << s.caption;
    }
}

TEST_F(PageRail, TheGameButtonTellsWhatTheGameLinkDoes) {
    auto l = make("kb");
    LightsPage& page = open(*l);
    RailButton* game = rail(page.window(), "游戏");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->value(), "关");
    EXPECT_FALSE(game->live());
    EXPECT_EQ(game->toolTip().toStdString(), "游戏联动:关");

    GameLink::setOn(true);
    page.tick();
    EXPECT_EQ(game->value(), "等待游戏");
    EXPECT_FALSE(game->live());
    EXPECT_EQ(game->toolTip().toStdString(), "游戏联动 · 等待游戏");

    GameLink::shared().setConnected(true, "");
    page.tick();
    EXPECT_EQ(game->value(), "英雄联盟");
    EXPECT_TRUE(game->live());
    EXPECT_EQ(game->toolTip().toStdString(), "游戏联动 · 英雄联盟 · 已连接");

    GameLink::shared().setConnected(false, "");
    GameLink::setOn(false);
    page.tick();
    EXPECT_EQ(game->value(), "关");
    EXPECT_FALSE(game->live());
    EXPECT_EQ(game->toolTip().toStdString(), "游戏联动:关");
}

TEST(PageRailTexts, AGameRunningAsADemoIsLiveWhetherTheLinkIsOnOrNot) {
    struct Case {
        page::GameRailState in;
        bool live;
        const char* tip;
    };
    const Case cases[] = {
        {{"模拟中", true, false, false}, true, "游戏联动 · 模拟中"},
        {{"模拟中", true, true, true}, true, "游戏联动 · 模拟中"},
        {{"英雄联盟", false, true, true}, true, "游戏联动 · 英雄联盟 · 已连接"},
        {{"等待游戏", false, true, false}, false, "游戏联动 · 等待游戏"},
        {{"关", false, false, false}, false, "游戏联动:关"},
    };
    for (const Case& c : cases) {
        const page::GameRail r = page::gameRail(c.in);
        EXPECT_EQ(r.value, c.in.status);
        EXPECT_EQ(r.live, c.live) << c.in.status;
        EXPECT_EQ(r.tip, c.tip) << c.in.status;
    }
}

TEST_F(PageRail, TheCardsStateLinesShowTheLayerAndADotWhileItActs) {
    auto l = make("kb");
    LightsPage& page = open(*l);
    page::Label* ov = page.regions().overlay->stateLabel();
    page::Label* music = page.regions().music->stateLabel();
    ASSERT_NE(ov, nullptr);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(ov->text(), QStringLiteral("关"));
    EXPECT_FALSE(ov->live());
    EXPECT_TRUE(ov->muted());
    EXPECT_EQ(music->text(), QStringLiteral("自动切换 · 关"));
    EXPECT_FALSE(music->live());
    EXPECT_TRUE(music->muted());
    const int quiet = music->sizeHint().width();

    // The music card's automatic switch, clicked.
    SwitchControl* autoSw = switchOf(QStringLiteral("放音乐自动切换"));
    ASSERT_NE(autoSw, nullptr);
    testing_support::click(autoSw);
    page.tick();
    EXPECT_EQ(music->text(), QStringLiteral("自动切换 · 开"));
    EXPECT_TRUE(music->live());
    EXPECT_FALSE(music->muted());
    // The live dot is drawn before the text and takes room of its own.
    EXPECT_GT(music->sizeHint().width(), quiet);

    // An overlay chosen in the overlay card's list, with nothing playing
    // under it: named, not live.
    QComboBox* choice = nullptr;
    for (QComboBox* c : page.window()->findChildren<QComboBox*>()) {
        if (c->count() > 1 && c->itemText(0) == QStringLiteral("无")) choice = c;
    }
    ASSERT_NE(choice, nullptr);
    int item = -1;
    for (int i = 1; i < choice->count() && item < 0; ++i) {
        if (choice->itemData(i).isValid()) item = i;  // an overlay, not a group title
    }
    ASSERT_GT(item, 0);
    choice->showPopup();
    QAbstractItemView* view = choice->view();
    view->scrollTo(view->model()->index(item, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualRect(view->model()->index(item, 0)).center());
    QCoreApplication::processEvents();
    const auto chosen = l->player->state().currentOverlay();
    ASSERT_TRUE(chosen.has_value());
    page.tick();
    EXPECT_EQ(ov->text().toStdString(), chosen->name);
    EXPECT_FALSE(ov->live()) << "nothing plays for it to lie over";
    EXPECT_FALSE(ov->muted());

    // An ambient effect clicked in the list: the overlay now lies over it.
    const auto list = ShowBinding::sharedList();
    QListWidget* table = page.column().table();
    int line = -1;
    for (size_t i = 0; i < page.column().rows().size() && line < 0; ++i) {
        const auto& r = page.column().rows()[i];
        if (r.kind == page::Row::Kind::reactive && r.index >= 0 && size_t(r.index) < list->size() &&
            (*list)[size_t(r.index)].ambient && !(*list)[size_t(r.index)].music) {
            line = static_cast<int>(i);
        }
    }
    ASSERT_GE(line, 0);
    table->scrollToItem(table->item(line));
    QCoreApplication::processEvents();
    testing_support::click(table->itemWidget(table->item(line)));
    QCoreApplication::processEvents();
    ASSERT_TRUE(l->player->state().playing());
    page.tick();
    EXPECT_EQ(ov->text().toStdString(), chosen->name);
    EXPECT_TRUE(ov->live());
    EXPECT_FALSE(ov->muted());
}

}  // namespace
}  // namespace ovik::lightstest
