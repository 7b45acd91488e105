#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "effects/reactive_effect.h"
#include "effects/rgb.h"

namespace ovik {

class Lights;

// The palette section and the colour menus of one board's page: the variants
// of the playing family, the colours an effect shows, and the custom colour
// picked from a menu or the colour panel. Main thread.
class PaletteBinding {
  public:
    explicit PaletteBinding(Lights& lights) : lights_(lights) {}
    PaletteBinding(const PaletteBinding&) = delete;
    PaletteBinding& operator=(const PaletteBinding&) = delete;

    // --- Palettes and colour menus.
    struct NoteBox {
        std::string symbol, title, note;
        bool opensOptions = false;
    };
    struct PaletteView {
        bool swatchShown = false;
        double swatchAlpha = 1.0;
        std::vector<std::string> colors;  // "#RRGGBB"
        std::string label;
        std::string note;  // the header note
        std::optional<std::string> noteTip;
        std::optional<std::string> swatchTip;
        std::optional<NoteBox> box;  // the note box when the swatch is hidden
        std::vector<std::string> names;
        std::vector<std::string> titles;  // the pop-up's item titles
        int selected = 0;
        bool customColor = false;  // a click opens the colour menu
        bool bgBoxVisible = false;
        bool speedEnabled = true;
        double speedNoteAlpha = 0;
        bool easeEnabled = false;
    };
    PaletteView updatePalette(const std::optional<ReactiveEffect>& demo);
    // Plays the variant at `index` of the palette list; false when there is
    // none.
    bool paletteChanged(int index);
    struct ColorItem {
        std::string title;
        int64_t rgb = 0;
        bool on = false;
        bool enabled = true;
        bool separator = false;
        bool custom = false;  // "自定义颜色…"
    };
    // The colour menu of an effect with a custom colour; `slots` are the
    // saved colour slots ("#RRGGBB", empty when the slot is empty).
    std::vector<ColorItem> colorMenu(const std::string& name,
                                     const std::vector<std::string>& slotHexes);
    void presetPicked(int64_t rgb);
    // The system colour panel's pick for the effect of the colour menu;
    // returns its "#RRGGBB", none when no effect was chosen. Not copied to
    // other boards.
    std::optional<std::string> colorPanelChanged(const Rgb& c);
    // "#RRGGBB" of a colour with channels 0..1 (limited, rounded).
    static std::string hexOf(const Rgb& c);
    std::string colorTarget;
    std::vector<std::string> paletteNames;

    // Remembers the variant just played as its family's choice.
    void paletteMemory(const std::string& name);

  private:
    PaletteView paletteView(const std::optional<ReactiveEffect>& demo);
    Lights& lights_;
};

}  // namespace ovik
