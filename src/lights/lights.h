#pragma once

#include <QImage>
#include <QPointer>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "boards/board.h"
#include "boards/transform.h"
#include "effects/effect_clip.h"
#include "effects/reactive_effect.h"
#include "lights/gif_scan.h"
#include "lights/hud/km_hud.h"
#include "lights/lights_automusic.h"
#include "lights/lights_catalog.h"
#include "lights/lights_clips.h"
#include "lights/lights_looks.h"
#include "lights/lights_opener.h"
#include "lights/lights_palette.h"
#include "lights/lights_presets.h"
#include "lights/lights_process.h"
#include "lights/lights_shows.h"
#include "lights/lights_sleep.h"
#include "lights/lights_status.h"
#include "lights/lights_sync.h"
#include "lights/ovik_action.h"
#include "lights/page_tick.h"
#include "platform/files/settings.h"
#include "player/bar_effect.h"
#include "player/light_player.h"
#include "presets/ovik_preset.h"
#include "showui/show_panel_item.h"

namespace ovik {

namespace platform {
class SleepWatch;
}  // namespace platform
namespace automusic {
class Sound;
}

// The board's page: its window and controls. It is built the first time the
// page is shown and lives as long as the controller.
class LightsPage;

// The page's refresh routines; empty until the page sets them.
struct PageHooks {
    std::function<void(bool keepScroll)> rebuildRows;
    std::function<void(const std::optional<std::string>& name)> syncBgControls;
    std::function<void()> syncLookSliders;
    std::function<void(const std::optional<std::string>& name)> selectOverlayItem;
    // Shows the palette section; updatePalette() hands it every refresh.
    std::function<void(const PaletteBinding::PaletteView& view)> showPalette;
    // Whether the page's window exists and is visible; false until the page
    // sets it. Only the visible page copies its changes to other boards.
    std::function<bool()> pageVisible;
    // The page's option panels reload their values.
    std::function<void()> refreshOptViews;
};

// The effect browser's state of a page: the folded groups, the list view,
// the category and the new-only filter.
struct BrowseState {
    std::set<std::string> collapsed;
    std::string view;
    std::optional<std::string> cat;
    bool newOnly = false;

    // Where it is kept: global keys, shared by every board's page.
    static constexpr const char* viewKey = "lights.view";
    static constexpr const char* catKey = "lights.cat";  // absent: no category
    static constexpr const char* newOnlyKey = "lights.newOnly";
    static constexpr const char* collapsedKey = "lights.collapsed";
    // A key of earlier versions for the view or the category; only read.
    static constexpr const char* tabKey = "lights.tab";

    // Some builds kept the state under "lights.browse." + the same names.
    // Their values are the newer ones: they move to the keys above, and
    // their own keys go. Nothing happens once they are gone.
    static void moveRenamedKeys(platform::Settings& s);
};

// The lights controller of one keyboard model: the board, its player, its
// settings, its remembered effect and its page, with collaborators that own
// the rest (looks, copies to other boards, palette, presets, shows,
// automatic music, clips, hot-key actions, sleep). The application makes
// one for every board of the catalogue, connected or not, and keeps them for
// the life of the process; a controller whose board is absent runs no timer.
// Main thread, except where a member says otherwise.
class Lights : public std::enable_shared_from_this<Lights> {
    struct Key {};

  public:
    // What the controller runs against. The program takes the defaults.
    struct Env {
        LightPlayer::Env player{};
        // Where sleep and wake come from; null: platform::sleepWatch().
        platform::SleepWatch* sleep = nullptr;
        // Runs work on the main thread after a delay; empty:
        // platform::dispatchMainAfter.
        std::function<void(double seconds, std::function<void()>)> later{};
        // What the automatic music switch hears; null: the audio meter.
        automusic::Sound* sound = nullptr;
        // Runs a read of the board's files off the GUI thread; empty: the
        // lights' file queue.
        std::function<void(std::function<void()>)> files{};
    };

    // Makes a controller and adds it to all().
    static std::shared_ptr<Lights> make(std::shared_ptr<const Board> board,
                                        LightPlayer::Env env = {});
    static std::shared_ptr<Lights> make(std::shared_ptr<const Board> board, Env env);
    Lights(Key, std::shared_ptr<const Board> board, Env env);
    ~Lights();
    Lights(const Lights&) = delete;
    Lights& operator=(const Lights&) = delete;

    // Every controller still alive, in the order they were made.
    static std::vector<std::shared_ptr<Lights>> all();
    // How many controllers were ever made: what was looked up in all()
    // stands while this and the found controllers stay.
    static uint64_t madeCount();

