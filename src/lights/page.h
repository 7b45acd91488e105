#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "boards/board.h"
#include "light_show/show_def.h"
#include "lights/lights.h"
#include "lights/page_catlist.h"
#include "lights/page_column.h"
#include "lights/page_list.h"
#include "lights/page_regions.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPoint;
class QScrollArea;
class QTimer;
class QWidget;
class QComboBox;
class QPushButton;
class QHBoxLayout;

namespace ovik {

class KeyboardView;
class Lights;
class PageMedia;

class CatTabsView;
class ChipView;
class OptsView;
class ColorWell;
class DeviceTagView;
class PillButton;
class RailButton;
class RoundIconButton;
class SegmentedRow;
class SettingsCard;
class FixedPaletteView;
class HairlineView;
class StarButton;
class StatusChip;
class SwitchControl;

namespace platform {
class Clock;
}

namespace page {
class Box;
class CatList;
class Label;
class Root;
class FadeMask;
class KeyboardCards;
class PreviewNotices;
class BaseCard;
class OverlayCard;
class MusicCard;
class StylePop;
class PaletteSection;
class CardRow;
class Header;
class MoreCards;
class Preview;
class Rail;
class PopOvers;
class OptionsPop;
class Refresh;
namespace rows {
class ValueSlider;
}
}  // namespace page

// The lights page of one keyboard: its window with the effect column on the
// left, the keyboard preview with the effect's header below it, the row of
// setting cards and the rail of buttons on the right. Built once, the first
// time the board's page is shown, and kept for the controller's life; while
// it is shown, a 0.04 s refresh hands the player's last sent frame to the
// preview and keeps the labels current. Main thread only.
//
// The page holds its regions (page::Regions: the column, header, preview,
// cards, rail and pop-overs, each owning its views and their state) and
// gives them one page::PageContext for what they need of the page; the
// refresh (page::Refresh) reads the player and hands each region its part.
// The page itself keeps the window, its layout, the refresh timer and the
// steps that touch several regions at once.
class LightsPage final : public QObject {
    Q_OBJECT

  public:
    // When the page's setting cards get their rows: with the page, or after
    // its window first shows, one card a turn of the event loop, so that
    // opening the page keeps no turn long. A card waits with its place and
    // header shown; whatever needs it sooner (a pointer over it, a click, a
    // wheel, Tab, a reveal) has it built at once.
    enum class Cards { withPage, afterShow };
    explicit LightsPage(Lights& owner, Cards cards = Cards::withPage);
    ~LightsPage() override;
    // Builds every card still waiting for its turn, and the effect list's
    // rows when they wait too.
    void buildPendingCards();
    // The cards still waiting for their turn.
    int pendingCardCount() const;
    // Whether the effect list's rows still wait for their turn: held for
    // the window's first picture, or owed a rebuild after the stores changed.
    bool rowsWaiting() const { return rowsHeld() || rowsOwed_; }
    // Whether they are held for the window's first picture and the cards.
    bool rowsHeld() const {
        return rows_ == Rows::waiting || rows_ == Rows::afterPicture || rows_ == Rows::queued;
    }
    // After the stores changed, the effect list owes a rebuild, which a
    // later turn of its own pays (keeping the scroll): one rebuild for any
    // number of changes before it, and the turn that changed the stores
    // stays short.
    void oweRows() { rowsOwed_ = true; }
    bool rowsOwed() const { return rowsOwed_; }
    void payOwedRows();
    // A rebuild is starting: it reads the stores as they are, which settles
    // one owed.
    void forgetOwedRows() { rowsOwed_ = false; }

    // Shows the window and brings it forward; starts the refresh.
    void show();
    // Prepares the page and starts the refresh without bringing the window
    // forward; `offscreen` keeps it off the screen (developer runs).
    void showInBackground(bool offscreen);
    // Closes the open pop-over page; `hideWindow` also hides the window, which
    // ends the refresh at its next tick.
    void dismiss(bool hideWindow);
    // One refresh step: the preview's frame, the header's texts, the chips
    // and the card row.
    void tick();
    // Puts the stored settings and the player's state into the controls.
    void syncControls();
    // Lays out the page's top-level views for the root's size.
    void layoutPage();
    // Shows the sidebar folded or not, as the setting says.
    void applySidebar();

