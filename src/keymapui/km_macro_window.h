#pragma once

#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "keymap/km_config.h"
#include "keymapui/km_macro_editor.h"
#include "platform/files/store_file.h"

class QHBoxLayout;
class QInputDialog;
class QMessageBox;

namespace ovik {

class KMCard;
class KMTextButton;
class PillButton;
class ThemedLabel;

// One macro of the library window's list: its name and a summary of its
// keys and uses. A click anywhere in it selects it.
class KMMacroRow : public QWidget {
    Q_OBJECT
  public:
    KMMacroRow(KMMacroDef m, bool selected, std::function<void()> click, QWidget* parent = nullptr);

    const KMMacroDef& macro() const { return m_; }
    bool on() const { return on_; }
    bool hovered() const { return hover_; }
    // "3 个按键 · 2 个键在用", counted now.
    QString summary() const;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    KMMacroDef m_;
    bool on_ = false;
    std::function<void()> click_;
    bool hover_ = false;
};

// The macro library window: the library's macros as a list with buttons to
// make, rename, copy and delete them, and the editor of the selected one.
// Opened for a key, it makes a macro at once and offers to hand it back.
// One for the process; every change goes through the remapping engine.
// Main thread only.
class KMMacroWindow : public QObject {
    Q_OBJECT
  public:
    struct Assign {
        std::string name;
        std::function<void(const std::string&)> done;
    };

    static KMMacroWindow& shared();

    void open(std::optional<std::string> select, std::optional<Assign> newFor, bool show = true);
    void reload();
    // Names the damaged key-map file in damageL_ (none: hides it).
    void showDamage(const std::optional<StoreFile::Damage>& d);
    // Says in problemL_ why the library's last change is not in the file, or
    // was not taken at all (nothing to say: hides it).
    void showWriteProblem();
    QWidget* windowForSnapshot() const { return win_; }

    void newMacro();
    void rename();
    void duplicate();
    void remove();
    void select(const std::string& id);
    void useTapped();

    // For tests and the snapshot run.
    const std::optional<std::string>& selected() const { return selected_; }
    KMMacroEditor* editor() const { return editor_; }
    QWidget* editorBox() const { return editorBox_; }
    ThemedLabel* emptyL() const { return emptyL_; }
    QWidget* banner() const { return banner_; }
    ThemedLabel* bannerL() const { return bannerL_; }
    // The line naming a key-map file (it holds the macro library) that could
    // not be read; hidden when there is none.
    ThemedLabel* damageL() const { return damageL_; }
    // The line saying that a change was refused or could not be written.
    ThemedLabel* problemL() const { return problemL_; }
    PillButton* useB() const { return useB_; }
    QWidget* list() const { return list_; }
    std::vector<KMMacroRow*> rows() const;
    KMTextButton* button(const QString& title) const;
    bool assigning() const { return assign_.has_value(); }
    // The editor's surroundings (tests: a fake scheduler, clock, hub).
    void setEditorEnv(KMMacroEditor::Env env);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    KMMacroWindow() = default;
    void build();
    void reloadList();
    void windowWillClose();
    void changedByEditor(const KMMacroDef& def);
    void setUseTitle(const KMMacroDef& m);
    std::vector<KMMacroDef> library() const;
    std::optional<KMMacroDef> find(const std::optional<std::string>& id) const;

    QPointer<QWidget> win_;
    QWidget* list_ = nullptr;
    QScrollArea* listScroll_ = nullptr;
    KMMacroEditor* editor_ = nullptr;
    std::optional<std::string> selected_;
    QScrollArea* editorBox_ = nullptr;
    ThemedLabel* emptyL_ = nullptr;
    QWidget* banner_ = nullptr;
    ThemedLabel* bannerL_ = nullptr;
    ThemedLabel* damageL_ = nullptr;
    ThemedLabel* problemL_ = nullptr;
    PillButton* useB_ = nullptr;
    std::vector<KMTextButton*> buttons_;
    std::optional<Assign> assign_;
    KMMacroEditor::Env editorEnv_;
};

}  // namespace ovik
