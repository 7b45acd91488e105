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
#include "lights/km_hud.h"
#include "lights/lights_automusic.h"
#include "lights/lights_clips.h"
#include "lights/lights_looks.h"
#include "lights/lights_palette.h"
#include "lights/lights_presets.h"
#include "lights/lights_shows.h"
#include "lights/lights_sync.h"
#include "lights/page_tick.h"
#include "platform/settings.h"
#include "player/bar_effect.h"
#include "player/light_player.h"
#include "presets/ovik_preset.h"
#include "showui/show_panel_item.h"

class QTimer;

namespace ovik {

namespace platform {
class Clock;
class SleepWatch;
}  // namespace platform
namespace automusic {
class Sound;
}

// The board's page: its window and controls. It is built the first time the
// page is shown and lives as long as the controller.
class LightsPage;
struct MusicCustom;
// The page's presets pop-over.
class PresetUI;
// The light show windows.
class LightShowEditor;
class ShowPanelUI;
// The zoned-effect editor.
class CustomFxEditor;

// The lights controller of one keyboard model: its player, its settings, its
// remembered effect, its GIF clips and the handlers that turn the page's
// controls into player calls. The application makes one for every board of
// the catalogue, connected or not, and keeps them for the life of the
// process; a controller whose board is absent runs no timer. Main thread,
// except where a member says otherwise.
//
// Handlers take the control's value and return what the control should show
// afterwards (a snapped slider value, for instance); they write the setting,
// push the value into the player and copy the look to the other boards when
// that is on.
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

    // --- Effect lists.
    // The browser's list views and category keys.
    static const std::vector<std::string>& views();
    static const std::vector<std::string>& cats();
    // Effects usable as the key-press overlay: the key-press catalogue less
    // the effects that make no sense on top of another.
    static const std::vector<ReactiveEffect>& allOverlays();
    // The key-press catalogue followed by the ambient one.
    static const std::vector<ReactiveEffect>& allReactives();
    // The board's bar effects: the catalogue for a board whose family gives
    // it the bars, none for others.
    const std::vector<BarEffect>& bars() const;
    // Gives the shared single-colour filter the program's ambient catalogue
    // and version; once, before a single-colour board's first scoring.
    static void installMonoHooks();
    // A single-colour board's scores worked out at once, on this thread: for
    // a developer's picture, which is taken before a job could finish.
    void scoreMonoNow();
    // Starts the single-colour filter's scoring of the effects and clips
    // for this board, once its clips are listed and the board is present or
    // its page was built; nothing for a board of full colour.
    void prepareMono();
    // The one list every controller shares (allOverlays()), not a copy each.
    const std::vector<ReactiveEffect>& overlays;

    // --- Browser state loaded at construction.
    std::set<std::string> collapsed;
    std::string view;
    std::optional<std::string> cat;
    bool newOnly = false;

    // --- Transform and sleep.
    Transform transform;
    // Whether the player was playing when the machine last went to sleep.
    bool paused = false;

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

    // Short state for the status menu and one line for the state file.
    std::string menuStatus() const;
    std::string statusLine() const;
    // The player's state as the page's status line and the state file's
    // line read it: both are made from this one reading.
    page::StatusState statusState() const;
    // The status line of a board whose player plays nothing.
    static constexpr const char* kStoppedLine = "已停止(板载灯效)";
    // The remembered effect's name without its kind prefix.
    std::optional<std::string> lastName() const;
    // The board's short usage hint, or none.
    std::optional<std::string> unplugHint() const;

    // --- Sleep and wake (the handlers the sleep watch calls).
    void willSleep();
    void didWake();
    void afterWake();

    // The everyday effect the automatic music switch remembers.
    using Daily = AutoMusicSwitch::Daily;
    // Whether the board was there at the last look at the devices
    // (presentBoards()).
    bool boardPresent() const { return present_; }

    // --- Appearance.
    enum class Appearance { system, light, dark };
    // Reads "lights.theme" and hands the appearance to the installed
    // applier (the theme of the windows).
    static Appearance applyTheme();
    static void setAppearanceApplier(std::function<void(Appearance)> f);

