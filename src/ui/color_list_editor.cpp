/*
 * Shows a list of hex colours as rows of widgets and turns clicks, typed codes and picker colours
 * into edits of that list. An action asks model_ for the changed list and passes it to commit,
 * which applies it and reports the joined text through onChange. A list from outside enters by
 * setValue, which shares apply with commit but does not call onChange, so a refresh cannot loop.
 * apply rebuilds the rows when the number of colours changed, and sync then fills the widgets.
 * wells_, fields_, rows_ and btns_ run parallel by row, with three buttons to a row.
 */
#include "ui/color_list_editor.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>

#include "effects/color_routines.h"
#include "ui/cards.h"
#include "ui/color_well.h"
#include "ui/new_badge.h"
#include "ui/scroll_views.h"
#include "ui/swatches.h"
#include "ui/symbols.h"
#include "ui/theme.h"

namespace ovik {

namespace {

QLabel* label(const QString& text, double points, const Theme::Color& color, QWidget* parent,
              QFont::Weight weight = QFont::Normal) {
    auto* l = new ThemedLabel(text, color, parent);
    l->setFont(Theme::systemFont(points, weight));
    return l;
}

// A borderless row button showing a symbol in the secondary label colour
// (an empty face when the symbol does not exist).
class SymbolButton final : public QToolButton {
  public:
    SymbolButton(const QString& symbol, const QString& tip, QWidget* parent)
        : QToolButton(parent), symbol_(symbol) {
        setAutoRaise(true);
        setToolTip(tip);
        setAccessibleName(tip);
        setFixedSize(22, 20);
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown()) {
            QPainterPath bg;
            bg.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
            p.fillPath(bg, Theme::hover().now());
        }
        // The symbol is measured first so that it can be centred: one 12 wide in the 22 wide
        // button starts at x = 5.
        const QSizeF s = Symbols::size(symbol_, 11);
        QColor ink = Theme::secondaryLabel().now();
        if (!isEnabled()) ink = Theme::quaternaryLabel().now();
        Symbols::paint(p, symbol_, QPointF((width() - s.width()) / 2, (height() - s.height()) / 2),
                       11, ink);
    }

  private:
    QString symbol_;
};

QColor qcolor(const Rgb& c) {
    return QColor::fromRgbF(c.r, c.g, c.b);
}

}  // namespace

// Builds the fixed parts. Rows and preset entries are not made here; they come with the first list
// that differs from the model's empty one.
ColorListEditor::ColorListEditor(EffectOpt opt, QWidget* parent)
    : QWidget(parent), model_(std::move(opt)) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);

    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    header->addWidget(label(QString::fromStdString(model_.opt().label), 13, Theme::label(), this));
    if (const auto& feature = model_.opt().feature) {
        const auto& since = Theme::featureSince();
        if (auto it = since.find(*feature); it != since.end() && Theme::isNewVersion(it->second)) {
            auto* badge = new QLabel(this);
            badge->setObjectName(QStringLiteral("newBadge"));
            badge->setPixmap(Theme::newBadge(8, devicePixelRatioF()));
            header->addWidget(badge);
        }
    }
    header->addStretch(1);
    preset_ = new QComboBox(this);
    preset_->setFont(Theme::systemFont(11.5));
    preset_->setToolTip(QStringLiteral("现成的几套颜色，选了还能接着改"));
    // activated fires for a user's choice, not for changes made by code, so sync can refill the
    // box without setting off another commit.
    connect(preset_, &QComboBox::activated, this, [this](int i) { presetPicked(i); });
    header->addWidget(preset_);
    reset_ = new QPushButton(QStringLiteral("还原默认"), this);
    reset_->setFont(Theme::systemFont(11.5));
    reset_->setToolTip(QStringLiteral("颜色和顺序回到这个灯效原来的样子"));
    connect(reset_, &QPushButton::clicked, this, [this] { resetTapped(); });
    header->addWidget(reset_);
    box->addLayout(header);

    bar_ = new GradBar(this);
    bar_->setFixedHeight(12);
    box->addWidget(bar_);

    rowsBox_ = new QVBoxLayout();
    rowsBox_->setSpacing(4);
    box->addLayout(rowsBox_);
    // The layout already puts 8 between its items, so 2 more make a gap of 10 above the add
    // button.
    box->addSpacing(10 - box->spacing());

    add_ = new QPushButton(QStringLiteral("添加颜色"), this);
    add_->setFont(Theme::systemFont(11.5));
    add_->setIcon(QIcon(Symbols::pixmap(QStringLiteral("plus"), 20, Theme::label().now())));
    connect(add_, &QPushButton::clicked, this, [this] { addTapped(); });
    box->addWidget(add_, 0, Qt::AlignLeft);

    auto* note = label(QString::fromStdString(model_.note()), 11, Theme::secondaryLabel(), this);
    note->setWordWrap(true);
    box->addWidget(note);
}

