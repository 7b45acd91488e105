// Light shows the way a user reaches them, in one process: the K99 of the
// catalogue against its simulated keyboard (the devices OVIK_SIM=k99
// serves), its real lights page off screen, and the mouse and keys of QTest.
// A built-in show is searched, clicked and played onto the keyboard; a show
// is made in the editor, saved, found, played, exported as a file and as a
// share code, deleted, and imported again from each.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <filesystem>

#include "app/board_list.h"
#include "boards/key_activity.h"
#include "boards/key_map.h"
#include "boards/render_board.h"
#include "devtools/sim_mode.h"
#include "light_show/light_show_store.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_pops.h"
#include "platform/files/settings.h"
#include "platform/hid/hid_service.h"
#include "platform/threads/clock.h"
#include "platform/threads/main_queue.h"
#include "showui/show_editor.h"
#include "showui/show_fx_picker.h"
#include "showui/show_panel.h"
#include "showui/show_ui_env.h"
#include "showui/show_views.h"
#include "support/click.h"
#include "support/deadline.h"
#include "support/gui_app.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/opts_controls.h"
#include "ui/rail_button.h"
#include "ui/scroll_views.h"

namespace ovik {
namespace {

namespace LS = LightShowStore;
namespace fs = std::filesystem;

class ShowsOnTheK99 : public testing::Test {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        platform::installSettings(platform::makeMemorySettings());
        LS::resetForTesting();
        sim_ = std::make_unique<SimMode>(std::vector<std::string>{"k99"},
                                         std::optional<fs::path>(tmp() / "sim.json"));
        ASSERT_EQ(sim_->served().size(), 1u);
        hid_ = std::make_unique<platform::ScopedHidService>(sim_->hid());
        for (const auto& b : lightBoards()) {
            if (b->id == "k99") board_ = b;
        }
        ASSERT_NE(board_, nullptr);
        LookSync::setPresenceScanner([](std::function<void()> scan) { scan(); });
        Lights::Env env;
        env.player = LightPlayer::Env{&clock_, &activity_, false};
        env.later = [](double, std::function<void()>) {};
        lights_ = Lights::make(board_, env);
        EXPECT_TRUE(testing_support::ready(lights_->clips.scan(), "the clip scan"));
        LookSync::presentBoards(0);
        platform::drainMainQueue();
        // The player's thread names its board for the renderers; this test
        // steps the player on its own thread.
        RenderContext::setBoard(board_->id);
        lights_->opener.showPreview();
        ASSERT_NE(lights_->page, nullptr);
    }
    void TearDown() override {
        RenderContext::setBoard(std::nullopt);
        if (lights_) {
            if (auto* e = lights_->shows.showEditor()) delete e;
            lights_->player->stop();
            lights_->page.reset();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::drainMainQueue();
        lights_.reset();
        LookSync::setPresenceScanner({});
        LookSync::resetPresenceForTesting();
        ShowUI::env() = {};
        hid_.reset();
        sim_.reset();
        LS::resetForTesting();
        std::error_code ec;
        fs::remove_all(tmp(), ec);
    }
    static fs::path tmp() {
        static const fs::path p =
            fs::temp_directory_path() / ("ovik-shows-k99-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }

    LightsPage& page() const { return *lights_->page; }
    const sim::SimBoard& keyboard() const { return *sim_->served().front().board; }

    // Frames played as the player thread plays them, 40 ms apart.
    void play(int frames) {
        for (int i = 0; i < frames; ++i) {
            clock_.advance(0.04);
            lights_->player->step();
        }
    }

    // The list's line of an effect after searching for `text`.
    int search(const QString& text, const std::string& effect) {
        QLineEdit* field = page().column().search();
        field->clear();
        testing_support::typeText(field, text);
        const auto list = ShowBinding::sharedList();
        for (size_t i = 0; i < page().column().rows().size(); ++i) {
            const auto& r = page().column().rows()[i];
            if (r.kind == page::Row::Kind::reactive && (*list)[size_t(r.index)].name == effect) {
                return int(i);
            }
        }
        return -1;
    }

    void clickLine(int line) {
        QListWidget* t = page().column().table();
        t->scrollToItem(t->item(line));
        const QPoint at = t->visualItemRect(t->item(line)).center();
        QCursor::setPos(t->viewport()->mapToGlobal(at));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at);
    }

    QMenu* rightClickLine(int line) {
        QListWidget* t = page().column().table();
        t->scrollToItem(t->item(line));
        const QPoint at = t->visualItemRect(t->item(line)).center();
        QContextMenuEvent ev(QContextMenuEvent::Mouse, at, t->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(t->viewport(), &ev);
        const auto menus = t->findChildren<QMenu*>();
        return menus.empty() ? nullptr : menus.back();
    }

    static void choose(QMenu* m, const QString& title) {
        ASSERT_NE(m, nullptr);
        for (QAction* a : m->actions()) {
            if (a->text() == title) {
                a->trigger();
                m->close();
                return;
            }
        }
        ADD_FAILURE() << "no item " << title.toStdString();
    }

    static void click(QWidget* w) { testing_support::click(w); }

    // What the keyboard shows on the board's key slots, against the last
    // frame the player sent.
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> shownAndSent() const {
        const auto shown = keyboard().slotColors(KeyMap::slotCount);
        const Frame sent = lights_->player->state().lastSent();
        std::vector<uint8_t> a, b;
        for (const KeySlot& k : board_->keys) {
            if (k.slot < 0 || size_t(k.slot) * 3 + 2 >= sent.size()) continue;
            for (size_t c = 0; c < 3; ++c) {
                a.push_back(shown[size_t(k.slot) * 3 + c]);
                b.push_back(sent[size_t(k.slot) * 3 + c]);
            }
        }
        return {a, b};
    }

    ShowPanelUI& openPanel() {
        click(page().regions().rail->showsButton());
        return lights_->shows.showPanel();
    }

    platform::FakeClock clock_;
    KeyActivity activity_{clock_};
    std::unique_ptr<SimMode> sim_;
    std::unique_ptr<platform::ScopedHidService> hid_;
    std::shared_ptr<const Board> board_;
    std::shared_ptr<Lights> lights_;
};

TEST_F(ShowsOnTheK99, ABuiltInShowFoundBySearchPlaysOnTheKeyboard) {
    const int line = search(QStringLiteral("星河"), "灯光秀:星河漫游");
    ASSERT_GE(line, 0) << "the built-in show is listed for its name";
    clickLine(line);
    EXPECT_EQ(lights_->player->state().currentName(), "灯光秀:星河漫游");
    EXPECT_EQ(platform::settings().text(board_->prefix + "last"), "反应式:灯光秀:星河漫游");
    const int before = keyboard().frames();
    play(30);
    EXPECT_GT(keyboard().frames(), before + 20) << "the keyboard takes the show's frames";
    EXPECT_EQ(LS::runKeys(), std::vector<std::string>{"lights.k99"}) << "one live run";
    const auto status = LS::status("k99", lights_->player->state().currentReactive(), std::nullopt);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->starts_with("正在放：第 1 段")) << *status;
    const auto [shown, sent] = shownAndSent();
    EXPECT_EQ(shown, sent) << "the keyboard shows what the player sent";
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](uint8_t v) { return v > 0; }));
}

