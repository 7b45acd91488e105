#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The pixel arithmetic of the composed keyboard picture: blends of packed
// premultiplied pixels, and the glow stretched over the plate in 16-bit
// lanes (the processor's wider lanes where it has them). Every way a pixel
// is reached rounds alike, so a part of the picture redrawn alone matches
// the whole picture drawn at once.
namespace ovik::keypix {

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

// capTint for each of n coverages: the face's tint over the cap's at the
// face's coverage, as byteMul rounds.
void capTints(const uint8_t* f, int n, uint32_t cap, uint32_t face, uint32_t* out);

// One bitmap row (four 16-bit channels a pixel, one more pixel than the
// bitmap's width: the last repeated, so that every column can read its right
// neighbour) sampled at each of n device columns (column table: left pixel
// << 16 | weight 0..256; the same weights four to a column).
void stretchRow(const uint16_t* wide, const uint32_t* col, const uint16_t* weights, uint16_t* out,
                int n);

// The background of row `d` from x0 to x1: each piece's glow over the plate,
// the glow mixed from the stretched rows above (h0) and below (h1) at the
// row's weight wy (0..256) and scaled by each pixel's share. `room`: in a
// whole picture every pixel after a piece is drawn again (by a later piece
// of its row, or wholly by the cap that covers it), so a piece may end on a
// whole step of the wide lanes, as long as it stays in the row of width w.
void glowRow(uint8_t* d, const uint8_t* plate, const uint8_t* share, const GlowPiece* pieces,
             size_t count, int x0, int x1, const uint16_t* h0, const uint16_t* h1, unsigned wy,
             bool room, int w);

// Off, the processor's wider lanes are left unused even where it has them.
// Main thread only.
void setWideLanes(bool on);

}  // namespace ovik::keypix
