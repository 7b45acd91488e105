#include "lights/page_controls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <cmath>
#include <map>

#include "lights/page_look.h"

namespace ovik::page {

namespace {

void roundRect(QPainter& p, const QRectF& r, double radius, const QColor& fill,
               const QColor& stroke, double width = 1) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(stroke.isValid() && stroke.alpha() > 0 ? QPen(stroke, width) : Qt::NoPen);
    p.setBrush(fill.isValid() ? QBrush(fill) : Qt::NoBrush);
    const double inset = stroke.isValid() ? width / 2 : 0;
    p.drawRoundedRect(r.adjusted(inset, inset, -inset, -inset), radius, radius);
}

QColor withAlpha(QColor c, double a) {
    c.setAlphaF(c.alphaF() * a);
    return c;
}

}  // namespace

QString glyph(const QString& symbol) {
    static const std::map<QString, QString> table = {
        {"chevron.left", "‹"},
        {"chevron.right", "›"},
        {"shuffle", "⤨"},
        {"stop.fill", "■"},
        {"slider.horizontal.3", "≡"},
        {"speedometer", "◔"},
        {"sun.max", "☼"},
        {"square.stack.3d.up", "◫"},
        {"music.note", "♪"},
        {"moon.zzz", "☾"},
        {"arrow.left.and.right.righttriangle.left.righttriangle.right", "⇋"},
        {"gamecontroller", "◎"},
        {"ellipsis.circle", "…"},
        {"sparkles", "✦"},
        {"rectangle.stack", "❐"},
        {"square.grid.3x2", "▦"},
        {"keyboard", "⌨"},
        {"sidebar.left", "▤"},
        {"wand.and.stars", "✧"},
        {"circle.lefthalf.filled", "◐"},
        {"arrow.counterclockwise", "↺"},
        {"magnifyingglass", "⌕"},
        {"star.fill", "★"},
        {"clock", "◷"},
        {"circle", "○"},
        {"heart", "♡"},
        {"waveform", "∿"},
        {"sparkle", "✦"},
        {"photo", "▣"},
        {"square.grid.2x2", "▦"},
        {"hand.tap", "☝"},
        {"arrow.triangle.2.circlepath", "⟳"},
        {"cpu", "▩"},
        {"display", "▭"},
        {"dot.radiowaves.left.and.right", "◉"},
        {"light.max", "✺"},
        {"paintpalette", "◕"},
        {"rainbow", "◠"},
        {"bolt", "ϟ"},
    };
    auto it = table.find(symbol);
    return it == table.end() ? QString() : it->second;
}

// ---------------------------------------------------------------- Box

Box::Box(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    switch (kind) {
        case Kind::card:
            radius = 12;
            break;
        case Kind::section:
            radius = 14;
            break;
        case Kind::inset:
            radius = 8;
            break;
        case Kind::callout:
            radius = 8;
            break;
        case Kind::rail:
            radius = 16;
            break;
        case Kind::plain:
            radius = 0;
            break;
        case Kind::hud:
            radius = 15;
            break;
    }
}

void Box::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor f, b;
    switch (kind_) {
        case Kind::card:
        case Kind::section:
            f = panel2();
            b = line();
            break;
        case Kind::inset:
            f = hover();
            b = line();
            break;
        case Kind::callout:
            f = withAlpha(accent(), 0.10);
            b = withAlpha(accent(), 0.22);
            break;
        case Kind::rail:
            f = panel2();
            b = line2();
            break;
        case Kind::plain:
        case Kind::hud:
            break;
    }
    if (fill) f = fill();
    if (border) b = border();
    if (kind_ == Kind::card && !dark()) {
        // A faint shadow under the card in the light look.
        roundRect(p, QRectF(rect()).adjusted(0, 1, 0, 0), radius, QColor(0, 0, 0, 10), QColor());
    }
    roundRect(p, QRectF(rect()).adjusted(0, 0, 0, kind_ == Kind::card ? -1 : 0), radius, f, b);
}

// ---------------------------------------------------------------- Card

