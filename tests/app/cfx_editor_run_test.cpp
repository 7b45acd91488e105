// A zoned effect made the way a user makes one, in the program running
// against a simulated K99: the lights page's "分区" button opens the editor,
// its controls are clicked into two zones of different colours and a rest
// colour, the save plays the effect, and the simulated keyboard shows each
// zone's colour on that zone's keys. Renamed in the editor afterwards, a
// preset that plays it follows the new name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <array>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/board_list.h"
#include "devtools/sim_mode.h"
#include "app_test_support.h"
#include "support/click.h"
#include "support/gate.h"
#include "support/unwritable_file.h"
#include "log/lights_log.h"
#include "zones/custom_fx_store.h"
#include "zonesui/custom_fx_editor.h"
#include "zonesui/zone_views.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "platform/hid/hid_service.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"
#include "presets/preset_store.h"
#include "support/big_presets.h"
#include "ui/buttons.h"
#include "ui/color_well.h"
#include "ui/rail_button.h"

namespace ovik {
namespace {

using testing_support::ShellRig;

class ZonedEffectRun : public testing::Test {
  protected:
    ZonedEffectRun() {
        testing_support::guiApp();
        platform::installSettings(platform::makeMemorySettings());
        LightsLog::setPathForTesting(rig.dir / "lights.log");
    }
    ~ZonedEffectRun() override {
        ShellRig::endOneBoard();
        LightsLog::setPathForTesting({});
    }
    void SetUp() override {
        kb = rig.startWithOneBoard(app, "k99");
        ASSERT_NE(kb, nullptr);
        kb->opener.showPageInBackground(true);
        ASSERT_NE(kb->page, nullptr);
        ASSERT_EQ(sim.served().size(), 1u);
    }
    void TearDown() override {
        for (CustomFxEditor* e : CustomFxEditor::openEditors()) delete e;
        for (const std::string n : {"双色", "双色改"}) CustomFxStore::shared().remove(n);
        if (kb && kb->page && kb->page->window()) kb->page->window()->hide();
        kb.reset();
        app.reset();
    }