    // Hands the audio application filter to the music meter. The program
    // does so once when the first controller is made and again after every
    // change of the settings (the two keys may be written anywhere).
    static void applyAudioFilter();

    // --- The page. Built by the page on first showing; absent until then.
    std::shared_ptr<LightsPage> page;
    bool pageBuilt() const { return page != nullptr; }
    // The page, built whole first when it does not exist, or finished when
    // its cards were still waiting; building it starts the clip
    // thumbnails, which exist only for a built page.
    LightsPage& buildPage();
    // The page's refresh routines; empty until the page sets them.
    std::function<void(bool keepScroll)> rebuildRows;
    std::function<void(const std::optional<std::string>& name)> syncBgControls;
    std::function<void()> syncLookSliders;
    std::function<void(const std::optional<std::string>& name)> selectOverlayItem;
    // Shows the palette section; updatePalette() hands it every refresh.
    std::function<void(const PaletteBinding::PaletteView& view)> showPalette;
    // Whether the page's window exists and is visible; false until the page
    // sets it. Only the visible page copies its changes to other boards.
    std::function<bool()> pageVisible;
    // Shows the page, built whole first.
    void showPreview();
    // Opens the page as the user does: a page not built yet shows its
    // window at once and fills its setting cards in over the next turns of
    // the event loop, so that opening it keeps no turn long.
    void openPage();
    // Prepares the page and starts its refresh (building it first);
    // `offscreen` keeps the window off the screen (developer runs).
    void pageWillShow(bool offscreen = false);
    // Closes the page's pop-over; `hideWindow` also hides its window.
    void pageDidHide(bool hideWindow = false);
    void showCalibration();
    // Every entry of the effect list: the effects, the clips, the bars.
    std::vector<Item> allItems() const;


    // --- Lighting commands fired by remapped keys (main thread).
    // The page a command acts on, and why it was chosen (for the log).
    struct OvikTarget {
        std::shared_ptr<Lights> page;
        std::string label;
    };
    // Among the present pages (in catalogue order): the one whose board's
    // "VVVV:PPPP" equals the first part of the profile id split at "@" (not
    // for "*" or no profile); else the first whose window is the active
    // window, else the first whose window shows, else the first that plays,
    // else the first. None when no board is present.
    static std::optional<OvikTarget> ovikTarget(
        const std::optional<std::string>& profile,
        const std::vector<std::shared_ptr<Lights>>& present);
    // Runs command `id` on the keyboard in use: one log line, the command,
    // its result in the on-screen HUD. When no look at the devices has come
    // back yet, the command runs once the first one is in (the caller never
    // waits).
    static void ovikAction(const std::string& id, const std::optional<std::string>& profile);
    // Performs command `id` on this page and its player; what the HUD
    // shows. Every outcome, also an unknown id, is a message.
    KMHUDInfo ovikPerform(const std::string& id);

    static constexpr const char* kReactivePrefix = "反应式:";
    static constexpr const char* kBarPrefix = "柱状:";

    // The page's option panels reload their values (set by the page).
    std::function<void()> refreshOptViews;

    // The entry of the effect list with this name, if any.
    std::optional<ReactiveEffect> reactiveNamed(const std::string& name) const;

    // --- The collaborators: the looks and their controls, the copies to
    // the other boards, the palette and colour menus, the presets, the
    // light shows and zoned effects.
    Looks looks;
    LookSync sync;
    PaletteBinding palette;
    PresetBinding presets;
    ShowBinding shows;
    AutoMusicSwitch autoMusic;
    GifClips clips;

  private:
    friend class Looks;
    friend class LookSync;
    friend class PaletteBinding;
    friend class PresetBinding;
    friend class ShowBinding;
    friend class AutoMusicSwitch;
    friend class GifClips;

    void construct();
    void migrateNames();
    void loadPlayer();
    void watchSleep();
    // The process's one audio filter follower (see applyAudioFilter).
    static void followAudioFilter();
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