QString ColorListEditor::value() const {
    return QString::fromStdString(model_.value());
}

void ColorListEditor::setValue(const QString& text) {
    apply(ColorListModel::split(text.toStdString()));
}

void ColorListEditor::setEditable(bool on) {
    if (on == editable_) return;
    editable_ = on;
    sync();
}

void ColorListEditor::apply(ColorListModel::Hexes list) {
    // The rows must exist before sync writes to them. With an unchanged count the widgets are
    // kept, so a colour drag or a field's focus survives the update.
    const ColorListModel::Change change = model_.apply(std::move(list));
    if (change == ColorListModel::Change::none) return;
    if (change == ColorListModel::Change::count) rebuildRows();
    sync();
}

void ColorListEditor::rebuildRows() {
    // deleteLater, not delete: the rebuild can run inside the clicked signal of a button in one of
    // these rows, which must outlive its own handler.
    for (QWidget* r : rows_) {
        rowsBox_->removeWidget(r);
        r->deleteLater();
    }
    rows_.clear();
    wells_.clear();
    fields_.clear();
    btns_.clear();
    for (int i = 0; i < model_.count(); ++i) {
        auto* row = new QWidget(this);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        auto* index = label(QString::number(i + 1), 11, Theme::tertiaryLabel(), row);
        index->setFixedWidth(12);
        h->addWidget(index);
        auto* well = new ColorWell(row);
        well->setFixedSize(40, 20);
        // Handlers capture the row number, not a colour. That stays right because a change of
        // count replaces the rows, and a reorder moves colours between rows while the widgets stay
        // put.
        connect(well, &ColorWell::changed, this, [this, i] { wellChanged(i); });
        h->addWidget(well);
        auto* field = new QLineEdit(row);
        QFont mono(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        mono.setPixelSize(12);
        field->setFont(mono);
        field->setPlaceholderText(QStringLiteral("#RRGGBB"));
        field->setToolTip(QStringLiteral("输入色值，回车生效"));
        field->setFixedWidth(76);
        connect(field, &QLineEdit::returnPressed, this, [this, i] { hexEdited(i); });
        h->addWidget(field);
        h->addStretch(1);
        QToolButton* up =
            new SymbolButton(QStringLiteral("chevron.up"), QStringLiteral("上移"), row);
        QToolButton* down =
            new SymbolButton(QStringLiteral("chevron.down"), QStringLiteral("下移"), row);
        QToolButton* remove =
            new SymbolButton(QStringLiteral("minus.circle"), QStringLiteral("删掉这个颜色"), row);
        connect(up, &QToolButton::clicked, this, [this, i] { upTapped(i); });
        connect(down, &QToolButton::clicked, this, [this, i] { downTapped(i); });
        connect(remove, &QToolButton::clicked, this, [this, i] { removeTapped(i); });
        h->addWidget(up);
        h->addWidget(down);
        h->addWidget(remove);
        rowsBox_->addWidget(row);
        rows_.push_back(row);
        wells_.push_back(well);
        fields_.push_back(field);
        btns_.insert(btns_.end(), {up, down, remove});
    }
    updateGeometry();
    // Layouts further up may still hold the old height, so the ancestors are told to measure again
    // as well.
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) w->updateGeometry();
}

