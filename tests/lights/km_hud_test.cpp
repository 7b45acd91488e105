// The on-screen HUD: where its parts land, its pictures, and when it shows,
// stays, moves and fades.
#include "lights/hud/km_hud.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <filesystem>

#include "devtools/hud_snapshot.h"
#include "platform/threads/clock.h"
#include "support/fake_scheduler.h"
#include "support/gui_app.h"
#include "ui/symbols.h"

namespace ovik {
namespace {

KMHUDLayout layoutOf(const KMHUDInfo& info) {
    KMHUDView v;
    v.setInfo(info);
    return v.layout();
}

KMHUDInfo level(double value, int ticks = 20, std::string text = "70%") {
    return KMHUDInfo::bar("亮度 · K99", value, "sun.min", "sun.max", ticks, std::move(text));
}

class HudTest : public testing::Test {
  protected:
    void SetUp() override { testing_support::guiApp(); }
};

TEST_F(HudTest, TheBarFillsToItsValueHeldToTheTrackAndNeverBelowFourPoints) {
    struct Case {
        double value;
        double want;  // fill width as a share of the track; -1: the 4-point minimum
    };
    for (const Case c : {Case{1.7, 1.0}, Case{1.0, 1.0}, Case{0.5, 0.5}, Case{-0.2, -1},
                         Case{0.01, -1}, Case{std::nan(""), -1}}) {
        const KMHUDLayout l = layoutOf(level(c.value));
        ASSERT_TRUE(l.track && l.fill) << c.value;
        EXPECT_DOUBLE_EQ(l.fill->left(), l.track->left()) << c.value;
        EXPECT_DOUBLE_EQ(l.fill->height(), 4);
        const double want = c.want < 0 ? 4.0 : l.track->width() * c.want;
        EXPECT_NEAR(l.fill->width(), want, 1e-9) << c.value;
    }
    // The track runs from 10 points right of the left symbol to 16 points
    // left of the read-out, whose right edge is 8 points left of the right
    // symbol, which ends 26 points from the right edge.
    const KMHUDLayout l = layoutOf(level(0.3));
    ASSERT_TRUE(l.leftSymbol && l.rightSymbol && l.track);
    EXPECT_DOUBLE_EQ(l.leftSymbol->left(), 30);
    EXPECT_DOUBLE_EQ(l.track->left(), l.leftSymbol->right() + 10);
    EXPECT_DOUBLE_EQ(l.rightSymbol->right(), 290 - 26);
    EXPECT_DOUBLE_EQ(l.valueText.right(), l.rightSymbol->left() - 8);
    EXPECT_DOUBLE_EQ(l.track->right(), l.valueText.left() - 8);
    EXPECT_DOUBLE_EQ(l.track->top(), 44);
    EXPECT_DOUBLE_EQ(l.title.left(), 30);
    EXPECT_DOUBLE_EQ(l.title.width(), 290 - 56);
}

TEST_F(HudTest, TicksMarkEqualSegmentsOnlyForMoreThanOne) {
    EXPECT_TRUE(layoutOf(level(0.5, 0)).ticks.empty());
    EXPECT_TRUE(layoutOf(level(0.5, 1)).ticks.empty());
    const KMHUDLayout l = layoutOf(level(0.5, 20));
    ASSERT_EQ(l.ticks.size(), 19u);
    const double seg = l.track->width() / 20;
    for (size_t i = 0; i < l.ticks.size(); ++i) {
        EXPECT_NEAR(l.ticks[i].center().x(), l.track->left() + double(i + 1) * seg, 1e-9) << i;
        EXPECT_DOUBLE_EQ(l.ticks[i].top(), 53);
        EXPECT_DOUBLE_EQ(l.ticks[i].width(), 2);
    }
}

TEST_F(HudTest, AReadOutTooWideForABarLeavesOnlyTitleSymbolsAndReadOut) {
    const KMHUDLayout l = layoutOf(level(0.5, 20, std::string(60, '8')));
    EXPECT_FALSE(l.track.has_value());
    EXPECT_FALSE(l.fill.has_value());
    EXPECT_TRUE(l.ticks.empty());
    EXPECT_TRUE(l.leftSymbol.has_value());
    EXPECT_TRUE(l.rightSymbol.has_value());
    EXPECT_GT(l.valueText.width(), 0);
    // Without symbols the bar starts at 40 and reaches 16 points short of
    // the read-out, whose right edge is 34 points from the view's.
    const KMHUDLayout bare =
        layoutOf(KMHUDInfo::bar("t", 0.5, "no.such.symbol", "no.such.symbol", 20, "5%"));
    ASSERT_TRUE(bare.track.has_value());
    EXPECT_DOUBLE_EQ(bare.track->left(), 40);
    EXPECT_DOUBLE_EQ(bare.valueText.right(), 290 - 26 - 8);
    EXPECT_DOUBLE_EQ(bare.track->right(), bare.valueText.left() - 8);
}

TEST_F(HudTest, TheTextColumnFollowsTheIconAndTheNoteOnlyShowsWhereItFits) {
    // No such symbol: no icon, and the column stays at 30 + 22 + 12.
    const KMHUDLayout none = layoutOf(KMHUDInfo::text("t", "no.such.symbol", "已暂停", "note"));
    EXPECT_FALSE(none.icon.has_value());
    EXPECT_DOUBLE_EQ(none.column, 64);
    EXPECT_DOUBLE_EQ(none.title.left(), 64);
    EXPECT_DOUBLE_EQ(none.title.width(), 290 - 64 - 26);
    EXPECT_DOUBLE_EQ(none.big.top(), 36);
    ASSERT_TRUE(none.small.has_value());
    EXPECT_DOUBLE_EQ(none.small->left(), none.big.right() - 1 + 8);
    EXPECT_DOUBLE_EQ(none.small->right(), 290 - 26);
    EXPECT_DOUBLE_EQ(none.small->top(), 39);

    // A symbol narrower than 22 points still takes 22.
    const QSizeF pause = Symbols::size(QStringLiteral("pause.fill"), 18);
    ASSERT_LT(pause.width(), 22);
    const KMHUDLayout narrow = layoutOf(KMHUDInfo::text("t", "pause.fill", "x"));
    ASSERT_TRUE(narrow.icon.has_value());
    EXPECT_DOUBLE_EQ(narrow.icon->left(), 30);
    EXPECT_DOUBLE_EQ(narrow.icon->center().y(), 37);
    EXPECT_DOUBLE_EQ(narrow.column, 64);

    // A thumbnail 22 high and twice as wide moves the column to 30 + 44 + 12.
    KMHUDInfo thumb = KMHUDInfo::text("t", "star", "x");
    QImage pic(88, 44, QImage::Format_ARGB32);
    pic.fill(Qt::red);
    std::get<KMHUDInfo::Text>(thumb.body).thumb = pic;
    const KMHUDLayout t = layoutOf(thumb);
    ASSERT_TRUE(t.icon.has_value());
    EXPECT_DOUBLE_EQ(t.icon->width(), 44);
    EXPECT_DOUBLE_EQ(t.icon->height(), 22);
    EXPECT_DOUBLE_EQ(t.column, 86);

    // A big line that fills the column leaves no room for the note.
    const KMHUDLayout full = layoutOf(KMHUDInfo::text(
        "t", "star", std::string("很长的灯效名字很长的灯效名字很长的灯效名字"), "note"));
    EXPECT_FALSE(full.small.has_value());
    EXPECT_DOUBLE_EQ(full.big.width(), 290 - full.column - 26 + 1);
    // No note asked for: none.
    EXPECT_FALSE(layoutOf(KMHUDInfo::text("t", "star", "x")).small.has_value());
}

TEST_F(HudTest, TheSamplesOfTheSnapshotSwitch) {
    EXPECT_EQ(hudDemo("fav"),
              KMHUDInfo::text("收藏 3 / 8 · F98Pro V3", "star.fill", "霓光频谱", "流彩"));
    EXPECT_EQ(hudDemo("sat"),
              KMHUDInfo::bar("饱和度 · F98Pro V3", 0.8, "drop", "drop.fill", 20, "80%"));
    EXPECT_EQ(hudDemo("pause"),
              KMHUDInfo::text("F98Pro V3", "pause.fill", "已暂停", "画面定格,再按一次接着播"));
    const KMHUDInfo bright =
        KMHUDInfo::bar("亮度 · F98Pro V3", 0.35, "sun.min", "sun.max", 20, "70%");
    EXPECT_EQ(hudDemo("bright"), bright);
    EXPECT_EQ(hudDemo("anything"), bright);
    EXPECT_EQ(hudDemo(""), bright);
}

int grey(const QImage& img, int x, int y) {
    return qGray(img.pixel(x, y));
}

TEST_F(HudTest, ASnapshotIsTheHudAtTwiceItsSizeOnAPageWithAMargin) {
    for (const KMHUDInfo& info :
         {hudDemo("fav"), hudDemo("sat"),
          KMHUDInfo::text(std::string(200, 'W'), "x", std::string(300, 'M'))}) {
        for (const bool dark : {true, false}) {
            const QImage img = hudSnapshotImage(info, dark).convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(img.size(), QSize(676, 240));
            // The page: black, or white level 0.85.
            const int page = dark ? 0 : 217;
            EXPECT_NEAR(grey(img, 0, 0), page, 1) << dark;
            EXPECT_NEAR(grey(img, 675, 239), page, 1) << dark;
            // Inside the 24-point margin at the panel's round left end the
            // page still shows; its middle is the backdrop: white level 0.13
            // (or 0.96) at 86 % over the page.
            EXPECT_NEAR(grey(img, 2 * 26, 2 * 26), page, 1) << dark;
            const int backdrop = dark ? 28 : 241;
            EXPECT_NEAR(grey(img, 2 * (24 + 145), 2 * (24 + 68)), backdrop, 2) << dark;
        }
    }
    // The title is drawn in the primary colour: white on dark, near black
    // on light.
    const QImage dark =
        hudSnapshotImage(hudDemo("fav"), true).convertToFormat(QImage::Format_RGB32);
    const QImage light =
        hudSnapshotImage(hudDemo("fav"), false).convertToFormat(QImage::Format_RGB32);
    int brightest = 0, darkest = 255;
    for (int y = 2 * (24 + 12); y < 2 * (24 + 30); ++y) {
        for (int x = 2 * (24 + 64); x < 2 * (24 + 200); ++x) {
            brightest = std::max(brightest, grey(dark, x, y));
            darkest = std::min(darkest, grey(light, x, y));
        }
    }
    EXPECT_GT(brightest, 230);
    EXPECT_LT(darkest, 40);
}

TEST_F(HudTest, TheSwitchDrawsTheNamedSampleOrSaysWhatItNeeds) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("ovik-hud-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto noEnv = [](const char*) -> const char* { return nullptr; };
    const auto light = [](const char* n) -> const char* {
        return std::string(n) == "SNAP_LIGHT" ? "" : nullptr;
    };
    const std::string path = (dir / "sat.png").string();
    EXPECT_EQ(runHudSnapshotSwitch({"ovik"}, noEnv), std::nullopt);
    EXPECT_EQ(runHudSnapshotSwitch({"ovik", "--hud-snapshot", "sat"}, noEnv), 2);
    EXPECT_EQ(
        runHudSnapshotSwitch({"ovik", "--keymap-snapshot", "fn", "x.png", "--hud-snapshot"}, noEnv),
        std::nullopt)
        << "passed over for the keymap picture";
    EXPECT_EQ(runHudSnapshotSwitch({"ovik", "--hud-snapshot", "sat", path}, noEnv), 0);
    QImage img(QString::fromStdString(path));
    ASSERT_EQ(img.size(), QSize(676, 240));
    EXPECT_EQ(grey(img, 0, 0), 0);
    // An empty SNAP_LIGHT still asks for the light look.
    EXPECT_EQ(runHudSnapshotSwitch({"ovik", "--hud-snapshot", "sat", path}, light), 0);
    img.load(QString::fromStdString(path));
    EXPECT_NEAR(grey(img, 0, 0), 217, 1);
    // A path that cannot be written: no file, and the status says so.
    const std::string bad = (dir / "missing" / "x.png").string();
    EXPECT_EQ(runHudSnapshotSwitch({"ovik", "--hud-snapshot", "fav", bad}, noEnv), 1);
    EXPECT_FALSE(std::filesystem::exists(bad));
    std::filesystem::remove_all(dir);
}

// The panel against a hand-driven clock, two screens side by side and a
// pointer the test moves.
class HudPanelTest : public HudTest {
  protected:
    void SetUp() override {
        HudTest::SetUp();
        KMHUD::Env env;
        env.clock = &clock;
        env.later = [this](double s, std::function<void()> fn) { sched.after(s, std::move(fn)); };
        env.pointer = [this] { return pointer; };
        env.screens = [] {
            return std::vector<KMHUD::Screen>{
                {QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048)},
                {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 980)}};
        };
        env.canPlace = [] { return true; };
        hud = std::make_unique<KMHUD>(env);
    }
    void TearDown() override { hud.reset(); }
    QPoint at() const { return hud->panel()->pos(); }
    bool visible() const { return hud->panel()->isVisible(); }

