/*
 * Draws the keyboard picture with QPainter: plate, glow, key caps with their legends, side lights
 * and a crosshair for the effect centre. The plate and the legends are rendered once into images
 * and reused, while glow, caps and side lights are drawn from the frame's colours on each paint.
 * The side lights also keep the sampled colours of the last frame and the rectangle of their last
 * paint, so that a new frame asks for a repaint only when those colours change. The glow has to be
 * drawn before the caps, which cover it.
 */
#include "ui/keyboard_painter.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "boards/centers.h"
#include "boards/mus_geo.h"
#include "boards/side_sampler.h"
#include "effects/reactive_effect.h"
#include "ui/system_style.h"
#include "ui/theme.h"

namespace ovik {

using namespace keygeo;

namespace {

QColor fromBytes(const uint8_t* c) {
    return QColor(c[0], c[1], c[2]);
}

}  // namespace

// Returns a reference into the cache, rendering the legend on a miss. Lookup is by text, point
// size and ink.
const QImage& LegendCache::image(const std::string& text, const QFont& font, double pointSize,
                                 bool dark, qreal dpr) {
    std::string key = text + "|" + std::to_string(pointSize) + "|" + (dark ? "true" : "false");
    const auto hit = images_.find(key);
    if (hit != images_.end()) return hit->second;

    const QString s = QString::fromStdString(text);
    // Measured against `device_`, so the image built below must report the same dots per inch or
    // the text would not fit its box.
    const QFontMetricsF fm(font, &device_);
    const QSize size(int(std::ceil(fm.horizontalAdvance(s))), int(std::ceil(fm.height())));
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // Qt wants dots per metre: 96 dpi gives 96 / 0.0254 = 3779.5, rounded to 3780.
    image.setDotsPerMeterX(int(std::lround(device_.logicalDpiX() / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(device_.logicalDpiY() / 0.0254)));
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is moved into the cache; a QImage must
        // not be moved while it is being painted on.
        QPainter lp(&image);
        lp.setFont(font);
        lp.setPen(dark ? QColor::fromRgbF(0, 0, 0, 0.5f) : QColor::fromRgbF(1, 1, 1, 0.28f));
        lp.drawText(QPointF(0, fm.ascent()), s);
    }
    return images_.emplace(std::move(key), std::move(image)).first->second;
}

// Returns true when the plate was rendered anew, false when size, pixel ratio and backdrop all
// match the image already held.
bool KeyPlate::update(QSize size, qreal dpr, QColor backdrop) {
    if (!image_.isNull() && size_ == size && dpr_ == dpr && backdrop_ == backdrop.rgba())
        return false;
    QImage img(size * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(backdrop);
    {
        QPainter ip(&img);
        ip.setRenderHint(QPainter::Antialiasing);
        const QRectF r = plateRect(QSizeF(size));
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, QColor(23, 25, 34));
        g.setColorAt(1, QColor(12, 13, 18));
        ip.setPen(QPen(QColor(Theme::plateLine()), 1));
        ip.setBrush(g);
        ip.drawPath(plateOutline(QSizeF(size)));
    }
    image_ = std::move(img);
    size_ = size;
    dpr_ = dpr;
    backdrop_ = backdrop.rgba();
    return true;
}

// Samples the current colours at once, so the next `repaintFor` reports a change only if the frame
// really differs. The emptied bounds make that first change repaint the whole view.
void SideLights::setSampler(std::shared_ptr<const SideSampler> side, const Frame& colors) {
    sampler_ = std::move(side);
    bounds_ = QRectF();
    now_.clear();
    if (sampler_ && !colors.empty()) sampler_->colors(colors, now_);
}

// Compares this frame's sampled colours with the last call's and returns the area to repaint,
// empty when they match or there is no sampler. Call it once per frame, since each call replaces
// the colours compared against.
QRegion SideLights::repaintFor(const Frame& colors, const QRect& whole) {
    if (!sampler_) return {};
    // The swap keeps the last colours for the comparison and hands the older buffer back for
    // reuse.
    prev_.swap(now_);
    if (colors.empty()) {
        now_.clear();
    } else {
        sampler_->colors(colors, now_);
    }
    if (now_ == prev_) return {};
    // The last paint's bounds also cover lights that now go dark; with no bounds yet, the whole
    // view is repainted.
    return bounds_.isEmpty() ? QRegion(whole) : QRegion(bounds_.toAlignedRect());
}

// Needs a sampler to be set. It samples into `painted_` rather than `now_`, so a paint between
// frames leaves the comparison in `repaintFor` undisturbed.
void SideLights::paint(QPainter& p, const Frame& colors, const QRectF& inner, double sx,
                       double sy) {
    if (colors.empty()) {
        painted_.clear();
    } else {
        sampler_->colors(colors, painted_);
    }
    bounds_ = QRectF();
    if (sampler_->bar.pts) {
        paintDots(p, inner, sx, sy);
    } else {
        paintStrip(p, inner, sx, sy);
    }
}

// A bar of single LEDs at their points, each a dot with a soft halo of its
// own colour standing for the shadow.
void SideLights::paintDots(QPainter& p, const QRectF& inner, double sx, double sy) {
    const SideBar& bar = sampler_->bar;
    const int64_t n = bar.count;
    // Three bytes per LED are expected; an empty frame draws no dots and leaves the bounds empty.
    if (int64_t(painted_.size()) != 3 * n) return;
    const std::vector<Point>& pts = *bar.pts;
    const double d = std::max(std::min(sx, sy) * 9, 4.0);
    const int64_t end = std::min<int64_t>(n, int64_t(pts.size()));
    p.save();
    p.setPen(Qt::NoPen);
    for (int64_t i = bar.avgFirst; i < end; ++i) {
        // Hidden LEDs are skipped by index, so the remaining ones still read their own colours.
        if (bar.previewHide.count(i)) continue;
        const QPointF c(inner.left() + pts[size_t(i)].x * sx, inner.top() + pts[size_t(i)].y * sy);
        const QColor col = fromBytes(painted_.data() + 3 * i);
        // The halo's radius is 2 * d, so the middle stop is always at 0.25, the dot's rim: with d
        // = 9 the halo is 18 and the dot 4.5.
        const double halo = d / 2 + 1.5 * d;
        QRadialGradient g(c, halo);
        g.setColorAt(0, sys::withAlpha(col, 0.8));
        g.setColorAt(d / 2 / halo, sys::withAlpha(col, 0.6));
        g.setColorAt(1, sys::withAlpha(col, 0));
        p.setBrush(g);
        p.drawEllipse(c, halo, halo);
        p.setBrush(col);
        p.drawEllipse(c, d / 2, d / 2);
        bounds_ |= QRectF(c.x() - halo - 1, c.y() - halo - 1, 2 * halo + 2, 2 * halo + 2);
    }
    p.restore();
}

// A bar of segments on a dark backing, each segment's colour fading out
// across the bar, with a highlight along its middle.
void SideLights::paintStrip(QPainter& p, const QRectF& inner, double sx, double sy) {
    const SideBar& bar = sampler_->bar;
    const int64_t n = bar.count;
    const QRectF b(inner.left() + bar.rect.x * sx, inner.top() + bar.rect.y * sy, bar.rect.w * sx,
                   bar.rect.h * sy);
    const double r = std::min(b.width(), b.height()) / 2;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.55f));
    p.drawRoundedRect(b.adjusted(-1, -1, 1, 1), r + 1, r + 1);
    p.restore();
    // The backing is already drawn here, so an unlit bar still shows as a dark strip.
    if (int64_t(painted_.size()) != 3 * n || n <= 0) return;

    p.save();
    QPainterPath clip;
    const double grow = 3 * b.width();
    // The halos stay inside the clip.
    bounds_ = b.adjusted(-grow - 2, -grow - 2, grow + 2, grow + 2);
    clip.addRoundedRect(b.adjusted(-grow, -grow, grow, grow), r, r);
    p.setClipPath(clip);
    p.setPen(Qt::NoPen);
    const double blur = std::max(5 * r, 6.0);
    // Segments start b.height() / n apart (or width) but are 0.5 longer, so no seam shows between
    // them: 20 segments over 200 units start every 10 and are 10.5 long.
    for (int64_t i = 0; i < n; ++i) {
        const QColor col = fromBytes(painted_.data() + 3 * i);
        QRectF seg =
            bar.vertical
                ? QRectF(b.left(), b.top() + i * b.height() / n, b.width(), b.height() / n + 0.5)
                : QRectF(b.left() + i * b.width() / n, b.top(), b.width() / n + 0.5, b.height());
        const QRectF halo =
            bar.vertical ? seg.adjusted(-blur, 0, blur, 0) : seg.adjusted(0, -blur, 0, blur);
        QLinearGradient g = bar.vertical ? QLinearGradient(halo.left(), 0, halo.right(), 0)
                                         : QLinearGradient(0, halo.top(), 0, halo.bottom());
        // Places the inner stops on the segment's own edges: a bar 10 wide has r = 5 and blur =
        // 25, so the halo is 60 wide and edge is 25 / 60, about 0.42.
        const double edge = blur / (2 * blur + (bar.vertical ? seg.width() : seg.height()));
        g.setColorAt(0, sys::withAlpha(col, 0));
        g.setColorAt(edge, sys::withAlpha(col, 0.5));
        g.setColorAt(1 - edge, sys::withAlpha(col, 0.5));
        g.setColorAt(1, sys::withAlpha(col, 0));
        p.fillRect(halo, g);
        p.fillRect(seg, col);
    }
    p.restore();
    const QRectF hi = bar.vertical ? QRectF(b.center().x() - 0.15 * b.width(), b.top() + r,
                                            0.3 * b.width(), b.height() - 2 * r)
                                   : QRectF(b.left() + r, b.center().y() - 0.15 * b.height(),
                                            b.width() - 2 * r, 0.3 * b.height());
    p.fillRect(hi, QColor::fromRgbF(1, 1, 1, 0.35f));
}

