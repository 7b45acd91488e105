#pragma once

// The base card's palette section: the swatch of the playing variant or the
// note box of an effect whose colours are fixed, the palette menu of a
// family, and the colour menu of an effect with one colour of its own.
// Main thread only; the views are owned by Qt.

#include <QImage>
#include <map>
#include <string>
#include <vector>

#include "lights/lights.h"

class QWidget;

namespace ovik {

class FixedPaletteView;
class SwatchView;

namespace page {

struct PageContext;

class Label;

class PaletteSection {
  public:
    PaletteSection(PageContext& page, Lights& owner);
    // Makes the swatch, the note box and the note, kept out of sight until
    // section() places them.
    void build();
    // The section's view for the base card: title, note and the 34-point
    // strip the swatch and the note box share.
    QWidget* section();
    // Shows what plays (or is previewed).
    void show(const PaletteBinding::PaletteView& v);
    // What the swatch shows, for the palette chip.
    const SwatchView& swatch() const { return *swatch_; }
    QWidget* swatchView() const;

  private:
    // A click on the swatch: the palettes of the playing family, or the
    // colour menu of an effect with a colour of its own.
    void clicked();
    void showColorMenu(const std::string& name);
    void openColorPanel();
    // The 64 x 12 swatch of a palette variant, for its menu item.
    QImage variantSwatch(const std::string& name);

    PageContext& page_;
    Lights& owner_;
    SwatchView* swatch_ = nullptr;
    FixedPaletteView* fixed_ = nullptr;
    Label* note_ = nullptr;
    std::vector<std::string> names_, titles_;
    int selected_ = 0;
    bool custom_ = false;  // a click on the swatch opens the colour menu
    bool panelWired_ = false;
    std::map<std::string, QImage> cache_;
};

}  // namespace page
}  // namespace ovik
