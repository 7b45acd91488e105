// How the effect list moves: a group fold turns the header's chevron and
// fades the group's rows in or out, a filter change fades the list in, and
// off screen both take effect at once.
#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QPainter>

#include "lights/lights_fixture.h"
#include "lights/page.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "support/gui_app.h"

namespace ovik::lightstest {
namespace {

using page::Row;

class ListMotion : public LightsFixture {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        LightsFixture::SetUp();
    }
    void TearDown() override {
        for (auto& l : made) l->page.reset();
        LightsFixture::TearDown();
    }
    // A shown page whose list moves on the test's clock.
    LightsPage& open(std::shared_ptr<Lights>& l) {
        l = make("kb");
        l->opener.showPreview();
        l->page->setClock(&motionClock);
        l->page->setListMotion(true);
        return *l->page;
    }
    void at(LightsPage& p, double t) {
        motionClock.set(start + t);
        p.stepMotion();
    }
    static QImage render(QListWidget* t, double dpr) {
        QImage img(t->viewport()->size() * dpr, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::white);
        QPainter painter(&img);
        t->viewport()->render(&painter);
        return img;
    }
    static constexpr double start = 1000.0;
    platform::FakeClock motionClock{start};
};

TEST_F(ListMotion, ClosingAGroupFadesItsRowsOutAndTurnsTheChevronThenDropsThem) {
    std::shared_ptr<Lights> l;
    LightsPage& p = open(l);
    const auto before = p.rows();
    ASSERT_EQ(before.front().kind, Row::Kind::header);
    const std::string title = before.front().text;
    p.toggleGroup(title);
    // The rows stay while they fade; nothing selected plays meanwhile.
    EXPECT_EQ(p.rows(), before);
    EXPECT_TRUE(p.snapping());
    auto f = p.foldState();
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->closing);
    EXPECT_DOUBLE_EQ(f->alpha, 1);
    EXPECT_DOUBLE_EQ(f->turn, 0);
    at(p, 0.11);
    f = p.foldState();
    ASSERT_TRUE(f);
    EXPECT_NEAR(f->alpha, 0.5, 1e-6);
    // The turn starts fast and lands softly: past half of it at 44 % time.
    EXPECT_GT(f->turn, 45);
    EXPECT_LT(f->turn, 90);
    for (double dpr : {1.0, 2.0}) EXPECT_FALSE(render(p.table(), dpr).isNull());
    at(p, 0.25);
    EXPECT_FALSE(p.foldState());
    EXPECT_FALSE(p.snapping());
    EXPECT_LT(p.rows().size(), before.size());
    EXPECT_EQ(p.rows()[1].kind, Row::Kind::header);
}

TEST_F(ListMotion, OpeningAGroupShowsItsRowsAtOnceTransparentAndSelectsThePlayingOne) {
    std::shared_ptr<Lights> l;
    LightsPage& p = open(l);
    const auto full = p.rows();
    const std::string title = full.front().text;
    // Play the group's first effect, then close the group without motion.
    p.tableSelected(1);
    ASSERT_TRUE(l->player->playing());
    p.setListMotion(false);
    p.toggleGroup(title);
    ASSERT_LT(p.rows().size(), full.size());
    EXPECT_TRUE(p.table()->selectedItems().isEmpty()) << "the closed group hid the playing row";
    EXPECT_TRUE(l->player->playing()) << "closing a group does not stop playback";
    p.setListMotion(true);
    p.toggleGroup(title);
    EXPECT_EQ(p.rows(), full);
    auto f = p.foldState();
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->closing);
    EXPECT_DOUBLE_EQ(f->alpha, 0);
    EXPECT_DOUBLE_EQ(f->turn, 90);
    ASSERT_EQ(p.table()->selectedItems().size(), 1);
    EXPECT_EQ(p.table()->row(p.table()->selectedItems().front()), 1);
    const QImage hidden = render(p.table(), 1);
    at(p, 0.3);
    EXPECT_FALSE(p.foldState());
    EXPECT_NE(render(p.table(), 1), hidden) << "the rows faded in";
    EXPECT_EQ(p.table()->row(p.table()->selectedItems().front()), 1);
}

TEST_F(ListMotion, ClosingTheGroupOfTheSelectedRowClearsTheSelectionAtOnce) {
    std::shared_ptr<Lights> l;
    LightsPage& p = open(l);
    const std::string title = p.rows().front().text;
    p.tableSelected(1);
    ASSERT_EQ(p.table()->selectedItems().size(), 1);
    p.toggleGroup(title);
    EXPECT_TRUE(p.table()->selectedItems().isEmpty());
    EXPECT_TRUE(l->player->playing());
    // A click on a row while the fold runs plays nothing.
    const auto name = l->player->currentName();
    p.tableSelected(static_cast<int>(p.rows().size()) - 1);
    EXPECT_EQ(l->player->currentName(), name);
}

TEST_F(ListMotion, AFilterChangeFadesTheListInAndOffScreenItIsAtOnce) {
    std::shared_ptr<Lights> l;
    LightsPage& p = open(l);
    p.setTab("最近");
    EXPECT_DOUBLE_EQ(p.listFade(), 0);
    at(p, 0.09);
    EXPECT_NEAR(p.listFade(), 0.5, 1e-6);
    for (double dpr : {1.0, 2.0}) EXPECT_FALSE(render(p.table(), dpr).isNull());
    at(p, 0.2);
    EXPECT_DOUBLE_EQ(p.listFade(), 1);
    // Another change starts another fade, which is still running when...
    p.setTab("收藏");
    at(p, 0.25);
    EXPECT_LT(p.listFade(), 1);
    // ...a change off screen (no forced motion) comes: that ends it, nothing
    // fades, and a fold is immediate.
    p.setListMotion(std::nullopt);
    EXPECT_FALSE(p.listMotion());
    p.setTab("全部");
    EXPECT_DOUBLE_EQ(p.listFade(), 1);
    // The first look at "全部" with nothing playing closes every group: the
    // fold opens the first one at once.
    const auto rows = p.rows();
    EXPECT_TRUE(p.collapsedGroups().count(rows.front().text));
    p.toggleGroup(rows.front().text);
    EXPECT_FALSE(p.foldState());
    EXPECT_GT(p.rows().size(), rows.size());
}

}  // namespace
}  // namespace ovik::lightstest