void ColorListEditor::sync() {
    const auto& hexes = model_.hexes();
    for (size_t i = 0; i < hexes.size() && i < wells_.size(); ++i) {
        // A text that does not parse leaves the well at its former colour. setColor emits nothing,
        // so this does not come back as an edit.
        if (auto c = parseHex(hexes[i])) wells_[i]->setColor(qcolor(*c));
        // A field being typed in keeps its unfinished text.
        if (!fields_[i]->hasFocus()) fields_[i]->setText(QString::fromStdString(hexes[i]));
    }
    bar_->setHexes(hexes);

    preset_->clear();
    for (const OptPreset& p : model_.opt().presets)
        preset_->addItem(QString::fromStdString(p.name));
    const int picked = model_.presetIndex();
    if (picked >= 0) {
        preset_->setCurrentIndex(picked);
    } else {
        // No preset matches, so a disabled last entry stands for the custom list: with three
        // presets it sits at index 3, shown but not selectable.
        preset_->addItem(QStringLiteral("自定义"));
        const int last = preset_->count() - 1;
        if (auto* items = qobject_cast<QStandardItemModel*>(preset_->model())) {
            items->item(last)->setEnabled(false);
        }
        preset_->setCurrentIndex(last);
    }

    reset_->setEnabled(model_.canReset(editable_));
    add_->setEnabled(model_.canAdd(editable_));
    // Row 1 owns indexes 3, 4 and 5. With two rows the size is 6, so i = 2 fails the test (8 < 6)
    // and the loop ends.
    for (size_t i = 0; i * 3 + 2 < btns_.size(); ++i) {
        const int row = static_cast<int>(i);
        btns_[i * 3]->setEnabled(model_.canUp(row, editable_));
        btns_[i * 3 + 1]->setEnabled(model_.canDown(row, editable_));
        btns_[i * 3 + 2]->setEnabled(model_.canRemove(editable_));
    }
    for (ColorWell* w : wells_) w->setEnabled(editable_);
    for (QLineEdit* f : fields_) f->setEnabled(editable_);
    preset_->setEnabled(editable_);
}

// An absent list means the model refused, and nothing is applied or reported. The list is applied
// before onChange runs, so value() gives the new text, and an owner that answers with setValue of
// the same text finds nothing to change.
void ColorListEditor::commit(const std::optional<ColorListModel::Hexes>& list, bool fromWell) {
    if (!list) return;
    // A well the panel still drives would overwrite the edit with its colour.
    if (!fromWell) ColorWell::deactivateAll();
    apply(*list);
    if (onChange) onChange(value());
}

void ColorListEditor::presetPicked(int index) {
    commit(model_.preset(index));
}

void ColorListEditor::resetTapped() {
    commit(model_.reset());
}

void ColorListEditor::addTapped() {
    commit(model_.add());
}

void ColorListEditor::wellChanged(int row) {
    if (row < 0 || static_cast<size_t>(row) >= wells_.size()) return;
    const QColor c = wells_[static_cast<size_t>(row)]->color().toRgb();
    if (!c.isValid()) return;
    // Passing true keeps the well active; otherwise the first step of a drag would cut it off from
    // the panel.
    commit(model_.recolor(row, Rgb{c.redF(), c.greenF(), c.blueF()}), true);
}

void ColorListEditor::hexEdited(int row) {
    if (row < 0 || static_cast<size_t>(row) >= fields_.size()) return;
    QLineEdit* field = fields_[static_cast<size_t>(row)];
    // For example "ff8800" is taken as "#FF8800", while "#F80" is refused for its length and the
    // stored colour is put back.
    auto list = model_.typed(row, field->text().toStdString());
    if (!list) {
        if (row < model_.count()) {
            field->setText(QString::fromStdString(model_.hexes()[static_cast<size_t>(row)]));
        }
        QApplication::beep();
        return;
    }
    // Return ends the edit, so the field shows the stored form again.
    field->clearFocus();
    commit(list);
}

// A move swaps two neighbours, so the count stays and the rows are reused.
void ColorListEditor::upTapped(int row) {
    commit(model_.up(row));
}

void ColorListEditor::downTapped(int row) {
    commit(model_.down(row));
}

void ColorListEditor::removeTapped(int row) {
    commit(model_.remove(row));
}

}  // namespace ovik