    platform::FakeClock clock;
    testing_support::FakeScheduler sched{clock};
    std::optional<QPoint> pointer = QPoint(100, 100);
    std::unique_ptr<KMHUD> hud;
};

TEST_F(HudPanelTest, ItShowsAtTheTopRightOfTheScreenUnderThePointerAndFadesAfterTheLastUpdate) {
    EXPECT_EQ(hud->panel(), nullptr) << "nothing is made before the first update";
    pointer = QPoint(2500, 500);
    hud->show(hudDemo("sat"));
    ASSERT_TRUE(visible());
    // 12 points from the right edge, 8 below the top of the usable area.
    EXPECT_EQ(at(), QPoint(1920 + 1280 - 290 - 12, 8));
    EXPECT_EQ(hud->panel()->size(), QSize(290, 72));
    EXPECT_DOUBLE_EQ(hud->alpha(), 0);
    sched.advance(0.06);
    EXPECT_GT(hud->alpha(), 0.2);
    EXPECT_LT(hud->alpha(), 0.8);
    sched.advance(0.1);
    EXPECT_DOUBLE_EQ(hud->alpha(), 1);

    // A second update a second later on the other screen: no move, and the
    // wait starts again.
    sched.advance(0.84);
    pointer = QPoint(100, 100);
    hud->show(hudDemo("fav"));
    EXPECT_EQ(at(), QPoint(1920 + 1280 - 290 - 12, 8));
    EXPECT_EQ(hud->info(), hudDemo("fav"));
    sched.advance(1.39);
    EXPECT_TRUE(visible());
    EXPECT_DOUBLE_EQ(hud->alpha(), 1);
    EXPECT_FALSE(hud->fading());
    sched.advance(0.02);
    EXPECT_TRUE(hud->fading()) << "1.4 s after the last update it fades";
    sched.advance(0.26);
    EXPECT_FALSE(visible());
    EXPECT_DOUBLE_EQ(hud->alpha(), 0);
    EXPECT_EQ(sched.pendingOnce(), 0u) << "a hidden HUD keeps no timer";

    // Back from hidden it goes to the screen under the pointer now.
    hud->show(hudDemo("pause"));
    EXPECT_EQ(at(), QPoint(1920 - 290 - 12, 32 + 8));
}

