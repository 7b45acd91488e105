#include "ui/keyboard_view.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "boards/centers.h"
#include "boards/mus_geo.h"
#include "boards/side_sampler.h"
#include "boards/white_level.h"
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

// A packed key colour (0xRRGGBB) in 0..1.
void unpack(uint32_t c, double rgb[3]) {
    rgb[0] = (c >> 16 & 0xff) / 255.0;
    rgb[1] = (c >> 8 & 0xff) / 255.0;
    rgb[2] = (c & 0xff) / 255.0;
}

}  // namespace

KeyboardView::KeyboardView(QWidget* parent)
    : QWidget(parent),
      gbuf_(std::make_unique<std::array<uint8_t, glowBytes>>()),
      gtmp_(std::make_unique<std::array<uint8_t, glowBytes>>()),
      glowNow_(std::make_unique<std::array<uint8_t, glowBytes>>()),
      glowShown_(std::make_unique<std::array<uint8_t, glowBytes>>()),
      glowPrev_(std::make_unique<std::array<uint8_t, glowBytes>>()) {
    gbuf_->fill(0);
    gtmp_->fill(0);
    glowNow_->fill(0);
    glowShown_->fill(0);
    glowPrev_->fill(0);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

KeyboardView::~KeyboardView() = default;

void KeyboardView::setKeys(KeySlots keys) {
    keys_ = std::move(keys);
    layers_.reset();
    glowFrom_.clear();
    nowValid_ = false;
    shownValid_ = false;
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
    nowValid_ = false;
    update();
}

void KeyboardView::setSide(std::shared_ptr<const SideSampler> side) {
    side_ = std::move(side);
    sideBounds_ = QRectF();
    sideNow_.clear();
    if (side_ && !colors_.empty()) side_->colors(colors_, sideNow_);
    update();
}

void KeyboardView::setTopInset(double inset) {
    topInset_ = inset;
    update();
}

void KeyboardView::setBackdrop(std::function<QColor()> colour) {
    backdrop_ = std::move(colour);
    setAttribute(Qt::WA_OpaquePaintEvent, static_cast<bool>(backdrop_));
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
        const double l = whiteLevel(c[0], c[1], c[2]) / 255.0;
        rgb[0] = rgb[1] = rgb[2] = l;
        return;
    }
    for (int i = 0; i < 3; ++i) rgb[i] = c[i] / 255.0;
}

void KeyboardView::blurGlow(std::array<uint8_t, glowBytes>& buf,
                            std::array<uint8_t, glowBytes>& tmp) {
    // A plain 5 x 5 box average per channel, rounded; pixels beyond the edge
    // repeat the edge pixel. The box sum is taken as five-wide row sums and
    // then five-high column sums of those, which is the same sum; each as a
    // running sum, which takes the pixel leaving the window off and adds the
    // one coming in (the edge pixel counted again where the window hangs
    // over the edge). The bitmap is blurred 25 times a second.
    constexpr int rowLen = glowW * 4;
    const auto pass = [](const uint8_t* src, uint8_t* dst) {
        uint16_t rows[glowBytes];
        for (int y = 0; y < glowH; ++y) {
            const uint8_t* in = src + y * rowLen;
            uint16_t* out = rows + y * rowLen;
            const auto px = [in](int x) { return in + std::clamp(x, 0, glowW - 1) * 4; };
            uint16_t sum[4];
            for (int c = 0; c < 4; ++c) sum[c] = uint16_t(3 * in[c] + px(1)[c] + px(2)[c]);
            for (int c = 0; c < 4; ++c) out[c] = sum[c];
            for (int x = 1; x < glowW; ++x) {
                const uint8_t* gone = px(x - 3);
                const uint8_t* come = px(x + 2);
                for (int c = 0; c < 4; ++c) {
                    sum[c] = uint16_t(sum[c] - gone[c] + come[c]);
                    out[x * 4 + c] = sum[c];
                }
            }
        }
        const auto line = [&rows](int y) { return rows + std::clamp(y, 0, glowH - 1) * rowLen; };
        uint16_t sum[rowLen];
        for (int i = 0; i < rowLen; ++i) sum[i] = uint16_t(3 * rows[i] + line(1)[i] + line(2)[i]);
        for (int y = 0; y < glowH; ++y) {
            if (y > 0) {
                const uint16_t* gone = line(y - 3);
                const uint16_t* come = line(y + 2);
                for (int i = 0; i < rowLen; ++i) sum[i] = uint16_t(sum[i] - gone[i] + come[i]);
            }
            uint8_t* out = dst + y * rowLen;
            for (int i = 0; i < rowLen; ++i) out[i] = uint8_t((sum[i] + 12) / 25);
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

    // Where the bar draws, for a frame that changes only its colours.
    sideBounds_ = QRectF();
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
            sideBounds_ |= QRectF(c.x() - halo - 1, c.y() - halo - 1, 2 * halo + 2, 2 * halo + 2);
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
    // The halos stay inside the clip.
    sideBounds_ = b.adjusted(-grow - 2, -grow - 2, grow + 2, grow + 2);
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

void KeyboardView::setCached(bool on) {
    if (on == cached_) return;
    cached_ = on;
    layers_.reset();
    update();
}

namespace {

// The legend fonts and sizes for a key scale.
struct LegendFonts {
    double shortSize, longSize;
    QFont shortFont, longFont;
    explicit LegendFonts(double sx)
        : shortSize(std::max(7.5 * sx, 6.0)),
          longSize(std::max(6.2 * sx, 5.0)),
          shortFont(sys::font(shortSize, QFont::DemiBold, sys::Face::monospaced)),
          longFont(sys::font(longSize, QFont::DemiBold, sys::Face::monospaced)) {}
};

constexpr double faceWhite = 0.09;

// A key's cap rectangle and its top face, in view units.
QRectF capRect(const QRectF& inner, const Rect& k, double sx, double sy) {
    return QRectF(inner.left() + (k.x + 1.5) * sx, inner.top() + (k.y + 1.5) * sy, (k.w - 3) * sx,
                  (k.h - 3) * sy);
}
QRectF faceRect(const QRectF& cap, double sx, double sy) {
    return QRectF(cap.left() + 2.5 * sx, cap.top() + 1.5 * sy, cap.width() - 5 * sx,
                  cap.height() - 6 * sy);
}

// The cap's tint and its face's tint for a key colour in 0..1.
std::pair<QColor, QColor> capColors(const double rgb[3]) {
    const double base[3] = {(232 * rgb[0] + 16) / 255, (232 * rgb[1] + 18) / 255,
                            (228 * rgb[2] + 26) / 255};
    // The top face is 9 % white over the cap. It lies wholly on the opaque
    // cap, so the blend is worked out here and filled opaque: the same
    // pixels, at a fraction of the cost of a translucent fill.
    return {QColor::fromRgbF(float(base[0]), float(base[1]), float(base[2])),
            QColor::fromRgbF(float(base[0] * (1 - faceWhite) + faceWhite),
                             float(base[1] * (1 - faceWhite) + faceWhite),
                             float(base[2] * (1 - faceWhite) + faceWhite))};
}

// Each channel of a packed pixel times a / 255.
inline uint32_t byteMul(uint32_t x, uint32_t a) {
    uint32_t t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

// An opaque colour over a pixel at a coverage.
inline uint32_t blendCover(uint32_t d, uint32_t c, uint32_t a) {
    return a == 255 ? c : byteMul(c, a) + byteMul(d, 255 - a);
}
inline void blendCover(uint8_t* d, uint32_t c, uint32_t a) {
    uint32_t v;
    std::memcpy(&v, d, 4);
    v = blendCover(v, c, a);
    std::memcpy(d, &v, 4);
}

// A premultiplied pixel over another.
inline uint32_t blendOver(uint32_t d, uint32_t s) {
    const uint32_t ia = 255 - (s >> 24);
    return ia == 0 ? s : s + byteMul(d, ia);
}

// A stretch of a row where some background shows (no cap covers it
// wholly). A flat piece has one plate pixel and one glow share throughout,
// so a frame reads neither per pixel there; any other piece reads both.
// (Device columns fit 16 bits: no window is wider.)
struct GlowPiece {
    uint32_t plate;  // a flat piece's plate pixel
    uint16_t from, to;
    uint8_t share;  // a flat piece's share
    bool flat;
};

// The glow is stretched to the picture in two steps. Once per frame each
// bitmap row is stretched across the device columns (`stretchRow`); then
// each device row mixes the two stretched rows above and below it and lays
// the result over the plate (`blendGlow`). Both steps work in 16-bit lanes
// and round alike whichever way a pixel is reached (wide lanes, two pixels,
// or one), so a part of the picture redrawn alone matches the whole picture
// drawn at once.

inline uint32_t div255r(uint32_t t) {
    t += 128;
    return (t + (t >> 8)) >> 8;
}

// The face's tint over the cap's at the face's coverage f, per channel
// face * f / 255 + cap * (255 - f) / 255, each part rounded as byteMul
// rounds (so f = 255 gives the face's tint and f = 0 the cap's).
inline uint32_t capTint(uint32_t cap, uint32_t face, uint32_t f) {
    return byteMul(face, f) + byteMul(cap, 255 - f);
}

#if defined(__x86_64__) && defined(__GNUC__)
// byteMul's rounding of a product in 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i mulRound4(__m256i t) {
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), _mm256_set1_epi16(128)), 8);
}

// capTints four pixels at a time; returns how many it did.
__attribute__((target("avx2"))) int capTints4(const uint8_t* f, int n, uint32_t cap, uint32_t face,
                                              uint32_t* out) {
    const __m256i c = _mm256_cvtepu8_epi16(_mm_set1_epi32(int32_t(cap)));
    const __m256i fc = _mm256_cvtepu8_epi16(_mm_set1_epi32(int32_t(face)));
    const __m256i c255 = _mm256_set1_epi16(255);
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        int32_t v;
        std::memcpy(&v, f + x, 4);
        const __m256i a = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(_mm_cvtsi32_si128(v), spread));
        const __m256i r =
            _mm256_add_epi16(mulRound4(_mm256_mullo_epi16(fc, a)),
                             mulRound4(_mm256_mullo_epi16(c, _mm256_sub_epi16(c255, a))));
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(r, r), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(packed));
    }
    return x;
}
#endif