    // Opens (or, when open from the same control, closes) a pop-over page:
    // 0 effect transforms, 3 game, 4 more; 1 and 2 scroll the card row to
    // the overlay or the music card instead. The page opens under `from`
    // (a status chip), or beside its rail button without one.
    void openPop(int index, QWidget* from = nullptr);
    // Opens (or, when open, closes) the playing effect's options.
    void openOptions() { openOpts(); }
    void openOpts();
    // The effect list's context menu for the effect under the mouse (none:
    // no effect row); it deletes itself when closed.
    QMenu* effectMenu(const std::optional<std::string>& effectName);
    // Says on the page that "复制一份" made no copy of `name`, and why.
    void copyRefused(const std::string& name, const std::string& why);
    // The left column: search, tabs, the effect table and the category rail.
    page::EffectColumn& column() const { return *regions_.column; }
    // The page's regions, for the developer runs, tests and the benchmark.
    page::Regions& regions() { return regions_; }
    const page::Regions& regions() const { return regions_; }

    QWidget* window() const { return win_; }
    // Holds the page still for a developer run: no refresh timer, and
    // pop-overs laid out inside the window.
    void setSnapping(bool on) { ctx_.snapping = on; }
    bool snapping() const { return ctx_.snapping; }
    // Holds the page still and stops the refresh now (snapshots).
    void holdStill();
    // Shows `row` in the list and the header as if chosen, whatever plays
    // (snapshots).
    void showDemoRow(const page::Row& row);
    // Brings the info row up to date with what plays (or the demo row).
    void updateInfo();
    // The open question of the "全部还原" button, or null.
    QWidget* resetQuestion() const { return resetAsk_; }
    bool refreshing() const;
    int cardCount() const;
    // The clock of the pop-up list's reopen rule; tests set their own.
    void setClock(platform::Clock* clock) { clock_ = clock; }
    // The interval of the page refresh.
    static constexpr int kTickMs = 40;
    // Whether the sidebar is folded to its category rail (every page).
    static bool sidebarCollapsed();
    // Makes LightsProcess::applyTheme() set the windows' look (theme colours and
    // the stock widgets' palette).
    static void installAppearance();

    // The "全部还原" button: asks first; confirmed, resetAll().
    void resetTapped();
    // Speed, brightness, saturation, the overlay and its look, the key ramp,
    // the music ease and the music layer's look, both backgrounds (off), the
    // mirroring and the moved centres go back to their defaults; looks
    // become unified. The playing effect and its palette stay.
    void resetAll();

  private:
    // What the regions are given of the page.
    void fillContext();
    void buildWindow(Cards cards);
    void assemble(Cards cards);
    // What show() (`forward`) and showInBackground() do before the window shows:
    // the header, the controls and the list's rows as they stand. Brought
    // forward, the list keeps its scroll and waiting rows keep to their
    // turn; otherwise they are filled at once.
    void prepareToShow(bool forward);
    void queueRows();
    void fillWaitingRows();
    // Leaves no control with the keyboard focus (the window keeps it).
    void holdNoFocus();

    QMenu* keyboardMenu();
    void closePopup();
    void updateRail();
    void revealCard(QWidget* card);
    void syncSliderLabels();
    // The overlay's and the music layer's "跟随底层" boxes: own sliders or
    // the base values they follow.
    void updateLookBoxes();
    // The stop button: stops, or resumes the remembered effect.
    void stopTapped();
    double clockNow() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    Lights& owner_;
    page::Regions regions_;
    page::PageContext ctx_{regions_};
    std::unique_ptr<page::Refresh> refresh_;  // made before the regions, used once they are
    // Where the effect list's rows stand: as last shown; just built with
    // the page, standing for its first show; or still to come after the
    // window's first picture and the cards: not shown yet, shown and
    // waiting for those, or with their turn on its way.
    enum class Rows { asShown, fromBuild, waiting, afterPicture, queued };
    Rows rows_ = Rows::asShown;
    bool rowsOwed_ = false;  // a rebuild owed since the stores changed
    platform::Clock* clock_ = nullptr;  // the page clock (none: the system's)
    QPointer<QWidget> resetAsk_;        // the open confirmation
    QWidget* win_ = nullptr;
    page::Root* root_ = nullptr;
    QTimer* timer_ = nullptr;
    bool headerRelayout_ = false;  // a layout for the header row is on its way
};

}  // namespace ovik
