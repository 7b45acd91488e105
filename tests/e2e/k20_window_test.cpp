// The speaker end to end in the program's own objects under OVIK_SIM=k20gt:
// the tray's speaker row appears and opens the speaker window, the window's
// controls reach the simulated speaker byte for byte, a notification from
// the speaker brings a read pass, a built-in picture arrives whole with its
// CRC checked by the speaker, and "--k20" opens the window after launch.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QTest>

#include "e2e/k20_app_rig.h"
#include "k20/k20.h"
#include "support/click.h"

namespace ovik {
namespace {

using e2e::K20AppRig;
using e2e::spinUntil;
using Set = sim::SimK20::SetReport;

// Clicks the speaker window's control named `name` once it is enabled; the
// control is looked up again after the events of the wait.
void click(const char* name) {
    ASSERT_TRUE(spinUntil([name] {
        QWidget* w = K20AppRig::control(name);
        return w != nullptr && w->isEnabled();
    })) << name;
    QWidget* w = K20AppRig::control(name);
    testing_support::click(w, QPoint(w->width() / 2, w->height() / 2));
}

// Waits for the speaker to have taken `n` more settings than `from`.
std::vector<Set> takenSince(const sim::SimK20& k20, size_t from, size_t n) {
    spinUntil([&] { return k20.sets().size() >= from + n; });
    const auto all = k20.sets();
    return std::vector<Set>(all.begin() + long(std::min(from, all.size())), all.end());
}

class K20Window : public testing::Test {
  protected:
    void TearDown() override {
        if (QWidget* w = K20AppRig::window()) w->hide();
    }
};

TEST_F(K20Window, TheTrayRowOpensTheWindowWhoseControlsReachTheSpeaker) {
    K20AppRig rig;
    ASSERT_NE(rig.speaker, nullptr);
    // The launch's refresh read the speaker; its row says what it does.
    ASSERT_TRUE(spinUntil([&] { return rig.speaker->requests()[0x10] >= 1; }));
    QAction* row = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        row = rig.speakerRow();
        const bool read = row && row->text().contains(QStringLiteral("音乐 · 单色凝光"));
        rig.closeMenu();
        return read;
    }));
    EXPECT_TRUE(row->isEnabled());
    row->trigger();
    ASSERT_TRUE(spinUntil([] { return K20AppRig::window() && K20AppRig::window()->isVisible(); }));
    EXPECT_EQ(K20AppRig::window()->windowTitle(), QStringLiteral("K20 GT 音箱"));

    size_t before = rig.speaker->sets().size();
    click("voice");
    EXPECT_EQ(takenSince(*rig.speaker, before, 1), (std::vector<Set>{{0x02, {1}}}));

    before = rig.speaker->sets().size();
    click("lightSwatch7");  // 粉 255, 64, 219: green first on the wire
    EXPECT_EQ(takenSince(*rig.speaker, before, 2),
              (std::vector<Set>{{0x0E, {0x00, 0x01, 64, 255, 219}}, {0x1F, {64, 255, 219}}}));

    before = rig.speaker->sets().size();
    click("screenSwatch2");  // 黄 255, 220, 0
    EXPECT_EQ(takenSince(*rig.speaker, before, 1),
              (std::vector<Set>{{0x09, {1, 220, 255, 0, 0, 0, 0}}}));

    before = rig.speaker->sets().size();
    click("rotation8");
    EXPECT_EQ(takenSince(*rig.speaker, before, 1),
              (std::vector<Set>{{0x0A, {1, 2, 3, 4, 5, 6, 7, 8, 0}}}));
    EXPECT_EQ(rig.speaker->strange(), 0);
}

TEST_F(K20Window, ANotificationFromTheSpeakerBringsAReadPass) {
    K20AppRig rig;
    ASSERT_NE(rig.speaker, nullptr);
    ASSERT_TRUE(spinUntil([&] { return rig.speaker->requests()[0x10] >= 1; }));
    const auto before = rig.speaker->requests();
    // The speaker's own buttons changed its sound mode and it says so.
    auto st = rig.speaker->state();
    st.eq = 1;
    rig.speaker->setState(st);
    rig.speaker->notify(0x01);
    rig.speaker->notify(0x01);
    ASSERT_TRUE(spinUntil([&] { return rig.speaker->requests()[0x10] > before.at(0x10); }));
    const auto after = rig.speaker->requests();
    for (uint8_t block : {0x00, 0x01, 0x11, 0x12, 0x10}) {
        EXPECT_EQ(after.at(block), before.at(block) + 1) << int(block);
    }
    QAction* row = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        row = rig.speakerRow();
        const bool read = row && row->text().contains(QStringLiteral("游戏 · 单色凝光"));
        rig.closeMenu();
        return read;
    }));
}

TEST_F(K20Window, ABuiltInPictureArrivesWholeWithItsCrcChecked) {
    K20AppRig rig;
    ASSERT_NE(rig.speaker, nullptr);
    auto st = rig.speaker->state();
    st.theme = 5;  // 电玩游戏
    rig.speaker->setState(st);
    ASSERT_TRUE(spinUntil([&] { return rig.speaker->requests()[0x10] >= 1; }));
    QAction* row = rig.speakerRowOnceFound();
    ASSERT_NE(row, nullptr);
    row->trigger();
    ASSERT_TRUE(spinUntil([] { return K20AppRig::control("preset7") != nullptr; }));
    const int passes = rig.speaker->requests()[0x10];
    click("preset7");
    ASSERT_TRUE(spinUntil([&] { return !rig.speaker->pictures().empty(); }));
    const auto pic = rig.speaker->pictures().front();
    EXPECT_EQ(pic.theme, 5);
    EXPECT_EQ(pic.slot, 7);
    EXPECT_EQ(pic.frames, 1);
    EXPECT_EQ(pic.paged.size(), 1024u);
    EXPECT_NE(pic.crc, 0u);
    // A read pass follows the upload.
    EXPECT_TRUE(spinUntil([&] { return rig.speaker->requests()[0x10] > passes; }));
    EXPECT_EQ(rig.speaker->strange(), 0);
}

TEST_F(K20Window, TheK20SwitchOpensTheWindowTwoSecondsAfterLaunch) {
    if (QWidget* w = K20AppRig::window()) w->hide();
    K20AppRig rig({"ovik", "--k20"});
    ASSERT_NE(rig.speaker, nullptr);
    rig.scheduler.advance(1.9);
    QCoreApplication::processEvents();
    EXPECT_FALSE(K20AppRig::window() && K20AppRig::window()->isVisible());
    rig.scheduler.advance(0.2);
    ASSERT_TRUE(spinUntil([] { return K20AppRig::window() && K20AppRig::window()->isVisible(); }));
}

}  // namespace
}  // namespace ovik
