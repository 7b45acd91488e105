// The overlay pop-up's rows: pictures, indented titles, NEW badges.
#include "lights/page_overlay_items.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStandardItemModel>
#include <QStyleOption>
#include <algorithm>
#include <cmath>

#include "boards/key_map.h"
#include "effects/ambient_groups.h"
#include "lights/page_controls.h"
#include "lights/page_thumbs.h"
#include "ui/new_badge.h"
#include "ui/theme.h"

namespace ovik::page {

namespace {

// The row's insets: the text's left edge for a group title, the indent of
// an effect's row under it, the gap after the picture and before the badge.
constexpr int kLeft = 10;
constexpr int kIndent = 14;
constexpr int kIconGap = 8;
constexpr int kRowH = 30;

// QComboBox::insertSeparator() marks its item with this accessible description, so the text is the
// way to tell a line from a row with a title.
bool isSeparator(const QModelIndex& index) {
    return index.data(Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
}

// Qt::UserRole is the role QComboBox::itemData() reads by default, so this is the same test by
// which dressOverlayItems() passes over items without data. A row without it is drawn as a group
// title.
bool isEffect(const QModelIndex& index) {
    return index.data(Qt::UserRole).isValid();
}

}  // namespace

QImage overlayThumb(const ReactiveEffect& e, const Board& board) {
    // The application's ratio is that of the densest screen. Without an application object the
    // picture is made at 1. At a ratio of 1.5 the image is 99 x 36 pixels, still 66 x 24 points
    // when drawn.
    const double ratio = qGuiApp != nullptr ? std::max(1.0, qGuiApp->devicePixelRatio()) : 1.0;
    const QImage big = KeyMap::thumbnail(demoFrame(e, board.keys, kThumbMoment), board.keys,
                                         QSize(110, 40));
    QImage out(static_cast<int>(std::ceil(kOverlayThumb.width() * ratio)),
               static_cast<int>(std::ceil(kOverlayThumb.height() * ratio)),
               QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image's ratio is changed and the image is
        // returned.
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawImage(QRectF(0, 0, out.width(), out.height()), big);
    }
    // Set only after the drawing: a painter on an image with a ratio works in points, so at 2 the
    // rectangle of 132 x 48 above would overshoot a surface of 66 x 24.
    out.setDevicePixelRatio(ratio);
    return out;
}

std::vector<QImage> overlayThumbs(const std::vector<ReactiveEffect>& overlays, const Board& board) {
    std::vector<QImage> out;
    out.reserve(overlays.size());
    for (const ReactiveEffect& e : overlays) out.push_back(overlayThumb(e, board));
    return out;
}

OverlayItemView::OverlayItemView(QAbstractItemDelegate* inner, QObject* parent)
    : QStyledItemDelegate(parent), inner_(inner) {}

bool OverlayItemView::editorEvent(QEvent* event, QAbstractItemModel* model,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    // The guarded pointer turns null if the inner view is destroyed. The base class then handles
    // the event, so the list still responds.
    if (inner_ != nullptr) return inner_->editorEvent(event, model, option, index);
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QPointF OverlayItemView::badgeAt(const QRect& row, const QString& title, const QFont& font,
                                 bool icon) {
    const QFontMetricsF fm(font);
    // These steps must match those in paint(), or the badge drifts off the title. With a picture
    // the title starts at 10 + 14 + 66 + 8 = 98 from the row's left edge, without one at 24.
    // `font` has to be the font the title is drawn in.
    double x = row.left() + kLeft + kIndent;
    if (icon) x += kOverlayThumb.width() + kIconGap;
    // Two blanks after the title, a point below the row's middle.
    x += fm.horizontalAdvance(title) + fm.horizontalAdvance(QStringLiteral("  "));
    const QSizeF bs = Theme::newBadgeSize(8);
    return {x, row.top() + (row.height() - bs.height()) / 2 + 1};
}

void OverlayItemView::paint(QPainter* p, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const QRect r = option.rect;
    p->save();
    if (isSeparator(index)) {
        // In the 9-point row that sizeHint() gives a separator, the line falls on the fifth point,
        // with four free above and below.
        p->fillRect(QRect(r.left() + 6, r.center().y(), r.width() - 12, 1), Theme::line().now());
        p->restore();
        return;
    }
    const bool effect = isEffect(index);
    const bool enabled = (index.flags() & Qt::ItemIsEnabled) != 0;
    // The current row (the list moves it with the pointer) is the one lit.
    const bool hot = enabled && (option.state & QStyle::State_Selected);
    if (hot) {
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(r).adjusted(3, 1, -3, -1), 5, 5);
        p->fillPath(path, Theme::accent().now());
    }
    // A group title starts at 10, an effect's row at 24. An effect without a picture keeps its
    // title at 24, as the picture's width is added only once the picture is drawn.
    double x = r.left() + kLeft + (effect ? kIndent : 0);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (effect && !icon.isNull()) {
        const QRect ir(static_cast<int>(x), r.top() + (r.height() - kOverlayThumb.height()) / 2,
                       kOverlayThumb.width(), kOverlayThumb.height());
        icon.paint(p, ir);
        x += kOverlayThumb.width() + kIconGap;
    }
    // The weight changes on a copy and for group titles only, so the font handed to badgeAt()
    // below is the one the effect's title was drawn in.
    QFont f = option.font;
    if (!effect) f.setWeight(QFont::DemiBold);
    p->setFont(f);
    const QColor ink = hot ? QColor(Qt::white)
                     : enabled ? Theme::label().now()
                               : Theme::tertiaryLabel().now();
    p->setPen(ink);
    const QString title = index.data(Qt::DisplayRole).toString();
    p->drawText(QRectF(x, r.top(), r.right() - x, r.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    if (effect && index.data(kNewRole).toBool()) {
        p->setRenderHint(QPainter::Antialiasing);
        Theme::paintNewBadge(*p, badgeAt(r, title, f, !icon.isNull()), 8);
    }
    p->restore();
}

QSize OverlayItemView::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    if (isSeparator(index)) return {0, 9};
    const QFontMetrics fm(option.font);
    const bool effect = isEffect(index);
    // The picture's room is counted even for an effect that has none. A title 40 wide needs 10 +
    // 14 + 66 + 8 + 40 + 12 = 150, and the badge with its two blanks comes on top.
    int w = kLeft + (effect ? kIndent + kOverlayThumb.width() + kIconGap : 0) +
            fm.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 12;
    if (effect && index.data(kNewRole).toBool()) {
        w += fm.horizontalAdvance(QStringLiteral("  ")) +
             static_cast<int>(std::ceil(Theme::newBadgeSize(8).width()));
    }
    // 30 leaves three points above and below the 24-point picture. A group title takes at least 22
    // and grows with the font.
    return {w, effect ? kRowH : std::max(22, fm.height() + 6)};
}

void dressOverlayItems(QComboBox* popup, const std::vector<ReactiveEffect>& overlays,
                       const std::vector<QImage>& thumbs) {
    for (int i = 0; i < popup->count(); ++i) {
        const QVariant data = popup->itemData(i);
        if (!data.isValid()) continue;
        const std::string name = data.toString().toStdString();
        popup->setItemText(i, data.toString());
        const auto it = std::find_if(overlays.begin(), overlays.end(),
                                     [&](const ReactiveEffect& e) { return e.name == name; });
        // `thumbs` runs parallel to `overlays`, so the effect's position finds its picture. An
        // unknown name, a list of pictures that is too short or a null picture leaves the item's
        // icon as it was. Of two overlays with one name the first counts.
        const size_t at = static_cast<size_t>(it - overlays.begin());
        if (it != overlays.end() && at < thumbs.size() && !thumbs[at].isNull()) {
            popup->setItemIcon(i, QIcon(QPixmap::fromImage(thumbs[at])));
        }
        // Written for false as well as true, so a repeated call takes the badge off an effect that
        // no longer counts as new.
        popup->setItemData(i, Theme::isNew(name), kNewRole);
    }
}

OverlayPopup::OverlayPopup(QWidget* parent) : QComboBox(parent) {}

void OverlayPopup::initStyleOption(QStyleOptionComboBox* option) const {
    QComboBox::initStyleOption(option);
    // setIconSize() would make the list's window now; the button alone
    // needs the size until then.
    option->iconSize = kOverlayThumb;
}

// Keeps the hint's width and only ever raises its height. The style adds its own frame around a
// content at least 24 high, so the picture fits inside the button's border and not merely inside
// its outline.
QSize OverlayPopup::roomForPicture(QSize hint) const {
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    const QSize content(hint.width(), std::max(fontMetrics().height(), kOverlayThumb.height()));
    const QSize styled = style()->sizeFromContents(QStyle::CT_ComboBox, &opt, content, this);
    return {hint.width(), std::max(hint.height(), styled.height())};
}

QSize OverlayPopup::sizeHint() const {
    return roomForPicture(QComboBox::sizeHint());
}

QSize OverlayPopup::minimumSizeHint() const {
    return roomForPicture(QComboBox::minimumSizeHint());
}

void OverlayPopup::showPopup() {
    // The list's own window is made when the list first opens, as a
    // pop-up's always is (made before, while the pop-up had no place yet,
    // it would follow the pop-up's disabled state as a child would): the
    // pictures' size and the rows' view go to it then.
    if (!dressed_) {
        // Done once: on a second pass itemDelegate() would return the view installed here, and
        // each opening would wrap one more around it.
        dressed_ = true;
        setIconSize(kOverlayThumb);
        // The present delegate is read before it is replaced, since the new view passes the clicks
        // on to it. The pop-up is the new view's parent and frees it.
        setItemDelegate(new OverlayItemView(itemDelegate(), this));
    }
    QComboBox::showPopup();
}

}  // namespace ovik::page
