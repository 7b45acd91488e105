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
    // The left column: search, tabs, the effect table and the category rail.
    page::EffectColumn& column() const { return *column_; }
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
    int cardCount() const;
    // The clock of the pop-up list's reopen rule; tests set their own.
    void setClock(platform::Clock* clock) { clock_ = clock; }
    // The game pop-over, the screen-region button and the music card's
    // application list and auto-switch state.
    PageMedia& media() const { return *media_; }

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
    std::unique_ptr<page::EffectColumn> column_;  // the left column

    // Leaves no control with the keyboard focus (the window keeps it).
    void holdNoFocus();
    void buildWindow(Cards cards);
    void buildColumn();
    page::ColumnHost columnHost();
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
    void showPalette(const PaletteBinding::PaletteView& v);
    void assemble();
    // The sidebar's toggle and the category rail of the collapsed sidebar.
    void buildCatRail();
    // The saved frame, or the first-launch size, centred.
    void restoreFrame();
    // The controller refreshes the page through its hooks; they do nothing
    // once the page is gone.
    void hookOwner();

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
    // Makes LightsProcess::applyTheme() set the windows' look (theme colours and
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
    std::optional<page::Row> demoRow_;
    bool rowsFromBuild_ = false;  // the rows are the build's, the loop has not turned since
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
    platform::Clock* clock_ = nullptr;
    double clockNow() const;

    QWidget* win_ = nullptr;
    page::Root* root_ = nullptr;
    QTimer* timer_ = nullptr;


    // Preview area.
    page::PreviewNotices* notices_ = nullptr;  // banner, key-layer hint, guide
    page::KeyboardCards* kbCards_ = nullptr;   // cards for the board's own hardware

    // Pop-over pages and rails.
    bool headerRelayout_ = false;  // a layout for the header row is on its way
};

}  // namespace ovik
