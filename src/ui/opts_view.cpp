/*
 * Builds one row of controls per option and keeps the rows in step with the stored values. show()
 * rebuilds when the model reports new keys, then refreshes. A user's edit goes from the control's
 * signal through a handler bound to the option's index into send(), which calls onChange and then
 * refreshes from the reader. Handlers and refreshes find widgets through maps keyed by option key,
 * which rebuild() clears and refills along with the rows. When cardMinW is above 0, the rows are
 * gathered into one card per group and reflow() sets the cards side by side.
 */
#include "ui/opts_view.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "effects/color_routines.h"
#include "ui/cards.h"
#include "ui/color_list_editor.h"
#include "ui/color_well.h"
#include "ui/opts_controls.h"
#include "ui/scroll_views.h"
#include "ui/theme.h"

namespace ovik {

namespace {

constexpr int kRowGap = 10;
constexpr int kGroupGap = 18;
constexpr int kAfterHeader = 8;
constexpr double kDimmed = 0.4;

QLabel* makeLabel(const QString& text, double points, const Theme::Color& color, QWidget* parent,
                  QFont::Weight weight = QFont::Normal) {
    auto* l = new ThemedLabel(text, color, parent);
    l->setFont(Theme::systemFont(points, weight));
    return l;
}

// Constructing the layout with the row as parent installs it there, so a widget may go through
// hrow() or vrow() only once.
QHBoxLayout* hrow(QWidget* row, int spacing) {
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    h->setAlignment(Qt::AlignVCenter);
    return h;
}

QVBoxLayout* vrow(QWidget* row, int spacing) {
    auto* v = new QVBoxLayout(row);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(spacing);
    return v;
}

QLabel* hintLine(const QString& text, QWidget* parent) {
    QLabel* l = makeLabel(text, 11.5, Theme::secondaryLabel(), parent);
    l->setWordWrap(true);
    return l;
}

void setTip(QWidget* w, bool mono, bool blocked) {
    if (w == nullptr || !mono) return;
    // The empty text clears an earlier tip from a widget whose option is not blocked.
    w->setToolTip(blocked ? QString::fromUtf8(optvals::kMonoTip) : QString());
}

}  // namespace

// Turns the slider's whole-number position into an option value, using the bounds that buildRow()
// left on it as properties. Position 0 is the lower bound and kSliderSteps the upper; with bounds
// 1 and 3 the middle gives 2. An empty range answers its lower bound.
double sliderValue(const QSlider* s) {
    const double lo = s->property("omin").toDouble();
    const double hi = s->property("omax").toDouble();
    if (hi <= lo) return lo;
    return lo + (hi - lo) * s->value() / double(kSliderSteps);
}

namespace {

// Where the slider of a range option stands for the value `v`.
int positionOf(const QSlider* s, double v) {
    const double lo = s->property("omin").toDouble();
    const double hi = s->property("omax").toDouble();
    // The inverse of sliderValue(), rounded to the nearest position, with values outside the
    // bounds held at the ends. The test for an empty range comes first because it would divide by
    // zero, and std::clamp needs ordered bounds.
    return hi <= lo ? 0 : int(std::lround((std::clamp(v, lo, hi) - lo) / (hi - lo) * kSliderSteps));
}

void setSliderValue(QSlider* s, double v) {
    // Without the blocker, showing a stored value would come back through valueChanged as if the
    // user had moved the slider, and send() would report it and refresh again.
    const QSignalBlocker quiet(s);
    s->setValue(positionOf(s, v));
}

// The slider of a range option: one wheel notch moves the option one of its
// steps, which the stored value's two decimals keep.
class RangeSlider final : public QSlider {
  public:
    RangeSlider(double step, QWidget* parent) : QSlider(Qt::Horizontal, parent), step_(step) {}

  protected:
    // The helper works in option units, and the callback turns its result into a slider position.
    // Signals stay on here, unlike in setSliderValue(), so a wheel turn is reported just like a
    // drag.
    void wheelEvent(QWheelEvent* event) override {
        wheel_.turn(*this, *event, sliderValue(this), step_,
                    [this](double v) { setValue(positionOf(this, v)); });
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (!stepByKey(*this, *event, sliderValue(this), step_,
                       [this](double v) { setValue(positionOf(this, v)); })) {
            // Keys that stepByKey() does not take keep the slider's standard handling.
            QSlider::keyPressEvent(event);
        }
    }