bool hasAvx2();

// capTint for each of n coverages.
void capTints(const uint8_t* f, int n, uint32_t cap, uint32_t face, uint32_t* out) {
    int x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (hasAvx2()) x = capTints4(f, n, cap, face, out);
#endif
    for (; x < n; ++x) out[x] = capTint(cap, face, f[x]);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) inline __m256i div255x4(__m256i v) {
    v = _mm256_add_epi16(v, _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(v, _mm256_srli_epi16(v, 8)), 8);
}

inline __m128i load8(const uint16_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// stretchRow four pixels at a time; returns how many it did.
__attribute__((target("avx2"))) int stretchRow4(const uint16_t* wide, const uint32_t* col,
                                                const uint16_t* weights, uint16_t* out, int n) {
    const __m256i c256 = _mm256_set1_epi16(256);
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const uint16_t* l0 = wide + (col[x] >> 16) * 4;
        const uint16_t* l1 = wide + (col[x + 1] >> 16) * 4;
        const uint16_t* l2 = wide + (col[x + 2] >> 16) * 4;
        const uint16_t* l3 = wide + (col[x + 3] >> 16) * 4;
        const __m256i a = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_unpacklo_epi64(load8(l0), load8(l1))),
            _mm_unpacklo_epi64(load8(l2), load8(l3)), 1);
        const __m256i b = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_unpacklo_epi64(load8(l0 + 4), load8(l1 + 4))),
            _mm_unpacklo_epi64(load8(l2 + 4), load8(l3 + 4)), 1);
        const __m256i wt = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 4 * x));
        const __m256i g =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, _mm256_sub_epi16(c256, wt)),
                                               _mm256_mullo_epi16(b, wt)),
                              8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), g);
    }
    return x;
}

// blendGlow four pixels at a time; returns how many it did. Flat: one
// plate pixel and one share for the whole run.
template <bool Flat>
__attribute__((target("avx2"))) inline int blendGlow4(uint8_t* out, const uint8_t* under,
                                                      const uint8_t* share, const uint16_t* h0,
                                                      const uint16_t* h1, unsigned wy, int n) {
    const __m256i c255 = _mm256_set1_epi16(255);
    const __m256i w0 = _mm256_set1_epi16(int16_t(256 - wy));
    const __m256i w1 = _mm256_set1_epi16(int16_t(wy));
    // Each of the four share bytes spread over its pixel's four channels.
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    __m256i flatShare = _mm256_setzero_si256(), flatUnder = _mm256_setzero_si256();
    if constexpr (Flat) {
        flatShare = _mm256_set1_epi16(share[0]);
        int32_t px;
        std::memcpy(&px, under, 4);
        flatUnder = _mm256_cvtepu8_epi16(_mm_set1_epi32(px));
    }
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h0 + 4 * x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h1 + 4 * x));
        const __m256i g = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(a, w0), _mm256_mullo_epi16(b, w1)), 8);
        __m256i sh = flatShare, u = flatUnder;
        if constexpr (!Flat) {
            int32_t shares;
            std::memcpy(&shares, share + x, 4);
            sh = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(_mm_cvtsi32_si128(shares), spread));
            u = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + 4 * x)));
        }
        const __m256i sg = div255x4(_mm256_mullo_epi16(g, sh));
        const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sg, 0xff), 0xff);
        const __m256i r =
            _mm256_add_epi16(sg, div255x4(_mm256_mullo_epi16(u, _mm256_sub_epi16(c255, alpha))));
        // Packed per 128-bit half: the first eight bytes of each half.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(r, r), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm256_castsi256_si128(packed));
    }
    return x;
}

