/*
 * Shows what a macro contains, lets the user choose one from the library for a key, and lets them
 * choose how it repeats. The library is copied from the engine when the macro list is made, and
 * the owner reads the choice back from selectedID. In the repeat part one KMRepeat holds the
 * state: the cards, the number field and the arrows write to it, the marks are redrawn from it,
 * and value() turns it into what is stored. Cards and arrows only report through onClick and
 * onStep; the picker that made them decides what follows.
 */
#include "keymapui/km_macro_pickers.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "keymap/keymap_engine.h"
#include "keymap/km_macro_chips.h"
#include "keymapui/km_macro_window.h"
#include "keymapui/km_widgets.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/scroll_views.h"
#include "ui/theme.h"

namespace ovik {

namespace {

// The index is the position of the card, so this order has to match the titles in the
// KMRepeatPicker constructor. pick() stores these strings and refreshCards() compares against
// them.
const char* const kModes[] = {"count", "hold", "toggle"};

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

QString kmMacroSummary(const KMMacroDef& m) {
    const auto chips = KMMacro::chips(m.steps);
    if (chips.empty()) return QStringLiteral("(空)");
    QStringList titles;
    for (size_t i = 0; i < chips.size() && i < 4; ++i) titles << qs(chips[i].title);
    QString out = titles.join(QStringLiteral(" · "));
    // Exactly four chips are shown in full, so the mark for more starts at five.
    if (chips.size() >= 5) out += QStringLiteral(" …");
    return out;
}

// --- macro picker ------------------------------------------------------------

KMMacroPicker::KMMacroPicker(std::optional<std::string> selected, QWidget* parent)
    : QWidget(parent), selectedID(std::move(selected)) {
    // A configuration without a macro list and one with an empty list are treated alike.
    const auto macros = KeymapEngine::shared().config().macros.value_or(std::vector<KMMacroDef>{});
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    // The button callbacks hold this guarded pointer, which turns null when the picker is
    // destroyed, so a late call does nothing.
    QPointer<KMMacroPicker> self(this);
    if (macros.empty()) {
        outer->addWidget(kmLabel(QStringLiteral("还没有宏"), Theme::label(), 14, QFont::DemiBold));
        auto* why = kmLabel(QStringLiteral("宏是一串按键，录一次可以绑到很多键上。"),
                            Theme::secondaryLabel(), 12, QFont::Normal, true);
        why->setMaximumWidth(480);
        outer->addWidget(why);
        auto* go = new PillButton(QStringLiteral("去录制宏"));
        go->setFilled(true);
        go->setFocusPolicy(Qt::NoFocus);
        go->onClick = [self] {
            if (self) self->newTapped();
        };
        outer->addWidget(go, 0, Qt::AlignLeft);
        // On this path rows_ stays empty, scroll_ stays null and selectedID keeps what the caller
        // passed.
        return;
    }
    // A missing selection, or one whose macro has been deleted, falls back to the first macro.
    // From here on selectedID has a value, which the setChecked call in the loop relies on.
    if (!selectedID || std::none_of(macros.begin(), macros.end(),
                                    [&](const KMMacroDef& m) { return m.id == *selectedID; })) {
        selectedID = macros.front().id;
    }
    auto* doc = new FlippedView;
    auto* inner = new QVBoxLayout(doc);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(4);
    for (const KMMacroDef& m : macros) {
        // The name, three blanks, then the keys in the secondary colour.
        auto* b = new QRadioButton;
        b->setFocusPolicy(Qt::NoFocus);
        // picked() keeps the rows exclusive itself. Without Qt's grouping a click on the checked
        // row unchecks it, and picked() checks it again.
        b->setAutoExclusive(false);
        const QString keys = kmMacroSummary(m);
        b->setText(qs(m.name) + QStringLiteral("   ") + keys);
        b->setToolTip(keys);
        b->setFont(Theme::systemFont(13, QFont::DemiBold));
        b->setFixedHeight(20);  // 24 a row with the spacing
        b->setChecked(m.id == *selectedID);
        // clicked comes from the user and not from setChecked, so the changes picked() makes to
        // the other rows do not call it again.
        connect(b, &QRadioButton::clicked, this, [this, b] { picked(b); });
        rows_.emplace_back(m.id, b);
        inner->addWidget(b);
    }
    inner->addStretch(1);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(doc);
    // QScrollArea::setWidget turns background filling on for its widget, so this has to come after
    // it.
    doc->setAutoFillBackground(false);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(macros.size() > 7 ? Qt::ScrollBarAlwaysOn
                                                          : Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    // Each row takes 24 pixels: 3 macros give 76, 9 give exactly 220, and longer lists scroll
    // inside 220.
    scroll_->setFixedSize(488, std::min(24 * int(macros.size()) + 4, 220));
    outer->addWidget(scroll_);

    auto* row = new QWidget;
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(4);
    rl->addWidget(new KMTextButton(QStringLiteral("＋ 新建宏…"), [self] {
        if (self && self->onNew) {
            const auto f = self->onNew;
            f();
        }
    }));
    rl->addWidget(new KMTextButton(QStringLiteral("管理宏…"), [] {
        // Opens the library without an assignment, which also drops one still pending in that
        // window. The selection stays where it was.
        KMMacroWindow::shared().open(std::nullopt, std::nullopt, true);
    }));
    rl->addStretch(1);
    outer->addWidget(row);
}

void KMMacroPicker::picked(QRadioButton* sender) {
    for (const auto& [id, b] : rows_) {
        b->setChecked(b == sender);
        if (b == sender) selectedID = id;
    }
}

void KMMacroPicker::newTapped() {
    if (onNew) {
        // The copy keeps the function alive while it runs, even if the callback replaces onNew or
        // destroys this picker.
        const auto f = onNew;
        f();
    }
}

// --- radio card ---------------------------------------------------------------

KMRadioCard::KMRadioCard(const QString& title, const std::vector<QWidget*>& accessory,
                         QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(38);
    auto* h = new QHBoxLayout(this);
    // The 34 pixels on the left leave room for the radio ring, which paintEvent draws from x 12 to
    // 28.
    h->setContentsMargins(34, 0, 12, 0);
    h->setSpacing(8);
    label_ = kmLabel(title, Theme::label(), 13);
    h->addWidget(label_, 0, Qt::AlignVCenter);
    for (QWidget* w : accessory) h->addWidget(w, 0, Qt::AlignVCenter);
    h->addStretch(1);
}

void KMRadioCard::setOn(bool on) {
    on_ = on;
    update();
}

void KMRadioCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so the one-pixel outline is not cut at the edge of the widget.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(body, 9, 9);
    const QColor accent = Theme::accent().now();
    if (on_) {
        QColor fill = accent;
        fill.setAlphaF(0.1f);
        p.fillPath(path, fill);
        p.strokePath(path, QPen(accent, 1.5));
    } else {
        p.fillPath(path, Theme::hover().now());
        p.strokePath(path, QPen(Theme::line2().now(), 1));
    }
    // Centred vertically: in a card 38 high the ring starts at 19 - 8 = 11. The dot of a chosen
    // card is inset by 4, which makes it 8 across.
    const QRectF ring(12, height() / 2.0 - 8, 16, 16);
    p.setPen(QPen(on_ ? accent : Theme::line2().now(), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring.adjusted(0.75, 0.75, -0.75, -0.75));
    if (on_) {
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawEllipse(ring.adjusted(4, 4, -4, -4));
    }
}

void KMRadioCard::mousePressEvent(QMouseEvent* e) {
    // Accepting the press makes this card receive the release; an ignored press would pass to the
    // parent.
    e->accept();
}

void KMRadioCard::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    // Letting go outside the card cancels the click.
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    if (onClick) {
        const auto f = onClick;
        f();
    }
}

// --- stepper ------------------------------------------------------------------

KMStepper::KMStepper(QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    up_ = new QToolButton;
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton;
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setFixedSize(18, 11);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(true);
        v->addWidget(b);
    }
    connect(up_, &QToolButton::clicked, this, [this] {
        // At either end of the range the arrow does nothing and onStep is not called.
        if (value_ >= 999) return;
        ++value_;
        if (onStep) onStep();
    });
    connect(down_, &QToolButton::clicked, this, [this] {
        if (value_ <= 1) return;
        --value_;
        if (onStep) onStep();
    });
}

void KMStepper::setValue(int v) {
    // Does not call onStep, so the owner can copy a typed number in here without being called
    // back.
    value_ = std::clamp(v, 1, 999);
}

// --- repeat picker --------------------------------------------------------------

KMRepeatPicker::KMRepeatPicker(std::optional<KMRepeat> current, QWidget* parent)
    : QWidget(parent), repeat_(current.value_or(KMRepeat{})) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(kmLabel(QStringLiteral("触发方式"), Theme::label(), 12.5, QFont::DemiBold));