    const std::shared_ptr<const Board> board;
    const std::shared_ptr<LightPlayer> player;

    // --- Effect lists (the shared ones are the LightsCatalog's).
    // The board's bar effects: the catalogue for a board whose family gives
    // it the bars, none for others.
    const std::vector<BarEffect>& bars() const;
    // Starts the single-colour filter's scoring of the effects and clips
    // for this board, once its clips are listed and the board is present or
    // its page was built; nothing for a board of full colour.
    void prepareMono();
    // The one list every controller shares (allOverlays()), not a copy each.
    const std::vector<ReactiveEffect>& overlays;

    // The browser's state, loaded at construction.
    BrowseState browse;
    Transform transform;

    // --- Playback commands.
    void play(const ReactiveEffect& e);
    void play(const std::shared_ptr<const Effect>& clip);
    void play(const BarEffect& bar);
    void stop();
    void setOverlay(std::optional<ReactiveEffect> e);
    void setTransform(const Transform& t);
    // Records `last` as the board's effect: clears the automatic music
    // memory, stores "last" and "stopped" false, copies the effect to the
    // other boards when that is on.
    void remember(const std::string& last);
    // Plays the remembered effect again unless the user stopped the board.
    void resumeLast();
    // Plays the remembered effect again unless something plays.
    void resume();
    // One entry of the effect list.
    using Item = std::variant<ReactiveEffect, std::shared_ptr<const Effect>, BarEffect>;
    // Plays a list entry and records it as the board's effect.
    void activate(const Item& item);
    // The stop/play button: stops what plays (and the other boards when
    // copying is on), else resumes. True when something plays afterwards.
    bool stopTapped();

    // The everyday effect the automatic music switch remembers.
    using Daily = AutoMusicSwitch::Daily;
    // Whether the board was there at the last look at the devices
    // (presentBoards()).
    bool boardPresent() const { return present_; }

    // Runs `read`, a read of a file that may be large or slow to come (a
    // network home, a sleeping disk), where the GUI thread never waits for
    // it; what it found is for the read to post back.
    void readFile(std::function<void()> read) const;

    // --- The page. Built by the page on first showing; absent until then.
    std::shared_ptr<LightsPage> page;
    bool pageBuilt() const { return page != nullptr; }
    // The page's refresh routines; empty until the page sets them.
    PageHooks hooks;
    // Every entry of the effect list: the effects, the clips, the bars.
    std::vector<Item> allItems() const;

    // The entry of the effect list with this name, if any.
    std::optional<ReactiveEffect> reactiveNamed(const std::string& name) const;

    // --- The collaborators: the looks and their controls, the copies to
    // the other boards, the palette and colour menus, the presets, the
    // light shows and zoned effects, the automatic music switch, the GIF
    // clips, the hot-key actions, the machine's sleep, the status lines and the
    // opening of the page.
    Looks looks;
    LookSync sync;
    PaletteBinding palette;
    PresetBinding presets;
    ShowBinding shows;
    AutoMusicSwitch autoMusic;
    GifClips clips;
    OvikActions actions;
    SleepBinding sleep;
    LightsStatus status;
    PageOpener opener;

  private:
    friend class Looks;
    friend class LookSync;
    friend class PaletteBinding;
    friend class PresetBinding;
    friend class ShowBinding;
    friend class AutoMusicSwitch;
    friend class GifClips;
    friend class SleepBinding;
    friend class LightsStatus;
    friend class PageOpener;

    void construct();
    void migrateNames();
    void loadPlayer();
    // A look at the devices found the board present or absent.
    void presenceSeen(bool present);
    std::string key(const std::string& k) const { return board->prefix + k; }
    std::optional<double> num(const std::string& fullKey) const;
    std::optional<bool> flag(const std::string& fullKey) const;
    // The remembered form `last` resolved on this board, or none.
    std::optional<Item> resolveLast(const std::string& last) const;
    std::vector<ReactiveEffect> fullList() const;

    Env env_;
    bool present_ = false;
    // The controller's settings kept in memory, read again only after the
    // settings changed: the automatic music step and the page's refresh ask
    // for them several times a second.
    struct Kept {
        bool autoOn = false;              // "autoMusic"
        double autoBack = 2.0;            // "autoMusicBack"
        std::string autoFx;               // "autoMusicFx"
        std::optional<std::string> last;  // "last"
    };
    mutable platform::SettingsCached<Kept> kept_;
    // Re-checks the step's timer after a settings change.
    std::shared_ptr<void> settingsWatch_;
    // This controller's place in the presence cache.
    const uint64_t serial_;
    mutable std::optional<std::vector<BarEffect>> bars_;
};

}  // namespace ovik