bool g_narrowLanes = false;

bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes && !g_narrowLanes;
}
#endif

// One bitmap row (four 16-bit channels a pixel, one more pixel than the
// bitmap's width: the last repeated, so that every column can read its right
// neighbour) sampled at each of n device columns (column table: left pixel
// << 16 | weight 0..256; the same weights four to a column).
void stretchRow(const uint16_t* wide, const uint32_t* col, const uint16_t* weights, uint16_t* out,
                int n) {
    int x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (hasAvx2()) x = stretchRow4(wide, col, weights, out, n);
#endif
    for (; x < n; ++x) {
        const uint16_t* l0 = wide + (col[x] >> 16) * 4;
        const uint32_t wx = col[x] & 0x1ff;
        for (int c = 0; c < 4; ++c)
            out[4 * x + c] = uint16_t((l0[c] * (256 - wx) + l0[4 + c] * wx) >> 8);
    }
}

// The glow over the plate along a run of n pixels: per pixel the stretched
// rows above (h0) and below (h1) mixed at the row's weight wy (0..256),
// scaled by the pixel's share, laid over the plate pixel. Flat: `under` and
// `share` hold one plate pixel and one share for the whole run.
template <bool Flat>
__attribute__((always_inline)) inline void blendGlow(uint8_t* out, const uint8_t* under,
                                                     const uint8_t* share, const uint16_t* h0,
                                                     const uint16_t* h1, unsigned wy, int n) {
    int x = 0;
#if defined(__SSE2__)
    // Two pixels at a time in 16-bit lanes.
    const __m128i zero = _mm_setzero_si128();
    const __m128i c128 = _mm_set1_epi16(128);
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i w0 = _mm_set1_epi16(int16_t(256 - wy));
    const __m128i w1 = _mm_set1_epi16(int16_t(wy));
    const auto div255x = [&](__m128i v) {
        v = _mm_add_epi16(v, c128);
        return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
    };
    __m128i flatShare = zero, flatUnder = zero;
    if constexpr (Flat) {
        flatShare = _mm_set1_epi16(share[0]);
        int32_t px;
        std::memcpy(&px, under, 4);
        flatUnder = _mm_unpacklo_epi8(_mm_set1_epi32(px), zero);
    }
    for (; x + 2 <= n; x += 2) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h0 + 4 * x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h1 + 4 * x));
        const __m128i g =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, w0), _mm_mullo_epi16(b, w1)), 8);
        __m128i sh = flatShare, u = flatUnder;
        if constexpr (!Flat) {
            sh = _mm_unpacklo_epi8(_mm_cvtsi32_si128(share[x] | share[x + 1] << 8), zero);
            sh = _mm_unpacklo_epi16(sh, sh);
            sh = _mm_unpacklo_epi32(sh, sh);
            u = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(under + 4 * x)),
                                  zero);
        }
        const __m128i sg = div255x(_mm_mullo_epi16(g, sh));
        const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sg, 0xff), 0xff);
        const __m128i r =
            _mm_add_epi16(sg, div255x(_mm_mullo_epi16(u, _mm_sub_epi16(c255, alpha))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * x), _mm_packus_epi16(r, r));
    }
#endif
    for (; x < n; ++x) {
        const uint8_t* u = Flat ? under : under + 4 * x;
        const uint32_t sh = Flat ? share[0] : share[x];
        uint32_t sg[4];
        for (int c = 0; c < 4; ++c) {
            const uint32_t g = (h0[4 * x + c] * (256 - wy) + h1[4 * x + c] * wy) >> 8;
            sg[c] = div255r(g * sh);
        }
        for (int c = 0; c < 4; ++c)
            out[4 * x + c] =
                uint8_t(std::min<uint32_t>(255, sg[c] + div255r(u[c] * (255 - sg[3]))));
    }
}