  private:
    double step_;
    StepWheel wheel_;
};

}  // namespace

OptsView::OptsView(QWidget* parent) : OptsView(OptsModel::storeReader(), parent) {}

OptsView::OptsView(OptsModel::Reader read, QWidget* parent)
    : QWidget(parent), model_(std::move(read)) {
    box_ = new QVBoxLayout(this);
    box_->setContentsMargins(0, 0, 0, 0);
    // The layout adds no spacing of its own because rebuild() inserts its gaps one by one;
    // reflow() sets the card gap later.
    box_->setSpacing(0);
    box_->setAlignment(Qt::AlignTop);
}

OptsView::~OptsView() = default;

void OptsView::show(const OptList& list) {
    // New rows carry no stored values yet, so the refresh has to follow the rebuild. It also runs
    // with unchanged keys, as the stored values may have moved on meanwhile.
    if (model_.show(list)) rebuild();
    refresh();
}

// The editor belongs to the current rows, so the pointer must not be kept across a rebuild.
ColorListEditor* OptsView::colorListEditor(const std::string& key) const {
    auto it = lists.find(key);
    return it == lists.end() ? nullptr : it->second;
}

const std::map<std::string, std::string>& OptsView::groupIcons() {
    // The keys are matched byte for byte against an option's group, so a renamed group falls back
    // to the default icon in groupIcon().
    static const std::map<std::string, std::string> icons = {
        {"基础", "slider.horizontal.3"},
        {"叠加", "square.stack.3d.up"},
        {"音乐", "music.note"},
        {"心形", "heart"},
        {"波浪线", "waveform.path.ecg"},
        {"颜色", "paintpalette"},
        {"参数", "slider.horizontal.below.rectangle"},
    };
    return icons;
}

QString OptsView::groupIcon(const std::string& group) {
    auto it = groupIcons().find(group);
    return QString::fromStdString(it == groupIcons().end() ? "slider.horizontal.below.rectangle"
                                                           : it->second);
}

SettingsCard* OptsView::card(const std::string& title, const std::vector<QWidget*>& rows) {
    return new SettingsCard(QString::fromStdString(title), groupIcon(title), rows, cardW);
}

void OptsView::setLead(QWidget* lead) {
    // The member changes before the rebuild because the clearing loop spares only the current
    // lead. A previous lead that is still in the layout is hidden and deleted like an old row.
    lead_ = lead;
    rebuild();
}

void OptsView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // This is cheap while the cards are the same, since reflow() then returns at its key
    // comparison.
    if (cardMinW > 0) reflow();
}

