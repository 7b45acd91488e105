#pragma once

#include <QColor>
#include <QRectF>
#include <QRegion>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "boards/frame_link.h"
#include "boards/key_slot.h"

namespace ovik {

class SideSampler;
class KeyCompositor;
class KeyPlate;
class LegendCache;
class PlainKeysPainter;
class SideLights;
struct KeyFrame;

// The drawn picture of one keyboard: a dark rounded plate, a soft glow of the
// key colours, one tinted cap per key with a short legend, the side light bar
// when the board has one, and, while an effect with a movable centre is
// chosen, a cross-hair the user drags to move that centre (stored through
// Centers). The page hands it the last frame the player sent; the view has
// no timer and knows nothing of the player. Main thread only.
//
// Key geometry is in key-map units (655 x 240, y downwards), stretched over
// the plate's inner rectangle on each axis separately (ui/key_geometry.h).
// The view keeps what it is shown and takes the drag; the picture is made
// by its parts: KeyPlate (the plate image), LegendCache (the legend
// images), KeyCompositor (the cached picture, its layers and what a frame
// changes), SideLights (the side bar) and PlainKeysPainter (the picture
// through QPainter alone).
class KeyboardView : public QWidget {
    Q_OBJECT

  public:
    explicit KeyboardView(QWidget* parent = nullptr);
    ~KeyboardView() override;

    // The glow bitmap: 66 x 24 pixels of 4 bytes.
    static constexpr int glowW = 66;
    static constexpr int glowH = 24;
    static constexpr int glowBytes = glowW * glowH * 4;

    // The frame: red, green, blue of LED slot n at 3n .. 3n + 2. An equal
    // frame does not redraw; another asks for a repaint of only the keys,
    // the glow and the side bar it changes.
    const Frame& colors() const { return colors_; }
    void setColors(const Frame& frame);

    const KeySlots& keys() const { return keys_; }
    void setKeys(KeySlots keys);

    // The centre name of the effect whose centre is shown and dragged.
    const std::optional<std::string>& centerKey() const { return centerKey_; }
    void setCenterKey(const std::optional<std::string>& key);

    // Called after every drag step that stored a new centre.
    std::function<void()> onCenterMoved;
    // The board whose centres are shown and stored.
    std::string boardID;

    bool mono() const { return mono_; }
    void setMono(bool on);

    const std::shared_ptr<const SideSampler>& side() const;
    void setSide(std::shared_ptr<const SideSampler> side);

    double topInset() const { return topInset_; }
    void setTopInset(double inset);

    // The colour the view stands on, asked at each paint: with one, the
    // view paints every pixel of its rectangle itself (the plate's corners
    // in that colour), so nothing under it is painted again with each frame
    // and its picture is copied rather than blended. None: see-through
    // corners.
    void setBackdrop(std::function<QColor()> colour);

    bool dragging() const { return dragging_; }
    // The key area of the last paint; empty before the first.
    QRectF inner() const { return inner_; }

    // The legend printed on a key cap for a key name; empty for none.
    static std::string label(const std::string& name);

    // Cache state, for the tests that check the caches are kept.
    qint64 plateCacheKey() const;
    size_t labelCacheSize() const;

    // Off, every part is drawn through QPainter on each paint: the reference
    // the cached paint is checked against. On (the default), the plate, the
    // key shapes and the legends are rasterised once per size, pixel ratio,
    // inset and key set, and a frame only blends its colours into them.
    bool cached() const { return cached_; }
    void setCached(bool on);
    // How many times the view has painted, and the region of its last paint,
    // for the tests that check an unchanged frame paints nothing and a
    // changed key repaints only its part.
    int paintCount() const { return paintCount_; }
    const QRegion& lastPaintRegion() const { return lastPaintRegion_; }

    // The key-area rectangle for a view of this size and top inset.
    static QRectF innerRect(QSizeF size, double topInset);
    // Off, the picture is drawn without the processor's wider lanes even
    // where it has them, as on a processor without: for the tests that
    // check both ways give the same pixels. Main thread only.
    static void setWideLanesForTesting(bool on);
    // Two 5 x 5 box passes with extended edges: `buf` into `tmp` and back.
    static void blurGlow(std::array<uint8_t, glowBytes>& buf, std::array<uint8_t, glowBytes>& tmp);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // What the view shows, as the compositor reads it.
    KeyFrame frame() const;
    void dragCenter(QPointF at);

    Frame colors_;
    KeySlots keys_;
    std::optional<std::string> centerKey_;
    bool mono_ = false;
    double topInset_ = 0;
    bool dragging_ = false;
    // The key area of the last paint.
    QRectF inner_;
    std::function<QColor()> backdrop_;
    bool cached_ = true;
    int paintCount_ = 0;
    QRegion lastPaintRegion_;
    std::unique_ptr<KeyPlate> plate_;
    std::unique_ptr<LegendCache> legends_;
    std::unique_ptr<KeyCompositor> compositor_;
    std::unique_ptr<SideLights> side_;
    std::unique_ptr<PlainKeysPainter> plain_;
};

}  // namespace ovik