// The background of a row from x0 to x1: each piece's glow over the plate,
// in the wide lanes first when `Wide`, the rest two pixels or one at a
// time. `room`: in a whole picture every pixel after a piece is drawn again
// (by a later piece of its row, or wholly by the cap that covers it), so a
// piece may end on a whole step of the wide lanes, as long as it stays in
// the row. Inlined whole into each caller, so the wide build's narrow steps
// are in the same instructions as its wide ones.
template <bool Wide>
__attribute__((always_inline)) inline void eachPiece(uint8_t* d, const uint8_t* plate,
                                                     const uint8_t* share, const GlowPiece* pieces,
                                                     size_t count, int x0, int x1,
                                                     const uint16_t* h0, const uint16_t* h1,
                                                     unsigned wy, bool room, int w) {
    for (size_t i = 0; i < count; ++i) {
        const GlowPiece& p = pieces[i];
        const int from = std::max(int(p.from), x0);
        const int to = std::min(int(p.to), x1);
        if (from >= to) continue;
        const int n = to - from;
        uint8_t* out = d + 4 * from;
        uint8_t under[4];
        std::memcpy(under, &p.plate, 4);
        int x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
        if constexpr (Wide) {
            const int whole = (n + 3) / 4 * 4;
            const int step = room && from + whole <= w ? whole : n;
            x = p.flat
                    ? blendGlow4<true>(out, under, &p.share, h0 + 4 * from, h1 + 4 * from, wy, step)
                    : blendGlow4<false>(out, plate + 4 * from, share + from, h0 + 4 * from,
                                        h1 + 4 * from, wy, step);
        }
#endif
        if (x >= n) continue;
        const int at = from + x;
        if (p.flat) {
            blendGlow<true>(out + 4 * x, under, &p.share, h0 + 4 * at, h1 + 4 * at, wy, n - x);
        } else {
            blendGlow<false>(out + 4 * x, plate + 4 * at, share + at, h0 + 4 * at, h1 + 4 * at, wy,
                             n - x);
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void glowRow4(uint8_t* d, const uint8_t* plate,
                                              const uint8_t* share, const GlowPiece* pieces,
                                              size_t count, int x0, int x1, const uint16_t* h0,
                                              const uint16_t* h1, unsigned wy, bool room, int w) {
    eachPiece<true>(d, plate, share, pieces, count, x0, x1, h0, h1, wy, room, w);
}
#endif

void glowRow(uint8_t* d, const uint8_t* plate, const uint8_t* share, const GlowPiece* pieces,
             size_t count, int x0, int x1, const uint16_t* h0, const uint16_t* h1, unsigned wy,
             bool room, int w) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (hasAvx2()) {
        glowRow4(d, plate, share, pieces, count, x0, x1, h0, h1, wy, room, w);
        return;
    }
#endif
    eachPiece<false>(d, plate, share, pieces, count, x0, x1, h0, h1, wy, room, w);
}

// A device-pixel box around a rectangle in view units, within the image.
QRect deviceBox(const QRectF& r, qreal dpr, const QRect& bounds) {
    const QRectF d(r.left() * dpr, r.top() * dpr, r.width() * dpr, r.height() * dpr);
    return d.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(bounds);
}

// Renders `draw` (in view units) into a transparent image the size of
// `box`, placed as it would be in the whole view.
template <typename Draw>
QImage renderBox(const QRect& box, qreal dpr, Draw draw) {
    QImage img(box.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter ip(&img);
    ip.setRenderHint(QPainter::Antialiasing);
    ip.translate(-box.x(), -box.y());
    ip.scale(dpr, dpr);
    draw(ip);
    return img;
}

std::vector<uint8_t> alphaOf(const QImage& img) {
    std::vector<uint8_t> out(size_t(img.width()) * size_t(img.height()));
    for (int y = 0; y < img.height(); ++y) {
        const uint8_t* row = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x) out[size_t(y * img.width() + x)] = row[4 * x + 3];
    }
    return out;
}

std::vector<uint32_t> pixelsOf(const QImage& img) {
    std::vector<uint32_t> out(size_t(img.width()) * size_t(img.height()));
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(out.data() + size_t(y) * size_t(img.width()), img.constScanLine(y),
                    size_t(img.width()) * 4);
    return out;
}

// Where each device column (or row) samples the glow: the two bitmap
// pixels, the weight of the second (0..256), and how much of the pixel the
// glow covers (0..256).
struct GlowAxis {
    std::vector<int> i0, i1, w, cover;

    void make(int n, double from, double to, int bitmap) {
        i0.assign(size_t(n), 0);
        i1.assign(size_t(n), 0);
        w.assign(size_t(n), 0);
        cover.assign(size_t(n), 0);
        const double span = to - from;
        if (span <= 0) return;
        for (int x = 0; x < n; ++x) {
            const double c =
                std::clamp(std::min(x + 1.0, to) - std::max(double(x), from), 0.0, 1.0);
            cover[size_t(x)] = int(std::lround(c * 256));
            const double u = std::clamp((x + 0.5 - from) / span * bitmap - 0.5, 0.0, bitmap - 1.0);
            const int a = std::min(int(u), bitmap - 1);
            i0[size_t(x)] = a;
            i1[size_t(x)] = std::min(a + 1, bitmap - 1);
            w[size_t(x)] = int(std::lround((u - a) * 256));
        }
    }
};

}  // namespace

void KeyboardView::setWideLanesForTesting(bool on) {
#if defined(__x86_64__) && defined(__GNUC__)
    g_narrowLanes = !on;
#else
    (void)on;
#endif
}

struct KeyboardView::Layers {
    QSize size;
    qreal dpr = 0;
    double topInset = 0;
    // The composed picture in device pixels (pixel ratio 1).
    QImage image;
    // How strongly the glow shows at each pixel, 0..255: 55 % inside the
    // plate's outline where the glow's rectangle covers the pixel.
    std::vector<uint8_t> glowShare;
    // The pixels on each row where some background shows, in pieces.
    using Piece = GlowPiece;
    std::vector<std::vector<Piece>> pieces;
    // Each glow bitmap row stretched across the device columns for the
    // frame being composed (four 16-bit channels a pixel), made when a row
    // first needs it.
    std::vector<uint16_t> stretched;
    std::array<bool, KeyboardView::glowH> stretchedReady{};
    GlowAxis gy;
    // The device columns (rows) whose glow reads each bitmap column (row):
    // first, one past the last; empty when none does.
    std::vector<std::pair<int, int>> glowX, glowY;
    // Per device column: the glow pixel at its left (high half) and the
    // weight of the next one, 0..256 (low half).
    std::vector<uint32_t> glowCol;
    // The same weights, four to a column (one per channel).
    std::vector<uint16_t> glowWeights;
    // A key's shape, by what each of its pixels takes. Where the cap (or
    // the face) covers the pixel wholly, the face's tint over the cap's at
    // the face's coverage: runs along a row, each with its coverages, which
    // most rows of a cap share, so each frame tints every distinct run once
    // and copies it to its rows. On the cap's own soft edge, the cap's and
    // then the face's tint blended over what lies under them at their
    // coverages, in runs of one coverage along a row.
    struct Span {
        uint32_t at;  // first pixel's index in the image
        uint16_t len;
        uint8_t cap, face;  // coverages
    };
    struct Run {
        uint32_t at;       // first pixel's index in the image
        uint32_t pattern;  // its coverages' place in `faces`
        uint32_t len;
    };
    // The legend's inked pixels: pixel index in the image, premultiplied
    // colour.
    using Ink = std::pair<uint32_t, uint32_t>;
    // What a key draws, each kind in one list for all keys, in the order the
    // keys are drawn (a frame reads each list straight through); a key
    // holds where its part of each begins and ends.
    std::vector<uint8_t> faces;
    std::vector<Run> runs;
    std::vector<Span> capEdges;
    // In dark and in light ink.
    std::vector<Ink> dark, light;
    struct Key {
        size_t index = 0;
        uint32_t faces0 = 0, faces1 = 0, runs0 = 0, runs1 = 0, edges0 = 0, edges1 = 0;
        uint32_t dark0 = 0, dark1 = 0, light0 = 0, light1 = 0;
        QRect legendBox;
        // Every pixel the key draws on: its runs and its legend.
        QRect extent;
    };
    std::vector<Key> keys;
    // The keys by the last row they draw on, when no two of them draw on one
    // pixel (so their order cannot show); else empty, and the keys go in
    // their own order. A whole picture draws each key as soon as the
    // background under it is done, while those rows are still in the
    // processor's cache.
    std::vector<uint32_t> byBottom;
};

void KeyboardView::setColors(const Frame& frame) {
    if (frame == colors_) return;
    const Layers* l = layers_.get();
    if (!cached_ || l == nullptr || !shownValid_ || l->size != size() || l->topInset != topInset_ ||
        !isVisible()) {
        // Nothing composed to compare with: the next paint draws it all.
        colors_ = frame;
        nowValid_ = false;
        update();
        return;
    }
    // What changed between the last frame and this one, in the layers'
    // device pixels; each rectangle asked for in view units.
    ensureNow();
    keyPrev_.swap(keyNow_);
    glowPrev_.swap(glowNow_);
    colors_ = frame;
    nowValid_ = false;
    ensureNow();
    if (mostChanged(keyPrev_, keyNow_)) {
        // A moving effect changes nearly every key: the whole picture.
        update();
        return;
    }
    changes(*l, keyPrev_, glowPrev_->data(), keyNow_, glowNow_->data(), rects_, redraw_);
    QRegion region;
    const qreal dpr = l->dpr;
    for (const QRect& r : rects_)
        region +=
            QRectF(r.x() / dpr, r.y() / dpr, r.width() / dpr, r.height() / dpr).toAlignedRect();
    if (side_) {
        sidePrev_.swap(sideNow_);
        if (colors_.empty()) {
            sideNow_.clear();
        } else {
            side_->colors(colors_, sideNow_);
        }
        if (sideNow_ != sidePrev_)
            region += sideBounds_.isEmpty() ? rect() : sideBounds_.toAlignedRect();
    }
    if (!region.isEmpty()) update(region);
}

KeyboardView::Layers& KeyboardView::layers(qreal dpr) {
    if (layers_ && layers_->size == size() && layers_->dpr == dpr && layers_->topInset == topInset_)
        return *layers_;
    auto l = std::make_unique<Layers>();
    l->size = size();
    l->dpr = dpr;
    l->topInset = topInset_;
    const QSizeF sz = size();
    const QSize dev = size() * dpr;
    inner_ = innerRect(sz, topInset_);
    const int w = dev.width();
    const int h = dev.height();
    const QRect bounds(QPoint(0, 0), dev);
    l->image = QImage(dev, QImage::Format_ARGB32_Premultiplied);
    l->image.fill(Qt::transparent);
    {
        const QPainterPath outline = plateOutline(sz);
        const QImage clip =
            renderBox(bounds, dpr, [&](QPainter& ip) { ip.fillPath(outline, Qt::white); });
        const std::vector<uint8_t> cover = alphaOf(clip);
        l->glowShare.resize(cover.size());
        const QRectF t = inner_.adjusted(-0.04 * inner_.width(), -0.08 * inner_.height(),
                                         0.04 * inner_.width(), 0.08 * inner_.height());
        GlowAxis ax, ay;
        ax.make(w, t.left() * dpr, t.right() * dpr, glowW);
        ay.make(h, t.top() * dpr, t.bottom() * dpr, glowH);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                l->glowShare[i] = uint8_t(std::lround(0.55 * cover[i] * ax.cover[size_t(x)] *
                                                      ay.cover[size_t(y)] / 65536.0));
            }
        }
    }
    std::vector<uint8_t> covered(size_t(w) * size_t(h), 0);

    const double sx = inner_.width() / mapW;
    const double sy = inner_.height() / mapH;
    const QRectF target = inner_.adjusted(-0.04 * inner_.width(), -0.08 * inner_.height(),
                                          0.04 * inner_.width(), 0.08 * inner_.height());
    {
        GlowAxis gx;
        gx.make(w, target.left() * dpr, target.right() * dpr, glowW);
        l->glowCol.resize(size_t(w));
        for (size_t x = 0; x < size_t(w); ++x)
            l->glowCol[x] = uint32_t(gx.i0[x]) << 16 | uint32_t(gx.i1[x] > gx.i0[x] ? gx.w[x] : 0);
        l->glowWeights.resize(size_t(w) * 4);
        for (size_t x = 0; x < size_t(w); ++x)
            std::fill_n(l->glowWeights.data() + 4 * x, 4, uint16_t(l->glowCol[x] & 0x1ff));
    }
    l->gy.make(h, target.top() * dpr, target.bottom() * dpr, glowH);
    {
        // A device pixel reads its left (upper) bitmap pixel, and the next
        // one when it has weight.
        const auto reach = [](std::vector<std::pair<int, int>>& out, int bitmap, int n,
                              const auto& first, const auto& weighted) {
            out.assign(size_t(bitmap), {n, 0});
            for (int x = 0; x < n; ++x) {
                const int a = first(x);
                const int b = weighted(x) ? std::min(a + 1, bitmap - 1) : a;
                for (int g = a; g <= b; ++g) {
                    out[size_t(g)].first = std::min(out[size_t(g)].first, x);
                    out[size_t(g)].second = std::max(out[size_t(g)].second, x + 1);
                }
            }
        };
        reach(
            l->glowX, glowW, w, [&](int x) { return int(l->glowCol[size_t(x)] >> 16); },
            [&](int x) { return (l->glowCol[size_t(x)] & 0x1ff) != 0; });
        reach(
            l->glowY, glowH, h, [&](int y) { return l->gy.i0[size_t(y)]; },
            [&](int y) { return l->gy.w[size_t(y)] != 0; });
    }

    const LegendFonts fonts(sx);
    l->keys.reserve(keys_.size());
    // Each key's lists while the layers are made.
    struct KeyParts {
        std::vector<uint8_t> faces;
        std::vector<Layers::Run> runs;
        std::vector<Layers::Span> capEdges;
        std::vector<Layers::Ink> dark, light;
    };
    std::vector<KeyParts> parts;
    parts.reserve(keys_.size());
    for (size_t i = 0; i < keys_.size(); ++i) {
        const QRectF cap = capRect(inner_, keys_[i].rect, sx, sy);
        Layers::Key k;
        KeyParts kp;
        k.index = i;
        const QRect box = deviceBox(cap, dpr, bounds);
        if (box.isEmpty()) continue;
        const std::vector<uint8_t> capCover = alphaOf(renderBox(box, dpr, [&](QPainter& ip) {
            ip.setPen(Qt::NoPen);
            ip.setBrush(Qt::white);
            ip.drawRoundedRect(cap, 3 * sx, 3 * sx);
        }));
        const std::vector<uint8_t> faceCover = alphaOf(renderBox(box, dpr, [&](QPainter& ip) {
            ip.setPen(Qt::NoPen);
            ip.setBrush(Qt::white);
            ip.drawRoundedRect(faceRect(cap, sx, sy), 2 * sx, 2 * sx);
        }));
        const auto extend = [](std::vector<Layers::Span>& spans, uint32_t at, uint8_t c,
                               uint8_t f) {
            Layers::Span* last = spans.empty() ? nullptr : &spans.back();
            if (last != nullptr && last->at + last->len == at && last->cap == c &&
                last->face == f && last->len < 60000) {
                ++last->len;
            } else {
                spans.push_back(Layers::Span{at, 1, c, f});
            }
        };
        std::vector<uint8_t> run;
        // The run ending before `x` on box row y, its coverages in `run`: a
        // pattern already kept when one matches.
        const auto endRun = [&](int y, int x) {
            if (run.empty()) return;
            const auto found =
                std::search(kp.faces.begin(), kp.faces.end(), run.begin(), run.end());
            const size_t pattern = size_t(found - kp.faces.begin());
            if (found == kp.faces.end()) kp.faces.insert(kp.faces.end(), run.begin(), run.end());
            const int from = x - int(run.size());
            kp.runs.push_back({uint32_t(box.y() + y) * uint32_t(w) + uint32_t(box.x() + from),
                               uint32_t(pattern), uint32_t(run.size())});
            run.clear();
        };
        int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN;
        for (int y = 0; y < box.height(); ++y) {
            for (int x = 0; x < box.width(); ++x) {
                const uint8_t c = capCover[size_t(y * box.width() + x)];
                const uint8_t f = faceCover[size_t(y * box.width() + x)];
                const bool opaque = c == 255 || f == 255;
                if (!opaque) endRun(y, x);
                if (c == 0 && f == 0) continue;
                const uint32_t at = uint32_t(box.y() + y) * uint32_t(w) + uint32_t(box.x() + x);
                if (c == 255) covered[at] = 1;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                if (opaque) {
                    run.push_back(f);
                } else {
                    extend(kp.capEdges, at, c, f);
                }
            }
            endRun(y, box.width());
        }
        if (left <= right)
            k.extent = QRect(box.x() + left, box.y() + top, right - left + 1, bottom - top + 1);
        const std::string t = label(keys_[i].name);
        if (!t.empty()) {
            const bool isShort = QString::fromStdString(t).toUcs4().size() < 4;
            const QFont& font = isShort ? fonts.shortFont : fonts.longFont;
            const double pt = isShort ? fonts.shortSize : fonts.longSize;
            const QPointF at(cap.left() + 3.5 * sx, cap.top() + 2 * sy);
            const QImage& darkImg = legendImage(t, font, pt, true, dpr);
            const QImage& lightImg = legendImage(t, font, pt, false, dpr);
            k.legendBox = deviceBox(QRectF(at, QSizeF(darkImg.size()) / dpr), dpr, bounds);
            if (!k.legendBox.isEmpty()) {
                // Only the inked pixels are kept: a legend box is mostly
                // blank, and each frame blends the ink alone.
                const auto ink = [&](const std::vector<uint32_t>& px) {
                    std::vector<Layers::Ink> out;
                    const QRect& b = k.legendBox;
                    for (int y = 0; y < b.height(); ++y) {
                        for (int x = 0; x < b.width(); ++x) {
                            const uint32_t v = px[size_t(y * b.width() + x)];
                            if (v)
                                out.emplace_back(
                                    uint32_t(b.y() + y) * uint32_t(w) + uint32_t(b.x() + x), v);
                        }
                    }
                    return out;
                };
                kp.dark = ink(pixelsOf(
                    renderBox(k.legendBox, dpr, [&](QPainter& ip) { ip.drawImage(at, darkImg); })));
                kp.light = ink(pixelsOf(renderBox(
                    k.legendBox, dpr, [&](QPainter& ip) { ip.drawImage(at, lightImg); })));
                k.extent |= k.legendBox;
            }
        }
        l->keys.push_back(k);
        parts.push_back(std::move(kp));
    }
    l->pieces.resize(size_t(h));
    // A short stretch inside a longer open run is read per pixel: a piece
    // of its own would cost more than it spares.
    constexpr int flatAtLeast = 16;
    for (int y = 0; y < h; ++y) {
        const uint8_t* c = covered.data() + size_t(y) * size_t(w);
        const auto* plate = reinterpret_cast<const uint32_t*>(plate_.constScanLine(y));
        const uint8_t* share = l->glowShare.data() + size_t(y) * size_t(w);
        auto& row = l->pieces[size_t(y)];
        for (int x = 0; x < w;) {
            while (x < w && c[x]) ++x;
            const int runFrom = x;
            while (x < w && !c[x]) {
                int e = x + 1;
                while (e < w && !c[e] && plate[e] == plate[x] && share[e] == share[x]) ++e;
                const bool wholeRun = x == runFrom && (e == w || c[e]);
                if (wholeRun || e - x >= flatAtLeast) {
                    row.push_back({plate[x], uint16_t(x), uint16_t(e), share[x], true});
                } else if (!row.empty() && !row.back().flat && row.back().to == x) {
                    row.back().to = uint16_t(e);
                } else {
                    row.push_back({0, uint16_t(x), uint16_t(e), 0, false});
                }
                x = e;
            }
        }
    }
    l->stretched.assign(size_t(glowH) * size_t(w) * 4, 0);
    {
        bool apart = true;
        for (size_t a = 0; a < l->keys.size() && apart; ++a) {
            for (size_t b = a + 1; b < l->keys.size(); ++b) {
                if (l->keys[a].extent.intersects(l->keys[b].extent)) {
                    apart = false;
                    break;
                }
            }
        }
        if (apart) {
            l->byBottom.resize(l->keys.size());
            for (size_t j = 0; j < l->keys.size(); ++j) l->byBottom[j] = uint32_t(j);
            std::stable_sort(l->byBottom.begin(), l->byBottom.end(), [&](uint32_t a, uint32_t b) {
                return l->keys[a].extent.bottom() < l->keys[b].extent.bottom();
            });
        }
    }
    {
        const auto append = [](auto& all, const auto& part, uint32_t& from, uint32_t& to) {
            from = uint32_t(all.size());
            all.insert(all.end(), part.begin(), part.end());
            to = uint32_t(all.size());
        };
        for (size_t n = 0; n < l->keys.size(); ++n) {
            const size_t j = l->byBottom.empty() ? n : l->byBottom[n];
            Layers::Key& k = l->keys[j];
            KeyParts& kp = parts[j];
            for (Layers::Run& r : kp.runs) r.pattern += uint32_t(l->faces.size());
            append(l->faces, kp.faces, k.faces0, k.faces1);
            append(l->runs, kp.runs, k.runs0, k.runs1);
            append(l->capEdges, kp.capEdges, k.edges0, k.edges1);
            append(l->dark, kp.dark, k.dark0, k.dark1);
            append(l->light, kp.light, k.light0, k.light1);
        }
    }
    layers_ = std::move(l);
    shownValid_ = false;
    return *layers_;
}