// Drops the old rows, builds one per option into a single column, and in card mode regroups them
// into cards. The maps are emptied before any new row is made, so they never mix live controls
// with ones waiting for deletion.
void OptsView::rebuild() {
    ++builds_;
    // Taking an item out of the layout leaves its widget alive, so the two are released
    // separately. The widget is deleted later because a rebuild can be started from a signal of
    // that very control, and hidden now so that it does not linger on screen until then.
    while (QLayoutItem* item = box_->takeAt(0)) {
        if (QWidget* w = item->widget(); w != nullptr && w != lead_) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    children_.clear();
    cards_.clear();
    fadeIn_.clear();
    rows.clear();
    wells.clear();
    sliders.clear();
    switches.clear();
    segs.clear();
    hintLs.clear();
    segRows.clear();
    lists.clear();
    texts.clear();
    headers.clear();

    const OptList& list = model_.list();
    for (size_t i = 0; i < list.size(); ++i) {
        const EffectOpt& opt = list[i];
        QWidget* row = buildRow(static_cast<int>(i), opt);
        const int depth = model_.depth(opt);
        if (depth > 0) {
            auto* wrap = new QWidget(this);
            auto* v = vrow(wrap, 0);
            // Two levels of dependency indent by 28. From here on the wrapper stands for the row,
            // so dimming and tips apply to it.
            v->setContentsMargins(depth * optvals::kIndent, 0, 0, 0);
            row->setParent(wrap);
            v->addWidget(row);
            row = wrap;
        }
        rows[opt.key] = row;
        // The test looks only at the option before, so a group that is split up in the list gets a
        // header for each run of it.
        if (grouped && (i == 0 || list[i - 1].group != opt.group)) {
            if (!children_.empty()) box_->addSpacing(kGroupGap);
            auto* header = new QWidget(this);
            auto* h = hrow(header, 6);
            h->addWidget(
                new SymbolView(groupIcon(opt.group), 11.5, Theme::secondaryLabel(), header), 0,
                Qt::AlignVCenter);
            h->addWidget(makeLabel(QString::fromStdString(opt.group), 13, Theme::secondaryLabel(),
                                   header, QFont::DemiBold));
            h->addStretch(1);
            box_->addWidget(header);
            children_.push_back(header);
            headers.push_back(opt.group);
            box_->addSpacing(kAfterHeader);
        } else if (!children_.empty()) {
            box_->addSpacing(kRowGap);
        }
        box_->addWidget(row);
        children_.push_back(row);
    }
    if (cardMinW > 0) {
        // One card per group, in the order the groups first appear.
        std::vector<std::string> groups;
        for (const EffectOpt& opt : list) {
            if (std::find(groups.begin(), groups.end(), opt.group) == groups.end()) {
                groups.push_back(opt.group);
            }
        }
        if (lead_) cards_.push_back(lead_);
        for (const std::string& g : groups) {
            std::vector<QWidget*> members;
            for (const EffectOpt& opt : list) {
                // Collecting over the whole list puts a split group into one card, in list order.
                if (opt.group == g) members.push_back(rows[opt.key]);
            }
            cards_.push_back(card(g, members));
        }
        // Cards built before the window is on screen appear at once; only later ones fade in.
        const bool visible = window() != nullptr && window()->isVisible();
        if (visible) fadeIn_.assign(cards_.begin(), cards_.end());
    }
    // The new cards may have the same option keys and count as the old ones, so without this
    // reflow() would take them as already laid out.
    flowKey_.clear();
    reflow();
}

// Turns the column left by rebuild() into a row of cards in the order of cards_. The key of option
// signature and card count makes repeated calls from refreshes and resizes return early, so the
// layout is touched once per rebuild.
void OptsView::reflow() {
    if (cardMinW <= 0 || cards_.empty()) return;
    const std::string key = model_.sig() + "|" + std::to_string(cards_.size());
    if (key == flowKey_) return;
    flowKey_ = key;
    box_->setDirection(QBoxLayout::LeftToRight);
    box_->setSpacing(int(std::lround(cardGap)));
    box_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Children that are no card go.
    for (int i = box_->count() - 1; i >= 0; --i) {
        // Going backwards keeps the indexes still to be visited valid as items are taken out.
        // Group headers and bare spacers leave here; a spacer has no widget, hence the null tests.
        QLayoutItem* item = box_->itemAt(i);
        QWidget* w = item->widget();
        if (w == nullptr || std::find(cards_.begin(), cards_.end(), w) == cards_.end()) {
            delete box_->takeAt(i);
            if (w != nullptr) {
                w->hide();
                w->deleteLater();
            }
        }
    }
    for (int i = 0; i < int(cards_.size()); ++i) {
        QWidget* c = cards_[size_t(i)];
        const int at = box_->indexOf(c);
        if (at == i) continue;
        // This removes only the layout's item; the card lives on and is inserted again. Places
        // before i are already settled, so moving a card here does not disturb them.
        if (at >= 0) delete box_->takeAt(at);
        c->setParent(this);
        box_->insertWidget(std::min(i, box_->count()), c);
        c->show();
    }
    for (const QPointer<QWidget>& w : fadeIn_) {
        // The guarded pointer is null for a card deleted meanwhile, and the cast passes over a
        // lead that is not a SettingsCard. Clearing the list afterwards lets a card fade in only
        // once.
        if (auto* sc = qobject_cast<SettingsCard*>(w.data())) sc->fadeIn();
    }
    fadeIn_.clear();
}

// Makes the row for option i and records its control under the option's key. The signal handlers
// capture i and not the option, since the list can be replaced; new keys bring new rows, so the
// index keeps matching the list. Values and enabling are left to refresh().
QWidget* OptsView::buildRow(int i, const EffectOpt& opt) {
    auto* row = new QWidget(this);
    const QString caption = QString::fromStdString(opt.label);
    switch (opt.kind) {
        case OptKind::color: {
            auto* h = hrow(row, 8);
            h->addWidget(makeLabel(caption, 13, Theme::label(), row));
            h->addStretch(1);
            auto* well = new ColorWell(row);
            well->setFixedSize(44, 22);
            connect(well, &ColorWell::changed, this, [this, i] { colorChanged(i); });
            h->addWidget(well);
            wells[opt.key] = well;
            break;
        }
        case OptKind::range: {
            auto* v = vrow(row, 2);
            auto* head = new QHBoxLayout();
            head->setSpacing(8);
            head->addWidget(makeLabel(caption, 13, Theme::label(), row));
            head->addStretch(1);
            QFont digits = Theme::systemFont(12);
            auto* value = makeLabel(QString(), 12, Theme::tertiaryLabel(), row);
            value->setFont(digits);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The fixed policy holds the number to the width of its text, and the stretch before
            // it keeps it at the right edge.
            value->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            head->addWidget(value);
            v->addLayout(head);
            auto* slider = new RangeSlider(opt.step, row);
            slider->setRange(0, kSliderSteps);
            // The slider itself counts only whole positions, so the option's real bounds travel
            // with it for sliderValue() and positionOf().
            slider->setProperty("omin", opt.min);
            slider->setProperty("omax", opt.max);
            // With tracking on, a drag reports each new position and not just the one where it
            // ends.
            slider->setTracking(true);
            connect(slider, &QSlider::valueChanged, this, [this, i] { sliderChanged(i); });
            v->addWidget(slider);
            sliders[opt.key] = {slider, value};
            break;
        }
        case OptKind::toggle: {
            auto* h = hrow(row, 8);
            h->addWidget(makeLabel(caption, 13, Theme::label(), row));
            h->addStretch(1);
            auto* sw = new SwitchControl(row);
            connect(sw, &SwitchControl::toggled, this, [this, i] { switchChanged(i); });
            h->addWidget(sw);
            switches[opt.key] = sw;
            break;
        }
        case OptKind::choice: {
            auto* v = vrow(row, 6);
            v->addWidget(makeLabel(caption, 13, Theme::label(), row));
            const std::vector<int> counts =
                optvals::choiceRows(static_cast<int>(opt.choices.size()));
            std::vector<SegmentedRow*> made;
            size_t next = 0;
            for (size_t r = 0; r < counts.size(); ++r) {
                QStringList labels;
                // The counter runs on across rows: six choices put 0 to 3 in the first row, 4 and
                // 5 in the second.
                for (int k = 0; k < counts[r] && next < opt.choices.size(); ++k, ++next) {
                    labels << QString::fromStdString(opt.choices[next]);
                }
                auto* seg = new SegmentedRow(labels, row);
                // The row number travels in the object name, from which segChanged() reads it
                // back.
                seg->setObjectName(QString::fromStdString(optvals::segRowId(int(r))));
                connect(seg, &SegmentedRow::picked, this, [this, i, seg] { segChanged(i, seg); });
                // Each row keeps the segment width of a full row.
                const double share = optvals::rowWidthShare(int(counts.size()), counts[r]);
                auto* line = new QHBoxLayout();
                line->setSpacing(0);
                // Stretch factors are percentages: a last row of 2 segments has a share of 0.5, so
                // it gets 50 and the blank beside it 50.
                line->addWidget(seg, int(std::lround(share * 100)));
                if (share < 1.0) line->addStretch(int(std::lround((1.0 - share) * 100)));
                v->addLayout(line);
                made.push_back(seg);
            }
            // The first row is recorded for every choice, but the full set only when there are two
            // or more. Readers look at segRows first and take segs as the single-row case.
            if (!made.empty()) segs[opt.key] = made.front();
            if (made.size() >= 2) segRows[opt.key] = made;
            if (!opt.hints.empty()) {
                QLabel* hint = hintLine(QString(), row);
                v->addWidget(hint);
                hintLs[opt.key] = hint;
            }
            break;
        }
        case OptKind::colorList: {
            auto* v = vrow(row, 0);
            auto* editor = new ColorListEditor(opt, row);
            // A plain callback is not disconnected when the view is destroyed as a Qt connection
            // would be, so it checks a guarded pointer itself.
            QPointer<OptsView> weak(this);
            editor->onChange = [weak, i](const QString& list) {
                if (weak) weak->send(i, list.toStdString());
            };
            v->addWidget(editor);
            lists[opt.key] = editor;
            break;
        }
        case OptKind::text: {
            auto* v = vrow(row, 6);
            v->addWidget(makeLabel(caption, 13, Theme::label(), row));
            auto* field = new QLineEdit(row);
            field->setFont(Theme::systemFont(13));
            field->setPlaceholderText(QString::fromStdString(opt.def));
            // This signal comes from typing only, so the setText() of a refresh is not reported as
            // an edit.
            connect(field, &QLineEdit::textEdited, this, [this, i] { textChanged(i); });
            v->addWidget(field);
            // A text option shows all its hints at once, while a choice shows just the one for its
            // current value.
            for (const std::string& h : opt.hints)
                v->addWidget(hintLine(QString::fromStdString(h), row));
            texts[opt.key] = field;
            break;
        }
    }
    return row;
}

void OptsView::send(int index, const std::string& value) {
    const OptList& list = model_.list();
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return;
    // The key is copied because onChange may call show(), which can replace the list that holds
    // it.
    const std::string key = list[static_cast<size_t>(index)].key;
    if (onChange) onChange(key, value);
    // Reading back makes the controls show what the reader returns and not what was entered, and
    // updates options that depend on this one.
    refresh();
}

void OptsView::colorChanged(int index) {
    const OptList& list = model_.list();
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return;
    auto it = wells.find(list[static_cast<size_t>(index)].key);
    if (it == wells.end()) return;
    // Converting first gives red, green and blue whatever colour model the well's colour is in.
    const QColor c = it->second->color().toRgb();
    if (!c.isValid()) return;
    send(index, optvals::colorText({c.redF(), c.greenF(), c.blueF()}));
}

void OptsView::sliderChanged(int index) {
    const OptList& list = model_.list();
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return;
    auto it = sliders.find(list[static_cast<size_t>(index)].key);
    if (it == sliders.end()) return;
    // The text carries two decimals, so the following refresh may shift the slider slightly to the
    // position of the rounded value.
    send(index, optvals::rangeText(sliderValue(it->second.first)));
}

void OptsView::switchChanged(int index) {
    const OptList& list = model_.list();
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return;
    auto it = switches.find(list[static_cast<size_t>(index)].key);
    if (it == switches.end()) return;
    // The switch flips before it emits, so this reads the new state.
    send(index, optvals::toggleText(it->second->isOn()));
}

void OptsView::textChanged(int index) {
    const OptList& list = model_.list();
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return;
    auto it = texts.find(list[static_cast<size_t>(index)].key);
    if (it == texts.end()) return;
    send(index, it->second->text().toStdString());
}

void OptsView::segChanged(int index, SegmentedRow* row) {
    const OptList& list = model_.list();
    if (index < 0 || static_cast<size_t>(index) >= list.size() || row == nullptr) return;
    const std::optional<int> n = optvals::segRowOf(row->objectName().toStdString());
    const std::vector<SegmentedRow*>* multi = nullptr;
    auto it = segRows.find(list[static_cast<size_t>(index)].key);
    if (it != segRows.end() &&
        std::find(it->second.begin(), it->second.end(), row) != it->second.end()) {
        multi = &it->second;
    }
    // A single row is not in segRows, and its segment number is already the choice index.
    if (!n || multi == nullptr) {
        send(index, std::to_string(row->selected()));
        return;
    }
    // The rows know nothing of each other, so the old selection in another row is cleared here.
    // setSelected() emits nothing, so this does not call back.
    for (SegmentedRow* other : *multi) {
        if (other != row) other->setSelected(-1);
    }
    send(index, std::to_string(optvals::segmentValue(*n, int(multi->size()), row->selected())));
}

void OptsView::refresh() {
    refreshValues();
    refreshEnabling();
    reflow();
    updateGeometry();
    // The size hints of the widgets around the view may depend on its own, so the change is
    // announced all the way up.
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) w->updateGeometry();
}

