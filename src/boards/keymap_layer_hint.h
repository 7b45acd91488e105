#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ovik {

class Board;

namespace platform {
class Clock;
}

// The meeting point between the remapping engine and the light players for the
// layer hint: while the user holds a function-layer key, the keyboard shows
// which keys carry an action on that layer. Three threads meet here: the
// engine replaces the table of entries after every apply (main thread), the
// event tap reports the layer key going down, other keys, and the release (tap
// thread), and every player asks once per frame whether a hint is due for its
// keyboard, which slots carry which keys, and in which colours to draw them.
// The instance lock (table and held key) and the colour lock are never held
// together.
class KeymapLayerHint {
  public:
    // How long the layer key must be held before the hint is reported.
    static constexpr double hold = 0.4;
    // The player's fade from the effect to the hint and back.
    static constexpr double fadeIn = 0.2;
    static constexpr double fadeOut = 0.15;
    // Period of the layer key's breathing.
    static constexpr double breathe = 1.2;
    // Level of the keys without an action while the hint shows.
    static constexpr double dim = 0.07;

    // A colour, each component 0 to 255.
    struct Color {
        double r = 0, g = 0, b = 0;
        bool operator==(const Color&) const = default;
    };
    // One action category's name and colour.
    struct PaletteEntry {
        std::string name;
        Color color;
    };

    // The hint of one profile.
    struct Entry {
        std::optional<int64_t> vid;  // the keyboard the profile names; both
        std::optional<int64_t> pid;  // absent for the profile of every keyboard
        int64_t layerKey = 0;        // HID usage of the layer key
        // (key usage, action category) of every key with an action on the
        // layer, ascending by usage.
        std::vector<std::pair<int64_t, int64_t>> codes;
        std::string mode;  // layout mode the keys are looked up in ("mac", "win")
    };

    // What a player gets while a hint is due.
    struct Show {
        int64_t seq = 0;      // changes with every press of the layer key
        std::string profile;  // id of the profile whose layer key is held
        std::shared_ptr<const Entry> entry;
        double since = 0;  // when the hint became due: press time + hold
    };

    static KeymapLayerHint& shared();

    // Times come from `clock` (seconds since 1970; the system clock when
    // null). The on/off setting is read once, here.
    explicit KeymapLayerHint(const platform::Clock* clock = nullptr);
    virtual ~KeymapLayerHint() = default;
    KeymapLayerHint(const KeymapLayerHint&) = delete;
    KeymapLayerHint& operator=(const KeymapLayerHint&) = delete;

    // The hint due on keyboard vid:pid, or none. With `early` false a press
    // counts only once the layer key has been held for `hold`; with `early`
    // true from the moment it goes down. This form fills `out` in place, so a
    // player that asks every frame reuses its storage.
    virtual bool active(int64_t vid, int64_t pid, bool early, Show& out) const;
    std::optional<Show> active(int64_t vid, int64_t pid, bool early) const;

    // The entries by profile id, and the keyboards (vid << 16 | pid) that
    // have a profile of their own, replaced whole after every apply.
    void setTable(const std::map<std::string, Entry>& table, const std::set<int64_t>& own);
    // The tap's reports: a layer opened (a new press, with a new sequence
    // number), another key went down while it stays open (no hint for the
    // rest of this press), the layer closed.
    void layerDown(const std::string& profile);
    void otherKey();
    void layerUp();

    // The on/off setting ("keymap.layerHint"; absent or not a Boolean: on).
    bool isEnabled() const;
    void setEnabledHere(bool on);
    // The shared hint's setting; setting it also stores it.
    static bool enabled();
    static void setEnabled(bool on);

    // The LED slots of `board` that carry the given usages, each slot once, in
    // the order found. In "mac" mode Option and Cmd swap places (as the system
    // swaps them) unless the board's own alias table already handles
    // modifiers; a usage no key carries falls back to the board's alias for it.
    // Not called `slots`: Qt defines that word as a macro.
    static std::vector<int64_t> ledSlots(const std::vector<int64_t>& usages, const Board& board,
                                         const std::string& mode);

    // The seven category colours, the user's where set, else the defaults.
    static std::vector<PaletteEntry> palette();
    // One category's colour; an unknown category takes category 0's.
    static Color paletteColor(int64_t category);
    static int64_t paletteSize() { return 7; }
    // The layer key's colour, default (70, 170, 255).
    static Color layerColor();

    // "#RRGGBB" (a leading "#" optional, spaces and tabs around ignored) to a
    // colour; none for anything else.
    static std::optional<Color> parseHex(const std::optional<std::string>& text);
    // "#RRGGBB" of a colour, each component rounded half away from zero.
    static std::string hex(const Color& c);
    // Where the user's colour of a category (none: the layer key) is stored.
    static std::string colorKey(std::optional<int64_t> category);
    // Stores the user's colour of a category (none: the layer key) when
    // `text` reads as a colour, else removes it so the default returns.
    static void setColor(std::optional<int64_t> category, const std::optional<std::string>& text);
    // Removes every user colour.
    static void resetColors();
    // Whether any user colour is stored, readable or not.
    static bool colorsCustomized();
    // The category of an action type: "key" 0, "combo" 1, "media" 2,
    // "macro" 3, "app" 4, "ovik" 5, "disable" 6, anything else 0.
    static int64_t category(const std::string& actionType);

  private:
    struct Held {
        std::string profile;
        double t0 = 0;
        bool cancelled = false;
        int64_t seq = 0;
    };
    const platform::Clock& clock_;
    mutable std::mutex lock_;  // guards every field below
    bool enabled_ = true;
    std::map<std::string, std::shared_ptr<const Entry>> table_;
    std::set<int64_t> own_;
    std::optional<Held> held_;
    int64_t seq_ = 0;
    // A layer key is down, not cancelled, and the hint is on: what every
    // player's frame looks at before it takes the lock.
    std::atomic<bool> pending_{false};
    void markLocked() {
        pending_.store(enabled_ && held_ && !held_->cancelled, std::memory_order_release);
    }
};

}  // namespace ovik
