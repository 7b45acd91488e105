// The page's refresh: what the preview shows as playback starts and stops,
// and the refresh ending once the window is gone.
#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include "effects/option_store.h"
#include "effects/option_table.h"
#include "lights/lights_fixture.h"
#include "lights/page.h"
#include "lights/page_header.h"
#include "lights/page_preview.h"
#include "support/gui_app.h"
#include "ui/buttons.h"
#include "ui/keyboard_view.h"
#include "ui/opts_view.h"

namespace ovik::lightstest {
namespace {

// Each test calls tick() itself instead of waiting for a timer, so it decides when the page takes
// over the player's or the options' state.
class PageRefresh : public LightsFixture {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        LightsFixture::SetUp();
    }
};

TEST_F(PageRefresh, ThePreviewFollowsPlaybackAndAHiddenPageStopsRefreshing) {
    auto l = make("pr");
    l->opener.showPreview();
    ASSERT_TRUE(l->page->refreshing());
    l->play(plainAmbient());
    // At most 20 steps of 0.05, one second on the test's clock, and it ends at the first frame
    // sent. If no frame comes, the assertion below fails instead of the loop hanging.
    for (int i = 0; i < 20 && l->player->state().lastSent().empty(); ++i) {
        clock.advance(0.05);
        l->player->runOnce();
    }
    ASSERT_FALSE(l->player->state().lastSent().empty());
    l->page->tick();
    // The player does not run between the tick and this comparison, so lastSent() is still the
    // frame the tick saw.
    EXPECT_EQ(l->page->regions().preview->keyboard()->colors(), l->player->state().lastSent());

    l->stop();
    l->page->tick();
    // An empty colour list is how the preview holds a dark keyboard.
    EXPECT_TRUE(l->page->regions().preview->keyboard()->colors().empty())
        << "a stopped board shows dark keys";

    l->page->window()->hide();
    // One more tick after hiding: refreshing() is read only after the page has had a refresh in
    // which to find itself hidden.
    l->page->tick();
    EXPECT_FALSE(l->page->refreshing());
    // Shown again (the memory self-test's way), it refreshes again.
    l->opener.showPageInBackground(true);
    EXPECT_TRUE(l->page->refreshing());
    l->opener.dismissPage(true);
    EXPECT_FALSE(l->page->window()->isVisible());
}

TEST_F(PageRefresh, EscapeInTheSearchFieldClearsTheQueryThenTheFocus) {
    auto l = make("pe");
    l->opener.showPreview();
    QLineEdit* search = l->page->column().search();
    // Counted before the query is typed, so it is the size of the list without a search.
    const size_t all = l->page->column().rows().size();
    search->setFocus();
    search->setText(QStringLiteral("极光"));
    // The query has to drop at least one row, otherwise the return to the full count below would
    // prove nothing.
    ASSERT_LT(l->page->column().rows().size(), all);
    // Called directly, with no key event sent. The first call finds text and clears it; the second
    // finds the field empty and gives up the focus.
    l->page->column().filters().searchEscape();
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(l->page->column().rows().size(), all) << "the whole list again";
    l->page->column().filters().searchEscape();
    EXPECT_FALSE(search->hasFocus());
}

TEST_F(PageRefresh, TheOptionsButtonTellsWhenTheEffectsOptionsWereChanged) {
    auto l = make("po");
    l->opener.showPreview();
    l->play(effectNamed("极光"));
    l->page->tick();
    PillButton* b = l->page->regions().header->optionsButton();
    ASSERT_TRUE(b->isVisible());
    EXPECT_EQ(b->toolTip(), QStringLiteral("这个灯效自己的参数（颜色、样式等）"));
    EXPECT_FALSE(b->dot());
    // Written straight to the options under this board's own prefix, past the page, so the button
    // is read only after the next tick.
    setOpt(oAuroraColors().key, "#FF0000,#00FF00", "lights.po.");
    l->page->tick();
    EXPECT_EQ(b->toolTip(), QStringLiteral("这个灯效自己的参数（颜色、样式等）· 有改过默认值"));
    EXPECT_TRUE(b->dot());
    // Setting the default value again counts as unchanged: the dot compares values and does not
    // remember that an edit took place.
    setOpt(oAuroraColors().key, oAuroraColors().def, "lights.po.");
    l->page->tick();
    EXPECT_EQ(b->toolTip(), QStringLiteral("这个灯效自己的参数（颜色、样式等）"));
    EXPECT_FALSE(b->dot());
}

// An option changed in the open options panel shows on the button at once,
// without waiting for the next refresh; changed back, the dot goes.
TEST_F(PageRefresh, AnOptionChangedInThePanelDotsTheOptionsButtonAtOnce) {
    auto l = make("pd");
    l->opener.showPreview();
    l->play(effectNamed("极光"));
    l->page->tick();
    PillButton* b = l->page->regions().header->optionsButton();
    ASSERT_FALSE(b->dot());
    b->click();
    OptsView* view = nullptr;
    // Searches every widget, not just the page's children, so the panel is found whichever window
    // holds it. Only a visible one counts.
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* v = qobject_cast<OptsView*>(w); v != nullptr && v->isVisible()) view = v;
    }
    ASSERT_NE(view, nullptr) << "the options panel opened";
    ASSERT_TRUE(view->onChange);
    // Calls the panel's own change callback in place of an edit by hand. No tick() follows before
    // the checks, so the dot can only come from the callback itself.
    view->onChange(oAuroraColors().key, "#FF0000,#00FF00");
    EXPECT_TRUE(b->dot());
    EXPECT_EQ(b->toolTip(), QStringLiteral("这个灯效自己的参数（颜色、样式等）· 有改过默认值"));
    view->onChange(oAuroraColors().key, oAuroraColors().def);
    EXPECT_FALSE(b->dot());
}

}  // namespace
}  // namespace ovik::lightstest
