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
#include "lights/page_list.h"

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
    // Builds every card still waiting for its turn.
    void buildPendingCards();
    // The cards still waiting for their turn.
    int pendingCardCount() const;

    // Shows the window and brings it forward; starts the refresh.
    void show();
    // Prepares the page and starts the refresh without bringing the window
    // forward; `offscreen` keeps it off the screen (developer runs).
    void willShow(bool offscreen);
    // Closes the open pop-over page; `hideWindow` also hides the window, which
    // ends the refresh at its next tick.
    void didHide(bool hideWindow);
    // One refresh step: the preview's frame, the header's texts, the chips
    // and the card row.
    void tick();
    // Puts the stored settings and the player's state into the controls.
    void syncControls();
    // Rebuilds the effect list for the current filters.
    void rebuildRows(bool keepScroll);
    // Lays out the page's top-level views for the root's size.
    void layoutPage();

    // Opens (or, when open, closes) a pop-over page: 0 effect transforms,
    // 3 game, 4 more; 1 and 2 scroll the card row to the overlay or the
    // music card instead.
    void openPop(int index);
    // Opens (or, when open, closes) the playing effect's options.
    void openOptions() { openOpts(); }
    void openOpts();
    // The effect list's context menu for the effect under the mouse (none:
    // no effect row); it deletes itself when closed.
    QMenu* effectMenu(const std::optional<std::string>& effectName);
    void effectMenuAt(const QPoint& pos);
    // Escape in the effect search field: clears a query, else gives up the
    // focus so typed keys reach the keyboard preview again.
    void searchEscape();
    QLineEdit* searchField() const { return search_; }
    // The info card's status line.
    page::Label* statusLine() const;
    // The playing effect's options button.
    PillButton* optionsButton() const;
    // The pop-over page shown now, or -1.
    int openPopIndex() const;
    // The rail's presets button.
    RailButton* presetsButton() const;
    // The rail's light show button.
    RailButton* showsButton() const;
    // The state lines of the overlay and music cards.
    page::Label* overlayStateLabel() const;
    page::Label* musicStateLabel() const;

    // Writes the page as a PNG, as set up by the SNAP_* variables; false,
    // said on standard error, when the file could not be written.
    [[nodiscard]] bool snapshot(const std::string& path);

    // Read access for the snapshot, tests and the benchmark.
    QWidget* window() const { return win_; }
    // The page's regions.
    page::Header& header() const { return *header_; }
    page::Preview& previewArea() const { return *preview_; }
    page::CardRow& cardRow() const { return *cardRow_; }
    page::PaletteSection& palette() const { return *palette_; }
    page::BaseCard& baseCard() const { return *base_; }
    page::OverlayCard& overlayCard() const { return *overlay_; }
    page::MusicCard& musicCard() const { return *music_; }
    page::OptionsPop& optionsPop() const { return *options_; }
    // Holds the page still for a developer run: no refresh timer, and
    // pop-overs laid out inside the window.
    void setSnapping(bool on) { snapping_ = on; }
    page::KeyboardCards* keyboardCards() const { return kbCards_; }
    page::PreviewNotices* notices() const { return notices_; }
    KeyboardView* preview() const;
    bool refreshing() const;
    const std::vector<page::Row>& rows() const { return rows_; }
    int cardCount() const;
    CatTabsView* catTabs() const { return catTabs_; }
    QCheckBox* newOnlyButton() const { return newOnlyButton_; }
    QPushButton* resetFiltersButton() const { return resetFiltersButton_; }
    QListWidget* table() const { return table_; }
    const std::map<std::string, RailButton*>& catButtons() const { return catBtns_; }
    const std::vector<std::string>& catShown() const { return catShown_; }
    const std::set<std::string>& collapsedGroups() const { return collapsed_; }
    // The open category pop-up list, or null.
    page::CatList* catList() const;
    const std::string& catPopKey() const { return catPopKey_; }

    // The category rail: which buttons show, which is open, the NEW dot.
    void updateCatRail();
    // A rail button's click: opens its category list, or closes the open
    // one; the same key is not reopened within 0.3 s of its closing.
    void catTapped(const std::string& key);
    // Selects the playing row; with `expand`, changes the filter or opens
    // its group so that it shows, and scrolls to it.
    void selectCurrent(bool expand);
    // Chooses the view, category or new-only filter a name stands for.
    void setTab(const std::string& name);
    // Clears every filter and the search.
    void resetFilters();
    // Opens a closed group or closes an open one.
    void toggleGroup(const std::string& title);
    // A click at `at` (in the list's viewport) on the header line `item`.
    void headerClicked(QListWidgetItem* item, const std::string& title, QPoint at);
    // The table's selection moved to a line: plays an effect line; headers,
    // hints and indexes out of range do nothing.
    void tableSelected(int index);
    void toggleFavorite(const page::Row& row);
    // The row's small keyboard picture, cached per effect.
    QImage thumbOf(const page::Row& row);
    // The definition of a light show's entry (its picture is the show's
    // composite frame); null for any other effect.
    static ShowPtr thumbShow(const ReactiveEffect& e);
    // The picture of an entry on a board: a show's composite frame, else
    // the look at `moment`.
    static QImage thumbImage(const ReactiveEffect& e, const ShowPtr& show, const Board& board,
                             double moment, QSize size);
    // The pictures' size in device pixels: the largest place that shows
    // them (the light show panel's 72 x 26) at the screens' pixel ratio, so
    // that a page of some 300 entries keeps no larger copies than it draws.
    // Main thread.
    static QSize thumbSize();
    // The moment of an effect its thumbnail shows, the same for every opening.
    static constexpr double kThumbMoment = 5001.2;
    // The thumbnail a line of the list shows; null while it is being drawn.
    QImage lineThumb(int line) const;
    // Done once the thumbnails the list asked for last are drawn (at once
    // when it asked for none); the lines show them when the main queue next
    // runs.
    std::shared_future<void> thumbsDrawn() const;
    // The clock of the pop-up list's reopen rule; tests set their own.
    void setClock(platform::Clock* clock) { clock_ = clock; }
    // The game pop-over, the screen-region button and the music card's
    // application list and auto-switch state.
    PageMedia& media() const { return *media_; }

    // The developer collapse run: opens the page off screen at 1400 x 800,
    // toggles `group` as a header click would and prints the list's scroll
    // position, selection and size before and for one second after.
    void debugCollapse(const std::string& group,
                       const std::function<void(const std::string&)>& out);
    // The developer click run: selects the row of the GIF clip `name` as a
    // click would and prints what the player does.
    void debugClick(const std::string& name, const std::function<void(const std::string&)>& out);

    // Group folds and filter changes move the list (chevron turn, rows and
    // list fading in or out) only on a real screen; off screen (snapshots,
    // tests, developer runs) they take effect at once. Tests force it.
    void setListMotion(std::optional<bool> on) { motionOverride_ = on; }
    bool listMotion() const;
    // One step of the running list motion at the page clock's time.
    void stepMotion();
    // A group fold under way: its rows' opacity and the chevron's turn.
    struct FoldState {
        std::string title;
        bool closing = false;
        double alpha = 1;  // of the group's rows
        double turn = 0;   // chevron, degrees counter-clockwise from pointing down
    };
    std::optional<FoldState> foldState() const;
    // The list's opacity while it fades in after a filter change.
    double listFade() const { return listFade_; }
    bool snapping() const { return snapping_; }

    // The interval of the page refresh.
    static constexpr int kTickMs = 40;
    static bool sidebarCollapsed();

  private:
    friend class page::Root;
    friend class page::Header;
    friend class page::MoreCards;
    friend class page::Preview;
    friend class page::Rail;
    friend class page::PopOvers;
    friend class page::OptionsPop;
    friend class page::BaseCard;
    friend class page::OverlayCard;
    friend class page::MusicCard;
    friend class page::StylePop;
    friend class page::PaletteSection;

    // Leaves no control with the keyboard focus (the window keeps it).
    void holdNoFocus();
    void buildWindow(Cards cards);
    void buildColumn();
    void buildPreviewArea();
    // Gives a card its rows and brings them up to date.
    void composeCard(SettingsCard* card);
    void syncMultiDevice();
    // Names the program's files that could not be read (presets, zoned
    // effects, this board's calibration) under the effect's description.
    void updateFileNotes();
    // The file note from the stores' state and the calibration line last read.
    void refreshFileNote();
    // The palette section for what plays (or is previewed).
    void showPalette(const Lights::PaletteView& v);
    page::CatListHost catListHost();
    void assemble();
    // The sidebar's toggle and the category rail of the collapsed sidebar.
    void buildCatRail();
    // The saved frame, or the first-launch size, centred.
    void restoreFrame();
    // The controller refreshes the page through its hooks; they do nothing
    // once the page is gone.
    void hookOwner();

    page::EffectList list() const;
    void activate(const page::Row& row);
    void playRow(const page::Row& row);
    void step(int dir);
    void updateInfo();
    // The refresh's parts: the preview's frame and key hint, the chips and
    // the cards' state lines, the rail's value lines, the media and the info.
    void tickPreview();
    void tickChips(bool settingsMoved);
    void tickMedia();
    void tickInfo(bool playing);
    void syncCenterUI();
    void syncBanner();
    // The info card's music or screen hint: what the playing effect follows,
    // or why it cannot (no sound server, no way to read the screen).
    void updateMusicHint();
    // Changes the view and category, stores them, marks the pick as seen
    // and rebuilds the list.
    void setFilter(const std::string& view, const std::optional<std::string>& cat);
    // Opens the group of what plays and closes the others of the view or
    // category just chosen for the first time.
    void autoCollapse();
    void newOnlyChanged(bool on);
    QMenu* keyboardMenu();
    void applySidebar();
    void toggleSidebar();
    void closePopup();
    void updateRail();
    void revealCard(QWidget* card);
    void syncSliderLabels();
    // The overlay's and the music layer's "跟随底层" boxes: own sliders or
    // the base values they follow.
    void updateLookBoxes();
    void watchWindow();

    // Control handlers: each writes its setting and hands the value to the
    // player at once.
    void stopTapped();

  public:
    // The "全部还原" button: asks first; confirmed, resetAll().
    void resetTapped();
    // Speed, brightness, saturation, the overlay and its look, the key ramp,
    // the music ease and the music layer's look, both backgrounds (off), the
    // mirroring and the moved centres go back to their defaults; looks
    // become unified. The playing effect and its palette stay.
    void resetAll();

  private:
    QPointer<QWidget> resetAsk_;  // the open confirmation

    // What the controls ask of the board's player: each writes its setting
    // and hands the value to the player at once.
    void cmdPlay(const ReactiveEffect& e);
    void cmdStop();
    // Sets controls without their handlers running.
    void quietly(const std::function<void()>& set);

  public:
    // The application-wide look from "lights.theme".
    static void applyTheme();
    // Makes Lights::applyTheme() set the windows' look (theme colours and
    // the stock widgets' palette).
    static void installAppearance();
    // The key-press effects usable as overlay, in catalogue order.
    static std::vector<std::string> allOverlayNames();

  private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    Lights& owner_;
    std::unique_ptr<PageMedia> media_;
    // The page's regions.
    std::unique_ptr<page::CardRow> cardRow_;
    std::unique_ptr<page::Header> header_;
    std::unique_ptr<page::Preview> preview_;
    std::unique_ptr<page::PaletteSection> palette_;
    std::unique_ptr<page::BaseCard> base_;
    std::unique_ptr<page::OverlayCard> overlay_;
    std::unique_ptr<page::MusicCard> music_;
    std::unique_ptr<page::MoreCards> more_;
    std::unique_ptr<page::Rail> rail_;
    std::unique_ptr<page::PopOvers> pops_;
    std::unique_ptr<page::OptionsPop> options_;
    bool syncing_ = false;  // controls are being set from the stored state
    bool snapping_ = false;
    std::string view_ = "全部";
    std::optional<std::string> cat_;
    // The recents as the list took them last: the "最近" list keeps its
    // order while the user plays from it; dropped on a filter change and
    // when the page comes up again.
    mutable std::optional<std::vector<std::string>> recentSnap_;
    bool newOnly_ = false;
    std::optional<page::Row> demoRow_;
    std::vector<page::Row> rows_;
    bool fillingRowViews_ = false;  // a fillRowViews is running (it lays the list out)
    bool rowsFromBuild_ = false;    // the rows are the build's, the loop has not turned since
    std::set<std::string> collapsed_;
    std::string lastInfoKey_;
    std::string lastOptsKey_ = "\x01";
    // Refreshes since the other keyboards were last looked at; their
    // presence answers are up to 2 s old, so once a second is enough.
    int multiTicks_ = 0;
    // The settings generation the refresh last read its settings at (the
    // idle and music chips, the remembered effect, the game tab's mark),
    // and what it read.
    uint64_t tickGen_ = ~uint64_t(0);
    std::optional<std::string> lastName_;
    std::vector<std::string> catShown_;
    QPointer<QWidget> catPop_;
    QPointer<page::CatList> catList_;
    std::string catPopKey_;
    std::string catClosedKey_;
    double catClosedAt_ = 0;
    std::optional<std::string> snapCatKey_;
    platform::Clock* clock_ = nullptr;
    double clockNow() const;
    // The fold under way: header title, direction, start time, the rows.
    struct Fold {
        std::string title;
        bool closing = false;
        double start = 0;
        int first = 0, count = 0;
    };
    std::optional<Fold> fold_;
    std::optional<double> listFadeStart_;
    double listFade_ = 1;
    QTimer* motionTimer_ = nullptr;
    std::optional<bool> motionOverride_;
    void finishFold();
    // Shows a group's new collapsed state in the list, with the fold's
    // motion when the list moves.
    void foldRows(const std::string& title);
    void startMotion();
    int selectedRow() const;
    std::map<int64_t, QImage> reactiveThumbs_;
    // The effect list's thumbnails are drawn on a worker so that opening
    // the page does not wait for a few hundred renders: a line without one
    // asks for it and gets it when the worker is done. The snapshot draws
    // them at once instead, so that its picture has them.
    QImage listThumb(const page::Row& row);
    void queueThumbs();
    // Gives the lines in or near sight the views that take their hover and
    // header clicks; the list calls it after each pass that places its
    // lines and each scroll, so the others get theirs as they come into
    // sight.
    void fillRowViews();
    void fillThumbs(const std::vector<std::pair<int64_t, QImage>>& images, uint64_t gen);
    void drawThumbsNow();
    // The stores' versions the stored entries' pictures were drawn for, and
    // a count that tells the worker's late answers for older entries apart.
    int customVer_ = -1, showVer_ = -1;
    uint64_t thumbGen_ = 0;
    std::vector<int64_t> thumbWanted_;  // asked for since the last queueing
    std::set<int64_t> thumbPending_;    // asked for and not yet drawn
    bool thumbsNow_ = false;
    std::shared_future<void> thumbsDrawn_;
    // Set when the page closes: the worker stops and its results are dropped.
    std::shared_ptr<std::atomic<bool>> thumbStop_ = std::make_shared<std::atomic<bool>>(false);
    std::map<int64_t, QImage> barThumbs_;
    QPushButton* resetFiltersButton_ = nullptr;

    QWidget* win_ = nullptr;
    page::Root* root_ = nullptr;
    QTimer* timer_ = nullptr;

    // Left column.
    std::vector<QWidget*> sideViews_;
    QLineEdit* search_ = nullptr;
    QWidget* tabBox_ = nullptr;
    SegmentedRow* viewSeg_ = nullptr;
    page::Label* filterSummary_ = nullptr;
    QCheckBox* newOnlyButton_ = nullptr;
    CatTabsView* catTabs_ = nullptr;
    QListWidget* table_ = nullptr;
    QWidget* catRail_ = nullptr;
    RoundIconButton* sideToggle_ = nullptr;

    // Preview area.
    page::PreviewNotices* notices_ = nullptr;  // banner, key-layer hint, guide
    page::KeyboardCards* kbCards_ = nullptr;   // cards for the board's own hardware

    // Pop-over pages and rails.
    bool headerRelayout_ = false;  // a layout for the header row is on its way
    std::map<std::string, RailButton*> catBtns_;
};

}  // namespace ovik
