#pragma once

#include <QImage>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boards/key_slot.h"
#include "zonesui/fx_grids.h"
#include "effects/reactive_effect.h"
#include "platform/files/store_file.h"
#include "presets/custom_def.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QSlider;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace ovik {

namespace platform {
class Clock;
class SerialQueue;
}
class CatTabsView;
class CfxLabel;
class ColorWell;
class CustomFxStore;
class PillButton;
class QuickChip;
class SwitchControl;
class ZoneKeyboardView;
class ZoneRow;

// The editor of one custom zoned effect: the board's keys split into up to
// eight zones, each running an effect of its own (at its speed, tinted, or
// as a flat colour), and a rest colour for the keys in no zone. It works on
// a copy of the definition; nothing reaches the store before a save, while
// every change plays on the board at once through the host. It opens as a
// window of the lights page (modal to it), keeps itself alive while open
// and goes away when closed. Main thread.
class CustomFxEditor : public QObject {
    Q_OBJECT

  public:
    // What the opener hands over.
    using PresetTold = std::function<void(const std::optional<std::string>& name)>;
    struct Host {
        KeySlots keys;             // the board's keys (after calibration)
        std::string optPrefix;     // the board's settings prefix
        QPointer<QWidget> window;  // the window the editor is modal to; none: free-standing
        // Plays an effect on the board while editing.
        std::function<void(const ReactiveEffect&)> preview;
        // Told the stored name after a save, and on closing after one.
        std::function<void(const std::string&)> saved;
        // Told that editing ended without a save that still stands.
        std::function<void()> cancelled;
        // Stores a saved zoned effect with the board's overlay as a preset,
        // then tells `told` on the main thread: the preset's name once its
        // file holds it, none when nothing was stored or its write failed.
        std::function<void(const std::string& stored, PresetTold told)> asPreset;
    };
    // Where the editor keeps and takes things. The program takes the
    // defaults.
    struct Env {
        CustomFxStore* store = nullptr;          // null: the shared store
        const platform::Clock* clock = nullptr;  // null: the system clock
        // Where an export goes (the proposed file name in); none: cancelled.
        // Empty: the system's save dialog, which answers later.
        std::function<std::optional<std::filesystem::path>(const std::string& proposed)>
            chooseExport;
        // Where an export is encoded and written; null: the presets' transfer
        // queue. The outcome comes back on the main thread.
        platform::SerialQueue* exportQueue = nullptr;
    };

    // Opens an editor on the stored definition `editing` (a new one when
    // none is given or the store has no such definition) and shows it.
    static CustomFxEditor* open(Host host, const std::optional<std::string>& editing);
    static CustomFxEditor* open(Host host, const std::optional<std::string>& editing, Env env);
    // The editors open now, in the order they were opened.
    static std::vector<CustomFxEditor*> openEditors();
    // Renders an editor holding a canned definition into a PNG without
    // showing it (the page snapshot's SNAP_CFX); the states are "empty",
    // "multi", "show" and "missing", anything else the new definition.
    // False when no picture could be written.
    [[nodiscard]] static bool snapshot(Host host, const std::string& path,
                                       const std::optional<std::string>& state);
    [[nodiscard]] static bool snapshot(Host host, const std::string& path,
                                       const std::optional<std::string>& state, Env env);

    // The definition a new editor starts with: one zone "第 1 块" on the
    // board's main key block playing "波浪·彩虹", rest "dim", named
    // "我的分区灯效" (numbered when the store has it).
    static CustomDef newDef(const KeySlots& keys, const CustomFxStore& store);
    static QColor zoneColor(int zone);
    // Effects a new zone tries, in order, skipping those in use.
    static const std::vector<std::string>& newZoneEffects();

    ~CustomFxEditor() override;

    // --- State (read access for the page and tests).
    const CustomDef& def() const { return def_; }
    int cur() const { return cur_; }
    bool dirty() const { return dirty_; }
    bool committed() const { return committed_; }
    const std::optional<std::string>& original() const { return original_; }
    size_t undoDepth() const { return undoStack_.size(); }
    const std::optional<ReactiveEffect>& effect() const { return effect_; }
    const std::optional<std::string>& catSel() const { return catSel_; }
    QString message() const;
    bool messageWarns() const { return msgWarn_; }
    bool isOpen() const { return open_; }
    // The switch alert while it asks.
    QMessageBox* switchAlert() const { return alert_; }

    // The controls, as built.
    struct Controls {
        CfxPanel* panel = nullptr;
        ZoneKeyboardView* kb = nullptr;
        QLineEdit* nameF = nullptr;
        CfxLabel* msgL = nullptr;
        QPushButton* listPop = nullptr;
        QMenu* listMenu = nullptr;
        PillButton* asPresetB = nullptr;
        PillButton* exportB = nullptr;
        PillButton* undoB = nullptr;
        PillButton* cancelB = nullptr;
        PillButton* saveB = nullptr;
        std::vector<QuickChip*> quickChips;
        PillButton* addZoneB = nullptr;
        QVBoxLayout* zoneList = nullptr;
        QWidget* zoneListBox = nullptr;
        QComboBox* restPop = nullptr;
        ColorWell* restWell = nullptr;
        QWidget* zoneBox = nullptr;
        CfxLabel* zoneEmpty = nullptr;
        QLabel* zoneTitleL = nullptr;
        QLineEdit* fxSearch = nullptr;
        CatTabsView* catTabs = nullptr;
        QScrollArea* fxScroll = nullptr;
        FxGridView* fxGrid = nullptr;
        CfxLabel* palHead = nullptr;
        QScrollArea* palScroll = nullptr;
        PaletteGridView* palGrid = nullptr;
        CfxLabel* palNone = nullptr;
        QWidget* tintRow = nullptr;
        CfxLabel* tintLbl = nullptr;
        ColorWell* tintWell = nullptr;
        SwitchControl* tintSw = nullptr;
        QWidget* speedRow = nullptr;
        QSlider* speedS = nullptr;
        QLabel* speedL = nullptr;
        PillButton* clearB = nullptr;
        PillButton* deleteB = nullptr;
    };
    const Controls& ui() const { return ui_; }
    // The zone rows of the list, in zone order.
    std::vector<ZoneRow*> zoneRows() const;