    static void flush() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    static void click(QWidget* w) {
        testing_support::click(w);
        flush();
    }
    // The rail's "分区" button of the page, clicked.
    CustomFxEditor* openFromRail() {
        RailButton* zones = nullptr;
        for (RailButton* b : kb->page->window()->findChildren<RailButton*>()) {
            if (b->title == "分区") zones = b;
        }
        EXPECT_NE(zones, nullptr);
        if (zones == nullptr) return nullptr;
        EXPECT_TRUE(zones->isEnabled());
        click(zones);
        const auto open = CustomFxEditor::openEditors();
        EXPECT_EQ(open.size(), 1u);
        return open.empty() ? nullptr : open.front();
    }
    void pickCard(CustomFxEditor* ed, const std::string& name) {
        for (const auto& [r, it] : ed->ui().fxGrid->cells()) {
            if (it.name != name) continue;
            QTest::mouseClick(ed->ui().fxGrid, Qt::LeftButton, Qt::NoModifier,
                              r.center().toPoint());
            return;
        }
        ADD_FAILURE() << "no card " << name;
    }
    // The editor's name field typed into as a user does, its old text
    // selected away.
    static void typeName(CustomFxEditor* ed, const QString& text) {
        ed->ui().nameF->setFocus();
        ed->ui().nameF->selectAll();
        QTest::sendKeyEvent(QTest::Click, ed->ui().nameF, Qt::Key_unknown, text, Qt::NoModifier);
    }
    static QuickChip* chip(CustomFxEditor* ed, const std::string& kind) {
        for (QuickChip* c : ed->ui().quickChips) {
            if (c->property("kind").toString().toStdString() == kind) return c;
        }
        return nullptr;
    }
    // The list's row named `name`, after the search field was given it.
    QListWidgetItem* listRow(const QString& name) {
        QLineEdit* search = kb->page->column().search();
        search->setFocus();
        search->selectAll();
        QTest::sendKeyEvent(QTest::Click, search, Qt::Key_unknown, name, Qt::NoModifier);
        flush();
        QListWidget* table = kb->page->column().table();
        for (int i = 0; i < table->count(); ++i) {
            if (table->item(i)->text() == name) return table->item(i);
        }
        std::string seen;
        for (int i = 0; i < table->count(); ++i) seen += table->item(i)->text().toStdString() + "|";
        ADD_FAILURE() << "no row " << name.toStdString() << " in " << seen;
        return nullptr;
    }
    // A click on the row named `name`, as a user plays it. The row is taken
    // after the search's events and used before the loop turns again.
    void clickRow(const QString& name) {
        QListWidgetItem* row = listRow(name);
        ASSERT_NE(row, nullptr);
        QListWidget* table = kb->page->column().table();
        table->scrollToItem(row);
        const QPoint at = table->visualItemRect(row).center();
        QCursor::setPos(table->viewport()->mapToGlobal(at));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        flush();
    }
    // The context menu of the row named `name`, and the entry `title` of it
    // clicked; the row, the menu and its entry are each taken after the
    // events before them.
    void rowMenu(const QString& name, const QString& title) {
        QListWidgetItem* row = listRow(name);
        ASSERT_NE(row, nullptr);
        QListWidget* table = kb->page->column().table();
        const QPoint at = table->visualItemRect(row).center();
        QContextMenuEvent ev(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(table->viewport(), &ev);
        flush();
        ASSERT_TRUE(testing_support::clickMenuEntry(title));
        flush();
    }
    // What the simulated keyboard shows on the key named `name`, after the
    // player has sent a few frames.
    std::array<int, 3> shown(const std::string& name) {
        for (int i = 0; i < 3; ++i) {
            rig.clock.advance(0.02);
            kb->player->step();
        }
        const auto colours = sim.served()[0].board->slotColors(kFrameSlots);
        for (const KeySlot& k : kb->board->keys) {
            if (k.name != name) continue;
            const size_t p = size_t(k.slot) * 3;
            return {colours[p], colours[p + 1], colours[p + 2]};
        }
        ADD_FAILURE() << "no key " << name;
        return {};
    }

    ShellRig rig;
    SimMode sim{{"k99"}, rig.dir / "sim.json"};
    platform::ScopedHidService use{sim.hid()};
    std::unique_ptr<App> app;
    std::shared_ptr<Lights> kb;
};

const std::array<int, 3> kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};

TEST_F(ZonedEffectRun, TwoZonesAndARestColourMadeInTheEditorLightTheKeyboard) {
    CustomFxEditor* ed = openFromRail();
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->ui().panel->parentWidget(), kb->page->window()) << "modal to the page";
    // The first zone (the main block): a flat red.
    pickCard(ed, "纯色");
    ed->ui().tintWell->take(QColor(255, 0, 0));
    // A second zone with the arrow keys: a flat green.
    click(ed->ui().addZoneB);
    pickCard(ed, "纯色");
    ed->ui().tintWell->take(QColor(0, 255, 0));
    click(chip(ed, "arrows"));
    // Every other key: blue.
    ed->ui().restPop->setFocus();
    QTest::keyClick(ed->ui().restPop, Qt::Key_Down);
    QTest::keyClick(ed->ui().restPop, Qt::Key_Down);
    ASSERT_EQ(ed->def().rest, "color");
    ed->ui().restWell->take(QColor(0, 0, 255));
    // While editing, the keyboard already shows it.
    EXPECT_EQ(shown("↑"), kGreen);
    typeName(ed, QStringLiteral("双色"));
    click(ed->ui().saveB);
    // The store writes on its queue and tells the editor on the main thread.
    (void)CustomFxStore::shared().flush();
    platform::drainMainQueue();
    ASSERT_TRUE(CustomFxStore::shared().def("双色"));
    EXPECT_EQ(kb->player->state().currentName(), std::optional<std::string>("我的:双色"));
    click(ed->ui().cancelB);  // reads "关闭" now
    EXPECT_TRUE(CustomFxEditor::openEditors().empty());
    EXPECT_EQ(kb->player->state().currentName(), std::optional<std::string>("我的:双色"));
    EXPECT_EQ(platform::settings().text(kb->board->prefix + "last"),
              std::optional<std::string>("反应式:我的:双色"))
        << "the saved effect is the board's effect";

    // Played from the list: another effect first, then the saved one's row.
    clickRow(QStringLiteral("极光"));
    EXPECT_EQ(kb->player->state().currentName(), std::optional<std::string>("极光"));
    clickRow(QStringLiteral("双色"));
    EXPECT_EQ(kb->player->state().currentName(), std::optional<std::string>("我的:双色"));
    for (const char* k : {"A", "Space", "RCtrl"}) EXPECT_EQ(shown(k), kRed) << k;
    for (const char* k : {"↑", "↓", "←", "→"}) EXPECT_EQ(shown(k), kGreen) << k;
    for (const char* k : {"Esc", "F1", "Num 5", "Del"}) EXPECT_EQ(shown(k), kBlue) << k;