    countF_ = new QLineEdit(QStringLiteral("1"));
    // When passes() gives no number, the stored count fills the field, or 1 if there is none.
    const int64_t start = repeat_.passes() ? *repeat_.passes() : repeat_.count.value_or(1);
    countF_->setText(QString::number(start));
    countF_->setAlignment(Qt::AlignCenter);
    countF_->setFixedWidth(48);
    connect(countF_, &QLineEdit::editingFinished, this, [this] { countEdited(); });
    stepper_ = new KMStepper;
    // Clamped while still 64 bits wide, so a huge stored count cannot wrap when narrowed to int.
    stepper_->setValue(int(std::clamp<int64_t>(start, 1, 999)));
    stepper_->onStep = [this] { stepped(); };
    auto* unit = kmLabel(QStringLiteral("次"), Theme::label(), 13);

    QPointer<KMRepeatPicker> self(this);
    const QString titles[] = {QStringLiteral("重复次数"),
                              QStringLiteral("按住循环，松开按键后停止"),
                              QStringLiteral("循环执行，再次按下按键后停止")};
    for (int i = 0; i < 3; ++i) {
        auto* card =
            new KMRadioCard(titles[i], i == 0 ? std::vector<QWidget*>{countF_, stepper_, unit}
                                              : std::vector<QWidget*>{});
        card->setFixedWidth(488);
        card->onClick = [self, i] {
            if (self) self->pick(i);
        };
        cards_.push_back(card);
        col->addWidget(card);
    }
    note_ =
        kmLabel(QStringLiteral("紧急停止：3 秒内连按 3 次 Esc，正在循环的宏立刻停下。关掉改键、改"
                               "了设置、锁屏 / 睡眠、拔掉键盘、退出 Ovik 也会停。"),
                Theme::secondaryLabel(), 11.5, QFont::Normal, true);
    note_->setMaximumWidth(480);
    col->addWidget(note_);
    refreshCards();
}

