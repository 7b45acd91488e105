/*
 * Builds the rows, boxes and labels that the page's cards are made of, and a slider that works in
 * fractional values. The small builders return new widgets without a parent, which the caller must
 * place in a layout or otherwise own; the larger ones nest them. Controls passed in are wired to
 * the caller's action and then become children of the returned widget. An empty action is accepted
 * and does nothing.
 */
#include "lights/page_rows.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <cmath>

#include "lights/page_look.h"
#include "ui/theme.h"

namespace ovik::page::rows {

namespace {

// Constructing the layout with the widget installs it there and gives the widget ownership.
// Margins are zeroed so that nested rows line up; boxes that want padding set it again afterwards.
QHBoxLayout* hbox(QWidget* w, int spacing) {
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

QVBoxLayout* vbox(QWidget* w, int spacing) {
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

}  // namespace

Label* lbl(const QString& text, std::function<QColor()> color, double size, int weight) {
    return new Label(text, std::move(color), uiFont(size, weight));
}

// A view marked as a spring takes all the spare width, and the others keep their size, centred
// vertically. With {title, flex(), value} the title sits at the left edge and the value at the
// right.
QWidget* hs(std::initializer_list<QWidget*> views, int spacing) {
    auto* w = new QWidget;
    auto* l = hbox(w, spacing);
    for (QWidget* v : views) {
        if (v->property("spring").toBool()) {
            l->addWidget(v, 1);
        } else {
            l->addWidget(v, 0, Qt::AlignVCenter);
        }
    }
    return w;
}

QWidget* vs(std::initializer_list<QWidget*> views, Qt::Alignment align, int spacing) {
    auto* w = new QWidget;
    auto* l = vbox(w, spacing);
    for (QWidget* v : views) l->addWidget(v, 0, align);
    return w;
}

// The "spring" property is what hs() looks for; vs() does not read it, so there this is a plain
// empty widget.
QWidget* flex() {
    auto* w = new QWidget;
    w->setProperty("spring", true);
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    w->setMinimumWidth(0);
    return w;
}

Label* giveWay(Label* l, Qt::TextElideMode mode) {
    l->elide = true;
    l->elideMode = mode;
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A set minimum stands in for the text's own: the row may narrow it.
    l->setMinimumWidth(1);
    return l;
}

// Puts a title and a value label over the slider. The action runs on every change of position,
// whether dragged or set by code, so code that loads stored values must keep the handlers quiet.
QWidget* slider(const QString& title, QLabel* value, QSlider* s, const Action& action,
                Label** titleOut) {
    QObject::connect(s, &QSlider::valueChanged, s, [action] {
        if (action) action();
    });
    value->setFont(uiFont(12, QFont::Normal, true));
    if (auto* v = dynamic_cast<Label*>(value)) v->color = tertiaryLabel;
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A fixed width keeps the header still while the number gains or loses digits.
    value->setFixedWidth(44);
    auto* t = lbl(title, label, 13);
    if (titleOut != nullptr) *titleOut = t;
    auto* header = hs({t, flex(), value}, 8);
    auto* w = new QWidget;
    auto* l = vbox(w, 2);
    l->addWidget(header);
    l->addWidget(s);
    return w;
}

// The stretch comes last, so the accessory sits right after the title and not at the far edge.
QWidget* head(const QString& symbol, const QString& title, QWidget* accessory) {
    auto* w = new QWidget;
    auto* l = hbox(w, 6);
    l->addWidget(new SymbolView(symbol, 12, Theme::secondaryLabel()));
    l->addWidget(lbl(title, label, 13, QFont::DemiBold));
    if (accessory != nullptr) l->addWidget(accessory);
    l->addStretch(1);
    return w;
}

Box* section(std::initializer_list<QWidget*> views) {
    auto* b = new Box(Box::Kind::section);
    auto* l = vbox(b, 12);
    l->setContentsMargins(14, 14, 14, 14);
    for (QWidget* v : views) l->addWidget(v);
    return b;
}

// The parameter has a trailing underscore because plain "label" is the colour function assigned to
// it below.
QWidget* switchRow(QLabel* label_, SwitchControl* sw, const Action& action) {
    label_->setFont(uiFont(13));
    if (auto* v = dynamic_cast<Label*>(label_)) v->color = label;
    QObject::connect(sw, &SwitchControl::toggled, sw, [action] {
        if (action) action();
    });
    return hs({label_, flex(), sw}, 8);
}

QWidget* toggleRow(QLabel* title, const QString& detail, QWidget* control, const QString& tooltip) {
    auto* d = lbl(detail, secondaryLabel, 11.5);
    for (auto* l : {title, static_cast<QLabel*>(d)}) {
        if (auto* v = dynamic_cast<Label*>(l)) v->elide = true;
        l->setMinimumWidth(0);
        // An ignored width lets both texts shrink to nothing, so a long detail is elided instead
        // of pushing the control out of the card.
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    auto* column = new QWidget;
    auto* cl = vbox(column, 2);
    cl->addWidget(title);
    cl->addWidget(d);
    auto* w = new QWidget;
    auto* l = hbox(w, 10);
    l->addWidget(column, 1);
    l->addWidget(control, 0, Qt::AlignVCenter);
    w->setToolTip(tooltip);
    title->setToolTip(tooltip);
    return w;
}

QWidget* subhead(const QString& text) {
    return hs({lbl(text, tertiaryLabel, 11.5, QFont::DemiBold), flex()}, 8);
}

LayerCallout* note(const QString& lead, const QString& text, const QString& tooltip) {
    return new LayerCallout(lead, text, tooltip);
}

// Equal stretch gives both halves the same share of the width, and top alignment keeps their
// headers level when one is taller.
QWidget* lookRow(QWidget* a, QWidget* b) {
    auto* w = new QWidget;
    auto* l = hbox(w, 14);
    l->addWidget(a, 1, Qt::AlignTop);
    l->addWidget(b, 1, Qt::AlignTop);
    return w;
}

InsetBox* lookBox(const QString& title, SwitchControl* sw, const Action& action, QLabel* state,
                  QWidget* content) {
    QObject::connect(sw, &SwitchControl::toggled, sw, [action] {
        if (action) action();
    });
    auto* t = lbl(title, label, 12, QFont::DemiBold);
    t->elide = true;
    // The title is the part that yields: it takes the spare width but asks for none, so the follow
    // text and the switch keep theirs in a narrow box.
    t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* follow = lbl(QStringLiteral("跟随底层"), secondaryLabel, 12);
    auto* header = new QWidget;
    auto* hl = hbox(header, 6);
    hl->addWidget(t, 1);
    hl->addWidget(follow);
    hl->addWidget(sw);
    const QString tip = QStringLiteral("打开：和底层用一样的亮度、饱和度；关掉：这一层单独调");
    header->setToolTip(tip);
    follow->setToolTip(tip);
    sw->setToolTip(tip);
    state->setFont(uiFont(12));
    if (auto* v = dynamic_cast<Label*>(state)) v->color = secondaryLabel;
    auto* box = new InsetBox;
    auto* l = vbox(box, 8);
    l->setContentsMargins(10, 8, 10, 10);
    l->addWidget(header);
    l->addWidget(state);
    l->addWidget(content);
    return box;
}

// The handlers copy the actions out of the parts, so the struct itself need not outlive this call.
InsetBox* bgBox(const QString& title, const BgParts& p) {
    QObject::connect(p.sw, &SwitchControl::toggled, p.sw, [a = p.swAction] {
        if (a) a();
    });
    QObject::connect(p.well, &ColorWell::changed, p.well, [a = p.wellAction] {
        if (a) a();
    });
    auto* t = lbl(title, label, 12, QFont::DemiBold);
    t->elide = true;
    t->setNewBadge(featureIsNew("音乐底色"));
    t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* header = new QWidget;
    auto* hl = hbox(header, 8);
    hl->addWidget(t, 1);
    hl->addWidget(p.sw);
    const QString tip = QStringLiteral("效果暗的地方露出这层纯色，亮的地方照常显示效果；默认关");
    header->setToolTip(tip);
    p.sw->setToolTip(tip);
    p.well->setToolTip(QStringLiteral("选底色（选了颜色会自动打开）"));
    auto* colorRow = hs({lbl(QStringLiteral("颜色"), label, 13), flex(), p.well}, 8);
    p.level->setTickPosition(QSlider::NoTicks);
    p.level->setToolTip(
        QStringLiteral("底色有多实：100% = 实色，越低越透、越暗；默认 30%，太高会盖过效果"));
    QWidget* sliderRow = nullptr;
    // Saturation is optional, and without it opacity gets the full width. When it is given, its
    // value label must be given too, because slider() dereferences it. Both sliders share one
    // action, which is not told which of them moved.
    if (p.sat != nullptr) {
        p.sat->setTickPosition(QSlider::NoTicks);
        p.sat->setToolTip(QStringLiteral("底色的鲜艳程度：100% = 选的颜色，0% = 同样亮度的灰白"));
        sliderRow = lookRow(slider(QStringLiteral("不透明度"), p.levelVal, p.level, p.sliderAction),
                            slider(QStringLiteral("饱和度"), p.satVal, p.sat, p.sliderAction));
    } else {
        sliderRow = slider(QStringLiteral("不透明度"), p.levelVal, p.level, p.sliderAction);
    }
    auto* n = lbl(p.note, secondaryLabel, 12);
    n->setWordWrap(true);
    auto* box = new InsetBox;
    auto* l = vbox(box, 8);
    l->setContentsMargins(10, 8, 10, 10);
    l->addWidget(header);
    l->addWidget(colorRow);
    l->addWidget(sliderRow);
    l->addWidget(n);
    return box;
}

namespace {
// Steps of the underlying slider: fine enough that every value the look
// handlers snap to (steps of 0.05 up to a range of 3) reads back within
// 0.0002.
constexpr int kSteps = 10000;
}  // namespace

ValueSlider::ValueSlider(double lo_, double hi_, double value, int ticks, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), lo(lo_), hi(hi_) {
    setRange(0, kSteps);
    // Five ticks give an interval of 2500 and marks at both ends; one tick or fewer draws none,
    // which also avoids dividing by zero.
    if (ticks > 1) {
        setTickPosition(QSlider::TicksBelow);
        setTickInterval(kSteps / (ticks - 1));
    }
    setValue(value);
}

// Maps the position back to the range: from 0 to 3, position 5000 reads 1.5. This hides the base
// class's method and does not override it, so a call through a QSlider pointer returns the raw
// position from 0 to 10000.
double ValueSlider::value() const {
    return lo + (hi - lo) * QSlider::value() / static_cast<double>(kSteps);
}

// Clamps to the range and rounds to the nearest step: from 0 to 3, 0.35 becomes position 1167 and
// reads back as 0.3501, while 3.4 becomes 3. An empty or reversed range goes to position 0 instead
// of dividing by zero.
void ValueSlider::setValue(double v) {
    const double f = hi > lo ? (v - lo) / (hi - lo) : 0;
    QSlider::setValue(static_cast<int>(std::lround(std::clamp(f, 0.0, 1.0) * kSteps)));
}

// Steps in the slider's own units through setValue(), which keeps the result in range. The base
// handler is not called, so Qt's stepping is not added on top.
void ValueSlider::wheelEvent(QWheelEvent* event) {
    wheel_.turn(*this, *event, value(), step, [this](double v) { setValue(v); });
}

void ValueSlider::keyPressEvent(QKeyEvent* event) {
    // Keys that stepByKey() does not take go on to Qt's own handling.
    if (!stepByKey(*this, *event, value(), step, [this](double v) { setValue(v); })) {
        QSlider::keyPressEvent(event);
    }
}

}  // namespace ovik::page::rows