void OptsView::refreshValues() {
    for (const EffectOpt& opt : model_.list()) {
        const std::string v = model_.value(opt);
        switch (opt.kind) {
            case OptKind::color:
                if (auto it = wells.find(opt.key); it != wells.end()) {
                    // A text that does not parse leaves the well showing its previous colour.
                    if (auto c = parseHex(v))
                        it->second->setColor(QColor::fromRgbF(c->r, c->g, c->b));
                }
                break;
            case OptKind::range:
                if (auto it = sliders.find(opt.key); it != sliders.end()) {
                    setSliderValue(it->second.first, optvals::rangeValue(v));
                    // The label is taken from the slider and not from the stored text, so both
                    // agree: with bounds 0 and 2, a stored 5 shows as 2.00.
                    it->second.second->setText(QString::fromStdString(
                        optvals::rangeLabel(sliderValue(it->second.first), opt.unit)));
                }
                break;
            case OptKind::toggle:
                if (auto it = switches.find(opt.key); it != switches.end()) {
                    it->second->setOn(optvals::toggleOn(v));
                }
                break;
            case OptKind::choice: {
                // A text that does not read selects the first choice, while the hint line below
                // stays as it was.
                const int idx = optvals::choiceIndex(v);
                if (auto it = segRows.find(opt.key); it != segRows.end()) {
                    const int n = int(it->second.size());
                    for (int r = 0; r < n; ++r) {
                        SegmentedRow* seg = it->second[size_t(r)];
                        // Each row gets the same index, and the rows it does not fall into are set
                        // to none.
                        seg->setSelected(optvals::rowSelection(idx, r, n, seg->count()));
                    }
                } else if (auto one = segs.find(opt.key); one != segs.end()) {
                    one->second->setSelected(
                        optvals::rowSelection(idx, 0, 1, one->second->count()));
                }
                if (auto h = hintLs.find(opt.key); h != hintLs.end()) {
                    if (auto hint = optvals::hintFor(v, opt.hints)) {
                        h->second->setText(QString::fromStdString(*hint));
                    }
                }
                break;
            }
            case OptKind::colorList:
                if (auto it = lists.find(opt.key); it != lists.end()) {
                    it->second->setValue(QString::fromStdString(v));
                }
                break;
            case OptKind::text:
                if (auto it = texts.find(opt.key); it != texts.end()) {
                    // A field being typed in keeps what the user types.
                    if (!it->second->hasFocus()) it->second->setText(QString::fromStdString(v));
                }
                break;
        }
    }
}

