#include "ui/key_geometry.h"

#include <QString>
#include <algorithm>

#include "boards/white_level.h"
#include "ui/system_style.h"

namespace ovik::keygeo {

namespace {

constexpr double plateRadius = 18;
// The top face is this much white over the cap.
constexpr double faceWhite = 0.09;

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        at += to.size();
    }
}

}  // namespace

QRectF plateRect(QSizeF size) {
    return QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1);
}

QPainterPath plateOutline(QSizeF size) {
    QPainterPath path;
    path.addRoundedRect(plateRect(size), plateRadius, plateRadius);
    return path;
}

QRectF innerRect(QSizeF size, double topInset) {
    const QRectF r = plateRect(size);
    const double w = r.width();
    const double h = r.height();
    return QRectF(r.left() + 0.028 * w, r.top() + 0.03 * w + topInset, w - 2 * 0.028 * w,
                  h - 0.03 * w - topInset - 0.024 * w);
}

QRectF glowTarget(const QRectF& inner) {
    return inner.adjusted(-0.04 * inner.width(), -0.08 * inner.height(), 0.04 * inner.width(),
                          0.08 * inner.height());
}

QRectF glowRect(const Rect& k) {
    return QRectF(k.x * glowW / mapW, k.y * 0.1, k.w * glowW / mapW, k.h * 0.1);
}

QRectF capRect(const QRectF& inner, const Rect& k, double sx, double sy) {
    return QRectF(inner.left() + (k.x + 1.5) * sx, inner.top() + (k.y + 1.5) * sy, (k.w - 3) * sx,
                  (k.h - 3) * sy);
}

QRectF faceRect(const QRectF& cap, double sx, double sy) {
    return QRectF(cap.left() + 2.5 * sx, cap.top() + 1.5 * sy, cap.width() - 5 * sx,
                  cap.height() - 6 * sy);
}

QPointF legendAt(const QRectF& cap, double sx, double sy) {
    return QPointF(cap.left() + 3.5 * sx, cap.top() + 2 * sy);
}

std::pair<QColor, QColor> capColors(const double rgb[3]) {
    const double base[3] = {(232 * rgb[0] + 16) / 255, (232 * rgb[1] + 18) / 255,
                            (228 * rgb[2] + 26) / 255};
    // The top face lies wholly on the opaque cap, so the blend is worked out
    // here and filled opaque: the same pixels, at a fraction of the cost of a
    // translucent fill.
    return {QColor::fromRgbF(float(base[0]), float(base[1]), float(base[2])),
            QColor::fromRgbF(float(base[0] * (1 - faceWhite) + faceWhite),
                             float(base[1] * (1 - faceWhite) + faceWhite),
                             float(base[2] * (1 - faceWhite) + faceWhite))};
}

bool darkInk(const double rgb[3]) {
    return rgb[0] + rgb[1] + rgb[2] > 0.5;
}

LegendFonts::LegendFonts(double sx)
    : shortSize(std::max(7.5 * sx, 6.0)),
      longSize(std::max(6.2 * sx, 5.0)),
      shortFont(sys::font(shortSize, QFont::DemiBold, sys::Face::monospaced)),
      longFont(sys::font(longSize, QFont::DemiBold, sys::Face::monospaced)) {}

bool LegendFonts::isShort(const std::string& text) {
    return QString::fromStdString(text).toUcs4().size() < 4;
}

void keyColor(const KeySlot& key, const Frame& colors, bool mono, double rgb[3]) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    // A frame too short for the slot leaves the key black; compared by whole
    // colours so no slot number can overflow the test.
    if (key.slot < 0 || uint64_t(key.slot) >= colors.size() / 3) return;
    const uint8_t* c = colors.data() + key.slot * 3;
    if (mono) {
        const double l = whiteLevel(c[0], c[1], c[2]) / 255.0;
        rgb[0] = rgb[1] = rgb[2] = l;
        return;
    }
    for (int i = 0; i < 3; ++i) rgb[i] = c[i] / 255.0;
}

void unpack(uint32_t c, double rgb[3]) {
    rgb[0] = (c >> 16 & 0xff) / 255.0;
    rgb[1] = (c >> 8 & 0xff) / 255.0;
    rgb[2] = (c & 0xff) / 255.0;
}

std::string legendText(const std::string& name) {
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

void blurGlow(GlowBitmap& buf, GlowBitmap& tmp) {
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

}  // namespace ovik::keygeo
