// The lights page in an offscreen window: built once, refreshed only while
// shown, showing the player's last sent frame, and drawn at 1x and 2x in
// the light and the dark look.
#include "lights/page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "boards/centers.h"
#include "devtools/lights_dev.h"
#include "effects/option_store.h"
#include "lights/lights_fixture.h"
#include "lights/page_pops.h"
#include "lights/page_preview.h"
#include "support/deadline.h"
#include "support/gui_app.h"
#include "ui/keyboard_view.h"
#include "ui/theme.h"

namespace ovik::lightstest {
namespace {

QApplication*& guiSlot() {
    static QApplication* app = nullptr;
    return app;
}

// The binary's one QApplication, deleted after the last test while Qt's
// globals still exist (its font caches then go too).
class GuiTeardown final : public testing::Environment {
  public:
    void TearDown() override {
        delete guiSlot();
        guiSlot() = nullptr;
    }
};
[[maybe_unused]] testing::Environment* const kGuiTeardown =
    testing::AddGlobalTestEnvironment(new GuiTeardown);

QApplication& gui() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
    static int argc = 1;
    static char name[] = "test_lights";
    static char* argv[] = {name, nullptr};
    guiSlot() = new QApplication(argc, argv);
    return *guiSlot();
}

using testing_support::draw;

class Page : public LightsFixture {
  protected:
    void SetUp() override {
        gui();
        LightsFixture::SetUp();
    }
    void TearDown() override {
        // The pages go with their controllers, before the application.
        for (auto& l : made) l->page.reset();
        LightsFixture::TearDown();
    }
};

TEST_F(Page, IsBuiltOnceAndRefreshesOnlyWhileShown) {
    auto l = make("kb");
    EXPECT_EQ(l->page, nullptr) << "no page before it is shown";
    l->opener.showPreview();
    ASSERT_NE(l->page, nullptr);
    auto* page = l->page.get();
    EXPECT_TRUE(page->window()->isVisible());
    EXPECT_TRUE(page->refreshing());
    l->opener.showPreview();
    EXPECT_EQ(l->page.get(), page) << "a second show reuses the page";
    page->window()->hide();
    EXPECT_FALSE(page->refreshing()) << "a hidden page does not refresh";
    l->opener.showPreview();
    EXPECT_TRUE(page->refreshing());
}

TEST_F(Page, TheRefreshShowsThePlayersLastSentFrame) {
    auto l = make("kb");
    l->opener.showPreview();
    l->play(plainAmbient());
    for (int i = 0; i < 20 && l->player->state().lastSent().empty(); ++i) {
        clock.advance(0.05);
        l->player->runOnce();
    }
    const Frame sent = l->player->state().lastSent();
    ASSERT_FALSE(sent.empty());
    l->page->tick();
    EXPECT_EQ(l->page->regions().preview->keyboard()->colors(), sent);
    // The list marks what plays.
    bool listed = false;
    for (const auto& r : l->page->column().rows()) listed = listed || r.playable();
    EXPECT_TRUE(listed);
}

TEST_F(Page, DrawsAt1xAnd2xInBothLooks) {
    auto l = make("kb");
    l->opener.showPreview();
    QWidget& w = *l->page->window();
    w.resize(1315, 760);
    QCoreApplication::processEvents();
    QImage light, dark;
    Theme::applyAppearance(Theme::Choice::Light);
    for (qreal dpr : {1.0, 2.0}) {
        const QImage img = draw(w, dpr);
        EXPECT_EQ(img.width(), static_cast<int>(1315 * dpr));
        if (dpr == 1.0) light = img;
    }
    Theme::applyAppearance(Theme::Choice::Dark);
    for (qreal dpr : {1.0, 2.0}) {
        const QImage img = draw(w, dpr);
        if (dpr == 1.0) dark = img;
    }
    Theme::applyAppearance(Theme::Choice::System);
    // The window background (a corner right of the sidebar) follows the look.
    const QColor lc = light.pixelColor(700, 5), dc = dark.pixelColor(700, 5);
    EXPECT_GT(lc.lightness(), 200);
    EXPECT_LT(dc.lightness(), 60);
    EXPECT_EQ(l->page->cardCount(), 3);
}

TEST_F(Page, ThePreviewShowsTheCentreOfEffectsThatHaveOne) {
    auto l = make("kb");
    l->opener.showPreview();
    std::optional<ReactiveEffect> centred, plain;
    for (const auto& e : LightsCatalog::allReactives()) {
        if (!e.ambient) continue;
        if (!centred && Centers::key(e.name)) centred = e;
        if (!plain && !Centers::key(e.name)) plain = e;
    }
    ASSERT_TRUE(centred && plain);
    l->play(*centred);
    l->page->tick();
    EXPECT_EQ(l->page->regions().preview->keyboard()->centerKey(), Centers::key(centred->name));
    l->play(*plain);
    l->page->tick();
    EXPECT_EQ(l->page->regions().preview->keyboard()->centerKey(), std::nullopt);
}

TEST_F(Page, PopOverPagesOpenCloseAndOpenAgain) {
    auto l = make("kb");
    l->opener.showPreview();
    LightsPage& page = *l->page;
    page.openPop(4);
    EXPECT_EQ(page.regions().pops->index(), 4);
    page.openPop(4);
    EXPECT_EQ(page.regions().pops->index(), -1) << "a second click closes the page";
    page.openPop(0);
    EXPECT_EQ(page.regions().pops->index(), 0);
    page.openPop(4);  // replaces the open page; its views survive for the next time
    EXPECT_EQ(page.regions().pops->index(), 4);
    page.openPop(0);
    EXPECT_EQ(page.regions().pops->index(), 0);
    // The overlay and music pages scroll the card row instead.
    page.openPop(1);
    EXPECT_EQ(page.regions().pops->index(), 0);
    page.openPop(9);  // outside the rail: nothing
    EXPECT_EQ(page.regions().pops->index(), 0);
    QCoreApplication::processEvents();
}

TEST_F(Page, TheOptionsPopOverOpensAgainAfterClosing) {
    auto l = make("kb");
    l->opener.showPreview();
    // An effect with options.
    std::optional<ReactiveEffect> withOpts;
    for (const auto& e : LightsCatalog::allReactives()) {
        if (!opts(e.name).empty()) {
            withOpts = e;
            break;
        }
    }
    ASSERT_TRUE(withOpts);
    l->play(*withOpts);
    l->page->tick();
    for (int i = 0; i < 4; ++i) l->page->openOptions();
    QCoreApplication::processEvents();
    l->page.reset();  // the panel goes with the page, once
}

}  // namespace
}  // namespace ovik::lightstest

