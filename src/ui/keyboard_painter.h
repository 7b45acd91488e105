#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QRegion>
#include <QSize>
#include <memory>
#include <string>
#include <unordered_map>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "ui/key_geometry.h"

class QFont;
class QPainter;
class QPaintDevice;
class QPainterPath;

// The parts of the keyboard picture drawn through QPainter: the plate, the
// legends, the side light bar, the centre marker, and the whole picture as
// the reference the composed one is checked against. Main thread only.
namespace ovik {

class SideSampler;

// Legend images by text, point size and light or dark ink, measured and
// drawn for one paint device's resolution.
class LegendCache {
  public:
    explicit LegendCache(const QPaintDevice& device) : device_(device) {}

    const QImage& image(const std::string& text, const QFont& font, double pointSize, bool dark,
                        qreal dpr);
    void clear() { images_.clear(); }
    size_t size() const { return images_.size(); }

  private:
    const QPaintDevice& device_;
    std::unordered_map<std::string, QImage> images_;
};

// The dark rounded plate on its backdrop, drawn once per size, pixel ratio
// and backdrop colour.
class KeyPlate {
  public:
    // Brings the image up to the view's size, pixel ratio and backdrop
    // (transparent for none); true when it was drawn anew.
    bool update(QSize size, qreal dpr, QColor backdrop);
    const QImage& image() const { return image_; }

  private:
    QImage image_;
    QSize size_;
    qreal dpr_ = 0;
    QRgb backdrop_ = 0;
};

// The side light bar: its sampler, the LED colours it shows, and where it
// drew in the last paint, for a frame that changes only its colours.
class SideLights {
  public:
    const std::shared_ptr<const SideSampler>& sampler() const { return sampler_; }
    // A new bar (or none), its colours taken from `colors`.
    void setSampler(std::shared_ptr<const SideSampler> side, const Frame& colors);
    // The part of a view of `whole` a change to `colors` repaints; empty
    // when the bar's colours stay (or there is no bar).
    QRegion repaintFor(const Frame& colors, const QRect& whole);
    void paint(QPainter& p, const Frame& colors, const QRectF& inner, double sx, double sy);

  private:
    void paintDots(QPainter& p, const QRectF& inner, double sx, double sy);
    void paintStrip(QPainter& p, const QRectF& inner, double sx, double sy);

    std::shared_ptr<const SideSampler> sampler_;
    // Where the bar drew in the last paint (view units).
    QRectF bounds_;
    // The LED colours of the current and the last frame.
    Frame now_, prev_;
    // The colours of the last paint, kept to spare an allocation.
    Frame painted_;
};

// The whole key area drawn through QPainter on each paint: the glow, then
// each cap, face and legend.
class PlainKeysPainter {
  public:
    PlainKeysPainter();
    void paint(QPainter& p, const KeySlots& keys, const Frame& colors, bool mono,
               const QRectF& inner, const QPainterPath& outline, qreal dpr, LegendCache& legends);

  private:
    void paintGlow(QPainter& p, const KeySlots& keys, const Frame& colors, bool mono,
                   const QRectF& inner, const QPainterPath& outline);

    // The glow and its blur partner, allocated with the painter.
    std::unique_ptr<keygeo::GlowBitmap> buf_, tmp_;
};

// The cross-hair over the centre `centerKey` of `boardID` holds.
void paintCentreMarker(QPainter& p, const KeySlots& keys, const std::string& centerKey,
                       const std::string& boardID, const QRectF& inner, double sx, double sy);

}  // namespace ovik