void KeyboardView::ensureFeet() {
    if (glowFrom_.size() == keys_.size() + 1) return;
    glowFoot_.clear();
    glowFrom_.assign(1, 0);
    for (const KeySlot& k : keys_) {
        QImage foot(glowW, glowH, QImage::Format_ARGB32_Premultiplied);
        foot.fill(Qt::transparent);
        {
            QPainter g(&foot);
            g.setRenderHint(QPainter::Antialiasing);
            g.fillRect(QRectF(k.rect.x * glowW / mapW, k.rect.y * 0.1, k.rect.w * glowW / mapW,
                              k.rect.h * 0.1),
                       Qt::white);
        }
        const std::vector<uint8_t> cover = alphaOf(foot);
        for (size_t i = 0; i < cover.size(); ++i)
            if (cover[i]) glowFoot_.push_back(uint32_t(i) << 8 | cover[i]);
        glowFrom_.push_back(glowFoot_.size());
    }
}

bool KeyboardView::mostChanged(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return true;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n * 4 > a.size() * 3;
}

void KeyboardView::ensureNow() {
    if (nowValid_) return;
    ensureFeet();
    keyNow_.resize(keys_.size());
    double rgb[3];
    for (size_t n = 0; n < keys_.size(); ++n) {
        const KeySlot& key = keys_[n];
        if (!mono_ && key.slot >= 0 && uint64_t(key.slot) < colors_.size() / 3) {
            // keyColor's channels in 0..1 and back: the frame's own bytes.
            const uint8_t* c = colors_.data() + key.slot * 3;
            keyNow_[n] = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
            continue;
        }
        keyColor(key, rgb);
        keyNow_[n] = uint32_t(std::lround(rgb[0] * 255)) << 16 |
                     uint32_t(std::lround(rgb[1] * 255)) << 8 | uint32_t(std::lround(rgb[2] * 255));
    }
    // Each key's rectangle filled on the bitmap, blended at the coverage the
    // painter gives its edges; no frame, no glow.
    std::array<uint8_t, glowBytes>& buf = *glowNow_;
    buf.fill(0);
    if (!colors_.empty()) {
        for (size_t n = 0; n < keys_.size(); ++n) {
            // What QColor::fromRgbF(channel / 255).rgba() gives: the bytes, opaque.
            const QRgb c = 0xff000000u | keyNow_[n];
            for (size_t i = glowFrom_[n]; i < glowFrom_[n + 1]; ++i)
                blendCover(buf.data() + (glowFoot_[i] >> 8) * 4, c, glowFoot_[i] & 0xff);
        }
        blurGlow(buf, *gtmp_);
    }
    nowValid_ = true;
}

