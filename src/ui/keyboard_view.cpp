/*
 * Shows the keyboard picture and turns mouse drags into a new effect centre. Setters store what
 * they are given and ask for a repaint, which setColors narrows to what changed. paintEvent
 * refreshes the plate first, since a new plate makes the legends and layers stale, then draws the
 * keys through the compositor or the plain painter, and the side bar and marker last. It also
 * records the key area, which dragCenter needs to map the pointer back.
 */
#include "ui/keyboard_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include "boards/centers.h"
#include "boards/side_sampler.h"
#include "effects/reactive_effect.h"
#include "ui/key_compositor.h"
#include "ui/key_geometry.h"
#include "ui/key_pixels.h"
#include "ui/keyboard_painter.h"

namespace ovik {

// blurGlow hands this class's arrays straight to keygeo, so both must agree on the bitmap size.
static_assert(KeyboardView::glowW == keygeo::glowW && KeyboardView::glowH == keygeo::glowH);

namespace {

const char* const centerTip = "按住拖动，调整圆心位置";

}  // namespace

KeyboardView::KeyboardView(QWidget* parent)
    : QWidget(parent),
      plate_(std::make_unique<KeyPlate>()),
      legends_(std::make_unique<LegendCache>(*this)),
      compositor_(std::make_unique<KeyCompositor>()),
      side_(std::make_unique<SideLights>()),
      plain_(std::make_unique<PlainKeysPainter>()) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Defined here because the header only forward-declares the parts, and unique_ptr needs their full
// types to delete them.
KeyboardView::~KeyboardView() = default;

KeyFrame KeyboardView::frame() const {
    return KeyFrame{keys_, colors_, mono_};
}

void KeyboardView::setKeys(KeySlots keys) {
    keys_ = std::move(keys);
    compositor_->keysChanged();
    update();
}

void KeyboardView::setCenterKey(const std::optional<std::string>& key) {
    if (key == centerKey_) return;
    centerKey_ = key;
    if (centerKey_) {
        setToolTip(QString::fromUtf8(centerTip));
        setCursor(Qt::CrossCursor);
    } else {
        setToolTip(QString());
        unsetCursor();
    }
    update();
}

void KeyboardView::setMono(bool on) {
    mono_ = on;
    compositor_->colorsChanged();
    update();
}

const std::shared_ptr<const SideSampler>& KeyboardView::side() const {
    return side_->sampler();
}

void KeyboardView::setSide(std::shared_ptr<const SideSampler> side) {
    side_->setSampler(std::move(side), colors_);
    update();
}

void KeyboardView::setTopInset(double inset) {
    topInset_ = inset;
    update();
}

void KeyboardView::setBackdrop(std::function<QColor()> colour) {
    backdrop_ = std::move(colour);
    // The attribute promises Qt that every pixel is painted, so it may be set only while a
    // backdrop fills the plate's corners.
    setAttribute(Qt::WA_OpaquePaintEvent, static_cast<bool>(backdrop_));
    update();
}

qint64 KeyboardView::plateCacheKey() const {
    return plate_->image().cacheKey();
}

size_t KeyboardView::labelCacheSize() const {
    return legends_->size();
}

QRectF KeyboardView::innerRect(QSizeF size, double topInset) {
    return keygeo::innerRect(size, topInset);
}

std::string KeyboardView::label(const std::string& name) {
    return keygeo::legendText(name);
}

void KeyboardView::blurGlow(std::array<uint8_t, glowBytes>& buf,
                            std::array<uint8_t, glowBytes>& tmp) {
    keygeo::blurGlow(buf, tmp);
}

void KeyboardView::setWideLanesForTesting(bool on) {
    keypix::setWideLanes(on);
}

void KeyboardView::setCached(bool on) {
    if (on == cached_) return;
    cached_ = on;
    compositor_->dropLayers();
    update();
}

void KeyboardView::setColors(const Frame& frame) {
    if (frame == colors_) return;
    // A partial repaint is right only if the composed picture still fits the present size and
    // inset.
    if (!cached_ || !compositor_->composedFor(size(), topInset_) || !isVisible()) {
        // Nothing composed to compare with: the next paint draws it all.
        colors_ = frame;
        compositor_->colorsChanged();
        update();
        return;
    }
    // What changed between the last frame and this one; a moving effect
    // changes nearly every key, and the whole picture is asked for.
    const std::optional<QRegion> keys =
        compositor_->repaintFor(this->frame(), KeyFrame{keys_, frame, mono_});
    // Stored only after the comparison above, which needs the old colours in frame().
    colors_ = frame;
    if (!keys) {
        update();
        return;
    }
    const QRegion region = *keys + side_->repaintFor(colors_, rect());
    if (!region.isEmpty()) update(region);
}

void KeyboardView::paintEvent(QPaintEvent* event) {
    ++paintCount_;
    lastPaintRegion_ = event->region();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pixel ratio of the pixels painted: the device's, or the scale a
    // render() into a larger image puts on the painter.
    qreal dpr = p.device()->devicePixelRatioF();
    // A rotated, sheared, mirrored or unevenly scaled painter keeps the device's ratio; a render()
    // at twice the size gives m11 = m22 = 2, so dpr becomes 2.
    const QTransform toDevice = p.deviceTransform();
    if (toDevice.type() <= QTransform::TxScale && toDevice.m11() == toDevice.m22() &&
        toDevice.m11() > 0)
        dpr = toDevice.m11();

    // The plate, drawn once per size into an image; a new plate draws the
    // legends and the layers anew.
    QColor backdrop = backdrop_ ? backdrop_() : QColor(Qt::transparent);
    // A translucent backdrop would break the opaque promise made in setBackdrop.
    if (backdrop_) backdrop.setAlpha(255);
    // Must run before the layers are fetched below: this is where a changed size or pixel ratio is
    // noticed and the old images are dropped.
    if (plate_->update(size(), dpr, backdrop)) {
        legends_->clear();
        compositor_->dropLayers();
    }
    if (!cached_) p.drawImage(QPointF(0, 0), plate_->image());

    // Kept for dragCenter, so a drag is measured against the picture last painted.
    inner_ = innerRect(QSizeF(size()), topInset_);
    const double sx = inner_.width() / keygeo::mapW;
    const double sy = inner_.height() / keygeo::mapH;
    if (cached_) {
        KeyLayers& l =
            compositor_->layers(keys_, size(), dpr, topInset_, plate_->image(), *legends_);
        compositor_->compose(l, plate_->image(), frame());
        // Device pixels one to one; on a backdrop every pixel is opaque.
        p.save();
        p.scale(1 / dpr, 1 / dpr);
        // Source copies pixels without blending; without a backdrop the see-through corners need
        // the default blending. The restore below keeps the mode and scale from the side bar and
        // marker.
        if (backdrop_) p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPointF(0, 0), l.image);
        p.restore();
    } else {
        plain_->paint(p, keys_, colors_, mono_, inner_, keygeo::plateOutline(QSizeF(size())), dpr,
                      *legends_);
    }

