#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/store_file.h"

namespace ovik {
class Lights;
}

namespace ovik::page {

struct PageContext;

// Texts the page's refresh writes into its chips, worked out from the state
// alone so that they are tested without a window.

// The idle-sleep chip and the rail's "more" button for a board's idle
// setting in minutes (0: never).
struct IdleChip {
    std::string text;       // "从不" or n + " 分钟"
    std::string tip;        // the chip's tool tip
    bool live = false;      // minutes above 0
    bool muted = false;     // never sleeps
    std::string moreValue;  // "休眠 " + n + "分", empty for never
    std::string moreTip;    // "更多 · " + tip
};
IdleChip idleChip(double minutes);

// The music chip's tool tip: `autoOn` is the board's automatic switch,
// `musicName` the title of the music effect it switches to (none: not
// chosen), `backText` the switch-back delay as text.
std::string musicChipTip(bool autoOn, const std::optional<std::string>& musicName,
                         const std::string& backText);

// The overlay chip's tool tip for the overlay effect's name (none: off).
std::string overlayChipTip(const std::optional<std::string>& overlay);

// The stop button's tool tip: while playing, else with a remembered effect
// (its display name), else none (empty).
std::string stopTip(bool playing, const std::optional<std::string>& lastName);

// The palette chip over the preview: what the base card's swatch shows, in
// one word, with its colours as dots.
struct PaletteChipState {
    bool mono = false;     // a single-colour board
    bool playing = false;  // nothing plays: idle
    enum class Kind { reactive, bar, gif } kind = Kind::reactive;
    std::optional<std::string> swatchLabel;  // the swatch's label, none without
    std::vector<std::string> swatchHexes;    // the swatch's colours
};
struct PaletteChip {
    std::string text;
    // Colour dots; none draws the symbol instead.
    std::optional<std::vector<std::string>> hexes;
    // "paintpalette" without a palette, none with one.
    std::optional<std::string> symbol;
};
PaletteChip paletteChip(const PaletteChipState& s);

// The music or screen hint of the info card: what the playing effect
// follows, or why it cannot.
struct MusicHintState {
    bool screen = false;  // a screen effect plays
    bool music = false;   // a music effect (or bar effect) plays
    std::optional<std::string> screenProblem, audioProblem;
    bool idlePaused = false;  // sending paused while the keyboard is idle
    bool hearing = false;     // the audio meter hears sound
    // The automatic music mode holds the everyday effect: its title, the
    // switch-back delay (seconds and as text) and the quiet so far.
    bool autoActive = false;
    std::string dailyTitle;
    double back = 2;
    std::string backText;
    double quietFor = 0;
    double now = 0;  // seconds since 1970
};
struct MusicHint {
    std::string text;
    bool warn = false;  // orange, else the tertiary label colour
};
// Updates `quietSince` (when the computer went quiet; none while sound is
// heard or no music effect plays) as the hint goes.
std::optional<MusicHint> musicHint(const MusicHintState& s, std::optional<double>& quietSince);

// A file the program found it could not use: what it holds (its words for
// the user), the file, why, and where it was moved (none: left in place).
struct FileDamage {
    std::string what;
    std::string file;
    std::string why;
    std::optional<std::string> copy;
    // Left in place on purpose: the program reads it again and nothing
    // writes over it (a calibration is only replaced by a new one).
    bool keptInPlace = false;
    // Only entries of it were skipped; the rest is in use.
    bool partial = false;
};
// The line of a store's damage note.
FileDamage fileDamage(const std::string& what, const StoreFile::Damage& d);
// One line for the user per damaged file: which file, why, where the copy is.
std::string damageLine(const FileDamage& d);
// One line for a store whose last write failed: which file, why, and that
// what was changed since lives only in this run until a write goes through.
std::string unwrittenLine(const std::string& what, const std::string& file, const std::string& why);

// The status line of the info card: what keeps the keyboard from showing
// the chosen effect right now, nothing while it plays normally.
struct StatusState {
    std::optional<std::string> name;  // the playing effect's name, none for none
    bool loading = false;             // a clip is being read before it shows
    bool playing = false;
    bool overlayOnly = false;
    std::optional<std::string> overlayName;  // the key-press overlay, none when off
    bool idlePaused = false;
    bool frozen = false;
    // The board is reached through a receiver, and that receiver is not
    // there (a board reached otherwise never says so).
    bool receiverMissing = false;
    std::optional<std::string> boardIssue;  // the board's own problem while it plays
};
std::string statusText(const StatusState& s);
// The state file's line for the same state: what plays and how, in the
// file's own words.
std::string stateFileLine(const StatusState& s, double idleMinutes);

// The rail's game button: its value line is the game link's status word,
// its live dot shows while a game talks to it or a demo match runs.
struct GameRailState {
    std::string status;       // "模拟中", "关", "英雄联盟" or "等待游戏"
    bool simulating = false;  // a demo match runs
    bool linkOn = false;      // the game link is switched on
    bool connected = false;   // the game client answers
};
struct GameRail {
    std::string value;
    bool live = false;
    std::string tip;
};
GameRail gameRail(const GameRailState& s);

// The rail's transform button's value line: the flips and the reverse that
// are set, in that order, "无" for none.
std::string transformValue(bool flipH, bool flipV, bool reverse);

// The options button's tool tip: whether any option of the playing effect
// differs from its default.
std::string optsTip(bool changed);

// The page's refresh, one step every LightsPage::kTickMs while the page is
// shown: the preview's frame and key hint, the header's texts, the chips
// and the cards' state lines, the rail, the media and the info row. Each
// view is touched only when what it shows changed.
class Refresh {
  public:
    Refresh(PageContext& page, Lights& owner);
    void tick();
    // The info row for what plays (or the demo row).
    void updateInfo();
    // The preview's movable centre for the chosen effect, and the banner.
    void syncCenter();
    // The info row is shown afresh on the next step (the rows were rebuilt).
    void forgetInfo() { lastInfoKey_.clear(); }
    // The "more" page's line on the other keyboards.
    void syncMultiDevice();
    // Names the program's files that could not be read (presets, zoned
    // effects, this board's calibration) under the effect's description.
    void updateFileNotes();
    // The file note from the stores' state and the calibration line last read.
    void refreshFileNote();

  private:
    void tickPreview();
    void tickChips(bool settingsMoved);
    void tickMedia();
    void tickInfo(bool playing);
    void syncBanner();
    // The info card's music or screen hint: what the playing effect follows,
    // or why it cannot (no sound server, no way to read the screen).
    void updateMusicHint();

    PageContext& page_;
    Lights& owner_;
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
};

}  // namespace ovik::page
