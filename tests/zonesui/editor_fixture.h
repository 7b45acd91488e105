#pragma once

// An editor on the K99's keys with a store of its own, a clock the test
// moves, an export chooser the test answers and a queue its exports run on, and host callbacks that record
// what the editor tells its opener. Controls are clicked, typed into and
// dragged as a user does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/key_map.h"
#include "zones/custom_fx_store.h"
#include "zones/zone_core.h"
#include "zonesui/custom_fx_editor.h"
#include "zonesui/zone_views.h"
#include "light_show/light_show_store.h"
#include "platform/threads/clock.h"
#include "platform/files/data_dir.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"
#include "support/gui_app.h"
#include "support/click.h"
#include "ui/buttons.h"
#include "ui/cat_tabs_view.h"

namespace ovik::cfxtest {

namespace fs = std::filesystem;
using K = CustomDef::KeyId;

class EditorTest : public testing::Test {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        platform::installSettings(platform::makeMemorySettings());
        LightShowStore::resetForTesting();
        dir =
            platform::dataDir() /
            ("cfxui-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        store = std::make_unique<CustomFxStore>(dir / "customfx.json");
        host.keys = KeyMap::k99();
        host.optPrefix = "lights.cfxtest.";
        host.preview = [this](const ReactiveEffect& e) { previews.push_back(e.name); };
        host.saved = [this](const std::string& n) { saved.push_back(n); };
        host.cancelled = [this] { ++cancelled; };
        host.asPreset = [this](const std::string& n, const CustomFxEditor::PresetTold& told) {
            asPreset.push_back(n);
            told(presetAnswer);
        };
        env.store = store.get();
        env.clock = &clock;
        env.chooseExport = [this](const std::string& p) -> std::optional<fs::path> {
            proposed.push_back(p);
            return exportPath;
        };
        env.exportQueue = &exports;
    }
    void TearDown() override {
        if (ed) delete ed.data();
        flush();
        LightShowStore::resetForTesting();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    CustomFxEditor* open(const std::optional<std::string>& name = std::nullopt) {
        ed = CustomFxEditor::open(host, name, env);
        return ed.data();
    }
    // Runs what the window queued (layouts, deferred deletions).
    static void flush() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Lets an export written on the queue tell its outcome.
    void finishExport() {
        (void)exports.sync([] {});
        platform::drainMainQueue();
    }
    const CustomFxEditor::Controls& ui() const { return ed->ui(); }
    static void click(QWidget* w) { testing_support::click(w); }

    // --- The keyboard picture.
    const KeySlot& key(const std::string& name) const {
        for (const KeySlot& k : host.keys) {
            if (k.name == name) return k;
        }
        ADD_FAILURE() << "no key " << name;
        return host.keys.front();
    }
    QPoint keyPoint(const std::string& name) const {
        return ui().kb->keyRect(key(name)).center().toPoint();
    }
    void clickKey(const std::string& name) {
        QTest::mouseClick(ui().kb, Qt::LeftButton, Qt::NoModifier, keyPoint(name));
    }
    void dragKeys(const std::string& from, const std::string& to) {
        QTest::mousePress(ui().kb, Qt::LeftButton, Qt::NoModifier, keyPoint(from));
        moveHeld(ui().kb, keyPoint(to));
        QTest::mouseRelease(ui().kb, Qt::LeftButton, Qt::NoModifier, keyPoint(to));
    }
    // The mouse moved with its left button held, as in a drag.
    static void moveHeld(QWidget* w, QPoint to) {
        QMouseEvent e(QEvent::MouseMove, QPointF(to), QPointF(w->mapToGlobal(to)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    K idOf(const std::string& name) const {
        const KeySlot& k = key(name);
        return ZoneCore::id(ZKey{k.slot, k.code, k.name});
    }
    bool zoneHas(int zone, const std::string& keyName) const {
        const auto& ks = ed->def().zones.at(size_t(zone)).keys;
        return std::find(ks.begin(), ks.end(), idOf(keyName)) != ks.end();
    }

    // --- The grids.
    // Clicks the first card of the effect grid that stands for `name`.
    void pickCard(const std::string& name) {
        for (const auto& [r, it] : ui().fxGrid->cells()) {
            if (it.name != name) continue;
            QTest::mouseClick(ui().fxGrid, Qt::LeftButton, Qt::NoModifier, r.center().toPoint());
            return;
        }
        ADD_FAILURE() << "no card for " << name;
    }
    bool hasCard(const std::string& name) const {
        for (const auto& [r, it] : ui().fxGrid->cells()) {
            if (it.name == name) return true;
        }
        return false;
    }
    void pickPalette(const std::string& name) {
        const auto& items = ui().palGrid->items();
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].name != name) continue;
            QTest::mouseClick(ui().palGrid, Qt::LeftButton, Qt::NoModifier,
                              ui().palGrid->rects()[i].center().toPoint());
            return;
        }
        ADD_FAILURE() << "no palette swatch " << name;
    }
    QuickChip* chip(const std::string& kind) const {
        for (QuickChip* c : ui().quickChips) {
            if (c->property("kind").toString().toStdString() == kind) return c;
        }
        ADD_FAILURE() << "no chip " << kind;
        return nullptr;
    }
    // The category tab titled `title`, clicked where the tab strip drew it.
    void clickTab(const std::string& title) {
        CatTabsView* tabs = ui().catTabs;
        for (const auto& [i, r] : tabs->layout().shown) {
            if (tabs->items()[size_t(i)].title != title) continue;
            QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, r.center().toPoint());
            return;
        }
        ADD_FAILURE() << "no tab " << title;
    }
    // Types into a line edit as a user does: its old text selected away.
    static void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(field, Qt::Key_Backspace);
        } else {
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, text, Qt::NoModifier);
        }
    }
    // The item of the saved-definitions list with this text.
    QAction* listItem(const QString& text) const {
        for (QAction* a : ui().listMenu->actions()) {
            if (a->text() == text) return a;
        }
        ADD_FAILURE() << "no list item " << text.toStdString();
        return nullptr;
    }
    std::vector<std::string> listTexts() const {
        std::vector<std::string> out;
        for (QAction* a : ui().listMenu->actions()) {
            out.push_back(a->isSeparator() ? "—" : a->text().toStdString());
        }
        return out;
    }
    std::string msg() const { return ed->message().toStdString(); }
    // Lets the store's writes reach the file and tell the editor how they
    // went, as the event loop does.
    void written() {
        (void)store->flush();
        platform::drainMainQueue();
    }

    static CustomDef stored(const std::string& name, const std::string& effect = "极光") {
        CustomDef d;
        d.name = name;
        d.zones.push_back({"甲块", {K::hid(4), K::hid(5)}, effect, 1.0, std::nullopt});
        d.rest = "light";
        return d;
    }

    fs::path dir;
    std::unique_ptr<CustomFxStore> store;
    CustomFxEditor::Host host;
    CustomFxEditor::Env env;
    platform::FakeClock clock{1'700'000'000.0};
    QPointer<CustomFxEditor> ed;
    std::vector<std::string> previews, saved, asPreset, proposed;
    int cancelled = 0;
    std::optional<std::string> presetAnswer;
    std::optional<fs::path> exportPath;
    platform::SerialQueue exports{"test.cfx.export"};
};

}  // namespace ovik::cfxtest
