/*
 * Holds the building blocks of the settings cards: themed labels and symbols, the scrolling card,
 * callout and inset boxes, row selection and thin lines. Colours come from theme entries that are
 * resolved when used; widgets that store a resolved colour, in a palette or in HTML, listen for
 * appearance changes and rebuild it. The card places its header and scroll view by hand in
 * place(), while a layout inside the scroll view stacks the rows. Row widths follow the card width
 * through a list of guarded pointers.
 */
#include "ui/cards.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <cmath>

#include "ui/scroll_views.h"
#include "ui/symbols.h"

namespace ovik {

namespace {

constexpr int kCardRadius = 12;
// Matches the column's side margins of 15 each plus the 1 point the scroll view is inset on each
// side. Change these together, or rows no longer fit the body.
constexpr int kInnerInset = 32;  // rows and header are this much narrower than the card

void fillRounded(QPainter& p, const QRectF& r, double radius, const QColor& fill,
                 const QColor& border) {
    QPainterPath path;
    // Pulled in by half the pen width so that the border stays inside `r`.
    path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(path, fill);
    p.strokePath(path, QPen(border, 1));
}

// Writes a colour for rich text, with alpha as a fraction: half transparent red comes out close to
// rgba(255,0,0,0.5), with three decimals.
QString htmlColor(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alphaF(), 0, 'f', 3);
}

}  // namespace

// --- ThemedLabel, SymbolView ------------------------------------------------

ThemedLabel::ThemedLabel(const QString& text, Theme::Color color, QWidget* parent)
    : QLabel(text, parent), color_(std::move(color)) {
    recolor();
    // The palette keeps a resolved colour, so it has to be written again when the appearance
    // changes. The connection ends with the label.
    connect(Theme::notifier(), &Theme::Notifier::appearanceChanged, this, &ThemedLabel::recolor);
}

void ThemedLabel::setColor(Theme::Color color) {
    color_ = std::move(color);
    recolor();
}

void ThemedLabel::recolor() {
    // Starting from the current palette leaves the other colour roles as they were.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color_.now());
    pal.setColor(QPalette::Text, color_.now());
    setPalette(pal);
}

SymbolView::SymbolView(const QString& symbol, double pointSize, Theme::Color color, QWidget* parent)
    : QWidget(parent), symbol_(symbol), points_(pointSize), color_(std::move(color)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SymbolView::sizeHint() const {
    // Rounded up to whole points so the symbol is not cut off; paintEvent() centres it in what is
    // left over.
    const QSizeF s = Symbols::size(symbol_, points_);
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QSizeF s = Symbols::size(symbol_, points_);
    Symbols::paint(p, symbol_, QPointF((width() - s.width()) / 2, (height() - s.height()) / 2),
                   points_, color_.now());
}

// --- SettingsCard -----------------------------------------------------------

SettingsCard::SettingsCard(const QString& title, const QString& icon,
                           const std::vector<QWidget*>& rows, int width,
                           const std::vector<QWidget*>& accessories, QWidget* parent)
    : QWidget(parent), width_(width), hasAccessories_(!accessories.empty()) {
    // Header: symbol, title, accessories.
    head_ = new QWidget(this);
    auto* headRow = new QHBoxLayout(head_);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(6);
    headRow->addWidget(new SymbolView(icon, 11.5, Theme::secondaryLabel()), 0, Qt::AlignVCenter);
    auto* titleLabel = new ThemedLabel(title, Theme::secondaryLabel());
    titleLabel->setFont(Theme::systemFont(13, QFont::DemiBold));
    headRow->addWidget(titleLabel, 0, Qt::AlignVCenter);
    // Adding a widget to the layout makes it a child of the header, which then owns it.
    for (QWidget* a : accessories) headRow->addWidget(a, 0, Qt::AlignVCenter);
    // With accessories the header spans the card, and the stretch takes the spare width so that
    // the items stay together on the left.
    if (hasAccessories_) headRow->addStretch(1);

    // Body: the rows in a column that scrolls vertically when taller than
    // the card.
    QWidget* doc = column(rows);
    auto* scroll = new PassScrollView(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->setWidget(doc);
    // The card's own surface shows through the body.
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which switches background filling on for the widget it is given.
    doc->setAutoFillBackground(false);
    scroll_ = scroll;

    setFixedWidth(width);
    resize(width, 200);
    // A hidden widget gets its resize event only when it is shown, so the first geometry is set
    // here directly.
    place();
}

// Builds a fresh column and points `stack_` at it. `width_` must already be set, because each row
// gets its fixed width here. Rows must not be null.
QWidget* SettingsCard::column(const std::vector<QWidget*>& rows) {
    auto* doc = new FlippedView;
    stack_ = new QVBoxLayout(doc);
    stack_->setContentsMargins(15, 0, 15, 14);
    stack_->setSpacing(10);
    stack_->setAlignment(Qt::AlignTop);
    for (QWidget* row : rows) {
        stack_->addWidget(row, 0, Qt::AlignLeft);
        row->setFixedWidth(width_ - kInnerInset);
        // Kept as a guarded pointer: a row destroyed with its column reads as null later, and
        // setCardWidth() skips it.
        inner_.emplace_back(row);
    }
    return doc;
}

void SettingsCard::setRows(const std::vector<QWidget*>& rows) {
    // The new column is built before the old one goes. Rows used again move to the new parent
    // first and survive; rows left out are deleted with the old column when setWidget() replaces
    // it.
    QWidget* doc = column(rows);
    // The scroll view drops the empty column and shows this one.
    scroll_->setWidget(doc);
    // setWidget() has turned background filling on again for the new column.
    doc->setAutoFillBackground(false);
    // Lays the rows out at once instead of waiting for the event loop.
    if (QLayout* l = doc->layout()) l->activate();
}

void SettingsCard::place() {
    // Without accessories the header is only as wide as its symbol and title.
    const int headWidth = hasAccessories_ ? width_ - kInnerInset : head_->sizeHint().width();
    const int headHeight = head_->sizeHint().height();
    head_->setGeometry(pad, headTop, headWidth, headHeight);
    if (scroll_) {
        const int top = headTop + headHeight + headGap;
        // The body stays 1 point inside the sides and the bottom, so it does not cover the card's
        // border. The height stops at 0 when the card is shorter than its header.
        scroll_->setGeometry(1, top, width() - 2, std::max(height() - top - 1, 0));
    }
}

void SettingsCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void SettingsCard::setCardWidth(double width) {
    // Ignores differences that would not change the whole-number width: at 300, a request for
    // 300.4 does nothing, while 300.6 gives 301.
    if (std::abs(width - width_) <= 0.5) return;
    width_ = int(std::lround(width));
    setFixedWidth(width_);
    for (const QPointer<QWidget>& row : inner_) {
        if (row) row->setFixedWidth(width_ - kInnerInset);
    }
    place();
}

void SettingsCard::scrollToTop() {
    if (!scroll_ || scroll_->widget() == nullptr) return;
    // Both bars are reset, since the content can be shifted sideways even though the horizontal
    // bar is never shown.
    scroll_->verticalScrollBar()->setValue(0);
    scroll_->horizontalScrollBar()->setValue(0);
}

void SettingsCard::fadeIn() {
    // The card takes ownership of the effect and deletes the previous one, so a second fade
    // replaces a running one. The finished handler compares pointers so that an earlier fade
    // cannot remove a later one's effect.
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0);
    setGraphicsEffect(effect);
    auto* anim = new QPropertyAnimation(effect, "opacity", this);
    anim->setDuration(180);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<SettingsCard> self(this);
    connect(anim, &QPropertyAnimation::finished, this, [self, effect] {
        // Drawn directly again once visible.
        if (self && self->graphicsEffect() == effect) self->setGraphicsEffect(nullptr);
    });
    // The animation frees itself when done; otherwise every fade would leave one behind as a child
    // of the card.
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (Theme::appearance() == Theme::Appearance::Light) {
        // A faint shadow one point below the card, inside its bounds.
        QPainterPath shadow;
        // Drawn before the card, whose rectangle ends 1 point higher. In a card 200 high the
        // shadow's lower edge runs at 199.5 and the border's at 198.5, so only a thin line shows
        // below.
        shadow.addRoundedRect(r.adjusted(0.5, 1.5, -0.5, -0.5), kCardRadius, kCardRadius);
        p.strokePath(shadow, QPen(QColor::fromRgbF(0, 0, 0, 0.05f), 1));
    }
    fillRounded(p, r.adjusted(0, 0, 0, -1), kCardRadius, Theme::panel2().now(),
                Theme::line().now());
}

// --- LayerCallout -----------------------------------------------------------

LayerCallout::LayerCallout(const QString& lead, const QString& text, const QString& toolTip,
                           QWidget* parent)
    : QWidget(parent), lead_(lead), text_(text) {
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::RichText);
    // Lets the label become narrower than its text would ask for, so that it wraps instead of
    // widening the callout.
    label_->setMinimumWidth(0);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(10, 7, 10, 7);
    box->addWidget(label_);
    if (!toolTip.isEmpty()) setToolTip(toolTip);
    restyle();
    connect(Theme::notifier(), &Theme::Notifier::appearanceChanged, this, &LayerCallout::restyle);
}