PlainKeysPainter::PlainKeysPainter()
    : buf_(std::make_unique<GlowBitmap>()), tmp_(std::make_unique<GlowBitmap>()) {
    buf_->fill(0);
    tmp_->fill(0);
}

// Fills each key's rectangle into the small glow bitmap, blurs it, then stretches it smoothly over
// the plate, clipped to `outline`.
void PlainKeysPainter::paintGlow(QPainter& p, const KeySlots& keys, const Frame& colors, bool mono,
                                 const QRectF& inner, const QPainterPath& outline) {
    GlowBitmap& buf = *buf_;
    // Without clearing, the blurred glow of the previous frame would remain between the keys.
    buf.fill(0);
    {
        // The bitmap wraps the buffer: nothing is allocated per frame for it.
        QImage bitmap(buf.data(), glowW, glowH, glowW * 4, QImage::Format_ARGB32_Premultiplied);
        // This painter must end before `blurGlow` works on the same buffer directly, hence the
        // scope.
        QPainter g(&bitmap);
        g.setRenderHint(QPainter::Antialiasing);
        double rgb[3];
        for (const KeySlot& k : keys) {
            keyColor(k, colors, mono, rgb);
            g.fillRect(glowRect(k.rect),
                       QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2])));
        }
    }
    blurGlow(buf, *tmp_);
    const QImage glow(buf.data(), glowW, glowH, glowW * 4, QImage::Format_ARGB32_Premultiplied);
    p.save();
    p.setClipPath(outline);
    p.setOpacity(0.55);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(glowTarget(inner), glow);
    p.restore();
}

