#pragma once

#include <QString>
#include <filesystem>
#include <memory>
#include <string>

class QCheckBox;
class QWidget;

namespace ovik {

namespace platform {
class SerialQueue;
}
class KeymapUI;
class PillButton;
class ThemedLabel;

// The foot of the keymap window: reset of the picked keyboard, import and
// export of keymap files (of the whole configuration, imported whole or, for
// a file of another keyboard, onto the picked keyboard only), and the quit
// option. The files are read and written off the GUI thread. Main thread
// only.
class KMTransfer {
  public:
    explicit KMTransfer(KeymapUI& ui) : ui_(ui) {}
    KMTransfer(const KMTransfer&) = delete;
    KMTransfer& operator=(const KMTransfer&) = delete;

    // Its row of buttons and the quit option; made once with the window.
    QWidget* buildFoot();

    void resetAllTapped();
    void importTapped();
    void exportTapped();
    // The folder the file panels open in.
    std::filesystem::path lastDir() const;
    // The name an export proposes for the current target and a date.
    std::string exportName(const std::string& mmdd) const;
    // Imports a chosen file, as the panel's choice does.
    void importFile(const std::filesystem::path& file);
    void exportFile(const std::filesystem::path& file);
    // The queue exported files are written on when the window's jobRunner
    // is not set; the outcome comes back on the main thread.
    static platform::SerialQueue& exportQueue();

    QWidget* softFoot() const { return softFoot_; }
    QCheckBox* quitBox() const { return quitBox_; }
    ThemedLabel* quitNote() const { return quitNote_; }
    PillButton* footButton(const QString& title) const;

  private:
    KeymapUI& ui_;
    QWidget* softFoot_ = nullptr;
    QCheckBox* quitBox_ = nullptr;
    ThemedLabel* quitNote_ = nullptr;
    // Answers that come back after the window went check this.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ovik
