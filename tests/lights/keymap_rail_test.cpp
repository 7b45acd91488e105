// The lights page's 改键 button brings the keymap window up on the page's
// keyboard.
#include <QTest>

#include "keymapui/keymap_ui.h"
#include "keymapui/km_targets.h"
#include "lights/page.h"
#include "lights_fixture.h"
#include "support/gui_app.h"
#include "ui/rail_button.h"

namespace ovik {
namespace {

class KeymapRail : public lightstest::LightsFixture {};

TEST_F(KeymapRail, TheKeymapButtonOpensTheWindowOnThePagesKeyboard) {
    testing_support::guiApp();
    auto l = make("railkb", false);
    l->opener.showPreview();
    ASSERT_NE(l->page, nullptr);
    RailButton* button = nullptr;
    for (RailButton* b : l->page->window()->findChildren<RailButton*>()) {
        if (b->title == "改键") button = b;
    }
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    KeymapUI& ui = KeymapUI::shared();
    ASSERT_NE(ui.window(), nullptr);
    EXPECT_TRUE(ui.window()->isVisible());
    ASSERT_TRUE(ui.target());
    EXPECT_EQ(ui.target()->id, kmVidPid(l->board->vid, l->board->pid));
    EXPECT_EQ(ui.target()->name, l->board->title);
    ui.window()->close();
}

}  // namespace
}  // namespace ovik
