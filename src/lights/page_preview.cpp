#include "lights/page_preview.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "drivers/logitech/g610.h"
#include "lights/page_look.h"

namespace ovik::page {

namespace {

constexpr int kGlowW = 66, kGlowH = 24;
constexpr double kMapW = 655, kMapH = 240;

// One 5 x 5 box pass with extended edges, premultiplied ARGB words.
void boxBlur(const uint32_t* src, uint32_t* dst) {
    for (int y = 0; y < kGlowH; ++y) {
        for (int x = 0; x < kGlowW; ++x) {
            int sum[4] = {0, 0, 0, 0};
            for (int dy = -2; dy <= 2; ++dy) {
                const int yy = std::clamp(y + dy, 0, kGlowH - 1);
                for (int dx = -2; dx <= 2; ++dx) {
                    const int xx = std::clamp(x + dx, 0, kGlowW - 1);
                    const uint32_t p = src[yy * kGlowW + xx];
                    for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
                }
            }
            uint32_t out = 0;
            for (int c = 0; c < 4; ++c) out |= static_cast<uint32_t>(sum[c] / 25) << (8 * c);
            dst[y * kGlowW + x] = out;
        }
    }
}

}  // namespace

Preview::Preview(QWidget* parent)
    : QWidget(parent),
      glow_(kGlowW, kGlowH, QImage::Format_ARGB32_Premultiplied),
      tmp_(kGlowW * kGlowH) {
    glow_.fill(0);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void Preview::setColors(const std::vector<uint8_t>& frame) {
    if (frame == colors_) return;
    colors_ = frame;
    update();
}

void Preview::setKeys(KeySlots keys) {
    keys_ = std::move(keys);
    update();
}

void Preview::setMono(bool mono) {
    mono_ = mono;
    update();
}

void Preview::setTopInset(double inset) {
    topInset_ = inset;
    update();
}

QString Preview::label(const std::string& name) {
    QString n = QString::fromStdString(name);
    if (n.startsWith(QStringLiteral("Num "))) {
        return n.mid(4)
            .replace(QStringLiteral("Lock"), QStringLiteral("Lk"))
            .replace(QStringLiteral("Enter"), QStringLiteral("↵"));
    }
    if (n == QStringLiteral("Space")) return {};
    if (n.isEmpty() || n.startsWith(QStringLiteral("Light"))) return {};
    const QStringList words = n.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) return {};
    QString w = words.front();
    w.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    w.replace(QStringLiteral("_L"), QString());
    w.replace(QStringLiteral("_R"), QString());
    w.replace(QStringLiteral("Backspace"), QStringLiteral("⌫"));
    w.replace(QStringLiteral("Delete"), QStringLiteral("Del"));
    w.replace(QStringLiteral("Enter"), QStringLiteral("↵"));
    w.replace(QStringLiteral("Shift"), QStringLiteral("⇧"));
    return w;
}

QColor Preview::keyColor(const KeySlot& k) const {
    const auto s = static_cast<size_t>(k.slot);
    if (k.slot < 0 || colors_.size() < 3 * (s + 1)) return QColor(0, 0, 0);
    const int r = colors_[3 * s], g = colors_[3 * s + 1], b = colors_[3 * s + 2];
    if (mono_) {
        const int l =
            G610::level(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
        return QColor(l, l, l);
    }
    return QColor(r, g, b);
}

void Preview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF R = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath outline;
    outline.addRoundedRect(R, 18, 18);

    // 1. The plate, drawn once per size.
    const qreal dpr = devicePixelRatioF();
    if (!plate_ || plate_->first != size()) {
        QImage img(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::transparent);
        QPainter ip(&img);
        ip.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(R.topLeft(), R.bottomLeft());
        g.setColorAt(0, QColor(23, 25, 34));
        g.setColorAt(1, QColor(12, 13, 18));
        ip.fillPath(outline, g);
        ip.setPen(QPen(QColor(255, 255, 255, 20), 1));
        ip.drawPath(outline);
        ip.end();
        plate_ = {size(), img};
        labels_.clear();
    }
    p.drawImage(QPointF(0, 0), plate_->second);

    // 2. Layout: the key map's 655 x 240 units stretched over the inner area.
    const double W = R.width(), H = R.height();
    const QRectF inner(R.left() + 0.028 * W, R.top() + 0.03 * W + topInset_, W - 2 * 0.028 * W,
                       H - 0.03 * W - topInset_ - 0.024 * W);
    if (inner.width() <= 0 || inner.height() <= 0) return;
    const double sx = inner.width() / kMapW, sy = inner.height() / kMapH;

    // 3. Glow: the key colours at 66 x 24, blurred twice, scaled up.
    if (!colors_.empty()) {
        glow_.fill(0);
        {
            QPainter gp(&glow_);
            for (const KeySlot& k : keys_) {
                gp.fillRect(QRectF(k.rect.x * kGlowW / kMapW, k.rect.y * kGlowH / kMapH,
                                   k.rect.w * kGlowW / kMapW, k.rect.h * kGlowH / kMapH),
                            keyColor(k));
            }
        }
        auto* bits = reinterpret_cast<uint32_t*>(glow_.bits());
        boxBlur(bits, tmp_.data());
        boxBlur(tmp_.data(), bits);
        p.save();
        p.setClipPath(outline);
        p.setOpacity(0.55);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(inner.adjusted(-0.04 * inner.width(), -0.08 * inner.height(),
                                   0.04 * inner.width(), 0.08 * inner.height()),
                    glow_);
        p.restore();
    }

    // 4. Key caps with their legends.
    QFont shortF = uiFont(std::max(7.5 * sx, 6.0), QFont::DemiBold);
    shortF.setStyleHint(QFont::Monospace);
    QFont longF = uiFont(std::max(6.2 * sx, 5.0), QFont::DemiBold);
    longF.setStyleHint(QFont::Monospace);
    p.setPen(Qt::NoPen);
    for (const KeySlot& k : keys_) {
        const QColor c = keyColor(k);
        const double r = c.redF(), g = c.greenF(), b = c.blueF();
        const QRectF C(inner.left() + (k.rect.x + 1.5) * sx, inner.top() + (k.rect.y + 1.5) * sy,
                       (k.rect.w - 3) * sx, (k.rect.h - 3) * sy);
        p.setBrush(
            QColor::fromRgbF((232 * r + 16) / 255, (232 * g + 18) / 255, (228 * b + 26) / 255));
        p.drawRoundedRect(C, 3 * sx, 3 * sx);
        p.setBrush(QColor(255, 255, 255, 23));
        p.drawRoundedRect(QRectF(C.left() + 2.5 * sx, C.top() + 1.5 * sy, C.width() - 5 * sx,
                                 C.height() - 6 * sy),
                          2 * sx, 2 * sx);
        const QString t = label(k.name);
        if (t.isEmpty()) continue;
        const bool darkText = r + g + b > 0.5;
        const QFont& f = t.size() < 4 ? shortF : longF;
        const QString key = t + QLatin1Char('|') + QString::number(f.pointSizeF()) +
                            (darkText ? QStringLiteral("|true") : QStringLiteral("|false"));
        auto it = labels_.find(key);
        if (it == labels_.end()) {
            const QFontMetricsF fm(f);
            const QSizeF ts(std::ceil(fm.horizontalAdvance(t)), std::ceil(fm.height()));
            QImage img((ts * dpr).toSize().expandedTo(QSize(1, 1)),
                       QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(dpr);
            img.fill(Qt::transparent);
            QPainter lp(&img);
            lp.setFont(f);
            lp.setPen(darkText ? QColor(0, 0, 0, 128) : QColor(255, 255, 255, 71));
            lp.drawText(QRectF(QPointF(0, 0), ts), Qt::AlignLeft | Qt::AlignTop, t);
            lp.end();
            it = labels_.emplace(key, img).first;
        }
        p.drawImage(QPointF(C.left() + 3.5 * sx, C.top() + 2 * sy), it->second);
    }
}

}  // namespace ovik::page