    // Stored as a preset from the editor, then renamed: the preset follows.
    ed = openFromRail();
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->original(), std::optional<std::string>("双色")) << "opens on what plays";
    click(ed->ui().asPresetB);
    // The store writes on its queue and tells the editor on the main thread.
    (void)CustomFxStore::shared().flush();
    platform::drainMainQueue();
    auto presetNamed = [](const std::string& effect) -> std::optional<OvikPreset> {
        PresetStore::shared().load();
        for (const OvikPreset& p : PresetStore::shared().items()) {
            if (p.base.kind == "custom" && p.base.effect == effect) return p;
        }
        return std::nullopt;
    };
    const auto preset = presetNamed("双色");
    ASSERT_TRUE(preset) << ed->message().toStdString();
    // The presets' write is told on the main thread's next turn.
    platform::drainMainQueue();
    ASSERT_EQ(CustomFxEditor::openEditors().size(), 1u);
    ed = CustomFxEditor::openEditors().front();
    EXPECT_EQ(ed->message().toStdString(), "已存为组合「" + preset->name + "」");
    typeName(ed, QStringLiteral("双色改"));
    click(ed->ui().saveB);
    // The store writes on its queue and tells the editor on the main thread.
    (void)CustomFxStore::shared().flush();
    platform::drainMainQueue();
    EXPECT_FALSE(CustomFxStore::shared().def("双色"));
    ASSERT_TRUE(CustomFxStore::shared().def("双色改"));
    const auto followed = presetNamed("双色改");
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->name, preset->name) << "the preset keeps its own name";
    ASSERT_TRUE(followed->custom);
    EXPECT_EQ(followed->custom->name, "双色改");
    EXPECT_FALSE(presetNamed("双色"));
    EXPECT_EQ(kb->player->state().currentName(), std::optional<std::string>("我的:双色改"));
    click(ed->ui().cancelB);
    EXPECT_EQ(shown("↑"), kGreen);
    EXPECT_EQ(shown("Esc"), kBlue);
}

TEST_F(ZonedEffectRun, ClosingWithoutSavingGivesTheBoardBackItsEffect) {
    ReactiveEffect before;
    for (const ReactiveEffect& e : LightsCatalog::allReactives()) {
        if (e.name == "极光") before = e;
    }
    ASSERT_EQ(before.name, "极光");
    kb->play(before);
    CustomFxEditor* ed = openFromRail();
    ASSERT_NE(ed, nullptr);
    EXPECT_FALSE(ed->original());
    EXPECT_EQ(kb->player->state().currentName(), std::optional<std::string>("我的:我的分区灯效"))
        << "the editor previews on the board";
    click(ed->ui().cancelB);
    EXPECT_TRUE(CustomFxEditor::openEditors().empty());
    EXPECT_EQ(kb->player->state().currentName(), std::optional<std::string>("极光"));
    EXPECT_TRUE(kb->player->state().playing());
    EXPECT_FALSE(CustomFxStore::shared().def("我的分区灯效"));

    // The list's menu makes a new one too, from any row.
    rowMenu(QStringLiteral("极光"), QStringLiteral("新建分区灯效…"));
    ASSERT_EQ(CustomFxEditor::openEditors().size(), 1u);
    ed = CustomFxEditor::openEditors().front();
    EXPECT_FALSE(ed->original());
    EXPECT_EQ(ed->def().name, "我的分区灯效");
    click(ed->ui().cancelB);
    EXPECT_EQ(kb->player->state().currentName(), std::optional<std::string>("极光"));
}