void KeyboardView::changes(const Layers& l, const std::vector<uint32_t>& keysA,
                           const uint8_t* glowA, const std::vector<uint32_t>& keysB,
                           const uint8_t* glowB, std::vector<QRect>& rects,
                           std::vector<uint8_t>& redraw) const {
    rects.clear();
    // The glow: per bitmap row, each stretch of changed pixels (short gaps
    // joined) as the device rectangle that reads it.
    for (int gy = 0; gy < glowH; ++gy) {
        const auto [y0, y1] = l.glowY[size_t(gy)];
        if (y0 >= y1) continue;
        const uint8_t* ra = glowA + gy * glowW * 4;
        const uint8_t* rb = glowB + gy * glowW * 4;
        if (std::memcmp(ra, rb, glowW * 4) == 0) continue;
        const auto differs = [&](int x) { return std::memcmp(ra + 4 * x, rb + 4 * x, 4) != 0; };
        for (int x = 0; x < glowW;) {
            if (!differs(x)) {
                ++x;
                continue;
            }
            const int from = x;
            int last = x;
            for (++x; x < glowW && x - last <= 3; ++x) {
                if (differs(x)) last = x;
            }
            int x0 = INT_MAX, x1 = 0;
            for (int g = from; g <= last; ++g) {
                const auto [a, b] = l.glowX[size_t(g)];
                if (a >= b) continue;
                x0 = std::min(x0, a);
                x1 = std::max(x1, b);
            }
            if (x0 < x1) rects.emplace_back(x0, y0, x1 - x0, y1 - y0);
        }
    }
    // The keys whose colour changed, then every key that reaches into what
    // is redrawn (its edge pixels are blended over the background), until
    // none is left.
    redraw.assign(l.keys.size(), 0);
    const bool sameKeys = keysA.size() == keysB.size();
    for (size_t j = 0; j < l.keys.size(); ++j) {
        const Layers::Key& k = l.keys[j];
        if (!sameKeys || keysA[k.index] != keysB[k.index]) {
            redraw[j] = 1;
            rects.push_back(k.extent);
        }
    }
    for (size_t checked = 0; checked < rects.size();) {
        const size_t end = rects.size();
        for (size_t j = 0; j < l.keys.size(); ++j) {
            if (redraw[j]) continue;
            const QRect& e = l.keys[j].extent;
            for (size_t i = checked; i < end; ++i) {
                if (e.intersects(rects[i])) {
                    redraw[j] = 1;
                    rects.push_back(e);
                    break;
                }
            }
        }
        checked = end;
    }
}