TEST_F(HudPanelTest, AnUpdateDuringTheFadeOutBringsItBackWhereThePointerIs) {
    hud->show(hudDemo("sat"));
    EXPECT_EQ(at(), QPoint(1920 - 290 - 12, 40));
    sched.advance(1.4 + 0.12);  // half-way out
    ASSERT_TRUE(hud->fading());
    ASSERT_GT(hud->alpha(), 0);
    ASSERT_LT(hud->alpha(), 1);
    pointer = QPoint(2000, 10);
    hud->show(hudDemo("fav"));
    EXPECT_EQ(at(), QPoint(1920 + 1280 - 290 - 12, 8));
    // The old fade's end never comes: the panel fades in and stays.
    sched.advance(0.3);
    EXPECT_TRUE(visible());
    EXPECT_DOUBLE_EQ(hud->alpha(), 1);
    sched.advance(1.0);
    EXPECT_TRUE(visible());
    sched.advance(0.4);
    EXPECT_FALSE(visible());
}

TEST_F(HudPanelTest, WithoutAPointerPositionTheMainScreenTakesIt) {
    pointer.reset();
    hud->show(hudDemo("sat"));
    EXPECT_EQ(at(), QPoint(1920 - 290 - 12, 40));
    // The panel never takes the focus or a click.
    EXPECT_TRUE(hud->panel()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(hud->panel()->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(hud->panel()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(hud->panel()->isActiveWindow());
}

}  // namespace
}  // namespace ovik
