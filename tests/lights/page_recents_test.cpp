// The "最近" list of the lights page while the user plays from it: the
// clicked lines play and are noted as recent, and the list keeps its order
// until the filter changes or the page comes up again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "effects/effect_families.h"
#include "lights/lights_fixture.h"
#include "lights/page.h"
#include "lights/page_list.h"
#include "lights/page_rows.h"
#include "platform/files/settings.h"
#include "ui/opts_controls.h"
#include "support/click.h"
#include "support/gui_app.h"
#include "support/page_rows.h"

namespace ovik::lightstest {
namespace {

class PageRecents : public LightsFixture {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        LightsFixture::SetUp();
    }
    void TearDown() override {
        for (auto& l : made) l->page.reset();
        LightsFixture::TearDown();
    }

    // The names of the effects the list shows, in order.
    static std::vector<std::string> listed(LightsPage& p) {
        const auto list = ShowBinding::sharedList();
        std::vector<std::string> out;
        for (const page::Row& r : p.column().rows()) {
            if (r.kind == page::Row::Kind::reactive && r.index >= 0 &&
                size_t(r.index) < list->size()) {
                out.push_back((*list)[size_t(r.index)].name);
            }
        }
        return out;
    }

    // Clicks the list's line of the effect named `name`.
    // The line's view is looked up after the scroll's events (they may
    // rebuild the list) and clicked before the loop turns again.
    static void clickLine(LightsPage& p, const std::string& name) {
        const auto list = ShowBinding::sharedList();
        QWidget* view = testing_support::rowViewWhere(p, [&](const page::Row& r) {
            return r.kind == page::Row::Kind::reactive && r.index >= 0 &&
                   size_t(r.index) < list->size() && (*list)[size_t(r.index)].name == name;
        });
        if (view == nullptr) {
            ADD_FAILURE() << name << " is not listed";
            return;
        }
        testing_support::click(view);
        QCoreApplication::processEvents();
    }
};

// Three plain effects (no family, so each is its own recents key).
std::vector<std::string> plainEffects() {
    std::vector<std::string> out;
    for (const ReactiveEffect& e : *ShowBinding::sharedList()) {
        if (e.ambient && !e.music && !family(e.name) && out.size() < 3) out.push_back(e.name);
    }
    return out;
}

TEST_F(PageRecents, TheRecentListStaysStillWhileTheUserPlaysFromIt) {
    const auto fx = plainEffects();
    ASSERT_EQ(fx.size(), 3u);
    page::writeStrings("lights.recent", {fx[0], fx[1], fx[2]});
    auto l = make("kb");
    l->opener.showPreview();
    LightsPage& p = *l->page;
    p.column().motion().force(false);
    p.column().setTab("最近");
    ASSERT_EQ(listed(p), (std::vector<std::string>{fx[0], fx[1], fx[2]}));

    // Playing the last line notes it first among the recents, yet the
    // list under the pointer does not move.
    clickLine(p, fx[2]);
    EXPECT_EQ(l->player->state().currentName(), fx[2]);
    EXPECT_EQ(page::readStrings("lights.recent"), (std::vector<std::string>{fx[2], fx[0], fx[1]}));
    EXPECT_EQ(listed(p), (std::vector<std::string>{fx[0], fx[1], fx[2]}));
    clickLine(p, fx[1]);
    EXPECT_EQ(l->player->state().currentName(), fx[1]);
    EXPECT_EQ(listed(p), (std::vector<std::string>{fx[0], fx[1], fx[2]}));

    // Another filter and back: the list takes the recents afresh.
    p.column().setTab("全部");
    p.column().setTab("最近");
    EXPECT_EQ(listed(p), (std::vector<std::string>{fx[1], fx[2], fx[0]}));

    // So does the page when it comes up again.
    clickLine(p, fx[0]);
    EXPECT_EQ(listed(p), (std::vector<std::string>{fx[1], fx[2], fx[0]}));
    p.window()->hide();
    l->opener.showPreview();
    EXPECT_EQ(listed(p), (std::vector<std::string>{fx[0], fx[1], fx[2]}));
}


// The view row of the page: the segmented row of 全部, 收藏 and 最近.
SegmentedRow* viewRow(LightsPage& p) {
    for (auto* seg : p.window()->findChildren<SegmentedRow*>()) {
        if (seg->labels() ==
            QStringList{QStringLiteral("全部"), QStringLiteral("收藏"), QStringLiteral("最近")})
            return seg;
    }
    return nullptr;
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Files written by earlier builds keep the recent effects under
// "lights.recents": the 最近 view lists them after the update, and from the
// first play on they are kept under "lights.recent" only. Where both keys are
// there, the one this version writes holds the newer list.
TEST_F(PageRecents, RecentsAnEarlierBuildKeptUnderItsOwnKeyAreListed) {
    struct Case {
        const char* what;
        const char* file;
        std::vector<std::string> listed;  // the 最近 view at the start
        std::string afterPlay;            // the line stored once 雨滴 is played
    };
    const Case cases[] = {
        {"only the earlier key",
         "[General]\nlights.recents=霓虹渐变, 雨滴, 扫描光带\n",
         {"霓虹渐变", "雨滴", "扫描光带"},
         "lights.recent=雨滴, 霓虹渐变, 扫描光带\n"},
        {"both keys",
         "[General]\nlights.recent=扫描光带, 雨滴\nlights.recents=霓虹渐变\n",
         {"扫描光带", "雨滴"},
         "lights.recent=雨滴, 扫描光带\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::filesystem::path ini = tmp / ("recents-" + std::to_string(n) + ".ini");
        {
            std::ofstream out(ini, std::ios::binary);
            out << c.file;
        }
        platform::installSettings(platform::makeIniSettings(ini.string()));
        auto l = make("kb" + std::to_string(n++));
        l->opener.showPreview();
        LightsPage& p = *l->page;
        p.column().motion().force(false);
        SegmentedRow* views = viewRow(p);
        ASSERT_NE(views, nullptr) << c.what;
        QTest::mouseClick(views, Qt::LeftButton, {},
                          QPoint(views->width() * 5 / 6, views->height() / 2));
        ASSERT_EQ(views->selected(), 2) << c.what;
        EXPECT_EQ(listed(p), c.listed) << c.what;

        clickLine(p, "雨滴");
        EXPECT_EQ(l->player->state().currentName(), "雨滴") << c.what;
        ASSERT_TRUE(platform::settings().flush(5)) << c.what;
        const std::string text = fileText(ini);
        EXPECT_NE(text.find(c.afterPlay), std::string::npos) << c.what << "\n" << text;
        EXPECT_EQ(text.find("lights.recents"), std::string::npos) << c.what << "\n" << text;
        p.window()->hide();
    }
    // The files go with the test's folder.
    platform::installSettings(platform::makeMemorySettings());
}

}  // namespace
}  // namespace ovik::lightstest
