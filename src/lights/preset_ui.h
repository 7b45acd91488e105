#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lights/doc_graveyard.h"
#include "lights/preset_row_window.h"
#include "platform/files/store_file.h"
#include "presets/ovik_preset.h"
#include "ui/click_card.h"
#include "zones/preset_transfer.h"

class QLineEdit;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace ovik {

class CustomFxStore;
class Lights;
namespace platform {
class SerialQueue;
}
class PresetStore;
class RoundIconButton;
namespace page {
class Label;
}

// One saved preset in the presets pop-over: its name (or, while it is being
// renamed, an edit field), the "使用中" badge of the preset applied last, a
// one-line summary and the "⋯" button of its menu. A click applies it when
// this keyboard can play it.
class PresetRow : public ClickCard {
    Q_OBJECT
  public:
    PresetRow(const QString& name, const QString& sub, bool ok, bool editing, bool applied,
              QWidget* parent = nullptr);

    // A click on the row.
    std::function<void()> onApply;
    // The "⋯" button, with the button to hang the menu from.
    std::function<void(QWidget* button)> onMenu;
    // Once, when an in-place rename ends: the typed text, none when cancelled.
    std::function<void(const std::optional<std::string>& text)> onRename;

    bool hover() const { return hovered(); }
    bool ok() const { return ok_; }
    bool applied() const { return marked(); }
    bool editing() const { return field_ != nullptr; }
    QLineEdit* field() const { return field_; }
    page::Label* nameLabel() const { return nameL_; }
    page::Label* subLabel() const { return subL_; }
    page::Label* badge() const { return badge_; }
    RoundIconButton* moreButton() const { return moreB_; }

    // The list let the row go: a rename still under way reports nothing, as
    // the row's index may no longer name the same preset.
    void retire() { done_ = true; }

  protected:
    // Neither a row being renamed nor one this keyboard cannot play shades
    // under the mouse or applies on a click.
    bool shadesHover() const override { return !editing() && ok_; }
    void clicked() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void endRename(const std::optional<std::string>& text);