Card::Card(const QString& title, const QString& symbol, const std::vector<QWidget*>& rows,
           int width, const std::vector<QWidget*>& accessories, QWidget* parent)
    : Box(Kind::card, parent), width_(width) {
    head_ = new QWidget(this);
    auto* hl = new QHBoxLayout(head_);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(6);
    auto* icon = new Label(glyph(symbol), secondaryLabel, uiFont(11.5, QFont::DemiBold), head_);
    hl->addWidget(icon);
    hl->addWidget(new Label(title, secondaryLabel, uiFont(13, QFont::DemiBold), head_));
    for (QWidget* a : accessories) hl->addWidget(a);
    if (accessories.empty()) hl->addStretch(1);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scrolled by wheel and touchpad; no bar eats into the card's width.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    doc_ = new QWidget;
    doc_->setAutoFillBackground(false);
    stack_ = new QVBoxLayout(doc_);
    stack_->setContentsMargins(15, 0, 15, 14);
    stack_->setSpacing(10);
    stack_->setAlignment(Qt::AlignTop);
    for (QWidget* r : rows) stack_->addWidget(r);
    scroll_->setWidget(doc_);
    // The scroll area fills what it is given; the card paints its own surface.
    doc_->setAutoFillBackground(false);
    setFixedWidth(width);
}

void Card::setCardWidth(double w) {
    if (std::abs(w - width_) <= 0.5) return;
    width_ = static_cast<int>(w);
    setFixedWidth(width_);
}

void Card::scrollToTop() {
    if (scroll_ != nullptr) scroll_->verticalScrollBar()->setValue(0);
}

void Card::resizeEvent(QResizeEvent*) {
    const QSize hs = head_->sizeHint();
    head_->setGeometry(pad, headTop, width() - 2 * pad, hs.height());
    const int top = headTop + hs.height() + headGap;
    scroll_->setGeometry(1, top, width() - 2, std::max(0, height() - top - 1));
    doc_->setFixedWidth(width() - 2);
}

// ---------------------------------------------------------------- Callout

Callout::Callout(const QString& lead, const QString& text, const QString& tooltip, QWidget* parent)
    : Box(Kind::callout, parent), lead_(lead), text_(text) {
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::RichText);
    label_->setFont(uiFont(12));
    refresh();
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(10, 7, 10, 7);
    l->addWidget(label_);
    if (!tooltip.isEmpty()) setToolTip(tooltip);
}

void Callout::refresh() {
    label_->setText(QStringLiteral("<span style='font-weight:700;color:%1'>%2</span>&nbsp;&nbsp;"
                                   "<span style='color:%3'>%4</span>")
                        .arg(accent().name(QColor::HexArgb), lead_.toHtmlEscaped(),
                             secondaryLabel().name(QColor::HexArgb), text_.toHtmlEscaped()));
}

void Callout::changeEvent(QEvent* e) {
    // The text carries its colours; a new look needs them again.
    if (e->type() == QEvent::PaletteChange) refresh();
    Box::changeEvent(e);
}

// ---------------------------------------------------------------- Label

Label::Label(const QString& text, std::function<QColor()> c, const QFont& f, QWidget* parent)
    : QLabel(text, parent), color(std::move(c)) {
    setFont(f);
}

void Label::paintEvent(QPaintEvent* e) {
    if (!color) return QLabel::paintEvent(e);
    if (!wordWrap()) {
        QPainter p(this);
        p.setPen(color());
        p.setFont(font());
        const QString t =
            elide ? fontMetrics().elidedText(text(), Qt::ElideRight, width()) : text();
        p.drawText(rect(), static_cast<int>(alignment()) | Qt::TextSingleLine, t);
        return;
    }
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color());
    setPalette(pal);
    QLabel::paintEvent(e);
}

// ---------------------------------------------------------------- Switch

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(1, 1, 30, 16);
    const QColor track =
        isChecked() ? accent() : (dark() ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? track : withAlpha(track, 0.4));
    p.drawRoundedRect(r, 8, 8);
    p.setBrush(QColor(255, 255, 255));
    const double x = isChecked() ? r.right() - 15 : r.left() + 1;
    p.drawEllipse(QRectF(x, r.top() + 1, 14, 14));
}

// ---------------------------------------------------------------- ColorWell

