#pragma once

#include <QRectF>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/k99/mchose_keymap_link.h"
#include "keymapui/km_board_view.h"

class QComboBox;
class QWidget;

namespace ovik {

class KeymapUI;
class PillButton;
class ThemedLabel;

// The on-board mode of the keymap window: the keymap kept in a K99 V3 read
// profile by profile, edited key by key as pending changes, saved with a
// backup and a read-back check, or restored from a backup. It owns its bar,
// the line its results are told on and what it read; the window around it
// shows its caps and its editor. Main thread only.
class KMHardMode {
  public:
    explicit KMHardMode(KeymapUI& ui) : ui_(ui) {}
    KMHardMode(const KMHardMode&) = delete;
    KMHardMode& operator=(const KMHardMode&) = delete;

    static std::string hardName(const MKKey& k);
    // The bar of the keyboard's own profile and layer, read and save, and
    // the line under the keyboard; made once with the window.
    QWidget* buildHardBar();
    ThemedLabel* buildHardLabel();

    void hardProfileChanged();
    void hardLayerChanged();
    void hardRead();
    void hardSave();
    void hardDiscard();
    void hardRestore();
    void restoreFile(const std::filesystem::path& file);
    void hardReadThen(const std::optional<std::string>& note);
    void hardClicked(const KeySlot& key, const QRectF& rect);
    void refreshHardCaps();
    // Another keyboard was picked: what was read of the last one goes.
    void forget();

    bool busy() const { return busy_; }
    const std::optional<std::vector<std::vector<MKKey>>>& hUser() const { return hUser_; }
    const std::map<int, std::map<int, MKKey>>& hChanges() const { return hChanges_; }
    int hProfile() const { return hProfile_; }
    int hLayer() const { return hLayer_; }
    KMBoardView::Cap hardCap(const KeySlot& k) const;

    QWidget* hardBar() const { return hardBar_; }
    QComboBox* profPop() const { return profPop_; }
    QComboBox* hlayerPop() const { return hlayerPop_; }
    PillButton* readB() const { return readB_; }
    PillButton* saveB() const { return saveB_; }
    PillButton* discardB() const { return discardB_; }
    PillButton* restoreB() const { return restoreB_; }
    ThemedLabel* hardL() const { return hardL_; }

  private:
    void runHard(const std::string& title,
                 std::function<std::string(const std::function<void(const std::string&)>&)> job,
                 std::function<void()> done);

    KeymapUI& ui_;
    QWidget* hardBar_ = nullptr;
    QComboBox* profPop_ = nullptr;
    QComboBox* hlayerPop_ = nullptr;
    PillButton* readB_ = nullptr;
    PillButton* saveB_ = nullptr;
    PillButton* discardB_ = nullptr;
    PillButton* restoreB_ = nullptr;
    ThemedLabel* hardL_ = nullptr;

    std::optional<std::vector<std::vector<MKKey>>> hUser_;
    std::optional<std::vector<std::vector<MKKey>>> hDef_;
    int hProfile_ = 0;
    int hLayer_ = 0;
    std::map<int, std::map<int, MKKey>> hChanges_;
    bool busy_ = false;
    // A job's result is on screen: the prompt to read does not replace it
    // (a failed first read would otherwise vanish under it).
    bool hardReported_ = false;

    // Jobs and answers that come back after the window went check this.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ovik