    // --- Behaviour the page and tests reach directly.
    // One preview step, as the window's timer runs it 30 times a second.
    void tick();
    // The offered effects for the current zone and search text.
    std::vector<FxGridView::Section> fxSections() const;
    // Whether a single tint colour suits an effect (its lit colours keep
    // close to one hue); remembered per name.
    bool tintable(const std::string& name);
    // One frame of an effect on the board at time t, at speed 1.
    Frame frame(const ReactiveEffect& e, double t) const;
    // The speed slider's value for a speed, and the speed of a value.
    static int sliderValue(double speed);
    static double sliderSpeed(int value);
    // A speed as the label shows it ("%.2g×").
    static QString speedText(double speed);

  private:
    CustomFxEditor(Host host, std::optional<CustomDef> def, Env env);

    CustomFxStore& store() const;
    double now() const;
    void show();
    void build();
    QWidget* buildTopRow();
    QWidget* buildLeft();
    QWidget* buildRight();
    void installGridCallbacks();

    // State, undo and refresh.
    void snap(const std::optional<std::string>& key);
    void undoTapped();
    void rebuildEffect();
    void refreshZones();
    void refreshZoneBox();
    void refreshRest();
    void refreshTop();
    void refreshQuick();
    void redrawAndMark();
    void selectZone(int i);
    void renameZone(int i, const std::string& text);
    void showMsg(const std::string& text, bool warn = false);
    QImage thumbOf(const FxGridView::Item& item, bool live);
    void refreshLiveThumbs();
    bool zoneValid() const { return cur_ >= 0 && cur_ < int(def_.zones.size()); }
    std::vector<CustomDef::KeyId> zoneKeyIds(int zone) const;

    // The effect grid.
    void fillFx(bool scroll);
    void scrollFxToSelected();
    bool gridSelected(const FxGridView::Item& item) const;
    void effectPicked(const std::string& name, bool fromPalette);

    // Editing actions.
    void newZone();
    bool ensureZone();
    void addZone();
    void clearZone();
    void deleteZone();
    void picked(const std::vector<int64_t>& keySlots, std::optional<int64_t> anchor);
    void quickTapped(QuickChip* chip);
    void applyTint(bool drag);
    void tintPicked();
    void tintChanged();
    void speedChanged();
    void restChanged();
    void searchEdited();
    void nameEdited();

    // Saving, closing, switching and export.
    std::string exportName() const;
    // Stores the definition as it is; the outcome of its write follows on
    // the main thread: `then` runs with the stored name once it is in the
    // file (no `then`: the line says it is saved); a failed write is said
    // on the message line and keeps the work.
    void saveNow(std::function<void(const std::string& name)> then);
    void saveWritten(const StoreFile::WriteResult& w, const std::string& name,
                     const CustomDef& saved, const QString& field,
                     const std::optional<std::string>& before,
                     const std::function<void(const std::string& name)>& then);
    void saveTapped();
    void saveAsPresetTapped();
    void cancelTapped();
    void listPicked(const std::optional<std::string>& name);
    void switchTo(const std::optional<std::string>& name);
    void exportTapped();
    void exportTo(const std::optional<std::filesystem::path>& path, const CustomDef& copy,
                  const std::string& created);

    // What closing tells the host: the last saved version while the store
    // still holds it, else that nothing saved stands.
    struct Closing {
        std::function<void(const std::string&)> saved;
        std::function<void()> cancelled;
        CustomFxStore* store = nullptr;
        bool committed = false;
        std::optional<std::string> original;
        void tell() const;
    };
    // The saves still on their way to the file, shared with their
    // callbacks: an editor closed meanwhile leaves what it would have told
    // here, brought up to date as each save turns out, and the host hears
    // it once the last one did (the store writes them all the same).
    struct InFlight {
        int count = 0;
        std::optional<Closing> closed;
        void settled(const StoreFile::WriteResult& w, const std::string& name,
                     const std::optional<std::string>& before);
    };
    Closing closing();

    // Canned definitions of the snapshot mode.
    void applySnapState(const std::string& state);
    bool writePicture(const std::string& path);

    Host host_;
    Env env_;
    CustomDef def_;
    std::optional<std::string> original_;
    int cur_ = 0;
    bool dirty_ = false;
    bool committed_ = false;
    bool open_ = false;
    bool built_ = false;
    Controls ui_;
    std::optional<std::string> catSel_;
    QTimer* timer_ = nullptr;
    int ticks_ = 0;
    std::optional<ReactiveEffect> effect_;
    std::vector<std::pair<CustomDef, int>> undoStack_;
    std::optional<std::string> lastUndoKey_;
    std::map<std::string, QImage> thumbCache_;
    std::map<std::string, QImage> liveThumbs_;
    std::map<std::string, bool> tintableCache_;
    bool msgWarn_ = false;
    QPointer<QMessageBox> alert_;
    bool filling_ = false;  // controls are being set from the state
    std::shared_ptr<InFlight> inFlight_ = std::make_shared<InFlight>();
};

}  // namespace ovik
