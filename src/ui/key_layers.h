#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "boards/key_slot.h"
#include "ui/key_geometry.h"
#include "ui/key_pixels.h"

namespace ovik {

class LegendCache;

// What stays of the keyboard picture while its size, pixel ratio, top inset,
// plate and keys stay: which pixels each key's cap, face and legend cover,
// where the plate shows between the caps, and how the glow bitmap is
// stretched over them. A frame only blends its colours into these
// (KeyCompositor). Plain data once built; main thread only.
struct KeyLayers {
    QSize size;
    qreal dpr = 0;
    double topInset = 0;
    // The composed picture in device pixels (pixel ratio 1).
    QImage image;
    // How strongly the glow shows at each pixel, 0..255: 55 % inside the
    // plate's outline where the glow's rectangle covers the pixel.
    std::vector<uint8_t> glowShare;
    // The pixels on each row where some background shows, in pieces.
    using Piece = keypix::GlowPiece;
    std::vector<std::vector<Piece>> pieces;
    // Each glow bitmap row stretched across the device columns for the
    // frame being composed (four 16-bit channels a pixel), made when a row
    // first needs it.
    std::vector<uint16_t> stretched;
    std::array<bool, keygeo::glowH> stretchedReady{};
    // Per device row: the glow rows above and below it and the weight of
    // the lower one, 0..256.
    std::vector<int> glowRow0, glowRow1, glowRowWeight;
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

    // The layers of `keys` for a view of `size` at `dpr` over `plate` (the
    // plate image in device pixels), the legends drawn through `legends`.
    static std::unique_ptr<KeyLayers> build(const KeySlots& keys, QSize size, qreal dpr,
                                            double topInset, const QImage& plate,
                                            LegendCache& legends);
};

// Each key's footprint on the glow bitmap: pixel index << 8 | coverage, the
// footprint of key n from `from[n]` to `from[n + 1]`.
void glowFootprints(const KeySlots& keys, std::vector<uint32_t>& foot, std::vector<size_t>& from);

}  // namespace ovik
