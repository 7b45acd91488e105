#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "boards/frame_link.h"
#include "boards/key_slot.h"

// Where the keyboard picture's parts sit and what colour they take, shared by
// the composed picture and the one drawn through QPainter alone, so the two
// cannot drift apart.
namespace ovik::keygeo {

// Key geometry is in key-map units (655 x 240, y downwards), stretched over
// the plate's inner rectangle on each axis separately.
constexpr double mapW = 655;
constexpr double mapH = 240;

// The glow bitmap: 66 x 24 pixels of 4 bytes (premultiplied ARGB).
constexpr int glowW = 66;
constexpr int glowH = 24;
constexpr int glowBytes = glowW * glowH * 4;
using GlowBitmap = std::array<uint8_t, glowBytes>;

// The plate's rectangle and its rounded outline for a view of this size.
QRectF plateRect(QSizeF size);
QPainterPath plateOutline(QSizeF size);
// The key-area rectangle for a view of this size and top inset.
QRectF innerRect(QSizeF size, double topInset);
// Where the glow bitmap is stretched to: the key area and a margin.
QRectF glowTarget(const QRectF& inner);
// A key's glow rectangle on the glow bitmap.
QRectF glowRect(const Rect& k);

// A key's cap rectangle and its top face, in view units.
QRectF capRect(const QRectF& inner, const Rect& k, double sx, double sy);
QRectF faceRect(const QRectF& cap, double sx, double sy);
// Where a key's legend is drawn on its cap.
QPointF legendAt(const QRectF& cap, double sx, double sy);
// The cap's tint and its face's tint for a key colour in 0..1.
std::pair<QColor, QColor> capColors(const double rgb[3]);
// Dark legend ink (else light) on a cap of this colour in 0..1.
bool darkInk(const double rgb[3]);

// The legend fonts and sizes for a key scale.
struct LegendFonts {
    double shortSize, longSize;
    QFont shortFont, longFont;
    explicit LegendFonts(double sx);
    // A legend under four characters takes the short font, else the long.
    static bool isShort(const std::string& text);
};

// A key's colour in 0..1, grey on a single-colour board; black where the
// frame has no colour for its slot.
void keyColor(const KeySlot& key, const Frame& colors, bool mono, double rgb[3]);
// A packed key colour (0xRRGGBB) in 0..1.
void unpack(uint32_t c, double rgb[3]);

// The legend printed on a key cap for a key name; empty for none.
std::string legendText(const std::string& name);

// Two 5 x 5 box passes with extended edges: `buf` into `tmp` and back.
void blurGlow(GlowBitmap& buf, GlowBitmap& tmp);

}  // namespace ovik::keygeo
