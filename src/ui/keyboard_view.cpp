#include "ui/keyboard_view.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "boards/centers.h"
#include "boards/mus_geo.h"
#include "boards/side_sampler.h"
#include "drivers/logitech/g610.h"
#include "effects/reactive_effect.h"
#include "ui/symbols.h"
#include "ui/system_style.h"
#include "ui/theme.h"

namespace ovik {

namespace {

constexpr double mapW = 655;  // key-map units across
constexpr double mapH = 240;  // key-map units down
constexpr double plateRadius = 18;
const char* const centerTip = "按住拖动，调整圆心位置";

QRectF plateRect(QSizeF size) {
    return QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1);
}

QPainterPath plateOutline(QSizeF size) {
    QPainterPath path;
    path.addRoundedRect(plateRect(size), plateRadius, plateRadius);
    return path;
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        at += to.size();
    }
}

QColor fromBytes(const uint8_t* c) {
    return QColor(c[0], c[1], c[2]);
}

}  // namespace

KeyboardView::KeyboardView(QWidget* parent)
    : QWidget(parent),
      gbuf_(std::make_unique<std::array<uint8_t, glowBytes>>()),
      gtmp_(std::make_unique<std::array<uint8_t, glowBytes>>()) {
    gbuf_->fill(0);
    gtmp_->fill(0);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

KeyboardView::~KeyboardView() = default;

void KeyboardView::setColors(const Frame& frame) {
    if (frame == colors_) return;
    colors_ = frame;
    update();
}

void KeyboardView::setKeys(KeySlots keys) {
    keys_ = std::move(keys);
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
    update();
}

void KeyboardView::setSide(std::shared_ptr<const SideSampler> side) {
    side_ = std::move(side);
    update();
}

void KeyboardView::setTopInset(double inset) {
    topInset_ = inset;
    update();
}

QRectF KeyboardView::innerRect(QSizeF size, double topInset) {
    const QRectF r = plateRect(size);
    const double w = r.width();
    const double h = r.height();
    return QRectF(r.left() + 0.028 * w, r.top() + 0.03 * w + topInset, w - 2 * 0.028 * w,
                  h - 0.03 * w - topInset - 0.024 * w);
}

std::string KeyboardView::label(const std::string& name) {
    if (name.starts_with("Num ")) {
        std::string rest = name.substr(4);
        replaceAll(rest, "Lock", "Lk");
        replaceAll(rest, "Enter", "↵");
        return rest;
    }
    if (name == "Space") return {};
    if (name.empty() || name.starts_with("Light")) return {};
    const size_t from = name.find_first_not_of(' ');
    if (from == std::string::npos) return {};
    std::string word = name.substr(from, name.find(' ', from) - from);
    static const std::pair<const char*, const char*> swaps[] = {
        {"&amp;", "&"},    {"_L", ""},     {"_R", ""},     {"Backspace", "⌫"},
        {"Delete", "Del"}, {"Enter", "↵"}, {"Shift", "⇧"},
    };
    for (const auto& [from_, to] : swaps) replaceAll(word, from_, to);
    return word;
}

void KeyboardView::keyColor(const KeySlot& key, double rgb[3]) const {
    rgb[0] = rgb[1] = rgb[2] = 0;
    // A frame too short for the slot leaves the key black; compared by whole
    // colours so no slot number can overflow the test.
    if (key.slot < 0 || uint64_t(key.slot) >= colors_.size() / 3) return;
    const uint8_t* c = colors_.data() + key.slot * 3;
    if (mono_) {
        const double l = G610::level(c[0], c[1], c[2]) / 255.0;
        rgb[0] = rgb[1] = rgb[2] = l;
        return;
    }
    for (int i = 0; i < 3; ++i) rgb[i] = c[i] / 255.0;
}

void KeyboardView::blurGlow(std::array<uint8_t, glowBytes>& buf,
                            std::array<uint8_t, glowBytes>& tmp) {
    // A plain 5 x 5 box average per channel; pixels beyond the edge repeat
    // the edge pixel.
    const auto pass = [](const uint8_t* src, uint8_t* dst) {
        for (int y = 0; y < glowH; ++y) {
            for (int x = 0; x < glowW; ++x) {
                int sum[4] = {0, 0, 0, 0};
                for (int dy = -2; dy <= 2; ++dy) {
                    const int yy = std::clamp(y + dy, 0, glowH - 1);
                    const uint8_t* row = src + yy * glowW * 4;
                    for (int dx = -2; dx <= 2; ++dx) {
                        const uint8_t* px = row + std::clamp(x + dx, 0, glowW - 1) * 4;
                        sum[0] += px[0];
                        sum[1] += px[1];
                        sum[2] += px[2];
                        sum[3] += px[3];
                    }
                }
                uint8_t* out = dst + (y * glowW + x) * 4;
                for (int c = 0; c < 4; ++c) out[c] = uint8_t((sum[c] + 12) / 25);
            }
        }
    };
    pass(buf.data(), tmp.data());
    pass(tmp.data(), buf.data());
}

void KeyboardView::paintGlow(QPainter& p, const QPainterPath& outline) {
    std::array<uint8_t, glowBytes>& buf = *gbuf_;
    buf.fill(0);
    {
        // The bitmap wraps the buffer: nothing is allocated per frame for it.
        QImage bitmap(buf.data(), glowW, glowH, glowW * 4, QImage::Format_ARGB32_Premultiplied);
        QPainter g(&bitmap);
        g.setRenderHint(QPainter::Antialiasing);
        double rgb[3];
        for (const KeySlot& k : keys_) {
            keyColor(k, rgb);
            const QRectF r(k.rect.x * glowW / mapW, k.rect.y * 0.1, k.rect.w * glowW / mapW,
                           k.rect.h * 0.1);
            g.fillRect(r, QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2])));
        }
    }
    blurGlow(buf, *gtmp_);
    const QImage glow(buf.data(), glowW, glowH, glowW * 4, QImage::Format_ARGB32_Premultiplied);
    const QRectF target = inner_.adjusted(-0.04 * inner_.width(), -0.08 * inner_.height(),
                                          0.04 * inner_.width(), 0.08 * inner_.height());
    p.save();
    p.setClipPath(outline);
    p.setOpacity(0.55);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, glow);
    p.restore();
}

