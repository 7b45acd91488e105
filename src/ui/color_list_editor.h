#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "effects/effect_opt.h"
#include "ui/color_list_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ovik {

class ColorWell;
class GradBar;

// Edits one colour-list option: a title with ready-made sets and a reset, a
// gradient preview, one row per colour (well, hex field, move up, move down,
// remove), an add button and a note with the limits. It stores nothing:
// every committed list goes to `onChange`, and the owner's refresh comes
// back through setValue.
class ColorListEditor final : public QWidget {
    Q_OBJECT

  public:
    explicit ColorListEditor(EffectOpt opt, QWidget* parent = nullptr);

    const ColorListModel& model() const { return model_; }
    QString value() const;
    // Shows a stored list text; nothing changes when the list is the same.
    void setValue(const QString& text);

    // Whether the editor takes edits at all (the option panel turns it off
    // for an option whose dependency is not met).
    bool editable() const { return editable_; }
    void setEditable(bool on);

    std::function<void(const QString& list)> onChange;

    // The controls, for the panel's tests and snapshots.
    QComboBox* presetBox() const { return preset_; }
    QPushButton* resetButton() const { return reset_; }
    QPushButton* addButton() const { return add_; }
    GradBar* bar() const { return bar_; }
    const std::vector<ColorWell*>& wells() const { return wells_; }
    const std::vector<QLineEdit*>& fields() const { return fields_; }
    // Three per row: up, down, remove.
    const std::vector<QToolButton*>& buttons() const { return btns_; }

    // The actions, by row.
    void presetPicked(int index);
    void resetTapped();
    void addTapped();
    void wellChanged(int row);
    void hexEdited(int row);
    void upTapped(int row);
    void downTapped(int row);
    void removeTapped(int row);

  private:
    void apply(ColorListModel::Hexes list);
    void rebuildRows();
    void sync();
    void commit(const std::optional<ColorListModel::Hexes>& list, bool fromWell = false);

    ColorListModel model_;
    bool editable_ = true;
    QComboBox* preset_ = nullptr;
    QPushButton* reset_ = nullptr;
    GradBar* bar_ = nullptr;
    QVBoxLayout* rowsBox_ = nullptr;
    QPushButton* add_ = nullptr;
    std::vector<ColorWell*> wells_;
    std::vector<QLineEdit*> fields_;
    std::vector<QToolButton*> btns_;
    std::vector<QWidget*> rows_;
};

}  // namespace ovik