ColorWell::ColorWell(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(44, 22);
    setCursor(Qt::PointingHandCursor);
}

void ColorWell::setColor(const QColor& c) {
    if (c == color_) return;
    color_ = c;
    update();
}

void ColorWell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    roundRect(p, QRectF(rect()), 5, panel2(), line2());
    roundRect(p, QRectF(rect()).adjusted(3, 3, -3, -3), 3, color_, QColor());
}

// ---------------------------------------------------------------- PillButton

PillButton::PillButton(const QString& title, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph(symbol)) {
    setText(title);
    setFont(uiFont(12.5, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PillButton::sizeHint() const {
    const QFontMetrics fm(font());
    int w = fm.horizontalAdvance(text()) + 28;
    if (!glyph_.isEmpty()) w += fm.horizontalAdvance(glyph_) + 6;
    return {w, 30};
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor fill = filled ? label() : (underMouse() || isDown() ? hover() : QColor());
    roundRect(p, QRectF(rect()), height() / 2.0, fill, filled ? QColor() : line2());
    p.setPen(filled ? panel() : label());
    p.setFont(font());
    const QString t = glyph_.isEmpty() ? text() : glyph_ + QStringLiteral("  ") + text();
    p.drawText(rect(), Qt::AlignCenter, t);
}

// ---------------------------------------------------------------- RoundIconButton

RoundIconButton::RoundIconButton(const QString& symbol, int size, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph(symbol)), size_(size) {
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
}

void RoundIconButton::setSymbol(const QString& symbol) {
    glyph_ = glyph(symbol);
    update();
}

void RoundIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool hot = underMouse() || isDown();
    if (filled) {
        roundRect(p, QRectF(rect()).adjusted(1, 1, -1, -1), size_ / 2.0 - 1,
                  hot ? hover() : panel2(), line2());
    } else if (!bare || hot) {
        roundRect(p, QRectF(rect()).adjusted(1, 1, -1, -1), size_ / 2.0 - 1,
                  hot ? hover() : QColor(), bare ? QColor() : line2());
    }
    p.setPen(secondaryLabel());
    p.setFont(uiFont(size_ * 0.42, QFont::DemiBold));
    p.drawText(rect(), Qt::AlignCenter, glyph_);
}

// ---------------------------------------------------------------- Chip

Chip::Chip(QWidget* parent) : QWidget(parent) {
    setFont(uiFont(11, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Chip::setText(const QString& t) {
    if (t == text_) return;
    text_ = t;
    updateGeometry();
    update();
}

QSize Chip::sizeHint() const {
    if (text_.isEmpty()) return {0, 20};
    return {QFontMetrics(font()).horizontalAdvance(text_) + 16, 20};
}

void Chip::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter p(this);
    const QColor t = tint.isValid() ? tint : accent();
    roundRect(p, QRectF(rect()), 10, withAlpha(t, 0.14), withAlpha(t, 0.3));
    p.setPen(t);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text_);
}

// ---------------------------------------------------------------- StarButton

StarButton::StarButton(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(22, 22);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onToggle) onToggle();
    });
}

void StarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(isChecked() ? QColor(0xFF, 0xB3, 0x00) : tertiaryLabel());
    p.setFont(uiFont(15, QFont::Bold));
    p.drawText(rect(), Qt::AlignCenter, isChecked() ? QStringLiteral("★") : QStringLiteral("☆"));
}

// ---------------------------------------------------------------- DeviceTag

DeviceTag::DeviceTag(QWidget* parent) : QAbstractButton(parent) {
    setFont(uiFont(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!menuProvider) return;
        QMenu* m = menuProvider();
        if (m == nullptr) return;
        m->setAttribute(Qt::WA_DeleteOnClose);
        m->popup(mapToGlobal(QPoint(0, height() + 4)));
    });
}

QSize DeviceTag::sizeHint() const {
    return {QFontMetrics(font()).horizontalAdvance(text() + QStringLiteral("  ⌄")) + 22, 24};
}