void KeyboardView::compose(Layers& l) {
    ensureNow();
    const int w = l.image.width();
    const int h = l.image.height();
    uint8_t* const bits = l.image.bits();
    const qsizetype stride = l.image.bytesPerLine();

    // The background of device row y from x0 to x1: the plate, and the glow
    // at its share inside the plate's outline, only where some of it shows
    // between the caps. The glow rows a frame reads are stretched once, when
    // first read.
    const uint8_t* gb = glowNow_->data();
    l.stretchedReady.fill(false);
    uint16_t wide[(glowW + 1) * 4];
    const auto stretchedRow = [&](int gy) {
        uint16_t* out = l.stretched.data() + size_t(gy) * size_t(w) * 4;
        if (!l.stretchedReady[size_t(gy)]) {
            const uint8_t* r = gb + gy * glowW * 4;
            for (int i = 0; i < glowW * 4; ++i) wide[i] = r[i];
            std::memcpy(wide + glowW * 4, wide + (glowW - 1) * 4, 8);
            stretchRow(wide, l.glowCol.data(), l.glowWeights.data(), out, w);
            l.stretchedReady[size_t(gy)] = true;
        }
        return out;
    };
    const auto background = [&](int y, int x0, int x1, bool glow, bool whole) {
        uint8_t* d = bits + y * stride;
        const uint8_t* plate = plate_.constScanLine(y);
        const auto& pieces = l.pieces[size_t(y)];
        if (!glow) {
            for (const Layers::Piece& p : pieces) {
                const int from = std::max(int(p.from), x0);
                const int to = std::min(int(p.to), x1);
                if (from < to) std::memcpy(d + 4 * from, plate + 4 * from, size_t(to - from) * 4);
            }
            return;
        }
        glowRow(d, plate, l.glowShare.data() + size_t(y) * size_t(w), pieces.data(), pieces.size(),
                x0, x1, stretchedRow(l.gy.i0[size_t(y)]), stretchedRow(l.gy.i1[size_t(y)]),
                unsigned(l.gy.w[size_t(y)]), whole, w);
    };
    // A key's cap, face and legend in its colour, over the background.
    const auto drawKey = [&](const Layers::Key& k) {
        double rgb[3];
        unpack(keyNow_[k.index], rgb);
        const auto [baseColour, faceColour] = capColors(rgb);
        const QRgb base = baseColour.rgba();
        const QRgb faceC = faceColour.rgba();
        auto* px = reinterpret_cast<uint32_t*>(bits);
        // The tints laid out as `faces` is, so each run copies from its
        // pattern's place.
        tints_.resize(l.faces.size());
        capTints(l.faces.data() + k.faces0, int(k.faces1 - k.faces0), base, faceC,
                 tints_.data() + k.faces0);
        for (uint32_t i = k.runs0; i < k.runs1; ++i) {
            const Layers::Run& r = l.runs[i];
            std::memcpy(px + r.at, tints_.data() + r.pattern, size_t(r.len) * 4);
        }
        // Over the background: blendCover's sums, with the cap's share of a
        // run worked out once.
        for (uint32_t i = k.edges0; i < k.edges1; ++i) {
            const Layers::Span& r = l.capEdges[i];
            // Copies: the pixels written could otherwise be the run's own
            // bytes for all the compiler knows.
            const uint32_t cap = r.cap, face = r.face;
            const uint32_t capPart = cap ? byteMul(base, cap) : 0;
            const uint32_t facePart = face ? byteMul(faceC, face) : 0;
            uint32_t* d = px + r.at;
            uint32_t* const end = d + r.len;
            if (face == 0) {
                for (; d != end; ++d) *d = capPart + byteMul(*d, 255 - cap);
            } else {
                for (; d != end; ++d) {
                    if (cap) *d = capPart + byteMul(*d, 255 - cap);
                    *d = facePart + byteMul(*d, 255 - face);
                }
            }
        }
        const bool dark = rgb[0] + rgb[1] + rgb[2] > 0.5;
        const Layers::Ink* ink = dark ? l.dark.data() + k.dark0 : l.light.data() + k.light0;
        const Layers::Ink* const inkEnd =
            dark ? l.dark.data() + k.dark1 : l.light.data() + k.light1;
        for (; ink != inkEnd; ++ink) px[ink->first] = blendOver(px[ink->first], ink->second);
    };

    // Most keys changed (a moving effect): the whole picture costs less
    // than sorting out its parts.
    bool all = !shownValid_ || mostChanged(keyShown_, keyNow_);
    if (!all) {
        changes(l, keyShown_, glowShown_->data(), keyNow_, glowNow_->data(), rects_, redraw_);
        const auto n = std::count(redraw_.begin(), redraw_.end(), uint8_t(1));
        all = size_t(n) * 4 > l.keys.size() * 3;
    }
    if (all) {
        const bool glow = !colors_.empty();
        if (l.byBottom.empty()) {
            for (int y = 0; y < h; ++y) background(y, 0, w, glow, true);
            for (const Layers::Key& k : l.keys) drawKey(k);
        } else {
            size_t next = 0;
            for (int y = 0; y < h; ++y) {
                background(y, 0, w, glow, true);
                for (; next < l.byBottom.size() && l.keys[l.byBottom[next]].extent.bottom() <= y;
                     ++next)
                    drawKey(l.keys[l.byBottom[next]]);
            }
            for (; next < l.byBottom.size(); ++next) drawKey(l.keys[l.byBottom[next]]);
        }
    } else if (!rects_.empty()) {
        // The background of every changed rectangle, row by row (each glow
        // row sampled once), then the keys drawn over it, each once.
        spans_.resize(size_t(h));
        for (const QRect& r : rects_) {
            const QRect c = r.intersected(QRect(0, 0, w, h));
            for (int y = c.top(); y <= c.bottom(); ++y)
                spans_[size_t(y)].emplace_back(c.left(), c.right() + 1);
        }
        for (int y = 0; y < h; ++y) {
            auto& s = spans_[size_t(y)];
            if (s.empty()) continue;
            std::sort(s.begin(), s.end());
            int from = s.front().first, to = s.front().second;
            for (const auto& [a, b] : s) {
                if (a > to) {
                    background(y, from, to, true, false);
                    from = a;
                }
                to = std::max(to, b);
            }
            background(y, from, to, true, false);
            s.clear();
        }
        for (size_t j = 0; j < l.keys.size(); ++j) {
            if (redraw_[j]) drawKey(l.keys[j]);
        }
    }
    keyShown_ = keyNow_;
    *glowShown_ = *glowNow_;
    shownValid_ = true;
}