// The preset store is full to its last byte: storing the zoned effect as a
// preset from the editor saves the effect, and says the preset was not
// stored, as it was not.
TEST_F(ZonedEffectRun, StoringAsAPresetInAFullPresetStoreSaysItWasNotStored) {
    PresetStore& presets = PresetStore::shared();
    (void)presets.flush();
    std::filesystem::remove(presets.file());
    presets.load();
    std::vector<OvikPreset> fill;
    size_t bytes = 0;
    for (OvikPreset& p : testing_support::bigPresets(2500)) {
        const size_t b = PresetStore::entryBytes(p);
        if (bytes + b > PresetStore::maxBytes - 4096) break;
        bytes += b;
        fill.push_back(std::move(p));
    }
    ASSERT_TRUE(presets.add(fill).ok());
    // One more whose name takes what is left, to the byte.
    OvikPreset pad;
    pad.name = "垫";
    pad.base.effect = "极光";
    const size_t room = PresetStore::maxBytes - presets.fileBytes();
    pad.name += std::string(room - PresetStore::entryBytes(pad), 'x');
    ASSERT_TRUE(presets.add(pad).ok());
    ASSERT_EQ(presets.fileBytes(), PresetStore::maxBytes);
    const size_t count = presets.items().size();

    CustomFxEditor* ed = openFromRail();
    ASSERT_NE(ed, nullptr);
    typeName(ed, QStringLiteral("双色"));
    click(ed->ui().asPresetB);
    (void)CustomFxStore::shared().flush();
    platform::drainMainQueue();
    (void)presets.flush();
    platform::drainMainQueue();
    ASSERT_EQ(CustomFxEditor::openEditors().size(), 1u);
    ed = CustomFxEditor::openEditors().front();
    EXPECT_TRUE(CustomFxStore::shared().def("双色")) << "the zoned effect is saved";
    EXPECT_EQ(ed->message().toStdString(), "已保存，但没存成组合");
    EXPECT_TRUE(ed->messageWarns());
    EXPECT_EQ(presets.items().size(), count) << "no preset came in";
    EXPECT_EQ(std::filesystem::file_size(presets.file()), PresetStore::maxBytes);

    std::filesystem::remove(presets.file());
    presets.load();
}

// Stored as a preset from the editor while the presets' writer is held:
// the editor says it is saving until the presets' file holds the preset,
// then that it was stored; when that write fails, that it was not. A
// restart finds what the editor said.
TEST_F(ZonedEffectRun, StoringAsAPresetIsToldOnlyOnceThePresetsFileHoldsIt) {
    PresetStore& presets = PresetStore::shared();
    struct Case {
        const char* what;
        bool fails;
        std::string said;
        size_t held;  // presets of the zoned effect a restart reads
    };
    const Case cases[] = {
        {"written", false, "已存为组合「双色」", 1},
        {"the write fails", true, "已保存，但没存成组合", 0},
    };
    for (const Case& c : cases) {
        for (CustomFxEditor* e : CustomFxEditor::openEditors()) delete e;
        CustomFxStore::shared().remove("双色");
        (void)CustomFxStore::shared().flush();
        (void)presets.flush();
        platform::drainMainQueue();
        flush();
        std::filesystem::remove(presets.file());
        presets.load();
        const auto gate = std::make_shared<testing_support::Gate>();
        const auto unwritable = std::make_shared<testing_support::UnwritableFile>(presets.file());
        platform::sharedQueue("ovik.presets").async([gate, unwritable, fails = c.fails] {
            (void)gate->wait("the preset to be stored");
            if (fails) unwritable->block();
        });

        ASSERT_NE(openFromRail(), nullptr) << c.what;
        typeName(CustomFxEditor::openEditors().front(), QStringLiteral("双色"));
        click(CustomFxEditor::openEditors().front()->ui().asPresetB);
        (void)CustomFxStore::shared().flush();
        platform::drainMainQueue();
        flush();
        ASSERT_EQ(CustomFxEditor::openEditors().size(), 1u) << c.what;
        EXPECT_TRUE(CustomFxStore::shared().def("双色")) << c.what << ": the zoned effect is saved";
        EXPECT_EQ(CustomFxEditor::openEditors().front()->message().toStdString(), "正在保存…")
            << c.what << ": nothing is said of the preset before its file holds it";

        gate->open();
        (void)presets.flush();
        platform::drainMainQueue();
        flush();
        ASSERT_EQ(CustomFxEditor::openEditors().size(), 1u) << c.what;
        const CustomFxEditor* ed = CustomFxEditor::openEditors().front();
        EXPECT_EQ(ed->message().toStdString(), c.said) << c.what;
        EXPECT_EQ(ed->messageWarns(), c.fails) << c.what;
        unwritable->restore();
        PresetStore again(presets.file());
        again.load();
        size_t held = 0;
        for (const OvikPreset& p : again.items()) {
            if (p.base.kind == "custom" && p.base.effect == "双色") ++held;
        }
        EXPECT_EQ(held, c.held) << c.what;
    }
    (void)presets.flush();
    platform::drainMainQueue();
    std::filesystem::remove(presets.file());
    presets.load();
}

}  // namespace
}  // namespace ovik
