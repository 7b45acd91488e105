#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "drivers/k99/mchose_keymap_link.h"
#include "keymap/km_config.h"
#include "keymapui/km_capture_hub.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QVBoxLayout;

namespace ovik {

class KMKeyField;
class KMMacroPicker;
class KMRepeatPicker;
class KMMenuButton;
class KMPopover;
class PillButton;
class SegmentedRow;
class ThemedLabel;

// The pop-over editor of one key: it asks what the key shall do and hands
// the answer to whoever opened it, storing nothing itself. In soft mode the
// answer is an action of the remapping (a key, a combination, a media key,
// a macro of the library, a program to start, a lighting command, or
// nothing); in hard mode it is an entry of the K99 V3's own keymap (a key, a
// combination or a media key). Main thread only.
class KMEditor : public QWidget {
    Q_OBJECT
  public:
    struct Mode {
        bool hard = false;
        bool layerFn = false;  // soft mode: the key is on the Fn layer
        static Mode soft(bool layerFn) { return {false, layerFn}; }
        static Mode hardMode() { return {true, false}; }
    };
    // Exactly one of the three is set.
    struct Result {
        std::optional<KMAction> action;
        std::optional<MKKey> hard;
        bool reset = false;
    };

    KMEditor(Mode mode, const std::string& source, std::optional<int64_t> sourceUsage,
             std::optional<KMAction> current, std::optional<MKKey> hardCurrent,
             std::function<void(const Result&)> onDone, KMCaptureHub* hub = nullptr,
             QWidget* parent = nullptr);
    ~KMEditor() override;

    // Set by the host before the editor shows.
    std::optional<std::string> boardId;
    std::function<void()> onSetLayerKey;
    std::function<void()> onNewMacro;
    std::function<void()> closer;
    std::function<void(bool)> sticky;

    // The tab ids in order, and the selected one.
    const std::vector<std::string>& tabIDs() const { return tabIDs_; }
    std::string tab() const;
    void selectTab(const std::string& id);
    const KMAction& act() const { return act_; }
    // The warnings shown under the tab, one per line; empty: none.
    QString warnings() const;

    // The controls, for the host and for tests.
    SegmentedRow* tabs() const { return tabs_; }
    KMKeyField* keyPop() const { return keyPop_; }
    KMKeyField* comboPop() const { return comboPop_; }
    QComboBox* mediaPop() const { return mediaPop_; }
    KMMenuButton* ovikPop() const { return ovikPop_; }
    const std::string& ovikSel() const { return ovikSel_; }
    PillButton* recB() const { return recB_; }
    // What a running capture says of the desktop's shortcuts.
    ThemedLabel* recNote() const { return recNote_; }
    PillButton* comboRecB() const { return comboRecB_; }
    const std::vector<QCheckBox*>& modBoxes() const { return modBoxes_; }
    ThemedLabel* appL() const { return appL_; }
    KMPopover* pickPop() const { return pickPop_; }
    QWidget* body() const { return body_; }
    // The macro tab's pickers; null on other tabs (the repeat picker also
    // with an empty library).
    KMMacroPicker* macroPicker() const { return macroPicker_; }
    KMRepeatPicker* repeatPicker() const { return repeatPicker_; }
    // A button of the editor by its title; none when absent.
    PillButton* button(const QString& title) const;

    // The on-board entry's modifier byte: the key of one modifier bit, the
    // names of all bits, and the (left-hand) bits of names.
    static std::optional<int64_t> modUsage(uint8_t byte);
    static std::vector<std::string> mods(uint8_t byte);
    static uint8_t maskOf(const std::vector<std::string>& names);
    static MKKey hardKey(int64_t usage, const std::vector<std::string>& names);
    struct Media {
        int code;
        const char* title;
    };
    static const std::vector<Media>& hardMedia();
    // The working action an on-board entry opens as (hard mode).
    static KMAction fromHard(const MKKey& k, const std::optional<KMAction>& current);

    void okTapped();
    void resetTapped();
    void cancelTapped();
    void setLayerTapped();
    void recKey();
    void recCombo();
    void pickApp();
    void openKeyList(KMKeyField* field);
    void openActionList();

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    // Parts of the constructor.
    void layOutFrame(const QStringList& labels);
    void makeTabControls();
    void showCurrent();
    void build();
    void buildWarnings();
    void resetRecUI();
    void showRecNote(const std::string& tab);
    void clearBody();
    void close();
    std::vector<std::string> checkedMods() const;

    const Mode mode_;
    const std::string srcName_;
    const std::optional<int64_t> srcUsage_;
    KMAction act_;
    std::function<void(const Result&)> onDone_;
    std::vector<std::string> tabIDs_;
    SegmentedRow* tabs_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyL_ = nullptr;
    ThemedLabel* warn_ = nullptr;
    KMCatcher catcher_;
    KMKeyField* keyPop_ = nullptr;
    KMKeyField* comboPop_ = nullptr;
    QComboBox* mediaPop_ = nullptr;
    KMMenuButton* ovikPop_ = nullptr;
    std::string ovikSel_;
    KMPopover* pickPop_ = nullptr;
    ThemedLabel* recNote_ = nullptr;
    std::vector<QCheckBox*> modBoxes_;
    ThemedLabel* appL_ = nullptr;
    PillButton* recB_ = nullptr;
    PillButton* comboRecB_ = nullptr;
    KMMacroPicker* macroPicker_ = nullptr;
    KMRepeatPicker* repeatPicker_ = nullptr;
    // The controls kept from one tab body to the next.
    std::vector<QWidget*> kept_;
    // The files a file dialog of the app tab starts in.
    QString appDir_;
};

}  // namespace ovik
