#pragma once

#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/key_slot.h"
#include "effects/reactive_effect.h"
#include "light_show/show_def.h"
#include "showui/show_fx_picker.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace ovik {

class PillButton;
class SegmentedRow;
class ShowFxButton;
class ShowIconButton;
class ShowStepper;
class SwitchControl;
class ThemedLabel;

// The window in which the user edits one light show: its name, its segments
// (an effect and a length each), how segments change into each other, the
// uniform interval, looping and shuffling. Every change plays at once on the
// keyboard whose page opened it; nothing is stored before "保存". Edits work
// on a copy of the show. The page reaches it only through open() and the
// host; the editor reaches the page and its board only through the host.
// Main thread.
class LightShowEditor : public QObject {
    Q_OBJECT
  public:
    struct Host {
        std::string boardId;  // its player thread is "lights." + boardId
        // The page's window: the editor opens as a sheet on it, else free.
        QPointer<QWidget> window;
        std::function<void(const ReactiveEffect&)> preview;  // play it on the board now
        std::function<void(const std::string& name)> saved;  // after a save or a restore
        std::function<void(const std::string& name)> deleted;
        std::function<void()> cancelled;
        // What the board plays now.
        std::function<std::optional<ReactiveEffect>()> current;
        KeySlots keys;
        bool mono = false;
        // A thumbnail source before the editor's own; a null image: none.
        std::function<QImage(const std::string& effect)> thumb;
    };

    // Opens the editor for the named show, or for a new show (a music show
    // with `music`) when the name is absent or names no show. The editor
    // lives until it closes.
    static QPointer<LightShowEditor> open(Host host, const std::optional<std::string>& editing,
                                          bool music);
    // Writes the editor (and with SNAP_SHOW_PICK its picker) as PNGs in the
    // state the SNAP_SHOW_* variables ask for, without showing a window or
    // touching the board. False when the editor's picture was not written.
    static bool snapshot(Host host, const std::optional<std::string>& editing, bool music,
                         const std::string& path);
    // A view as a PNG (see writeViewPng).
    static bool png(QWidget* view, const std::string& path);
    // A length in seconds as the editor writes it: whole numbers without
    // decimals, others with one.
    static std::string secText(double seconds);

    ~LightShowEditor() override;

    // --- Read access for the snapshot and tests.
    QDialog* panel() const { return panel_.data(); }
    const ShowDef& def() const { return *def_; }
    const std::optional<std::string>& original() const { return original_; }
    bool dirty() const { return dirty_; }
    std::optional<int> solo() const { return solo_; }
    bool builtin() const;
    bool isOpen() const { return keepAlive_; }
    QLineEdit* nameField() const { return nameF_; }
    QLabel* message() const;
    QLabel* totalLabel() const;
    QLabel* statusLabel() const;
    QLabel* transHint() const;
    QLabel* transLengthLabel() const;
    QLabel* everyLabel() const;
    const std::vector<QCheckBox*>& transBoxes() const { return transBoxes_; }
    ShowStepper* transStepper() const { return trStepper_; }
    SwitchControl* loopSwitch() const { return loopSw_; }
    SwitchControl* shuffleSwitch() const { return shuffleSw_; }
    SegmentedRow* modeSegments() const { return trModeSeg_; }
    QComboBox* fixedPopup() const { return trFixedPop_; }
    SwitchControl* everySwitch() const { return everySw_; }
    ShowStepper* everyStepper() const { return everyStepper_; }
    PillButton* replayButton() const { return replayB_; }
    PillButton* restoreButton() const { return restoreB_; }
    PillButton* deleteButton() const { return deleteB_; }
    PillButton* cancelButton() const { return cancelB_; }
    PillButton* saveButton() const { return saveB_; }
    PillButton* addButton() const { return addB_; }
    PillButton* exportButton() const { return exportB_; }
    PillButton* codeButton() const { return codeB_; }
    // Per segment row, index = segment index.
    const std::vector<ShowFxButton*>& fxButtons() const { return fxBtns_; }
    const std::vector<ShowFxButton*>& paletteButtons() const { return palBtns_; }  // null: none
    const std::vector<QLineEdit*>& secFields() const { return secFields_; }
    const std::vector<ShowStepper*>& secSteppers() const { return secSteppers_; }
    const std::vector<ShowIconButton*>& soloButtons() const { return soloBtns_; }
    const std::vector<ShowIconButton*>& upButtons() const { return upBtns_; }
    const std::vector<ShowIconButton*>& downButtons() const { return downBtns_; }
    const std::vector<ShowIconButton*>& deleteRowButtons() const { return delBtns_; }
    const std::vector<QLabel*>& numberLabels() const { return numberLs_; }
    // The lines between rows ("↓ …", "↺ …").
    const std::vector<QLabel*>& transitionLines() const { return transLines_; }
    ShowFxPicker* picker() const { return picker_; }
    // The open delete confirmation, while it asks.
    QMessageBox* confirmation() const { return confirm_; }
    // The question Escape asks before an edited show is dropped, while it asks.
    QMessageBox* discardQuestion() const { return discardAsk_; }
    // The palette menu of a segment, built as its button shows it (for the
    // snapshot and tests); it deletes itself when closed.
    QMenu* paletteMenu(int segment);

