// The page's task bar switch: offered only where the desktop can keep a
// window out of its task bar; flipping it takes the open page out of the
// task bar and window switcher and brings it back. Pictures of the card in
// the light and the dark look: /tmp/ovik-taskbar-light.png and
// /tmp/ovik-taskbar-dark.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include "lights/lights_fixture.h"
#include "lights/page.h"
#include "lights/page_controls.h"
#include "platform/screen/taskbar.h"
#include "support/gui_app.h"
#include "ui/opts_controls.h"
#include "ui/taskbar_icon.h"
#include "ui/theme.h"

namespace ovik::lightstest {
namespace {

const QString kSwitchText = QStringLiteral("在任务栏显示 Ovik 的窗口");

class PageTaskbar : public LightsFixture {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        LightsFixture::SetUp();
        TaskbarIcon::boot();
    }
    void TearDown() override {
        for (auto& l : made) l->page.reset();
        platform::installTaskbar(nullptr);
        LightsFixture::TearDown();
    }
    // Every label of the page and of the settings it opens beside it.
    static QList<QLabel*> settingsLabels(LightsPage& page) {
        page.openPop(4);
        QList<QLabel*> out;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible()) out += top->findChildren<QLabel*>();
        }
        return out;
    }
    // The label of the switch on the page's settings, when there is one.
    static QLabel* switchLabel(LightsPage& page) {
        for (QLabel* l : settingsLabels(page)) {
            if (l->text() == kSwitchText) return l;
        }
        return nullptr;
    }
};

TEST_F(PageTaskbar, TheSwitchTakesTheOpenPageOutOfTheTaskBar) {
    auto bar = std::make_shared<platform::FakeTaskbar>(true);
    platform::installTaskbar(bar);
    auto l = make("kb");
    l->opener.showPreview();
    LightsPage& page = *l->page;
    QWindow* win = page.window()->windowHandle();
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(bar->listed(win), true);

    QLabel* label = switchLabel(page);
    ASSERT_NE(label, nullptr);
    auto* sw = label->parentWidget()->findChild<SwitchControl*>();
    ASSERT_NE(sw, nullptr);
    EXPECT_TRUE(sw->isOn());
    QTest::mouseClick(sw, Qt::LeftButton, Qt::NoModifier, sw->rect().center());
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(bar->listed(win), false);
    EXPECT_FALSE(TaskbarIcon::enabled());
    QTest::mouseClick(sw, Qt::LeftButton, Qt::NoModifier, sw->rect().center());
    EXPECT_EQ(bar->listed(win), true);
    EXPECT_TRUE(TaskbarIcon::enabled());

    // The card, in both looks; looked up again after each change of look's
    // events.
    // (The label is looked for where it is, shown or not: opening the
    // settings again would close them.)
    const auto card = []() -> QWidget* {
        QWidget* c = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            for (QLabel* l : top->findChildren<QLabel*>()) {
                if (l->text() == kSwitchText) c = l;
            }
        }
        while (c != nullptr && dynamic_cast<page::Box*>(c) == nullptr) c = c->parentWidget();
        return c;
    };
    ASSERT_NE(card(), nullptr);
    for (const auto& [choice, path] :
         {std::pair{Theme::Choice::Light, "/tmp/ovik-taskbar-light.png"},
          std::pair{Theme::Choice::Dark, "/tmp/ovik-taskbar-dark.png"}}) {
        Theme::applyAppearance(choice);
        QCoreApplication::processEvents();
        QWidget* shown = card();
        ASSERT_NE(shown, nullptr);
        const QImage shot = testing_support::draw(*shown, 2.0);
        EXPECT_GT(shot.width(), 300);
        EXPECT_TRUE(shot.save(QString::fromLatin1(path)));
    }
    Theme::applyAppearance(Theme::Choice::System);
}

TEST_F(PageTaskbar, WithoutTheDesktopsControlThereIsNoSwitch) {
    platform::installTaskbar(std::make_shared<platform::FakeTaskbar>(false));
    auto l = make("kb");
    l->opener.showPreview();
    const QList<QLabel*> labels = settingsLabels(*l->page);
    ASSERT_FALSE(labels.isEmpty());
    bool settingsShown = false;
    for (QLabel* label : labels) {
        EXPECT_NE(label->text(), kSwitchText);
        EXPECT_NE(label->text(), QStringLiteral("任务栏"));
        // Nothing speaks of a dock either.
        EXPECT_FALSE(label->text().contains(QStringLiteral("Dock"))) << label->text().toStdString();
        settingsShown = settingsShown || label->text() == QStringLiteral("游戏时降低灯效占用");
    }
    EXPECT_TRUE(settingsShown) << "the settings around it are there";
}

}  // namespace
}  // namespace ovik::lightstest
