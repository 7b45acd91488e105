#pragma once

// The lights page's regions and what they ask of the page around them.
// Main thread only.

#include <functional>
#include <memory>
#include <optional>

#include "lights/page_list.h"

class QMenu;
class QObject;
class QWidget;

namespace ovik {

class PageMedia;

namespace page {

class BaseCard;
class CardRow;
class EffectColumn;
class Header;
class KeyboardCards;
class MoreCards;
class MusicCard;
class OptionsPop;
class OverlayCard;
class PaletteSection;
class PopOvers;
class Preview;
class PreviewNotices;
class Rail;

// The page's regions, each owning its views and their state. The page makes
// them in this order and drops them in the reverse; the notices and the
// keyboard cards are views the page's root owns.
struct Regions {
    Regions();
    ~Regions();
    Regions(const Regions&) = delete;
    Regions& operator=(const Regions&) = delete;

    std::unique_ptr<EffectColumn> column;  // the left column (made with the window)
    std::unique_ptr<PageMedia> media;      // the game pop-over, screen region, music apps
    std::unique_ptr<CardRow> cardRow;      // the row of setting cards
    std::unique_ptr<Header> header;        // the title bar and the info row
    std::unique_ptr<Preview> preview;      // the keyboard picture, chips and banner
    std::unique_ptr<PaletteSection> palette;
    std::unique_ptr<BaseCard> base;        // the base layer's card
    std::unique_ptr<OverlayCard> overlay;  // the key-press overlay's card
    std::unique_ptr<MusicCard> music;      // the music layer's card
    std::unique_ptr<MoreCards> more;       // the "more" pop-over's cards
    std::unique_ptr<Rail> rail;            // the rail of buttons on the right
    std::unique_ptr<PopOvers> pops;        // the rail's pop-over pages
    std::unique_ptr<OptionsPop> options;   // the playing effect's options
    PreviewNotices* notices = nullptr;     // banner, key-layer hint, guide
    KeyboardCards* kbCards = nullptr;      // cards for the board's own hardware
};

// What a region asks of the page around it: the other regions, the window,
// the page's shared flags and the page's own steps. The page fills it once,
// before it builds any region, and keeps it for its life.
struct PageContext {
    explicit PageContext(Regions& r) : regions(r) {}

    Regions& regions;
    QObject* guard = nullptr;  // the page: connections made for it end with it
    QWidget* window = nullptr;
    QWidget* root = nullptr;  // the page's root view, which lays out its children
    // Controls are being set from the stored state: their handlers do nothing.
    bool syncing = false;
    // Held still for a developer run: no refresh timer, pop-overs inside the window.
    bool snapping = false;
    // The row the header shows instead of what plays (snapshots), if any.
    std::optional<Row> demoRow;

    std::function<void()> layout;            // lays the page out again
    std::function<void()> tick;              // one refresh step now
    std::function<void()> syncControls;      // the stored settings into the controls
    std::function<void()> syncSliderLabels;  // the cards' value labels
    std::function<void()> syncCenter;        // the preview's movable centre
    std::function<void()> updateRail;        // the rail's buttons and lines
    std::function<void()> stop;              // the stop button
    std::function<void()> openOpts;          // opens or closes the effect's options
    std::function<void()> resetAsk;          // the "全部还原" button
    std::function<void(int, QWidget*)> openPop;  // opens or closes a pop-over page, at a control
    std::function<void(QWidget*)> revealCard;
    std::function<QMenu*()> keyboardMenu;  // the device tag's menu of keyboards
    std::function<double()> now;           // the page clock, in seconds

    // Sets controls without their handlers running.
    void quietly(const std::function<void()>& set) {
        const bool was = syncing;
        syncing = true;
        set();
        syncing = was;
    }
};

}  // namespace page
}  // namespace ovik
