#pragma once

// The cards of the lights page's pop-over pages: the transform page (flips
// and reverse) and the "更多" page (appearance, GIF import, task bar, game
// load, level read-out, the board's own hardware, multi-device, power,
// calibration, reset). Main thread only; the views belong to no window
// while their page is closed and are deleted with the page.

#include <QString>
#include <vector>

class QComboBox;
class QLabel;
class QWidget;

namespace ovik {

class Lights;
class PillButton;
class SegmentedRow;
class SwitchControl;

namespace page {

struct PageContext;

class Label;

class MoreCards {
  public:
    MoreCards(PageContext& page, Lights& owner);
    // Makes the cards; `boardCards` are the board's own hardware's.
    void build(const std::vector<QWidget*>& boardCards);
    // The views of each pop-over page, by the rail's index (the game page's
    // come later, the overlay and music pages have none).
    std::vector<std::vector<QWidget*>> pages() const { return pages_; }

    // Puts the stored settings into the controls.
    void sync();
    // Shows the multi-device card for the other keyboards found last.
    void syncMultiDevice();
    // The sync button works only while an effect plays.
    void setSyncEnabled(bool playing);
    // The GIF card's note for the number of clips that came with the program.
    void setGifCount(size_t builtin);
    static QString gifNoteText(size_t builtin);

  private:
    QWidget* transformCard();
    QWidget* powerCard();
    QWidget* resetCard();
    QWidget* gifCard();
    // The folder line and its tooltip for the folder now set.
    void updateHint();
    // Opens the GIF folder, or says on the card that nothing could.
    void openFolder();
    void chooseFolder();
    QWidget* syncCard();
    void themeChanged();

    PageContext& page_;
    Lights& owner_;
    std::vector<std::vector<QWidget*>> pages_;
    SwitchControl *flipH_ = nullptr, *flipV_ = nullptr, *rev_ = nullptr;
    QComboBox* idlePop_ = nullptr;
    SegmentedRow* themeSeg_ = nullptr;
    SwitchControl *smoothSw_ = nullptr, *autoSyncSw_ = nullptr;
    Label* hint_ = nullptr;  // the GIF folder
    QLabel* gifNote_ = nullptr;
    Label* openNote_ = nullptr;  // the GIF folder could not be opened
    PillButton* syncB_ = nullptr;
    QWidget* autoSyncRow_ = nullptr;
    Label *syncNote_ = nullptr, *syncNone_ = nullptr;
};

}  // namespace page
}  // namespace ovik