TEST_F(ShowsOnTheK99, AShowMadeInTheEditorIsSavedPlayedSharedDeletedAndImportedAgain) {
    // A new show from the panel.
    ShowPanelUI& panel = openPanel();
    ASSERT_TRUE(panel.isShown());
    click(panel.newButton());
    EXPECT_FALSE(panel.isShown());
    LightShowEditor* e = lights_->shows.showEditor();
    ASSERT_NE(e, nullptr);
    QLineEdit* name = e->nameField();
    name->setFocus();
    name->selectAll();
    testing_support::typeText(name, QStringLiteral("键盘上的秀"));
    // Two segments: the second one replaced by another added at the end.
    ASSERT_EQ(e->def().segs.size(), 2u);
    click(e->deleteRowButtons()[1]);
    click(e->addButton());
    ASSERT_EQ(e->def().segs.size(), 2u);
    // The first segment's effect from the picker.
    click(e->fxButtons()[0]);
    ShowFxPicker* picker = e->picker();
    ASSERT_NE(picker, nullptr);
    testing_support::typeText(picker->field(), QStringLiteral("矩阵解码"));
    QTest::keyClick(picker->field(), Qt::Key_Return);
    EXPECT_EQ(e->def().segs[0].effect, "矩阵解码");
    // One fixed transition: "像素溶解".
    SegmentedRow* mode = e->modeSegments();
    QTest::mouseClick(mode, Qt::LeftButton, {}, QPoint(mode->width() * 3 / 4, mode->height() / 2));
    e->fixedPopup()->setCurrentIndex(3);
    emit e->fixedPopup()->activated(3);
    EXPECT_TRUE(e->def().fixed);
    EXPECT_EQ(e->def().trFixed, "dissolve");
    // Every edit already plays on the board.
    EXPECT_EQ(lights_->player->state().currentName(), "灯光秀:我的灯光秀");
    click(e->saveButton());
    ASSERT_TRUE(LS::def(std::string("键盘上的秀")));
    const std::string effect = "灯光秀:键盘上的秀";
    EXPECT_EQ(lights_->player->state().currentName(), effect) << "the saved show plays";
    EXPECT_EQ(platform::settings().text(board_->prefix + "last"), "反应式:" + effect);

    // Found in the list and played from there, onto the keyboard.
    const int other = search(QStringLiteral("流星破晓"), "流星破晓");
    ASSERT_GE(other, 0);
    clickLine(other);
    ASSERT_EQ(lights_->player->state().currentName(), "流星破晓");
    const int line = search(QStringLiteral("键盘上的"), effect);
    ASSERT_GE(line, 0);
    clickLine(line);
    EXPECT_EQ(lights_->player->state().currentName(), effect);
    const int before = keyboard().frames();
    play(30);
    EXPECT_GT(keyboard().frames(), before + 20);
    const auto [shown, sent] = shownAndSent();
    EXPECT_EQ(shown, sent);

    // Exported as a file and as a share code from its card's menu.
    const fs::path file = tmp() / "键盘上的秀.ovikshow";
    ShowUI::env().chooseExport = [&](const std::string& proposed, QWidget*) {
        EXPECT_EQ(proposed, "键盘上的秀.ovikshow");
        return std::optional<fs::path>(file);
    };
    openPanel();
    choose(panel.cardMenu("键盘上的秀"), QStringLiteral("导出…"));
    // The file is written (read) on the store's queue; its outcome comes
    // back to the main thread.
    (void)LS::flush();
    platform::drainMainQueue();
    EXPECT_EQ(panel.message()->text(), QStringLiteral("已导出「键盘上的秀」"));
    ASSERT_TRUE(fs::exists(file));
    choose(panel.cardMenu("键盘上的秀"), QStringLiteral("复制分享码"));
    const QString code = QGuiApplication::clipboard()->text();
    ASSERT_TRUE(code.startsWith(QStringLiteral("ROZIZEDO1.")));
    panel.close();

    // Deleted from the list's menu, after the question.
    auto deleteShow = [&] {
        const int at = search(QStringLiteral("键盘上的"), effect);
        ASSERT_GE(at, 0);
        choose(rightClickLine(at), QStringLiteral("删除"));
        const auto boxes = page().window()->findChildren<QMessageBox*>();
        ASSERT_FALSE(boxes.empty());
        for (QAbstractButton* b : boxes.back()->buttons()) {
            if (b->text() == QStringLiteral("删除")) click(b);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(LS::def(std::string("键盘上的秀")));
        EXPECT_EQ(search(QStringLiteral("键盘上的"), effect), -1);
    };
    clickLine(search(QStringLiteral("键盘上的"), effect));
    deleteShow();
    EXPECT_EQ(lights_->player->state().currentName(), ShowBinding::kFallbackEffect)
        << "the board that played it moves on";

    // Imported again from the file.
    ShowUI::env().chooseImport = [&](QWidget*) {
        return std::optional<std::vector<fs::path>>(std::vector<fs::path>{file});
    };
    openPanel();
    click(panel.importButton());
    // The file is written (read) on the store's queue; its outcome comes
    // back to the main thread.
    (void)LS::flush();
    platform::drainMainQueue();
    EXPECT_EQ(panel.message()->text(), QStringLiteral("导入了 1 场：「键盘上的秀」"));
    const auto back = LS::def(std::string("键盘上的秀"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->segs.size(), 2u);
    EXPECT_EQ(back->trFixed, "dissolve");
    EXPECT_GE(search(QStringLiteral("键盘上的"), effect), 0);
    panel.close();
    deleteShow();

    // And from the share code.
    QGuiApplication::clipboard()->setText(code);
    openPanel();
    click(panel.pasteButton());
    // The file is written (read) on the store's queue; its outcome comes
    // back to the main thread.
    (void)LS::flush();
    platform::drainMainQueue();
    EXPECT_EQ(panel.message()->text(), QStringLiteral("导入了 1 场：「键盘上的秀」"));
    EXPECT_FALSE(panel.messageWarns());
    ASSERT_TRUE(LS::def(std::string("键盘上的秀")));
    EXPECT_EQ(LS::def(std::string("键盘上的秀"))->segs[0].effect, "矩阵解码");
    panel.close();
    const int found = search(QStringLiteral("键盘上的"), effect);
    ASSERT_GE(found, 0);
    clickLine(found);
    play(10);
    EXPECT_EQ(lights_->player->state().currentName(), effect);
}

}  // namespace
}  // namespace ovik
