#pragma once

// What the keymap window's tests share: the keyboards the engine of this
// test binary sees (one test keyboard, 3151:4015 at location 1, the one the
// program's end-to-end keyboard is), and a fixture that opens the window
// of the process on a fresh configuration and drives it as a user does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "boards/board.h"
#include "boards/key_map.h"
#include "keymap/keymap_engine.h"
#include "keymapui/keymap_ui.h"
#include "keymapui/km_access.h"
#include "keymapui/km_board_view.h"
#include "keymapui/km_editor.h"
#include "keymapui/km_popover.h"
#include "keymapui/km_widgets.h"
#include "platform/threads/clock.h"
#include "platform/input/input_access.h"
#include "platform/input/key_mapping_store.h"
#include "platform/threads/main_queue.h"
#include "support/gui_app.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/scroll_views.h"

namespace ovik::kmtest {

// The store the engine of this binary was made with.
std::shared_ptr<platform::LocalKeyMappingStore> store();
// How often the GUI thread listed that store's keyboards itself.
int mainThreadListings();
// The clock the engine of this binary times its file writes on: it moves
// only when a test moves it.
platform::FakeClock& writeClock();
// The id of the test keyboard's service, and its profile id.
inline constexpr uint64_t kTestKeyboard = 7;
inline constexpr const char* kTestId = "3151:4015";

// A catalogue board: the K99 key map under a vendor and product id (a board
// whose id has Mac-mode aliases, "halo96", gets them).
std::shared_ptr<const Board> board(const std::string& id, const std::string& title, int vid,
                                   int pid);

class KeymapWindow : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    KeymapUI& ui() { return KeymapUI::shared(); }
    KeymapEngine& engine() { return KeymapEngine::shared(); }
    // Opens the window on a target by its id (picked in the keyboard list).
    void openOn(const std::string& id, std::shared_ptr<const Board> prefer = nullptr);
    // Clicks the cap of the key with this usage (as drawn).
    void clickCap(int64_t usage);
    // Maps that key to Esc as a user does: its cap, Esc from the editor's
    // key list, 确定.
    void mapToEsc(int64_t usage);
    QRectF capRect(int64_t usage) const;
    KMBoardView::Cap capOf(int64_t usage) const;
    // The editor shown in the window's pop-over; fails the test when none.
    KMEditor* editor();
    // A dialog of the keymap windows now shown, by its kind ("kmAlert",
    // "kmConfirm"); none when there is none.
    QMessageBox* dialog(const char* kind);
    // Clicks a dialog's button by its text and lets its answer run.
    void answer(QMessageBox* box, const QString& button);
    // Clicks an entry of the menu a key click opened.
    void pickMenu(const QString& text);
    QStringList menuTexts();
    // Clicks the editor's tab of an action kind.
    void clickTab(KMEditor* e, const std::string& id);
    // Selects a layer by clicking its segment.
    void showLayer(bool fn);
    // Picks a key from the list beside a key field of the editor.
    void pickFromList(KMKeyField* field, const QString& query);
    // Chooses a file in a file panel of the window, as its accept button does.
    void acceptFile(QFileDialog* panel, const std::filesystem::path& file);
    // Lets queued main-thread work run.
    void settle();
    // Waits for the access check the window started to come back.
    void waitForAccess();

    std::shared_ptr<const Board> testBoard_;
};

}  // namespace ovik::kmtest
