// How the effect list moves: a group fold turns the header's chevron and
// fades the group's rows in or out, a filter change fades the list in, and
// off screen both take effect at once.
#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QPainter>

#include "lights/lights_fixture.h"
#include "lights/page.h"
#include "platform/threads/clock.h"
#include "platform/files/settings.h"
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
        l->page->column().motion().force(true);
        return *l->page;
    }
    void at(LightsPage& p, double t) {
        motionClock.set(start + t);
        p.column().motion().step();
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
    const auto before = p.column().rows();
    ASSERT_EQ(before.front().kind, Row::Kind::header);
    const std::string title = before.front().text;
    p.column().toggleGroup(title);
    // The rows stay while they fade; nothing selected plays meanwhile.
    EXPECT_EQ(p.column().rows(), before);
    EXPECT_TRUE(p.snapping());
    auto f = p.column().motion().foldState();
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->closing);
    EXPECT_DOUBLE_EQ(f->alpha, 1);
    EXPECT_DOUBLE_EQ(f->turn, 0);
    at(p, 0.11);
    f = p.column().motion().foldState();
    ASSERT_TRUE(f);
    EXPECT_NEAR(f->alpha, 0.5, 1e-6);
    // The turn starts fast and lands softly: past half of it at 44 % time.
    EXPECT_GT(f->turn, 45);
    EXPECT_LT(f->turn, 90);
    for (double dpr : {1.0, 2.0}) EXPECT_FALSE(render(p.column().table(), dpr).isNull());
    at(p, 0.25);
    EXPECT_FALSE(p.column().motion().foldState());
    EXPECT_FALSE(p.snapping());
    EXPECT_LT(p.column().rows().size(), before.size());
    EXPECT_EQ(p.column().rows()[1].kind, Row::Kind::header);
}

TEST_F(ListMotion, OpeningAGroupShowsItsRowsAtOnceTransparentAndSelectsThePlayingOne) {
    std::shared_ptr<Lights> l;
    LightsPage& p = open(l);
    const auto full = p.column().rows();
    const std::string title = full.front().text;
    // Play the group's first effect, then close the group without motion.
    p.column().tableSelected(1);
    ASSERT_TRUE(l->player->state().playing());
    p.column().motion().force(false);
    p.column().toggleGroup(title);
    ASSERT_LT(p.column().rows().size(), full.size());
    EXPECT_TRUE(p.column().table()->selectedItems().isEmpty())
        << "the closed group hid the playing row";
    EXPECT_TRUE(l->player->state().playing()) << "closing a group does not stop playback";
    p.column().motion().force(true);
    p.column().toggleGroup(title);
    EXPECT_EQ(p.column().rows(), full);
    auto f = p.column().motion().foldState();
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->closing);
    EXPECT_DOUBLE_EQ(f->alpha, 0);
    EXPECT_DOUBLE_EQ(f->turn, 90);
    ASSERT_EQ(p.column().table()->selectedItems().size(), 1);
    EXPECT_EQ(p.column().table()->row(p.column().table()->selectedItems().front()), 1);
    const QImage hidden = render(p.column().table(), 1);
    at(p, 0.3);
    EXPECT_FALSE(p.column().motion().foldState());
    EXPECT_NE(render(p.column().table(), 1), hidden) << "the rows faded in";
    EXPECT_EQ(p.column().table()->row(p.column().table()->selectedItems().front()), 1);
}

TEST_F(ListMotion, ClosingTheGroupOfTheSelectedRowClearsTheSelectionAtOnce) {
    std::shared_ptr<Lights> l;
    LightsPage& p = open(l);
    const std::string title = p.column().rows().front().text;
    p.column().tableSelected(1);
    ASSERT_EQ(p.column().table()->selectedItems().size(), 1);
    p.column().toggleGroup(title);
    EXPECT_TRUE(p.column().table()->selectedItems().isEmpty());
    EXPECT_TRUE(l->player->state().playing());
    // A click on a row while the fold runs plays nothing.
    const auto name = l->player->state().currentName();
    p.column().tableSelected(static_cast<int>(p.column().rows().size()) - 1);
    EXPECT_EQ(l->player->state().currentName(), name);
}

TEST_F(ListMotion, AFilterChangeFadesTheListInAndOffScreenItIsAtOnce) {
    std::shared_ptr<Lights> l;
    LightsPage& p = open(l);
    p.column().setTab("最近");
    EXPECT_DOUBLE_EQ(p.column().motion().listFade(), 0);
    at(p, 0.09);
    EXPECT_NEAR(p.column().motion().listFade(), 0.5, 1e-6);
    for (double dpr : {1.0, 2.0}) EXPECT_FALSE(render(p.column().table(), dpr).isNull());
    at(p, 0.2);
    EXPECT_DOUBLE_EQ(p.column().motion().listFade(), 1);
    // Another change starts another fade, which is still running when...
    p.column().setTab("收藏");
    at(p, 0.25);
    EXPECT_LT(p.column().motion().listFade(), 1);
    // ...a change off screen (no forced motion) comes: that ends it, nothing
    // fades, and a fold is immediate.
    p.column().motion().force(std::nullopt);
    EXPECT_FALSE(p.column().motion().enabled());
    p.column().setTab("全部");
    EXPECT_DOUBLE_EQ(p.column().motion().listFade(), 1);
    // The first look at "全部" with nothing playing closes every group: the
    // fold opens the first one at once.
    const auto rows = p.column().rows();
    EXPECT_TRUE(p.column().collapsedGroups().count(rows.front().text));
    p.column().toggleGroup(rows.front().text);
    EXPECT_FALSE(p.column().motion().foldState());
    EXPECT_GT(p.column().rows().size(), rows.size());
}

}  // namespace
}  // namespace ovik::lightstest