// Colours are written into the HTML as values, so the whole text is rebuilt on an appearance
// change.
void LayerCallout::restyle() {
    const QFont regular = Theme::systemFont(12);
    label_->setFont(regular);
    // Passing all four values to one arg() call replaces the markers in a single pass, so a "%1"
    // inside the texts is left alone. Escaping makes characters such as "<" show as typed.
    label_->setText(QStringLiteral("<span style=\"font-weight:700;color:%1\">%2</span>"
                                   "&nbsp;&nbsp;<span style=\"color:%3\">%4</span>")
                        .arg(htmlColor(Theme::accent().now()), lead_.toHtmlEscaped(),
                             htmlColor(Theme::secondaryLabel().now()), text_.toHtmlEscaped()));
}

void LayerCallout::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    fillRounded(p, rect(), 8, Theme::accent().withAlpha(0.10).now(),
                Theme::accent().withAlpha(0.22).now());
}

// --- InsetBox, ThemedRowView, HairlineView ----------------------------------

void InsetBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    fillRounded(p, rect(), 8, Theme::hover().now(), Theme::line().now());
}

void ThemedRowView::paintSelection(QPainter& p, const QRectF& row) {
    // The painter belongs to the view and goes on to draw the row's content, so pen, brush and
    // hints are restored.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(row.adjusted(2, 1, -2, -1), 8, 8);
    p.fillPath(path, Theme::accent().withAlpha(0.16).now());
    p.strokePath(path, QPen(Theme::accent().withAlpha(0.35).now(), 1));
    p.restore();
}

void ThemedRowView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    // The highlight goes down first so that the content is drawn on top of it. The selected flag
    // has to be read before it is cleared below.
    if (opt.state & QStyle::State_Selected) paintSelection(*painter, opt.rect);
    // The table's own selection and focus looks are replaced by ours, which
    // does not change with the focus.
    opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    QStyledItemDelegate::paint(painter, opt, index);
}

void RuleView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::line().now());
}

HairlineView::HairlineView(QWidget* parent) : QWidget(parent) {
    // Takes its width from the layout and stays 1 point high.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(1);
}

void HairlineView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::line().now());
}

}  // namespace ovik