    // The status line's refresh (the 0.25 s timer runs it while open).
    void tick();
    // Shows a message for 2.5 s (a newer message stays).
    void flash(const std::string& text);

    // What the editor shows of effects.
    QImage thumb(const std::string& effect);
    std::vector<std::string> palettes(const std::string& effect) const;
    QImage swatch(const std::string& effect);
    // A picker for segment `i` (a valid index).
    ShowFxPicker* makePicker(int i);
    // Puts an effect into a segment, as the picker and the palette menu do.
    void pickFx(int i, const std::string& effect);
    // A segment's length, as typing or stepping sets it.
    void setSec(int i, double seconds);
    // The show the export and the share code carry.
    std::shared_ptr<ShowDef> exportDef() const;

  private:
    LightShowEditor(Host host, const std::optional<std::string>& editing, bool music);

    void build();
    QWidget* buildHeader();
    QWidget* buildLeft();
    QWidget* buildRight();
    void rebuildRows();
    // Parts of rebuildRows().
    void clearRows();
    QWidget* segmentRow(size_t i, size_t n, const std::string& tip);
    void addRowActions(QHBoxLayout* h, size_t i, size_t n);
    void refreshOpts();
    void preview();
    void dropRun();
    void close();
    double shownSec(int i) const;
    void setFxButton(ShowFxButton& b, const std::string& effect);
    void setPalButton(ShowFxButton& b, const std::string& effect);
    void refreshRowLength(int i);
    void edited();

    // Actions of the controls.
    void secChanged(int i, double value);
    void secTyped(int i);
    void upTapped(int i);
    void downTapped(int i);
    void delTapped(int i);
    void addTapped();
    void soloTapped(int i);
    void replayTapped();
    void fxTapped(int i);
    void palTapped(int i);
    void transToggled(int k);
    void trChanged(double value);
    void trModeChanged(int segment);
    void trFixedPicked(int index);
    void everyToggled(bool on);
    void everyChanged(double value);
    void loopChanged(bool on);
    void shuffleChanged(bool on);
    void saveTapped();
    void cancelTapped();
    void escapePressed();
    void restoreTapped();
    void deleteTapped();
    void exportTapped();
    void copyCodeTapped();

    Host host_;
    std::shared_ptr<ShowDef> def_;
    std::optional<std::string> original_;
    bool dirty_ = false;
    bool keepAlive_ = false;
    QTimer* timer_ = nullptr;
    QPointer<QDialog> panel_;
    QLineEdit* nameF_ = nullptr;
    ThemedLabel* msgL_ = nullptr;
    ThemedLabel* totalL_ = nullptr;
    ThemedLabel* statusL_ = nullptr;
    QVBoxLayout* rowsBox_ = nullptr;
    QWidget* rowsDoc_ = nullptr;
    QScrollArea* rowsScroll_ = nullptr;
    std::vector<QCheckBox*> transBoxes_;
    ShowStepper* trStepper_ = nullptr;
    ThemedLabel* trL_ = nullptr;
    SwitchControl* loopSw_ = nullptr;
    SwitchControl* shuffleSw_ = nullptr;
    SegmentedRow* trModeSeg_ = nullptr;
    QComboBox* trFixedPop_ = nullptr;
    SwitchControl* everySw_ = nullptr;
    ShowStepper* everyStepper_ = nullptr;
    ThemedLabel* everyL_ = nullptr;
    ThemedLabel* trHint_ = nullptr;
    PillButton* replayB_ = nullptr;
    PillButton* restoreB_ = nullptr;
    PillButton* deleteB_ = nullptr;
    PillButton* cancelB_ = nullptr;
    PillButton* saveB_ = nullptr;
    PillButton* addB_ = nullptr;
    PillButton* exportB_ = nullptr;
    PillButton* codeB_ = nullptr;
    std::vector<ShowFxButton*> fxBtns_;
    std::vector<ShowFxButton*> palBtns_;
    std::vector<QLineEdit*> secFields_;
    std::vector<ShowStepper*> secSteppers_;
    std::vector<ShowIconButton*> soloBtns_, upBtns_, downBtns_, delBtns_;
    std::vector<QLabel*> numberLs_;
    std::vector<QLabel*> transLines_;
    QPointer<ShowFxPicker> picker_;
    QPointer<QMessageBox> confirm_;
    QPointer<QMessageBox> discardAsk_;
    std::optional<int> solo_;
    std::map<std::string, QImage> thumbCache_;
    std::map<std::string, QImage> swatchCache_;
    // Set while rows are rebuilt: the fields' end of editing is not typing.
    bool rebuilding_ = false;
};

}  // namespace ovik
