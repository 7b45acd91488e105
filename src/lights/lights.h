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

    // --- Automatic music switch: the everyday effect remembered while the
    // board plays music on its own. Setting it also tells the player.
    using Daily = std::variant<ReactiveEffect, std::shared_ptr<const Effect>, BarEffect>;
    const std::optional<Daily>& autoDaily() const { return autoDaily_; }
    void setAutoDaily(std::optional<Daily> d);
    std::string autoFxName;
    std::string autoDailyTitle;
    double autoSwitchedAt = 0;  // seconds since 1970
    double autoBackAt = 0;
    // The board's "autoMusic", "autoMusicBack" (default 2 s) and the music
    // effect of "autoMusicFx" resolved against the effect list.
    bool autoMusicOn() const;
    double autoMusicBack() const;
    std::optional<ReactiveEffect> autoMusicFx() const;
    static constexpr double kAutoBackChoices[] = {1, 2, 3, 5, 10, 30};
    // The 0.25 s step: switches to the music effect while sound plays and
    // back to the everyday effect after the quiet time.
    void autoTick();
    // Whether the step's timer runs: only while the board is present and
    // could switch (it has switched, or the switch is on and something
    // plays). It starts when that becomes true (the board arrives, an effect
    // starts, the switch is turned on) and stops at the first step after it
    // no longer holds, or at once when the board goes.
    bool autoTicking() const;
    // Whether the board was there at the last look at the devices
    // (presentBoards()).
    bool boardPresent() const { return present_; }
    void enterAuto();
    void autoBack(const Daily& daily);
    // The music card's state line: text, and whether it is a warning.
    std::pair<std::string, bool> autoState() const;

    // --- GIF clips.
    std::vector<std::shared_ptr<const Effect>> effects;  // built-in first
    size_t builtinCount = 0;
    // Clip files of the user's folder that could not be read.
    std::vector<UnreadableClip> unreadable;
    std::map<std::string, QImage> thumbs;  // by clip url
    // The built-in clips, listed by the first scan of any controller.
    static std::optional<std::vector<std::shared_ptr<const Effect>>> builtinGifs();
    // The board's clip folder.
    std::filesystem::path folder() const;
    // Lists the built-in and the user's clips off the GUI thread and
    // publishes them on the main queue. The future is ready once the listing
    // is done and its publication is queued.
    std::shared_future<void> scan();
    // Renders the thumbnails off the GUI thread (only once the page exists);
    // the future as for scan().
    std::shared_future<void> rethumb();
    // Stores a new folder and scans it.
    std::shared_future<void> setFolder(const std::filesystem::path& dir);
    // The folder label's text and tool tip.
    std::string hintText() const;
    std::string hintTip() const;

    // --- Looks and backgrounds.
    struct BgLook {
        bool on = false;
        std::string hex;
        double level = 0.3;
        double sat = 1.0;
    };
    static constexpr const char* kBgDefaultHex = "#3D5AFE";
    static constexpr double kBgDefaultLevel = 0.3;
    static bool unifiedFx();
    std::string fxKey(const std::string& name) const;
    void loadFxLook(const std::string& name);
    void loadBaseBg(const std::optional<std::string>& name);
    BgLook baseBgLook(const std::optional<std::string>& name) const;
    BgLook autoBgLook() const;
    std::optional<std::string> baseMusicName() const;
    static Rgb rgbOf(const std::string& hex);
    static Rgb bgRGB(const std::string& hex, double level, double sat = 1.0);

    // --- Handlers of the page's controls.
    // Speed: snaps to 1 within 0.04 of it, else to steps of 0.05.
    double speedChanged(double v);
    // The same, then the level read-out when "lights.osdOn" and the slider
    // is enabled.
    double speedSlid(double v, bool enabled);
    double brightChanged(double v);
    double brightSlid(double v);
    double satChanged(double v);
    double satSlid(double v);
    void saveFxLook();
    void fxUnifiedChanged(bool on);
    // Every board's per-effect looks go and looks become unified: the keys
    // under each board's "fx." prefix that end in a look suffix are removed
    // (other keys stay), each player drops its own saturation and takes its
    // base background again.
    static void clearFxLooks();
    // Base background: returns the stored look (level and saturation
    // snapped).
    BgLook bgChanged(bool on, const std::string& hex, double level, double sat);
    BgLook bgPicked(const std::string& hex, double level, double sat);
    BgLook abgChanged(bool on, const std::string& hex, double level);
    BgLook abgPicked(const std::string& hex, double level);
    void ovSpeedChanged(double v);
    void ovGainChanged(double v);
    double ovSatChanged(double v);
    void ovExclusiveChanged(bool on);
    // The overlay's own look, seeded from the base the first time it is
    // switched off: the (gain, saturation) the sliders take then, if any.
    std::optional<std::pair<double, double>> ovFollowChanged(bool follow, double baseBright,
                                                             double baseSat);
    std::optional<std::pair<double, double>> musFollowChanged(bool follow, double baseBright,
                                                              double baseSat);
    double musBrightChanged(double v);
    double musSatChanged(double v);
    void ovColorChanged(bool on, const std::string& hex);
    void ovColorPicked(const std::string& hex);
    void overlayPopupChanged(const std::optional<std::string>& name);
    // The overlay alone, as a preview: starts the player thread and, when
    // there is no overlay yet, takes the first of the list. True when now on.
    bool toggleOverlayOnly();
    // The music ease (one for all boards): snapped to steps of 0.1.
    double easeChanged(double v);
    void rampChanged(double rise, double fall);
    void rampSwChanged(bool on);
    void transformChanged(bool flipH, bool flipV, bool reverse);

    // --- Copying to the other keyboards. Every value that reaches another
    // board is held inside the bounds of its control or option first: a
    // value this board took from a hand-edited file or an import never
    // spreads.
    static bool autoSync();  // "lights.autoSync"
    // The controllers whose board is present, in creation order, as the
    // last scan found them. A scan (every board asked, on a worker) starts
    // when the answers are `maxAge` seconds old (0: at once) or a controller
    // was made since the last one, unless one is on its way; its answers
    // reach the main thread through the main queue. The caller never waits.
    // Each scan's answers tell every controller whether its board is there
    // (presenceSeen).
    static std::vector<std::shared_ptr<Lights>> presentBoards(double maxAge = 2);
    // Asks every board now and calls `then` on the main thread with the
    // controllers whose board answered present, once a scan that started
    // after this call has come back (a scan already on its way is followed
    // by a fresh one). For work that must see a board that just arrived.
    using PresentFn = std::function<void(const std::vector<std::shared_ptr<Lights>>&)>;
    static void afterFreshScan(PresentFn then);
    // The presence cache's clock; null: the system clock.
    static void setPresenceClock(platform::Clock* clock);
    // Where the presence scans run (tests); none: a worker of their own.
    using PresenceScanner = std::function<void(std::function<void()>)>;
    static void setPresenceScanner(PresenceScanner scanner);
    // Whether a look at the devices has answered for every controller made
    // so far (presentBoards() then stands for the devices).
    static bool presenceKnown();
    // Tests: forget the answers and any scan on its way.
    static void resetPresenceForTesting();
    // presentBoards() without this controller.
    std::vector<std::shared_ptr<Lights>> otherBoards(double maxAge = 2) const;
    // Only the visible page copies, and never while a copy runs.
    bool autoSyncFromHere() const;
    // Plays another board's effect here with its look: `last` in the form
    // of "last", the source player's overlay name and look. False, with
    // nothing changed, when the effect does not exist on this board.
    bool applySync(const std::string& last, const std::optional<std::string>& overlay, double speed,
                   double bright, double ovSpeed, double ovGain, const Transform& t,
                   const Lights& from);
    // The automatic copies: the effect (after every remember), the look
    // (after every look handler) and the automatic-music settings.
    void autoSyncEffect();
    void autoSyncParams();
    void autoSyncMusic();
    // An option panel's change: stored for this board and, while copying
    // runs from here, for every other present board.
    void optionChanged(const std::string& key, const std::string& value);
    // Every effect option value of this board, stored for the target.
    void copyEffectOpts(Lights& target) const;
    // The automatic-copy switch; returns whether the sync button shows.
    bool autoSyncChanged(bool on);
    // The sync button: copies to every present board and returns the title
    // the button shows until kSyncTitleBack seconds later.
    std::string syncTapped();
    static constexpr const char* kSyncTitle = "同步到其他设备";
    static constexpr double kSyncTitleBack = 2.5;

    // --- Overlay controls state.
    struct OverlayControls {
        bool baseAccepts = false;  // the overlay pop-up is enabled
        bool hasOverlay = false;   // speed, follow and exclusive are enabled
        bool ownLook = false;      // gain and saturation are enabled
        bool colorEnabled = true;  // the colour switch and well
        double colorRowAlpha = 1.0;
        std::optional<std::string> colorTip;
        double tipAlpha = 1.0;  // of "底层是氛围灯效、GIF 或音乐律动时才能叠加"
        std::string onlyTitle;  // "预览" or "退出"
    };
    OverlayControls overlayControls() const;

    // --- Value labels.
    static double step5(double v);
    static std::string percentText(double v);
    static std::string speedText(double v);
    static std::string rampText(double seconds);
    static std::string easeText(double v);
    static std::string followText(const std::string& brightVal, const std::string& satVal);
    // The custom music style in one line: its starting style and every dial
    // not at 100 %.
    static std::string styleSummary(const MusicCustom& custom);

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
    std::function<void(const PaletteView& view)> showPalette;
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

    // The bounds of the sliders; values read from settings, imports and
    // other boards are held inside them before they reach the player.
    struct Range {
        double lo, hi, def;
        double clamp(double v) const;
    };
    static constexpr Range kSpeed{0.25, 3.0, 1.0};
    static constexpr Range kBright{0.0, 2.0, 1.0};
    static constexpr Range kRise{0.0, 1.0, 0.1};
    static constexpr Range kFall{0.0, 2.0, 0.6};
    static constexpr Range kMusBright{0.0, 2.0, 1.0};

    // The effect-look self-test on this board's page (building it); one line
    // per check through `out`; true when every check passed.
    bool fxLookSelfTest(const std::function<void(const std::string&)>& out);
    // The colour-list self-test on this board's page, the same way.
    bool colorListSelfTest(const std::function<void(const std::string&)>& out);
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

    // Writes the board's page as a PNG (the snapshot switch), set up by the
    // SNAP_* variables of the environment; false when the picture could not
    // be written (said on standard error).
    [[nodiscard]] bool snapshot(const std::string& path);
    // A copy of every stored setting, and putting such a copy back (the
    // snapshot run restores what it changed for the picture).
    using Defaults = std::map<std::string, QVariant>;
    static Defaults keepDefaults();
    static void restoreDefaults(const Defaults& copy);

    static constexpr const char* kReactivePrefix = "反应式:";
    static constexpr const char* kBarPrefix = "柱状:";

    // The page's option panels reload their values (set by the page).
    std::function<void()> refreshOptViews;

    // --- Presets.
    // The kind under which `name` exists here ("reactive", "bar", "gif",
    // "custom"), or none; the empty kind tries reactive, bar and GIF.
    std::optional<std::string> presetResolve(const std::string& kind,
                                             const std::string& name) const;
    bool overlayKnown(const std::string& name) const;
    // The board's present look as a preset; none when nothing is remembered
    // or the remembered effect is gone.
    std::optional<OvikPreset> capturePreset(const std::string& name) const;
    OvikPreset::Overlay presetOverlay() const;
    // The option values of an effect on this board, keys without "lights.".
    std::map<std::string, std::string> presetOpts(const std::string& effect) const;
    // Puts a preset onto this board; none on success, else the user's message.
    std::optional<std::string> applyPreset(const OvikPreset& p);
    // Stores the zoned effect `name` as a new preset; its name, or none.
    std::optional<std::string> saveCustomAsPreset(const std::string& name);
    // After the zoned effects changed: every board that plays one restarts
    // it with its new definition and its page is refreshed.
    static void cfxChanged();
    // After the light shows changed, the same for shows.
    static void lsChanged();
    // The presets pop-over of this board's page, made on first use with this
    // controller as its host and kept for the controller's life.
    PresetUI& presetUI();

    // --- Light shows and zoned effects from the effect list's menu.
    static constexpr const char* kFallbackEffect = "环绕·光谱";
    // The entry of the effect list with this name, if any.
    std::optional<ReactiveEffect> reactiveNamed(const std::string& name) const;
    // The effect list every page shows: the catalogue, then the zoned
    // effects, then the light shows. The same list until one of the two
    // stores changes.
    static std::shared_ptr<const std::vector<ReactiveEffect>> sharedList();
    // One item of the effect list's context menu.
    struct MenuItem {
        std::string title;
        std::string action;  // "cfxEdit", "cfxDup", "cfxDelete", "showEdit", "showDup",
                             // "showRestore", "showDelete", "newShow", "newMusicShow",
                             // "cfxNew"; empty: a separator
        std::optional<std::string> target;  // the show or zoned effect name
        bool operator==(const MenuItem&) const = default;
    };
    // The menu for the effect under the mouse (none: no effect row).
    static std::vector<MenuItem> effectMenu(const std::optional<std::string>& effectName);
    void showDup(const std::string& name);
    void showRestore(const std::string& name);
    // Deletes a show; every board that plays it moves to the fallback.
    void showRemoved(const std::string& name);
    void cfxDup(const std::string& name);
    // Deletes a zoned effect; every board that plays it moves to the
    // fallback, so no board keeps playing an effect that no longer exists.
    void cfxDelete(const std::string& name);
    using ShowPanelItem = ovik::ShowPanelItem;
    std::vector<ShowPanelItem> showPanelItems(bool music) const;
    void showPanelPlay(const std::string& effect);
    // Opens the show editor for the named show, or for a new show (a music
    // show with `music`), connected to this board: it previews here, and
    // what it saves, deletes or cancels comes back to this page.
    void openShowEditor(const std::optional<std::string>& name, bool music);
    // The open show editor of this page, if any.
    LightShowEditor* showEditor() const;
    // The light show panel of this page, made on first use and kept for the
    // controller's life.
    ShowPanelUI& showPanel();
    bool hasShowPanel() const { return showPanel_ != nullptr; }
    // Gives the show windows the page's look descriptions (once).
    static void useShowTaglines();

    // --- The zoned-effect editor, with this page as its host: its previews
    // play on this board, a save plays the stored effect here, closing
    // without a save gives the board back what it played before.
    // Opens it on the stored zoned effect `name` (a new one when none).
    CustomFxEditor* openCustomEditor(const std::optional<std::string>& name);
    // The rail's "分区" button: the editor on the zoned effect this board
    // holds, else on a new one.
    CustomFxEditor* openCustomEditorForCurrent();
    // The editor with a canned definition as a PNG (the snapshot switch's
    // SNAP_CFX); false, said on standard error, when it was not written.
    [[nodiscard]] bool snapshotCustomEditor(const std::string& path,
                                            const std::optional<std::string>& state);

  private:
    void construct();
    void migrateNames();
    void loadPlayer();
    void watchSleep();
    // The process's one audio filter follower (see applyAudioFilter).
    static void followAudioFilter();
    // A look at the devices found the board present or absent.
    void presenceSeen(bool present);
    // Starts or stops the automatic music step's timer (see autoTicking).
    void updateAutoTimer();
    bool autoTickWanted() const;
    std::string key(const std::string& k) const { return board->prefix + k; }
    std::optional<double> num(const std::string& fullKey) const;
    std::optional<bool> flag(const std::string& fullKey) const;
    void paletteMemory(const std::string& name);
    // Takes another board's look (what autoSyncParams copies).
    void takeLook(const Lights& from);
    // The remembered form `last` resolved on this board, or none.
    std::optional<Item> resolveLast(const std::string& last) const;
    std::vector<ReactiveEffect> fullList() const;
    PaletteView paletteView(const std::optional<ReactiveEffect>& demo);

    Env env_;
    std::optional<Daily> autoDaily_;
    std::unique_ptr<QTimer> autoTimer_;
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
    automusic::Sound& sound() const;
    // The first scan has been published.
    bool scanned_ = false;
    // resume() found nothing before the first scan was in; it tries again
    // then.
    bool resumeAfterScan_ = false;
    // Set while one board copies to the others, so the copies do not copy
    // back. Main thread.
    static inline bool propagating_ = false;
    // This controller's place in the presence cache.
    const uint64_t serial_;
    mutable std::optional<std::vector<BarEffect>> bars_;
    std::unique_ptr<PresetUI> presetUI_;
    std::unique_ptr<ShowPanelUI> showPanel_;
    QPointer<QObject> showEditor_;  // the open show editor
};

}  // namespace ovik
