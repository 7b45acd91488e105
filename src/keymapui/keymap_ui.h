#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/k99/mchose_keymap_link.h"
#include "keymap/km_config.h"
#include "keymap/km_mapping.h"
#include "keymap/km_ovik.h"
#include "keymapui/km_board_view.h"
#include "keymapui/km_capture_hub.h"
#include "keymapui/km_hard_mode.h"
#include "keymapui/km_header.h"
#include "keymapui/km_layer_card.h"
#include "keymapui/km_notices.h"
#include "keymapui/km_targets.h"
#include "keymapui/km_transfer.h"
#include "platform/files/store_file.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMessageBox;
class QWidget;
class QBoxLayout;
class QHBoxLayout;

namespace ovik {

namespace platform {
class SerialQueue;
}
class Board;
class KMCard;
class KMDotLabel;
class KMDotWell;
class KMEditor;
class KMKeycap;
class KMMenuButton;
class KMPillSeg;
class KMPopover;
class KMTextButton;
class KMToggle;
class PillButton;
class ThemedLabel;

// The key remapping window: one keyboard at a time (a target) drawn as key
// caps on its default layer or its Fn layer, in Mac or Windows mode; a click
// on a cap opens the key's action editor. Every change goes through the
// remapping engine (KeymapEngine::update and setProfile), which stores and
// applies it and calls back; the window keeps almost no state of its own.
// It also says, where the user looks, when remapping cannot run here and
// why. For the K99 V3 it has an on-board mode that edits the keymap kept in
// the keyboard itself; its switch is off. One window per process, built on
// the first open and kept. Main thread only.
class KeymapUI : public QObject {
    Q_OBJECT
  public:
    // The on-board mode's switch.
    static constexpr bool showHardMode = false;

    static KeymapUI& shared();
    KeymapUI();
    ~KeymapUI() override;

    // Builds the window on first use, lists the keyboards preferring
    // `board`, and shows it.
    void open(std::shared_ptr<const Board> board, bool show = true);
    void refresh();
    QWidget* window() const { return win_; }

    // --- targets, layers and layouts ---
    const std::vector<KMTarget>& targets() const { return targets_; }
    const std::optional<KMTarget>& target() const { return target_; }
    // Lists the targets from the keyboards the engine's last look found,
    // the one of `prefer` first, and picks it (the one picked before, when
    // `keepPick`).
    void reloadTargets(std::shared_ptr<const Board> prefer, bool keepPick = false);
    void reloadTargetsKeep();
    void select(const KMTarget& t);
    void setLayout(const std::string& mode);
    KeySlots viewKeys(const KMTarget& t) const;
    int64_t currentLayerKey() const;
    static bool aliased(const KMTarget& t);
    // The target's profile, or the provisional one.
    KMProfile profileToEdit() const;
    // The soft-mode caption of a key.
    KMBoardView::Cap softCap(const KeySlot& k) const;
    bool fnLayer() const { return fnLayer_; }
    bool hardMode() const { return hardMode_; }
    bool detecting() const { return detecting_; }

    // --- key editing ---
    void clicked(const KeySlot& key, const QRectF& rect);
    void show(KMEditor* editor, const QRectF& rect);
    // The key editor the pop-over shows; none while it is closed.
    KMEditor* editor() const;
    KMPopover* popover() const { return popover_; }
    // The menu a click on the Fn-layer key or a modifier opened, while open.
    QMenu* keyMenu() const { return keyMenu_; }

    // --- the Fn-layer key, layout detection, recommendations ---
    void changeLayerKey();
    void setLayerKey(int64_t usage);
    void layerOff();
    void detectLayout();
    void recommendTapped();
    void cheatTapped();
    // The recommendation dialog of a plan, not yet shown: its first button
    // is "全部添加".
    static class QDialog* recommendAlert(const std::vector<KMOvik::Plan>& plan, int64_t layerKey);
    bool capturing() const { return catcher_.active(); }

    // --- the layer card: layers, the Fn-layer key row, the layer hint ---
    KMLayerCard& layers() { return layers_; }
    const KMLayerCard& layers() const { return layers_; }

    // --- import, export, reset ---
    KMTransfer& transfer() { return transfer_; }
    const KMTransfer& transfer() const { return transfer_; }

    // --- on-board mode ---
    void setHardMode(bool on);
    // Its bar, its line and what it read of the keyboard.
    KMHardMode& hard() { return hard_; }
    const KMHardMode& hard() const { return hard_; }
    // Runs on-board jobs and file reads and writes on a thread of their own;
    // through this when set (tests run them in place).
    std::function<void(std::function<void()>)> jobRunner;
    // Told when a job's result is on screen (tests and snapshots).
    std::function<void()> onJobDone;

    // --- snapshots ---
    void snapshot(std::shared_ptr<const Board> board, const std::string& mode,
                  const std::string& path, double width);
    void setLayerForSnapshot(bool fn);

    // --- controls, for the program's own wiring and for tests ---
    // The title row: keyboard, mode, macros and the main switch.
    KMHeader& header() { return header_; }
    const KMHeader& header() const { return header_; }
    // Access, warnings, the damaged file and the line of how it works.
    KMNotices& notices() { return notices_; }
    const KMNotices& notices() const { return notices_; }
    KMBoardView* board() const { return board_; }
    KMPopover* cheatPop() const { return cheatPop_; }

  private:
    friend class KMWindowFrame;
    friend class KMLayerCard;  // its layer switch sets fnLayer_
    friend class KMHeader;     // its mode switch sets hardMode_
    void build();
    // The parts of the window, in the order they stand in its column.
    // The window follows the engine, what is known about access and the tap.
    void followChanges();
    // A look at the keyboards came back: the list follows what it found.
    void keyboardsListed();
    // Parts of refresh().
    QString fnHintText(int64_t lk, bool recording, const std::string& layout);
    void windowWillClose();
    void refreshSoftCaps(int64_t lk);
    QWidget* owner() const;

    QPointer<QWidget> win_;
    std::vector<KMTarget> targets_;
    // What the list was made of: the board put first, and the keyboards.
    std::shared_ptr<const Board> listPrefer_;
    std::vector<KMDevice> listed_;
    // Remapping services whose virtual keyboards are among the keyboards
    // (found by their names at the last list).
    std::vector<std::string> remapperKeyboards_;
    std::optional<KMTarget> target_;
    bool fnLayer_ = false;
    bool hardMode_ = false;
    bool detecting_ = false;
    bool lastRecording_ = false;

    KMBoardView* board_ = nullptr;
    KMPopover* popover_ = nullptr;
    KMCatcher catcher_;
    KMPopover* cheatPop_ = nullptr;
    QPointer<QMenu> keyMenu_;
    // The title row.
    KMHeader header_{*this};
    // The on-board mode.
    KMHardMode hard_{*this};
    // Reset, import, export and the quit option.
    KMTransfer transfer_{*this};
    // Access, warnings and notes.
    KMNotices notices_{*this};
    // Layers, the Fn-layer key row and the layer hint.
    KMLayerCard layers_{*this};

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ovik