namespace ovik::lightstest {
namespace {

// What a snapshot run changes for its picture is put back afterwards.
TEST_F(LightsFixture, RestoringASettingsCopyPutsTheStoreBackAsItWas) {
    auto& s = platform::settings();
    s.set("a", std::string("one"));
    s.set("b", 2.0);
    s.set("lights.saturation", 0.4);
    const SettingsCopy copy = keepDefaults();
    s.remove("a");
    s.set("b", 3.0);
    s.set("c", true);
    s.set("lights.saturation", 0.9);
    PlayerLook::setSaturation(0.9);
    restoreDefaults(copy);
    EXPECT_EQ(s.text("a"), "one");
    EXPECT_EQ(s.number("b", 0), 2.0);
    EXPECT_FALSE(s.contains("c"));
    EXPECT_DOUBLE_EQ(s.number("lights.saturation", 0), 0.4);
    EXPECT_DOUBLE_EQ(PlayerLook::saturation(), 0.4) << "the players take the restored saturation";
    EXPECT_EQ(keepDefaults(), copy);
}

// The effect list's thumbnails are drawn on a worker: the page opens with
// its effect lines waiting for them, and once the worker is done and the
// main queue has run, every effect line shows its own; a rebuilt list takes
// them from the cache at once.
TEST_F(Page, TheEffectLinesThumbnailsArriveFromTheWorker) {
    auto l = make("kb");
    l->opener.showPreview();
    LightsPage& p = *l->page;
    const auto rows = p.column().rows();
    std::vector<int> effectLines;
    int white = -1, warm = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind != page::Row::Kind::reactive) continue;
        const ReactiveEffect* e = &ShowBinding::sharedList()->at(size_t(rows[i].index));
        effectLines.push_back(static_cast<int>(i));
        if (e->name == "纯白") white = static_cast<int>(i);
        if (e->name == "暖白") warm = static_cast<int>(i);
    }
    ASSERT_GE(effectLines.size(), 50u);
    ASSERT_GE(white, 0) << "纯白 is listed";
    ASSERT_GE(warm, 0) << "暖白 is listed";
    for (int line : effectLines) {
        EXPECT_TRUE(p.column().effectTable().lineThumb(line).isNull())
            << "line " << line << " drawn on the GUI thread";
    }

    ASSERT_TRUE(testing_support::ready(p.column().thumbs().drawn(), "the list's pictures"));
    platform::drainMainQueue();
    for (int line : effectLines) {
        const QImage img = p.column().effectTable().lineThumb(line);
        ASSERT_FALSE(img.isNull()) << "line " << line;
        // Drawn at the largest size the page shows it (72 x 26 at a pixel
        // ratio of 1), no larger.
        EXPECT_EQ(img.size(), QSize(72, 26));
    }
    // The all-white look's picture has pure white keys, the warm white
    // look's none: each line shows its own effect.
    auto whitePixels = [](const QImage& img) {
        const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < rgb.height(); ++y) {
            for (int x = 0; x < rgb.width(); ++x) n += rgb.pixel(x, y) == qRgb(255, 255, 255);
        }
        return n;
    };
    const QImage drawn = p.column().effectTable().lineThumb(white);
    // A 72 x 26 picture: its keys' insides, a few pixels each.
    EXPECT_GT(whitePixels(drawn), 20);
    EXPECT_EQ(whitePixels(p.column().effectTable().lineThumb(warm)), 0);

    // A rebuilt list has them at once, before the main queue runs again.
    p.column().rebuildRows(false);
    EXPECT_EQ(p.column().effectTable().lineThumb(white), drawn);
    for (int line : effectLines)
        EXPECT_FALSE(p.column().effectTable().lineThumb(line).isNull()) << "line " << line;
}

}  // namespace
}  // namespace ovik::lightstest
