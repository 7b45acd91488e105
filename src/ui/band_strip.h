#pragma once

#include <QWidget>

namespace ovik {

// The legend of the music card's band sliders: bass, mid and treble as
// tinted blocks on a logarithmic axis from 40 Hz to 14 kHz, with the edge
// frequencies written underneath. 30 points high; the width comes from
// layout. Static: it holds nothing and reacts to nothing.
class BandStrip : public QWidget {
    Q_OBJECT

  public:
    explicit BandStrip(QWidget* parent = nullptr);

    // The x position of a frequency in a strip of width `w`.
    static double xOf(double hz, double w);
    // Where an axis label of width `tw` at `fraction` of the width starts:
    // centred on its place but kept inside; the right edge wins when the
    // strip is narrower than the label.
    static double labelX(double fraction, double tw, double w);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ovik