const QImage& KeyboardView::legendImage(const std::string& text, const QFont& font,
                                        double pointSize, bool dark, qreal dpr) {
    std::string key = text + "|" + std::to_string(pointSize) + "|" + (dark ? "true" : "false");
    const auto hit = labelCache_.find(key);
    if (hit != labelCache_.end()) return hit->second;

    const QString s = QString::fromStdString(text);
    const QFontMetricsF fm(font, this);
    const QSize size(int(std::ceil(fm.horizontalAdvance(s))), int(std::ceil(fm.height())));
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.setDotsPerMeterX(int(std::lround(logicalDpiX() / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(logicalDpiY() / 0.0254)));
    image.fill(Qt::transparent);
    {
        QPainter lp(&image);
        lp.setFont(font);
        lp.setPen(dark ? QColor::fromRgbF(0, 0, 0, 0.5f) : QColor::fromRgbF(1, 1, 1, 0.28f));
        lp.drawText(QPointF(0, fm.ascent()), s);
    }
    return labelCache_.emplace(std::move(key), std::move(image)).first->second;
}

void KeyboardView::paintSide(QPainter& p, double sx, double sy) {
    const SideBar& bar = side_->bar;
    const int64_t n = bar.count;
    if (colors_.empty()) {
        sideColors_.clear();
    } else {
        side_->colors(colors_, sideColors_);
    }
    const bool fits = int64_t(sideColors_.size()) == 3 * n;
    const auto ledColor = [&](int64_t i) { return fromBytes(sideColors_.data() + 3 * i); };

    if (bar.pts) {
        if (!fits) return;
        const std::vector<Point>& pts = *bar.pts;
        const double d = std::max(std::min(sx, sy) * 9, 4.0);
        const int64_t end = std::min<int64_t>(n, int64_t(pts.size()));
        p.save();
        p.setPen(Qt::NoPen);
        for (int64_t i = bar.avgFirst; i < end; ++i) {
            if (bar.previewHide.count(i)) continue;
            const QPointF c(inner_.left() + pts[size_t(i)].x * sx,
                            inner_.top() + pts[size_t(i)].y * sy);
            const QColor col = ledColor(i);
            // A soft halo of the LED's own colour stands for the shadow.
            const double halo = d / 2 + 1.5 * d;
            QRadialGradient g(c, halo);
            g.setColorAt(0, sys::withAlpha(col, 0.8));
            g.setColorAt(d / 2 / halo, sys::withAlpha(col, 0.6));
            g.setColorAt(1, sys::withAlpha(col, 0));
            p.setBrush(g);
            p.drawEllipse(c, halo, halo);
            p.setBrush(col);
            p.drawEllipse(c, d / 2, d / 2);
        }
        p.restore();
        return;
    }

    const QRectF b(inner_.left() + bar.rect.x * sx, inner_.top() + bar.rect.y * sy, bar.rect.w * sx,
                   bar.rect.h * sy);
    const double r = std::min(b.width(), b.height()) / 2;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.55f));
    p.drawRoundedRect(b.adjusted(-1, -1, 1, 1), r + 1, r + 1);
    p.restore();
    if (!fits || n <= 0) return;

    p.save();
    QPainterPath clip;
    const double grow = 3 * b.width();
    clip.addRoundedRect(b.adjusted(-grow, -grow, grow, grow), r, r);
    p.setClipPath(clip);
    p.setPen(Qt::NoPen);
    const double blur = std::max(5 * r, 6.0);
    for (int64_t i = 0; i < n; ++i) {
        const QColor col = ledColor(i);
        QRectF seg =
            bar.vertical
                ? QRectF(b.left(), b.top() + i * b.height() / n, b.width(), b.height() / n + 0.5)
                : QRectF(b.left() + i * b.width() / n, b.top(), b.width() / n + 0.5, b.height());
        // The shadow: the segment's colour fading out across the bar.
        const QRectF halo =
            bar.vertical ? seg.adjusted(-blur, 0, blur, 0) : seg.adjusted(0, -blur, 0, blur);
        QLinearGradient g = bar.vertical ? QLinearGradient(halo.left(), 0, halo.right(), 0)
                                         : QLinearGradient(0, halo.top(), 0, halo.bottom());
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

void KeyboardView::paintMarker(QPainter& p, double sx, double sy) {
    const MusGeo geo = MusGeo::of(keys_);
    const Point c = Centers::get(*centerKey_, boardID, &geo);
    const Rect& kb = ReactiveEffect::keyBox();
    const QPointF at(inner_.left() + sx * (kb.x + kb.w * c.x),
                     inner_.top() + sy * (kb.y + kb.h * c.y));
    p.save();
    p.setBrush(Qt::NoBrush);
    const auto stroke = [&](const QColor& col, double width) {
        p.setPen(QPen(col, width));
        p.drawEllipse(QRectF(at.x() - 9, at.y() - 9, 18, 18));
        p.drawLine(QPointF(at.x() - 14, at.y()), QPointF(at.x() + 14, at.y()));
        p.drawLine(QPointF(at.x(), at.y() - 14), QPointF(at.x(), at.y() + 14));
    };
    stroke(QColor::fromRgbF(0, 0, 0, 0.55f), 4);
    stroke(Qt::white, 1.6);
    p.restore();
}

void KeyboardView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = this->size();
    const qreal dpr = p.device()->devicePixelRatioF();
    const QPainterPath outline = plateOutline(size);

    // 1. The plate, drawn once per size into an image.
    if (plate_.isNull() || plateSize_ != this->size() || plateDpr_ != dpr) {
        QImage img(this->size() * dpr, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::transparent);
        {
            QPainter ip(&img);
            ip.setRenderHint(QPainter::Antialiasing);
            const QRectF r = plateRect(size);
            QLinearGradient g(r.topLeft(), r.bottomLeft());
            g.setColorAt(0, QColor(23, 25, 34));
            g.setColorAt(1, QColor(12, 13, 18));
            ip.setPen(QPen(QColor(Theme::plateLine()), 1));
            ip.setBrush(g);
            ip.drawPath(outline);
        }
        plate_ = std::move(img);
        plateSize_ = this->size();
        plateDpr_ = dpr;
        labelCache_.clear();
    }
    p.drawImage(QPointF(0, 0), plate_);

    // 2. Layout.
    inner_ = innerRect(size, topInset_);
    const double sx = inner_.width() / mapW;
    const double sy = inner_.height() / mapH;

    // 3. Glow.
    if (!colors_.empty()) paintGlow(p, outline);

    // 4. Key caps.
    const double shortSize = std::max(7.5 * sx, 6.0);
    const double longSize = std::max(6.2 * sx, 5.0);
    const QFont shortFont = sys::font(shortSize, QFont::DemiBold, sys::Face::monospaced);
    const QFont longFont = sys::font(longSize, QFont::DemiBold, sys::Face::monospaced);
    constexpr double faceWhite = 0.09;
    p.setPen(Qt::NoPen);
    double rgb[3];
    for (const KeySlot& key : keys_) {
        const Rect& k = key.rect;
        keyColor(key, rgb);
        const QRectF cap(inner_.left() + (k.x + 1.5) * sx, inner_.top() + (k.y + 1.5) * sy,
                         (k.w - 3) * sx, (k.h - 3) * sy);
        const double base[3] = {(232 * rgb[0] + 16) / 255, (232 * rgb[1] + 18) / 255,
                                (228 * rgb[2] + 26) / 255};
        p.setBrush(QColor::fromRgbF(float(base[0]), float(base[1]), float(base[2])));
        p.drawRoundedRect(cap, 3 * sx, 3 * sx);
        // The top face is 9 % white over the cap. It lies wholly on the
        // opaque cap, so the blend is worked out here and filled opaque: the
        // same pixels, at a fraction of the cost of a translucent fill.
        p.setBrush(QColor::fromRgbF(float(base[0] * (1 - faceWhite) + faceWhite),
                                    float(base[1] * (1 - faceWhite) + faceWhite),
                                    float(base[2] * (1 - faceWhite) + faceWhite)));
        p.drawRoundedRect(QRectF(cap.left() + 2.5 * sx, cap.top() + 1.5 * sy, cap.width() - 5 * sx,
                                 cap.height() - 6 * sy),
                          2 * sx, 2 * sx);

        const std::string t = label(key.name);
        if (t.empty()) continue;
        const bool isShort = QString::fromStdString(t).toUcs4().size() < 4;
        const bool dark = rgb[0] + rgb[1] + rgb[2] > 0.5;
        const QImage& legend = legendImage(t, isShort ? shortFont : longFont,
                                           isShort ? shortSize : longSize, dark, dpr);
        p.drawImage(QPointF(cap.left() + 3.5 * sx, cap.top() + 2 * sy), legend);
    }

    // 5. Side light bar.
    if (side_) paintSide(p, sx, sy);

    // 6. Centre marker.
    if (centerKey_) paintMarker(p, sx, sy);
}

void KeyboardView::dragCenter(QPointF at) {
    if (!centerKey_ || inner_.width() <= 0) return;
    const double sx = inner_.width() / mapW;
    const double sy = inner_.height() / mapH;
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
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

}  // namespace ovik