void PlainKeysPainter::paint(QPainter& p, const KeySlots& keys, const Frame& colors, bool mono,
                             const QRectF& inner, const QPainterPath& outline, qreal dpr,
                             LegendCache& legends) {
    // An empty frame has no glow, but its caps and legends are still drawn.
    if (!colors.empty()) paintGlow(p, keys, colors, mono, inner, outline);

    const double sx = inner.width() / mapW;
    const double sy = inner.height() / mapH;
    const LegendFonts fonts(sx);
    p.setPen(Qt::NoPen);
    double rgb[3];
    for (const KeySlot& key : keys) {
        keyColor(key, colors, mono, rgb);
        const QRectF cap = capRect(inner, key.rect, sx, sy);
        const auto [base, face] = capColors(rgb);
        p.setBrush(base);
        p.drawRoundedRect(cap, 3 * sx, 3 * sx);
        p.setBrush(face);
        p.drawRoundedRect(faceRect(cap, sx, sy), 2 * sx, 2 * sx);

        const std::string t = legendText(key.name);
        if (t.empty()) continue;
        const bool isShort = LegendFonts::isShort(t);
        const QImage& legend =
            legends.image(t, isShort ? fonts.shortFont : fonts.longFont,
                          isShort ? fonts.shortSize : fonts.longSize, darkInk(rgb), dpr);
        p.drawImage(legendAt(cap, sx, sy), legend);
    }
}

// `c` is a fraction of the key box, so 0.5, 0.5 marks its middle.
void paintCentreMarker(QPainter& p, const KeySlots& keys, const std::string& centerKey,
                       const std::string& boardID, const QRectF& inner, double sx, double sy) {
    const MusGeo geo = MusGeo::of(keys);
    const Point c = Centers::get(centerKey, boardID, &geo);
    const Rect& kb = ReactiveEffect::keyBox();
    const QPointF at(inner.left() + sx * (kb.x + kb.w * c.x),
                     inner.top() + sy * (kb.y + kb.h * c.y));
    p.save();
    p.setBrush(Qt::NoBrush);
    const auto stroke = [&](const QColor& col, double width) {
        p.setPen(QPen(col, width));
        p.drawEllipse(QRectF(at.x() - 9, at.y() - 9, 18, 18));
        p.drawLine(QPointF(at.x() - 14, at.y()), QPointF(at.x() + 14, at.y()));
        p.drawLine(QPointF(at.x(), at.y() - 14), QPointF(at.x(), at.y() + 14));
    };
    // The wide dark stroke goes first; the white one leaves (4 - 1.6) / 2 = 1.2 of it on either
    // side, keeping the marker visible on light and dark keys.
    stroke(QColor::fromRgbF(0, 0, 0, 0.55f), 4);
    stroke(Qt::white, 1.6);
    p.restore();
}

}  // namespace ovik
