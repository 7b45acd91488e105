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
#include <span>

#include "effects/color_routines.h"
#include "ui/color_well.h"
#include "ui/theme.h"

namespace ovik {

namespace {

// The gradient preview of the list: 48 stripes sampled along the colours,
// the hue running the shorter way round.
class GradStrip final : public QWidget {
  public:
    explicit GradStrip(QWidget* parent) : QWidget(parent) { setFixedHeight(12); }
    void setHexes(const ColorListModel::Hexes& h) {
        if (h == hexes_) return;
        hexes_ = h;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 4, 4);
        p.setClipPath(clip);
        Stops stops;
        for (const std::string& h : hexes_) {
            if (auto c = parseHex(h)) stops.push_back(toHsv(*c));
        }
        if (stops.size() < 2) return;
        constexpr int n = 48;
        const double sw = width() / double(n);
        for (int i = 0; i < n; ++i) {
            const Rgb c = lineGrad(std::span<const Hsv>(stops), (i + 0.5) / n);
            p.fillRect(QRectF(i * sw, 0, sw + 0.5, height()), QColor::fromRgbF(c.r, c.g, c.b));
        }
    }

  private:
    ColorListModel::Hexes hexes_;
};

QLabel* label(const QString& text, double points, const Theme::Color& color, QWidget* parent,
              QFont::Weight weight = QFont::Normal) {
    auto* l = new QLabel(text, parent);
    l->setFont(Theme::systemFont(points, weight));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color.now());
    l->setPalette(pal);
    return l;
}

QToolButton* rowButton(Qt::ArrowType arrow, const QString& text, const QString& tip,
                       QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    if (arrow != Qt::NoArrow) {
        b->setArrowType(arrow);
    } else {
        b->setText(text);
    }
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setFixedWidth(22);
    return b;
}

QColor qcolor(const Rgb& c) {
    return QColor::fromRgbF(c.r, c.g, c.b);
}

}  // namespace

ColorListEditor::ColorListEditor(EffectOpt opt, QWidget* parent)
    : QWidget(parent), model_(std::move(opt)) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);

    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    header->addWidget(label(QString::fromStdString(model_.opt().label), 13, Theme::label(), this));
    header->addStretch(1);
    preset_ = new QComboBox(this);
    preset_->setFont(Theme::systemFont(11.5));
    preset_->setToolTip(QStringLiteral("现成的几套颜色，选了还能接着改"));
    connect(preset_, &QComboBox::activated, this, [this](int i) { presetPicked(i); });
    header->addWidget(preset_);
    reset_ = new QPushButton(QStringLiteral("还原默认"), this);
    reset_->setFont(Theme::systemFont(11.5));
    reset_->setToolTip(QStringLiteral("颜色和顺序回到这个灯效原来的样子"));
    connect(reset_, &QPushButton::clicked, this, [this] { resetTapped(); });
    header->addWidget(reset_);
    box->addLayout(header);

    bar_ = new GradStrip(this);
    box->addWidget(bar_);

    rowsBox_ = new QVBoxLayout();
    rowsBox_->setSpacing(4);
    box->addLayout(rowsBox_);
    box->addSpacing(10 - box->spacing());

    add_ = new QPushButton(QStringLiteral("+ 添加颜色"), this);
    add_->setFont(Theme::systemFont(11.5));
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
    const ColorListModel::Change change = model_.apply(std::move(list));
    if (change == ColorListModel::Change::none) return;
    if (change == ColorListModel::Change::count) rebuildRows();
    sync();
}

void ColorListEditor::rebuildRows() {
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
        QToolButton* up = rowButton(Qt::UpArrow, {}, QStringLiteral("上移"), row);
        QToolButton* down = rowButton(Qt::DownArrow, {}, QStringLiteral("下移"), row);
        QToolButton* remove =
            rowButton(Qt::NoArrow, QStringLiteral("−"), QStringLiteral("删掉这个颜色"), row);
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
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) w->updateGeometry();
}

void ColorListEditor::sync() {
    const auto& hexes = model_.hexes();
    for (size_t i = 0; i < hexes.size() && i < wells_.size(); ++i) {
        if (auto c = parseHex(hexes[i])) wells_[i]->setColor(qcolor(*c));
        if (!fields_[i]->hasFocus()) fields_[i]->setText(QString::fromStdString(hexes[i]));
    }
    static_cast<GradStrip*>(bar_)->setHexes(hexes);

    preset_->clear();
    for (const OptPreset& p : model_.opt().presets)
        preset_->addItem(QString::fromStdString(p.name));
    const int picked = model_.presetIndex();
    if (picked >= 0) {
        preset_->setCurrentIndex(picked);
    } else {
        preset_->addItem(QStringLiteral("自定义"));
        const int last = preset_->count() - 1;
        if (auto* items = qobject_cast<QStandardItemModel*>(preset_->model())) {
            items->item(last)->setEnabled(false);
        }
        preset_->setCurrentIndex(last);
    }

    reset_->setEnabled(model_.canReset(editable_));
    add_->setEnabled(model_.canAdd(editable_));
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
    commit(model_.recolor(row, Rgb{c.redF(), c.greenF(), c.blueF()}), true);
}

void ColorListEditor::hexEdited(int row) {
    if (row < 0 || static_cast<size_t>(row) >= fields_.size()) return;
    QLineEdit* field = fields_[static_cast<size_t>(row)];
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