    const bool ok_;
    QLineEdit* field_ = nullptr;
    bool done_ = false;
    page::Label* nameL_ = nullptr;
    page::Label* subL_ = nullptr;
    page::Label* badge_ = nullptr;
    RoundIconButton* moreB_ = nullptr;
};

// What the list shows while no preset is stored: a symbol, "还没有组合" and
// how to make one, inside a dashed frame.
class PresetEmptyView : public QWidget {
    Q_OBJECT
  public:
    explicit PresetEmptyView(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The presets pop-over of one lights page: saves the keyboard's look under a
// name, lists every stored preset with whether this keyboard can play it,
// applies, renames, deletes, exports and imports them. Made once, on first
// use, and kept for the page's life; it keeps no copy of the presets, every
// action reads the shared store (the list in memory) at the moment it runs,
// and the store's writes are followed: one that fails is told where the
// action that asked for it was. Main thread.
class PresetUI : public QObject {
    Q_OBJECT
  public:
    using ChooseFiles = std::function<std::optional<std::vector<std::filesystem::path>>()>;
    // What the pop-over works on. The program takes the defaults: the
    // shared stores and the system's file dialogs.
    struct Env {
        PresetStore* presets = nullptr;
        CustomFxStore* custom = nullptr;
        // Where an export goes (the proposed file name in); none: cancelled.
        PresetTransfer::ChoosePath chooseExport;
        // The files to import; none: cancelled.
        ChooseFiles chooseImport;
        // Where exports and imports run (the program's transfer queue when
        // none).
        platform::SerialQueue* queue = nullptr;
    };

    explicit PresetUI(std::weak_ptr<Lights> host);
    PresetUI(std::weak_ptr<Lights> host, Env env);
    ~PresetUI() override;

    // The content width.
    static constexpr int w = 340;

    // Closes the pop-over when it is shown; otherwise reloads the store and
    // opens it beside `from`.
    void toggle(QWidget* from);
    bool shown() const;
    // Puts the content into the state a picture of it shows: the empty
    // state with `empty`, else the stored presets with the applied (or else
    // the first) marked.
    void showSample(bool empty);

    // The "保存当前" button and Return in the name field.
    void saveTapped();
    // The row menu's items, by row index.
    void menuApply(int index);
    void menuRename(int index);
    void menuExport(int index);
    void menuDelete(int index);
    void exportAllTapped();
    void importTapped();
    // Rebuilds the list from the store.
    void reload();
    // Puts the preset at `index` onto the host's keyboard.
    void apply(int index);
    // The menu of the row at `index` ("应用", "重命名", "导出…", "删除"); it
    // deletes itself when closed.
    QMenu* rowMenu(int index);

    // Read access for the page's snapshot and for tests.
    QWidget* popover() const { return pop_; }
    QWidget* content() const { return content_; }
    QLineEdit* nameField() const { return nameF_; }
    page::Label* message() const { return msgL_; }
    bool messageWarns() const { return msgWarn_; }
    // An import or export is under way (its outcome not yet shown).
    bool busy() const { return busy_; }
    page::Label* listHeading() const { return listHead_; }
    std::vector<PresetRow*> rows() const;
    PresetEmptyView* emptyView() const;
    std::optional<int> renaming() const { return renaming_; }
    const std::optional<std::string>& appliedName() const { return appliedName_; }

  private:
    void build();
    PresetStore& store() const;
    CustomFxStore& custom() const;
    void showMsg(const std::string& text, bool warn);
    void hideMsg();
    void fitToContent();
    // Takes the rows out (their document goes whole, taken apart later).
    void clearList();
    void makeDocument();
    // Makes the rows in sight (and around) and places every row made; the
    // others are not made until scrolled to.
    void placeRows();
    PresetRow* makeRow(size_t index);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void popMenu(int index, QWidget* button);
    platform::SerialQueue& queue() const;
    // The outcome of a transfer, on the main thread.
    PresetTransfer::Done doneHandler(bool reloadAfter);
    // The window the system's file dialogs open over.
    QWidget* dialogParent() const;
    // A write of the store ended (main thread).
    void writeDone(const StoreFile::WriteResult& r);
    // An action changed the store: the message line shows `interim` (none:
    // it stays as it is) until the write holding the change ended, then
    // `doneText` (none: the line goes) or, when the write failed,
    // `failed(why)`.
    using FailText = std::function<std::string(const std::string& why)>;
    void awaitWrite(const std::optional<std::string>& interim, std::optional<std::string> doneText,
                    FailText failed);
    // The write holding the change of action `id` ended (main thread).
    void actionWritten(uint64_t id, const StoreFile::WriteResult& r);

    std::weak_ptr<Lights> host_;
    Env env_;
    QPointer<QWidget> pop_;
    QWidget* content_ = nullptr;
    QLineEdit* nameF_ = nullptr;
    page::Label* msgL_ = nullptr;
    bool msgWarn_ = false;
    bool busy_ = false;
    std::vector<std::string> damageLines_;  // the damage named above the list
    QWidget* listDoc_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QScrollArea* listArea_ = nullptr;
    std::optional<int> renaming_;
    std::optional<std::string> appliedName_;
    page::Label* listHead_ = nullptr;
    int watch_ = 0;  // the store's watch of its writes
    // What to say when the last action's write fails, and once it went
    // through; none once told.
    FailText failText_;
    std::optional<std::string> doneText_;
    uint64_t action_ = 0;        // the last action that changed the store
    bool interim_ = false;       // the message line says that action's write is under way
    bool problemShown_ = false;  // the list shows the store's unwritten note
    PresetRowWindow rows_;
    DocGraveyard graveyard_;  // documents taken out, not yet deleted
};

}  // namespace ovik
