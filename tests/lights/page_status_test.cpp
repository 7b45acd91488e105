// The lights page as its window shows it: the status line of the info card,
// the keyboard focus when the page opens, and the clip pictures of the
// effect list, all read from the live (offscreen) window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <future>

#include "drivers/ikbc/ikbc108.h"
#include "drivers/k99/k99_catalog.h"
#include "lights/gif_scan.h"
#include "lights/lights_fixture.h"
#include "lights/page.h"
#include "lights/page_controls.h"
#include "lights/page_rows.h"
#include "lights/page_tick.h"
#include "platform/hid/hid_service.h"
#include "platform/hid/sim_hid.h"
#include "platform/secure_input.h"
#include "sim/sim_k99.h"
#include "support/gui_app.h"

namespace ovik::lightstest {
namespace {

class PageStatus : public LightsFixture {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        LightsFixture::SetUp();
    }
    void TearDown() override {
        platform::installSecureInput(nullptr);
        Ikbc108::setIssue(std::nullopt);
        for (auto& l : made) l->page.reset();
        LightsFixture::TearDown();
    }

    // The status line as the window shows it: empty while it is hidden.
    static std::string shown(LightsPage& p) {
        p.tick();
        const auto* s = p.statusLine();
        return s->isHidden() ? std::string() : s->text().toStdString();
    }

    // Runs the player until it has sent a frame.
    void runUntilSent(Lights& l) {
        for (int i = 0; i < 40 && l.player->lastSent().empty(); ++i) {
            clock.advance(0.05);
            l.player->runOnce();
        }
        ASSERT_FALSE(l.player->lastSent().empty());
    }
};

// Parts of the status line, each on its own, and joined in their order.
TEST(PageStatusText, EachConditionHasItsPartInOrder) {
    using page::StatusState;
    struct Case {
        StatusState s;
        std::string want;
    };
    const auto playing = [] {
        StatusState s;
        s.playing = true;
        return s;
    };
    std::vector<Case> cases;
    cases.push_back({playing(), ""});
    cases.push_back({StatusState{}, "已停止，键盘显示自带灯效"});
    {
        StatusState s;
        s.overlayOnly = true;
        s.overlayName = "涟漪";
        cases.push_back({s, "只看叠加：涟漪"});
        s.overlayName.reset();
        cases.push_back({s, "只看叠加：无"});
    }
    {
        StatusState s = playing();
        s.idlePaused = true;
        s.frozen = true;
        cases.push_back({s, "键盘闲置，已暂停"});
        s.idlePaused = false;
        cases.push_back({s, "已暂停（画面定格），再按一次「暂停」快捷键接着播"});
        s.playing = false;
        cases.push_back({s, "已停止，键盘显示自带灯效"});
    }
    {
        StatusState s = playing();
        s.boardIssue = "切不过去";
        cases.push_back({s, "⚠︎ 切不过去"});
        s.playing = false;
        cases.push_back({s, "已停止，键盘显示自带灯效"}) ;
    }
    {
        StatusState s = playing();
        s.secureInput = true;
        cases.push_back({s, "⚠︎ 有程序开启了安全输入，按键效果暂时收不到按键（退出它即可）"});
        s.secureHolder = "终端";
        cases.push_back({s, "⚠︎ 终端开启了安全输入，按键效果暂时收不到按键（退出它即可）"});
    }
    {
        StatusState s;
        s.connected = false;
        s.idlePaused = true;
        s.secureInput = true;
        cases.push_back({s,
                         "已停止，键盘显示自带灯效 · 键盘闲置，已暂停 · ⚠︎ 接收器未连接 · ⚠︎ "
                         "有程序开启了安全输入，按键效果暂时收不到按键（退出它即可）"});
    }
    for (const Case& c : cases) EXPECT_EQ(page::statusText(c.s), c.want) << c.want;
}

TEST_F(PageStatus, StoppedPlayingAndOverlayOnlyOnTheWindowsStatusLine) {
    auto l = make("kb");
    l->showPreview();
    LightsPage& p = *l->page;
    EXPECT_EQ(shown(p), "已停止，键盘显示自带灯效");
    EXPECT_EQ(p.statusLine()->toolTip().toStdString(), "已停止，键盘显示自带灯效");
    l->play(plainAmbient());
    runUntilSent(*l);
    EXPECT_EQ(shown(p), "") << "nothing while it plays normally";
    EXPECT_TRUE(p.statusLine()->isHidden());

    // Another program holding secure input is named.
    auto secure = std::make_shared<platform::FakeSecureInput>();
    secure->on = true;
    secure->app = "密码管理器";
    platform::installSecureInput(secure);
    EXPECT_EQ(shown(p), "⚠︎ 密码管理器开启了安全输入，按键效果暂时收不到按键（退出它即可）");
    secure->on = false;
    EXPECT_EQ(shown(p), "");
}

TEST_F(PageStatus, TheIkbcBoardsOwnProblemShowsOnlyOnItsPageWhilePlaying) {
    auto ikbc = make(Ikbc108::tag);
    auto other = make("kb");
    ikbc->showPreview();
    other->showPreview();
    ikbc->play(plainAmbient());
    other->play(plainAmbient());
    runUntilSent(*ikbc);
    runUntilSent(*other);
    Ikbc108::setIssue(std::string(Ikbc108::modeHint));
    EXPECT_EQ(shown(*ikbc->page), std::string("⚠︎ ") + Ikbc108::modeHint);
    EXPECT_EQ(shown(*other->page), "") << "another board's page says nothing of it";
    ikbc->stop();
    EXPECT_EQ(shown(*ikbc->page), "已停止，键盘显示自带灯效");
}

// A receiver pulled out while the page shows: the status line says so.
TEST_F(PageStatus, AnUnpluggedReceiverIsNamedOnTheStatusLine) {
    auto hid = platform::SimHid::create(clock);
    platform::ScopedHidService use(hid);
    sim::SimK99 receiver(*hid, sim::SimK99::receiverProfile());
    Lights::Env env;
    env.player = LightPlayer::Env{&clock, &activity, false};
    env.player.decode = [](std::function<void()> job) { job(); };
    env.sleep = &sleep;
    env.later = [this](double s, std::function<void()> fn) { later.emplace_back(s, std::move(fn)); };
    S().set(catalog::k99()->prefix + "folder", (tmp / "k99-gifs").string());
    auto l = Lights::make(catalog::k99(), env);
    made.push_back(l);
    l->scan().wait();
    platform::drainMainQueue();
    l->showPreview();
    l->play(plainAmbient());
    runUntilSent(*l);
    ASSERT_TRUE(l->player->connected());
    EXPECT_EQ(shown(*l->page), "");

    receiver.device()->unplug();
    for (int i = 0; i < 10 && l->player->connected(); ++i) {
        clock.advance(0.05);
        l->player->runOnce();
    }
    ASSERT_FALSE(l->player->connected());
    EXPECT_EQ(shown(*l->page), "⚠︎ 接收器未连接");
    l->stop();
}

// The page opens with no control holding the keyboard: what the user types
// goes to the lit keyboard, not into the search field.
TEST_F(PageStatus, TypingRightAfterOpeningStaysOutOfTheSearchField) {
    auto l = make("kb");
    l->setOverlay(effectNamed("涟漪"));
    l->showPreview();
    LightsPage& p = *l->page;
    QWidget* win = p.window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win));
    EXPECT_FALSE(p.searchField()->hasFocus());
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClicks(focus, "abc");
    EXPECT_EQ(p.searchField()->text(), QString()) << "the keys did not fill the search field";
    p.tick();
    EXPECT_FALSE(p.searchField()->hasFocus());

    // Opened again after the user typed a search, it gives the keys back.
    QTest::mouseClick(p.searchField(), Qt::LeftButton);
    ASSERT_TRUE(p.searchField()->hasFocus());
    win->hide();
    l->showPreview();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win));
    EXPECT_FALSE(p.searchField()->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), "xyz");
    EXPECT_EQ(p.searchField()->text(), QString());
}

