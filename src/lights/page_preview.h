#pragma once

// The lights page's preview area: the keyboard picture with its movable
// centre and the button that puts it back, the status chips over its top
// edge, the banner over its middle and the line under the header row.
// Main thread only; the views are children of the page's root.

#include <QString>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QWidget;

namespace ovik {

class HairlineView;
class KeyboardView;
class Lights;
class StatusChip;
class SwatchView;

namespace page {

struct PageContext;

class Preview {
  public:
    Preview(PageContext& page, Lights& owner);
    // The picture, the centre's button and the divider, stacked on `root`
    // where the call comes.
    void buildPlate(QWidget* root);
    // The chips and the banner, stacked on `root` where the call comes.
    void buildChips(QWidget* root);
    KeyboardView* keyboard() const { return kb_; }
    // The banner's box, for the notices to fill.
    QWidget* banner() const { return banner_; }

    // The chips' texts and tips for the player's state; each is touched
    // only when it changes, so an unchanged page costs no repaint. Returns
    // the overlay's and the music's tips when they changed (the cards'
    // state lines take the same).
    struct Tips {
        std::optional<QString> overlay, music;
        std::optional<std::pair<std::string, std::string>> more;  // the rail's idle value and tip
    };
    Tips showChips(bool settingsMoved, const SwatchView& swatch);
    // The chips show while something plays (or a demo row is shown).
    void setChipsShown(bool shown);
    // The preview's movable centre: the key it is for (none: no centre).
    void setCenterKey(const std::optional<std::string>& key);
    // Centres the banner and the key hint on the picture.
    void centreBanner();
    void placeKeyHint(QWidget* hint);
    // The chips' row height, which the picture leaves room for.
    int chipHeight() const;
    // Places the chips, the centre's button and the banner over the picture
    // at (kbX, kbY); a narrow row drops chips by rising priority, never the
    // palette chip.
    void placeOverlays(int kbX, int kbY);
    void placeDivider(int x, int y, int w);

  private:
    PageContext& page_;
    Lights& owner_;
    KeyboardView* kb_ = nullptr;
    HairlineView* divider_ = nullptr;
    QPushButton* centerResetB_ = nullptr;
    QWidget* chipRow_ = nullptr;
    std::vector<StatusChip*> chips_;
    std::map<StatusChip*, int> chipPriority_;
    StatusChip *chipPal_ = nullptr, *chipSpeed_ = nullptr, *chipBright_ = nullptr,
               *chipOv_ = nullptr, *chipMusic_ = nullptr, *chipIdle_ = nullptr;
    std::string palChipKey_ = "\x01";  // what the palette chip shows
    QWidget* banner_ = nullptr;
};

}  // namespace page
}  // namespace ovik