int KMRepeatPicker::fieldValue() const {
    bool ok = false;
    // Text that is no number, or too large for 64 bits, gives 0. Other values are held within a
    // million either way before narrowing, so "5000000" gives 1000000.
    const qlonglong v = countF_->text().trimmed().toLongLong(&ok);
    if (!ok) return 0;
    return int(std::clamp<qlonglong>(v, -1000000, 1000000));
}

void KMRepeatPicker::refreshCards() {
    // A mode that is not in kModes leaves the first card marked.
    int sel = 0;
    for (int i = 0; i < 3; ++i) {
        if (repeat_.mode == kModes[i]) sel = i;
    }
    for (int i = 0; i < 3; ++i) cards_[size_t(i)]->setOn(i == sel);
    note_->setVisible(repeat_.mode == "hold" || repeat_.mode == "toggle");
}

void KMRepeatPicker::pick(int i) {
    // The index goes straight into kModes, so others are refused. Choosing a looping mode leaves
    // the count in repeat_ as it was.
    if (i < 0 || i > 2) return;
    repeat_.mode = kModes[i];
    // Taken as typed; the count is bounded where it is used.
    if (i == 0) repeat_.count = fieldValue();
    refreshCards();
}

void KMRepeatPicker::stepped() {
    countF_->setText(QString::number(stepper_->value()));
    // The whole setting is replaced, so using the arrows while a looping card is chosen switches
    // back to counting.
    repeat_ = KMRepeat{"count", stepper_->value()};
    refreshCards();
}

void KMRepeatPicker::countEdited() {
    // Field, arrows and setting end up with the same number: "abc" and "0" become 1, "1500"
    // becomes 999. Like the arrows, this switches to counting.
    const int v = std::clamp(fieldValue(), 1, 999);
    countF_->setText(QString::number(v));
    stepper_->setValue(v);
    repeat_ = KMRepeat{"count", v};
    refreshCards();
}

std::optional<KMRepeat> KMRepeatPicker::value() const {
    // Only counting mode collapses to nothing stored; a looping mode is returned even when its
    // count is 1.
    if (repeat_.mode == "count" && repeat_.passes() == std::optional<int64_t>(1))
        return std::nullopt;
    return repeat_;
}

}  // namespace ovik