// The clip lines have their pictures once the page is built, drawn off the
// GUI thread: the folder was scanned before the page existed.
TEST_F(PageStatus, ClipLinesHavePicturesAfterThePageOpens) {
    const auto dir = tmp / "clips";
    std::filesystem::create_directories(dir);
    QImage red(655, 240, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    ASSERT_TRUE(red.save(QString::fromStdString((dir / "red.png").string())));
    S().set("lights.kb.folder", dir.string());
    auto l = make("kb");
    ASSERT_FALSE(l->effects.empty());
    EXPECT_TRUE(l->thumbs.empty()) << "no pictures before the page exists";
    l->showPreview();
    LightsPage& p = *l->page;

    // Everything queued on the clip queue so far has run, and so has what it
    // handed to the main thread.
    std::promise<void> queued;
    GifScan::background([&queued] { queued.set_value(); });
    queued.get_future().wait();
    platform::drainMainQueue();

    int clipLines = 0;
    for (size_t i = 0; i < p.rows().size(); ++i) {
        const page::Row& r = p.rows()[i];
        if (r.kind != page::Row::Kind::gif) continue;
        ++clipLines;
        const QImage img = p.lineThumb(static_cast<int>(i));
        ASSERT_FALSE(img.isNull()) << "clip line " << i << " has no picture";
        if (l->effects[static_cast<size_t>(r.index)]->name != "red") continue;
        const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
        int reds = 0;
        for (int y = 0; y < rgb.height(); ++y) {
            for (int x = 0; x < rgb.width(); ++x) {
                const QRgb c = rgb.pixel(x, y);
                reds += qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
            }
        }
        EXPECT_GT(reds, 50) << "the red clip's picture shows red keys";
    }
    EXPECT_GE(clipLines, 1);
}

}  // namespace
}  // namespace ovik::lightstest