void DeviceTag::paintEvent(QPaintEvent*) {
    QPainter p(this);
    roundRect(p, QRectF(rect()), 12, underMouse() ? hover() : QColor(), line2());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x30, 0xD1, 0x58));
    p.drawEllipse(QRectF(9, height() / 2.0 - 3, 6, 6));
    p.setPen(label());
    p.setFont(font());
    p.drawText(rect().adjusted(20, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
               text() + QStringLiteral("  ⌄"));
}

// ---------------------------------------------------------------- RailButton

RailButton::RailButton(const QString& symbol, const QString& title, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph(symbol)), title_(title) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(size_);
}

void RailButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool hot = underMouse() || isDown();
    if (on || hot) {
        roundRect(p, QRectF(rect()).adjusted(3, 2, -3, -2), 10,
                  on ? withAlpha(accent(), 0.16) : hover(), QColor());
    }
    const QColor c = on ? accent() : secondaryLabel();
    p.setPen(c);
    p.setFont(uiFont(16));
    p.drawText(QRect(0, 4, width(), height() * 0.55), Qt::AlignCenter, glyph_);
    p.setFont(uiFont(10, QFont::Medium));
    p.drawText(
        QRect(0, static_cast<int>(height() * 0.58), width(), static_cast<int>(height() * 0.36)),
        Qt::AlignHCenter | Qt::AlignTop, title_);
    if (dot || live) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(live ? QColor(0x30, 0xD1, 0x58) : QColor(0xFF, 0x45, 0x3A));
        p.drawEllipse(QRectF(width() - 16, 6, 7, 7));
    }
}

// ---------------------------------------------------------------- StatusChip

StatusChip::StatusChip(const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph(symbol)) {
    setFont(uiFont(11.5, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
}

QSize StatusChip::sizeHint() const {
    const QFontMetrics fm(font());
    int w = fm.horizontalAdvance(text()) + 20;
    if (!glyph_.isEmpty()) w += fm.horizontalAdvance(glyph_) + 5;
    if (dotColor.isValid()) w += 14;
    return {w, 24};
}

void StatusChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    roundRect(p, QRectF(rect()), 12, QColor(13, 14, 20, 200), QColor(255, 255, 255, 36));
    int x = 10;
    if (dotColor.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(dotColor);
        p.drawEllipse(QRectF(x, height() / 2.0 - 4.5, 9, 9));
        x += 14;
    }
    p.setPen(QColor(255, 255, 255, 220));
    p.setFont(font());
    const QString t = glyph_.isEmpty() ? text() : glyph_ + QStringLiteral(" ") + text();
    p.drawText(rect().adjusted(x, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, t);
}

// ---------------------------------------------------------------- Segmented

Segmented::Segmented(QStringList labels, QWidget* parent)
    : QWidget(parent), labels_(std::move(labels)) {
    setFont(uiFont(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Segmented::setSelected(int i) {
    if (i == sel_) return;
    sel_ = i;
    update();
}

QSize Segmented::sizeHint() const {
    int w = 0;
    for (const auto& l : labels_) w += QFontMetrics(font()).horizontalAdvance(l) + 24;
    return {w, 26};
}

void Segmented::paintEvent(QPaintEvent*) {
    QPainter p(this);
    roundRect(p, QRectF(rect()), 7, hover(), line());
    if (labels_.isEmpty()) return;
    const double w = double(width()) / labels_.size();
    for (int i = 0; i < labels_.size(); ++i) {
        const QRectF cell(i * w, 0, w, height());
        if (i == sel_) roundRect(p, cell.adjusted(2, 2, -2, -2), 5, panel2(), line2());
        p.setPen(i == sel_ ? label() : secondaryLabel());
        p.setFont(font());
        p.drawText(cell, Qt::AlignCenter, labels_[i]);
    }
}

void Segmented::mouseReleaseEvent(QMouseEvent* e) {
    if (labels_.isEmpty() || !rect().contains(e->position().toPoint())) return;
    const int i = static_cast<int>(e->position().x() / (double(width()) / labels_.size()));
    setSelected(std::clamp(i, 0, static_cast<int>(labels_.size()) - 1));
    if (onSelect) onSelect(sel_);
}

// ---------------------------------------------------------------- Hairline

Hairline::Hairline(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), line());
}

}  // namespace ovik::page