    // The side light bar and the centre marker, over the keys.
    if (side_->sampler()) side_->paint(p, colors_, inner_, sx, sy);
    if (centerKey_) paintCentreMarker(p, keys_, *centerKey_, boardID, inner_, sx, sy);
}

// Reverses the painting transform: view position to key-map units, then to a fraction of the key
// box. With inner left 10, sx 2 and a box at x 20 of width 160, a pointer at 210 gives (100 - 20)
// / 160 = 0.5. Positions outside the box give values below 0 or above 1, passed on as they are.
void KeyboardView::dragCenter(QPointF at) {
    // Before the first paint inner_ is empty, and sx would be a zero divisor.
    if (!centerKey_ || inner_.width() <= 0) return;
    const double sx = inner_.width() / keygeo::mapW;
    const double sy = inner_.height() / keygeo::mapH;
    const Rect& kb = ReactiveEffect::keyBox();
    const double x = ((at.x() - inner_.left()) / sx - kb.x) / kb.w;
    const double y = ((at.y() - inner_.top()) / sy - kb.y) / kb.h;
    Centers::set(*centerKey_, Point{x, y}, boardID);
    update();
    if (onCenterMoved) onCenterMoved();
}

void KeyboardView::mousePressEvent(QMouseEvent* event) {
    if (!centerKey_) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The press itself already moves the centre, so a click without movement is enough.
    dragging_ = true;
    dragCenter(event->position());
    event->accept();
}

void KeyboardView::mouseMoveEvent(QMouseEvent* event) {
    if (!centerKey_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (dragging_) dragCenter(event->position());
    event->accept();
}

void KeyboardView::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared even when the centre key was unset in mid-drag, so no drag outlives its button
    // press.
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

}  // namespace ovik
