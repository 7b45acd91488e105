// The "最近" list of the lights page while the user plays from it: the
// clicked lines play and are noted as recent, and the list keeps its order
// until the filter changes or the page comes up again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>

#include "effects/effect_families.h"
#include "lights/lights_fixture.h"
#include "lights/page.h"
#include "lights/page_list.h"
#include "lights/page_rows.h"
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
    EXPECT_EQ(l->player->currentName(), fx[2]);
    EXPECT_EQ(page::readStrings("lights.recent"), (std::vector<std::string>{fx[2], fx[0], fx[1]}));
    EXPECT_EQ(listed(p), (std::vector<std::string>{fx[0], fx[1], fx[2]}));
    clickLine(p, fx[1]);
    EXPECT_EQ(l->player->currentName(), fx[1]);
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

}  // namespace
}  // namespace ovik::lightstest