void OptsView::refreshEnabling() {
    const bool mono = model_.mono;
    for (const EffectOpt& opt : model_.list()) {
        const bool blocked = model_.blocked(opt);
        // The two parts of enabled() are worked out separately because the tip depends on the
        // colour reason alone.
        const bool on = model_.active(opt) && !blocked;
        if (auto it = rows.find(opt.key); it != rows.end()) {
            QWidget* row = it->second;
            auto* fade = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
            if (on) {
                // Setting null deletes the effect, so a row at full strength does not pay for
                // drawing through one.
                if (fade != nullptr) row->setGraphicsEffect(nullptr);
            } else {
                if (fade == nullptr) {
                    // The row takes ownership of the effect, and later refreshes find and reuse
                    // it.
                    fade = new QGraphicsOpacityEffect(row);
                    row->setGraphicsEffect(fade);
                }
                fade->setOpacity(kDimmed);
            }
            // The property is set in both cases, so the row's opacity can be read even when it has
            // no effect.
            row->setProperty("rowAlpha", on ? 1.0 : kDimmed);
            setTip(row, mono, blocked);
        }
        std::vector<QWidget*> controls;
        if (auto w = wells.find(opt.key); w != wells.end()) controls.push_back(w->second);
        if (auto s = sliders.find(opt.key); s != sliders.end()) controls.push_back(s->second.first);
        if (auto s = switches.find(opt.key); s != switches.end()) controls.push_back(s->second);
        if (auto s = segs.find(opt.key); s != segs.end()) controls.push_back(s->second);
        if (auto s = segRows.find(opt.key); s != segRows.end()) {
            // The first row of a long choice is then in the list twice, which only repeats the
            // same settings.
            controls.insert(controls.end(), s->second.begin(), s->second.end());
        }
        for (QWidget* c : controls) {
            c->setEnabled(on);
            setTip(c, mono, blocked);
        }
        // The colour list is told whether it may be edited and is not disabled as a widget like
        // the other controls.
        if (auto l = lists.find(opt.key); l != lists.end()) l->second->setEditable(on);
        if (auto t = texts.find(opt.key); t != texts.end()) t->second->setEnabled(on);
    }
}

}  // namespace ovik
