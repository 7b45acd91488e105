#pragma once

#include <QImage>
#include <QRectF>
#include <QRegion>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "boards/frame_link.h"
#include "boards/key_slot.h"

namespace ovik {

class SideSampler;

// The drawn picture of one keyboard: a dark rounded plate, a soft glow of the
// key colours, one tinted cap per key with a short legend, the side light bar
// when the board has one, and, while an effect with a movable centre is
// chosen, a cross-hair the user drags to move that centre (stored through
// Centers). The page hands it the last frame the player sent; the view has
// no timer and knows nothing of the player. Main thread only.
//
// Key geometry is in key-map units (655 x 240, y downwards), stretched over
// the plate's inner rectangle on each axis separately.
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

    const std::shared_ptr<const SideSampler>& side() const { return side_; }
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
    qint64 plateCacheKey() const { return plate_.cacheKey(); }
    size_t labelCacheSize() const { return labelCache_.size(); }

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
    struct Layers;
    // Builds the static layers for the current size, pixel ratio, inset
    // and keys when they are missing or stale.
    Layers& layers(qreal dpr);
    // Brings the layers' image up to this frame: the whole picture after
    // the layers were built, else only the background and the keys that
    // changed since the last compose.
    void compose(Layers& l);
    // Each key's colour and the blurred glow for the current frame.
    void ensureNow();
    // The device rectangles of `l` that differ between two states (key
    // colours and glow), and the keys to redraw: the changed keys and every
    // key whose pixels the rewritten background reaches.
    void changes(const Layers& l, const std::vector<uint32_t>& keysA, const uint8_t* glowA,
                 const std::vector<uint32_t>& keysB, const uint8_t* glowB,
                 std::vector<QRect>& rects, std::vector<uint8_t>& redraw) const;
    // The glow footprints of the keys on the glow bitmap.
    void ensureFeet();
    // More than three keys in four differ between two sets of colours.
    static bool mostChanged(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
    void paintUncached(QPainter& p, const QPainterPath& outline, double sx, double sy, qreal dpr);
    void paintPlate(QPainter& p, const QPainterPath& outline, qreal dpr);
    // A key's colour in 0..1, grey on a single-colour board.
    void keyColor(const KeySlot& key, double rgb[3]) const;
    void paintGlow(QPainter& p, const QPainterPath& plateOutline);
    void paintSide(QPainter& p, double sx, double sy);
    void paintMarker(QPainter& p, double sx, double sy);
    const QImage& legendImage(const std::string& text, const QFont& font, double pointSize,
                              bool dark, qreal dpr);
    void dragCenter(QPointF at);

    Frame colors_;
    KeySlots keys_;
    std::optional<std::string> centerKey_;
    bool mono_ = false;
    std::shared_ptr<const SideSampler> side_;
    double topInset_ = 0;
    bool dragging_ = false;
    QRectF inner_;
    // The glow and its blur partner, allocated with the view.
    std::unique_ptr<std::array<uint8_t, glowBytes>> gbuf_;
    std::unique_ptr<std::array<uint8_t, glowBytes>> gtmp_;
    // The current frame's key colours (packed 0xRRGGBB, after the white
    // level on a single-colour board) and blurred glow, worked out once per
    // frame; and those the layers' image was last composed from.
    std::vector<uint32_t> keyNow_, keyShown_, keyPrev_;
    std::unique_ptr<std::array<uint8_t, glowBytes>> glowNow_, glowShown_, glowPrev_;
    bool nowValid_ = false;
    bool shownValid_ = false;
    // Each key's footprint on the glow bitmap: pixel index << 8 | coverage,
    // the footprint of key n from glowFrom_[n] to glowFrom_[n + 1].
    std::vector<uint32_t> glowFoot_;
    std::vector<size_t> glowFrom_;
    // Where the side bar drew in the last paint (view units), and its LED
    // colours for the current frame.
    QRectF sideBounds_;
    Frame sideNow_, sidePrev_;
    // Scratch of the change search, kept to spare allocations per frame.
    std::vector<QRect> rects_;
    std::vector<uint8_t> redraw_;
    std::vector<std::vector<std::pair<int, int>>> spans_;
    std::vector<uint32_t> tints_;
    QRegion lastPaintRegion_;
    // The plate image and the size, pixel ratio and backdrop it was made for.
    QImage plate_;
    QSize plateSize_;
    qreal plateDpr_ = 0;
    std::function<QColor()> backdrop_;
    QRgb plateBackdrop_ = 0;
    // Legend images by text, point size and light or dark.
    std::unordered_map<std::string, QImage> labelCache_;
    // Side-bar colours of the last paint, kept to spare an allocation.
    Frame sideColors_;
    bool cached_ = true;
    int paintCount_ = 0;
    std::unique_ptr<Layers> layers_;
};

}  // namespace ovik
