#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "ui/key_geometry.h"
#include "ui/key_layers.h"

namespace ovik {

class LegendCache;

// The keys and colours a frame shows (references into the view's own).
struct KeyFrame {
    const KeySlots& keys;
    const Frame& colors;
    bool mono;
};

// Blends each frame into the keyboard picture's layers: works out every
// key's colour and the blurred glow once per frame, finds the pixels a new
// frame changes, and brings the layers' image up to the frame by redrawing
// only those (or all of it, when a moving effect changes nearly every key).
// Owns the layers and everything kept between frames. Main thread only.
class KeyCompositor {
  public:
    KeyCompositor();
    ~KeyCompositor();

    // The layers are built anew at the next paint (a new plate or mode).
    void dropLayers();
    // New keys: the layers, the glow footprints and the colours go.
    void keysChanged();
    // The frame (or how it is shown) changed: its colours are worked out
    // again when next asked for.
    void colorsChanged() { nowValid_ = false; }

    // The layers for this size, pixel ratio and inset, built when missing
    // or stale; the view's size, ratio and inset since the last build.
    KeyLayers& layers(const KeySlots& keys, QSize size, qreal dpr, double topInset,
                      const QImage& plate, LegendCache& legends);
    // Something is composed for this size and inset that a new frame can
    // be compared with.
    bool composedFor(QSize size, double topInset) const;
    // What a view must repaint, in view units, when the frame goes from
    // `before` to `after`: nullopt for all of it.
    std::optional<QRegion> repaintFor(const KeyFrame& before, const KeyFrame& after);
    // Brings the layers' image up to `frame`: the whole picture after the
    // layers were built, else only the background and the keys that changed
    // since the last compose.
    void compose(KeyLayers& l, const QImage& plate, const KeyFrame& frame);

  private:
    // Where the layers' image is written.
    struct Canvas {
        uint8_t* bits;
        qsizetype stride;
        int w, h;
    };

    // Each key's colour and the blurred glow for the frame.
    void ensureNow(const KeyFrame& frame);
    void keyColors(const KeyFrame& frame);
    void glowOf(const KeyFrame& frame);
    // The device rectangles of `l` that differ between two states (key
    // colours and glow), and the keys to redraw: the changed keys and every
    // key whose pixels the rewritten background reaches.
    void changes(const KeyLayers& l, const std::vector<uint32_t>& keysA, const uint8_t* glowA,
                 const std::vector<uint32_t>& keysB, const uint8_t* glowB);
    void glowChanges(const KeyLayers& l, const uint8_t* glowA, const uint8_t* glowB);
    // More than three keys in four differ between two sets of colours.
    static bool mostChanged(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
    // The compose redraws the whole picture rather than its changed parts.
    bool composeWhole(const KeyLayers& l);
    void drawWhole(KeyLayers& l, const Canvas& c, const QImage& plate, bool glow);
    void drawChanged(KeyLayers& l, const Canvas& c, const QImage& plate);
    // The background of device row y from x0 to x1: the plate, and the glow
    // at its share inside the plate's outline, only where some of it shows
    // between the caps.
    void background(KeyLayers& l, const Canvas& c, const QImage& plate, int y, int x0, int x1,
                    bool glow, bool whole);
    // Glow bitmap row gy stretched across the device columns, stretched
    // once per compose, when first read.
    const uint16_t* stretchedRow(KeyLayers& l, int gy);
    // A key's cap, face and legend in its colour, over the background.
    void drawKey(const KeyLayers& l, const Canvas& c, const KeyLayers::Key& k);

    std::unique_ptr<KeyLayers> layers_;
    // The blur's partner bitmap.
    std::unique_ptr<keygeo::GlowBitmap> gtmp_;
    // The current frame's key colours (packed 0xRRGGBB, after the white
    // level on a single-colour board) and blurred glow, worked out once per
    // frame; those the layers' image was last composed from; and those of
    // the frame before, while a new frame is compared with it.
    std::vector<uint32_t> keyNow_, keyShown_, keyPrev_;
    std::unique_ptr<keygeo::GlowBitmap> glowNow_, glowShown_, glowPrev_;
    bool nowValid_ = false;
    bool shownValid_ = false;
    // Each key's footprint on the glow bitmap (glowFootprints).
    std::vector<uint32_t> glowFoot_;
    std::vector<size_t> glowFrom_;
    // Scratch of the change search and the compose, kept to spare
    // allocations per frame.
    std::vector<QRect> rects_;
    std::vector<uint8_t> redraw_;
    std::vector<std::vector<std::pair<int, int>>> spans_;
    std::vector<uint32_t> tints_;
    std::array<uint16_t, (keygeo::glowW + 1) * 4> wide_{};
};

}  // namespace ovik