void KeyboardView::paintPlate(QPainter& p, const QPainterPath& outline, qreal dpr) {
    QColor backdrop = backdrop_ ? backdrop_() : QColor(Qt::transparent);
    if (backdrop_) backdrop.setAlpha(255);
    if (plate_.isNull() || plateSize_ != this->size() || plateDpr_ != dpr ||
        plateBackdrop_ != backdrop.rgba()) {
        const QSizeF size = this->size();
        QImage img(this->size() * dpr, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(backdrop);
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
        plateBackdrop_ = backdrop.rgba();
        labelCache_.clear();
        layers_.reset();
    }
    if (!cached_) p.drawImage(QPointF(0, 0), plate_);
}

void KeyboardView::paintUncached(QPainter& p, const QPainterPath& outline, double sx, double sy,
                                 qreal dpr) {
    if (!colors_.empty()) paintGlow(p, outline);

    const LegendFonts fonts(sx);
    p.setPen(Qt::NoPen);
    double rgb[3];
    for (const KeySlot& key : keys_) {
        keyColor(key, rgb);
        const QRectF cap = capRect(inner_, key.rect, sx, sy);
        const auto [base, face] = capColors(rgb);
        p.setBrush(base);
        p.drawRoundedRect(cap, 3 * sx, 3 * sx);
        p.setBrush(face);
        p.drawRoundedRect(faceRect(cap, sx, sy), 2 * sx, 2 * sx);

        const std::string t = label(key.name);
        if (t.empty()) continue;
        const bool isShort = QString::fromStdString(t).toUcs4().size() < 4;
        const bool dark = rgb[0] + rgb[1] + rgb[2] > 0.5;
        const QImage& legend = legendImage(t, isShort ? fonts.shortFont : fonts.longFont,
                                           isShort ? fonts.shortSize : fonts.longSize, dark, dpr);
        p.drawImage(QPointF(cap.left() + 3.5 * sx, cap.top() + 2 * sy), legend);
    }
}

void KeyboardView::paintEvent(QPaintEvent* event) {
    ++paintCount_;
    lastPaintRegion_ = event->region();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = this->size();
    // The pixel ratio of the pixels painted: the device's, or the scale a
    // render() into a larger image puts on the painter.
    qreal dpr = p.device()->devicePixelRatioF();
    const QTransform toDevice = p.deviceTransform();
    if (toDevice.type() <= QTransform::TxScale && toDevice.m11() == toDevice.m22() &&
        toDevice.m11() > 0)
        dpr = toDevice.m11();
    const QPainterPath outline = plateOutline(size);

    // The plate, drawn once per size into an image.
    paintPlate(p, outline, dpr);

    inner_ = innerRect(size, topInset_);
    const double sx = inner_.width() / mapW;
    const double sy = inner_.height() / mapH;

    if (cached_) {
        Layers& l = layers(dpr);
        compose(l);
        // Device pixels one to one; on a backdrop every pixel is opaque.
        p.save();
        p.scale(1 / dpr, 1 / dpr);
        if (backdrop_) p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPointF(0, 0), l.image);
        p.restore();
    } else {
        paintUncached(p, outline, sx, sy, dpr);
    }

    // The side light bar and the centre marker, over the keys.
    if (side_) paintSide(p, sx, sy);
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
