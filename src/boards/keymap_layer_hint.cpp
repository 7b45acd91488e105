/*
 * Decides when a keyboard shows its layer hint, which LED slots the keys involved have, and in
 * which colours they appear. The key reports maintain one held press, setTable replaces the
 * entries by profile, and active joins the two under the instance lock. What active hands out
 * shares ownership of an immutable entry, so a caller may go on using it after the table is
 * replaced. Code that changes the held press or the on/off flag must end with markLocked, because
 * active trusts that atomic before it takes the lock. Colours live apart in one process-wide cache
 * with a lock of its own, filled on first use and read again after a change.
 */
#include "boards/keymap_layer_hint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "boards/board.h"
#include "boards/km_keys.h"
#include "platform/threads/clock.h"
#include "platform/threads/frame_path.h"
#include "platform/files/settings.h"

namespace ovik {

namespace {

constexpr KeymapLayerHint::Color kDefaultLayerColor{70, 170, 255};
constexpr const char* kEnabledKey = "keymap.layerHint";

// The name is a plain pointer, unlike the std::string in PaletteEntry, which lets the table below
// be a compile-time constant.
struct DefaultRow {
    const char* name;
    KeymapLayerHint::Color color;
};
// The row index is the action category.
constexpr std::array<DefaultRow, 7> kDefaultPalette{{
    {"按键映射", {255, 255, 255}},
    {"组合键", {179, 107, 255}},
    {"媒体和音量", {56, 224, 123}},
    {"宏", {255, 154, 60}},
    {"打开 App", {61, 139, 255}},
    {"灯效功能", {255, 95, 168}},
    {"禁用", {255, 77, 77}},
}};

// The colours players read from their threads, loaded from the user defaults
// on first use.
struct Colors {
    std::mutex colorLock;  // guards loaded, palette and layer
    bool loaded = false;
    std::vector<KeymapLayerHint::PaletteEntry> palette;
    KeymapLayerHint::Color layer;
};

// Hands out the one cache unlocked; callers take colorLock before touching its fields.
Colors& colors() {
    static Colors c;
    return c;
}

// The stored colours, each falling back to its default.
std::vector<KeymapLayerHint::PaletteEntry> readPalette() {
    std::vector<KeymapLayerHint::PaletteEntry> out;
    // resetColors and colorsCustomized walk paletteSize() instead, so that number and the rows of
    // this table have to stay equal.
    for (size_t i = 0; i < kDefaultPalette.size(); ++i) {
        // Stored text that does not parse counts as absent here, but it stays in the settings.
        const auto stored = KeymapLayerHint::parseHex(
            platform::settings().text(KeymapLayerHint::colorKey(int64_t(i))));
        out.push_back({kDefaultPalette[i].name, stored.value_or(kDefaultPalette[i].color)});
    }
    return out;
}

KeymapLayerHint::Color readLayerColor() {
    return KeymapLayerHint::parseHex(platform::settings().text(KeymapLayerHint::colorKey({})))
        .value_or(kDefaultLayerColor);
}

// Reads the stored colours on first use; colorLock is held.
void loadLocked(Colors& c) {
    // Since the caller holds the lock, two threads asking for the first time cannot both load.
    if (c.loaded) return;
    c.palette = readPalette();
    c.layer = readLayerColor();
    c.loaded = true;
}

// Reads the settings anew, then swaps the colours in under the lock (the
// settings are never read while the lock is held by a writer).
void reloadColors() {
    // Read before the lock is taken, so players asking for a colour wait only for the swap.
    auto palette = readPalette();
    const auto layer = readLayerColor();
    Colors& c = colors();
    std::lock_guard g(c.colorLock);
    c.palette = std::move(palette);
    c.layer = layer;
    // Also set when nothing was loaded before, which saves the next reader a second trip to the
    // settings.
    c.loaded = true;
}

// The HID usage a key slot carries: its code, unless 0 or 255 (no usage),
// where a key named "Space" still counts as Space.
int64_t kmUsage(const KeySlot& k) {
    // Negative codes fall through as well. A key with code 255 named "Space" still yields 0x2C;
    // with another name it yields 0, which ledSlots skips.
    if (k.code > 0 && k.code != 255) return k.code;
    return k.name == "Space" ? 0x2C : 0;
}

// The usage the computer receives for a key in the given layout mode: in Mac
// mode the Option and Cmd keys of each side trade places.
int64_t received(int64_t usage, const std::string& mode) {
    if (mode != "mac") return usage;
    // The pairs are 0xE2 with 0xE3 on the left and 0xE6 with 0xE7 on the right. Applying the swap
    // twice gives the first usage back.
    switch (usage) {
        case 0xE2:
            return 0xE3;
        case 0xE3:
            return 0xE2;
        case 0xE6:
            return 0xE7;
        case 0xE7:
            return 0xE6;
        default:
            return usage;
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

KeymapLayerHint& KeymapLayerHint::shared() {
    static KeymapLayerHint hint;
    return hint;
}

// The clock is held by reference, so one passed in must outlive this object.
KeymapLayerHint::KeymapLayerHint(const platform::Clock* clock)
    : clock_(clock != nullptr ? *clock : platform::Clock::system()),
      enabled_(platform::settings().boolean(kEnabledKey, true)) {}

OVIK_FRAME_PATH bool KeymapLayerHint::active(int64_t vid, int64_t pid, bool early,
                                             Show& out) const {
    // Every player asks once per frame: one look-up, one comparison, and a
    // copy that reuses the caller's storage; while no layer key is down, one
    // atomic load.
    if (!pending_.load(std::memory_order_acquire)) return false;
    // The atomic was only a first filter: the key may have been released or the press cancelled
    // since, so the state is tested again under the lock.
    std::lock_guard g(lock_);
    if (!enabled_ || !held_ || held_->cancelled) return false;
    // The held profile may have no entry, for instance after setTable replaced the table during
    // the press; then there is no hint.
    const auto it = table_.find(held_->profile);
    if (it == table_.end()) return false;
    // A press at 100.0 is due at 100.4, and a call at exactly that time counts. With `early` the
    // same 100.4 is reported, so `since` can lie in the future.
    const double since = held_->t0 + hold;
    if (!early && clock_.now() < since) return false;
    const Entry& e = *it->second;
    // An entry is bound to a keyboard only when both ids are present. The other case looks up vid
    // and pid packed into one number, so setTable must get them packed the same way: vid 1, pid 2
    // is 65538.
    if (e.vid && e.pid) {
        if (*e.vid != vid || *e.pid != pid) return false;
    } else if (own_.count((vid << 16) | pid)) {
        // A keyboard with a profile of its own never shows the hint of the
        // profile for every keyboard.
        return false;
    }
    // Written only after all checks have passed; on false `out` keeps whatever an earlier call
    // left in it.
    out.seq = held_->seq;
    out.profile = held_->profile;
    out.entry = it->second;
    out.since = since;
    return true;
}

void KeymapLayerHint::setTable(const std::map<std::string, Entry>& table,
                               const std::set<int64_t>& own) {
    std::map<std::string, std::shared_ptr<const Entry>> t;
    // The entries are copied before the lock is taken, so players are not held up by it. The held
    // press is left alone: a key still down picks up the new entry at the next call.
    for (const auto& [id, e] : table) t.emplace(id, std::make_shared<const Entry>(e));
    std::lock_guard g(lock_);
    table_ = std::move(t);
    own_ = own;
}

void KeymapLayerHint::layerDown(const std::string& profile) {
    // Taken before the lock, so waiting for it does not push back the moment the hint is due.
    const double t = clock_.now();
    std::lock_guard g(lock_);
    ++seq_;
    // Replaces a press that was not released and clears its cancellation. The first press gets
    // number 1, so the 0 of a default Show matches no press.
    held_ = Held{profile, t, false, seq_};
    markLocked();
}

void KeymapLayerHint::otherKey() {
    std::lock_guard g(lock_);
    // The cancellation lasts until the next layerDown or layerUp; letting go of the other key does
    // not bring the hint back.
    if (held_) held_->cancelled = true;
    markLocked();
}

void KeymapLayerHint::layerUp() {
    std::lock_guard g(lock_);
    // seq_ is not reset, so the next press still gets a new number.
    held_.reset();
    markLocked();
}

bool KeymapLayerHint::isEnabled() const {
    std::lock_guard g(lock_);
    return enabled_;
}

void KeymapLayerHint::setEnabledHere(bool on) {
    std::lock_guard g(lock_);
    // Presses are recorded even while the hint is off. Switching it on with the layer key already
    // down for longer than `hold` therefore makes the hint due at once.
    enabled_ = on;
    markLocked();
}

bool KeymapLayerHint::enabled() {
    return shared().isEnabled();
}

void KeymapLayerHint::setEnabled(bool on) {
    // Changes the running hint first, then stores the choice; setEnabledHere alone lasts only as
    // long as the object.
    shared().setEnabledHere(on);
    platform::settings().set(kEnabledKey, on);
}

std::optional<KeymapLayerHint::Show> KeymapLayerHint::active(int64_t vid, int64_t pid,
                                                             bool early) const {
    Show s;
    // Goes through the virtual form, so an override of that one takes effect here too.
    if (!active(vid, pid, early, s)) return std::nullopt;
    return s;
}

std::vector<int64_t> KeymapLayerHint::ledSlots(const std::vector<int64_t>& usages,
                                               const Board& board, const std::string& mode) {
    // One modifier among the alias keys is enough to turn the swap off; otherwise Option and Cmd
    // could be exchanged twice.
    const bool aliasHasModifiers =
        std::any_of(board.keyAlias.begin(), board.keyAlias.end(),
                    [](const auto& a) { return KMKeys::isModifier(a.first); });
    const bool swap = mode == "mac" && !aliasHasModifiers;

    std::map<int64_t, std::vector<int64_t>> byUsage;
    for (const KeySlot& k : board.keys) {
        int64_t u = kmUsage(k);
        if (u == 0) continue;
        if (swap) u = received(u, mode);
        // Several keys can carry the same usage, so a list of slots is kept. In "mac" mode a key
        // with code 0xE2 is filed under 0xE3.
        byUsage[u].push_back(k.slot);
    }

    std::vector<int64_t> out;
    for (const int64_t c : usages) {
        // A key that carries the usage itself wins over the alias. The alias is followed for one
        // step only.
        auto it = byUsage.find(c);
        if (it == byUsage.end()) {
            const auto alias = board.keyAlias.find(c);
            if (alias != board.keyAlias.end()) it = byUsage.find(alias->second);
        }
        // A usage found neither way adds nothing, and one with several keys adds several slots, so
        // the result does not line up with `usages` by index.
        if (it == byUsage.end()) continue;
        for (const int64_t s : it->second) {
            if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
        }
    }
    return out;
}

std::vector<KeymapLayerHint::PaletteEntry> KeymapLayerHint::palette() {
    Colors& c = colors();
    std::lock_guard g(c.colorLock);
    loadLocked(c);
    // Returns a copy made under the lock, so the caller can use it while another thread reloads
    // the colours.
    return c.palette;
}

KeymapLayerHint::Color KeymapLayerHint::paletteColor(int64_t category) {
    Colors& c = colors();
    std::lock_guard g(c.colorLock);
    loadLocked(c);
    // -1 and 7 both become 0. Index 0 exists because readPalette fills in all rows whatever the
    // settings hold.
    if (category < 0 || category >= int64_t(c.palette.size())) category = 0;
    return c.palette[size_t(category)].color;
}

KeymapLayerHint::Color KeymapLayerHint::layerColor() {
    Colors& c = colors();
    std::lock_guard g(c.colorLock);
    loadLocked(c);
    return c.layer;
}

std::optional<KeymapLayerHint::Color> KeymapLayerHint::parseHex(
    const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string s = *text;
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    while (!s.empty() && blank(s.front())) s.erase(s.begin());
    while (!s.empty() && blank(s.back())) s.pop_back();
    // Comes after the trimming, so " #FF8000 " is accepted, while "# FF8000" keeps its inner blank
    // and fails the length test.
    if (!s.empty() && s.front() == '#') s.erase(s.begin());
    // The three-digit short form is not accepted.
    if (s.size() != 6) return std::nullopt;
    // Six characters read as one base-16 number; a sign counts as one of them.
    bool negative = false;
    size_t i = 0;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        const int d = hexDigit(s[i]);
        if (d < 0) return std::nullopt;
        v = v * 16 + d;
    }
    if (negative) v = -v;
    // Takes the number apart from the top byte down: FF8000 gives 255, 128 and 0.
    return Color{double((v >> 16) & 0xFF), double((v >> 8) & 0xFF), double(v & 0xFF)};
}

std::string KeymapLayerHint::hex(const Color& c) {
    const auto byte = [](double v) {
        // Clamping comes first, so the result fits two hex digits; 254.5 rounds to 255 and prints
        // as FF.
        return static_cast<long long>(std::llround(std::clamp(v, 0.0, 255.0)));
    };
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02llX%02llX%02llX", byte(c.r), byte(c.g), byte(c.b));
    return buf;
}

std::string KeymapLayerHint::colorKey(std::optional<int64_t> category) {
    // Category 3 gives "keymap.layerHint.color.3", none gives "keymap.layerHint.color.layer".
    // Other names would no longer find colours that are already stored.
    return "keymap.layerHint.color." + (category ? std::to_string(*category) : "layer");
}

void KeymapLayerHint::setColor(std::optional<int64_t> category,
                               const std::optional<std::string>& text) {
    const std::string key = colorKey(category);
    if (const auto c = parseHex(text)) {
        // Stores the normalized form, so "ff8000" is written as "#FF8000".
        platform::settings().set(key, hex(*c));
    } else {
        platform::settings().remove(key);
    }
    // Must follow the write, since it fills the cache from the settings.
    reloadColors();
}

void KeymapLayerHint::resetColors() {
    for (int64_t i = 0; i < paletteSize(); ++i) platform::settings().remove(colorKey(i));
    platform::settings().remove(colorKey({}));
    // One reload after all removals, so readers go from the old colours to the defaults in a
    // single step.
    reloadColors();
}

bool KeymapLayerHint::colorsCustomized() {
    for (int64_t i = 0; i < paletteSize(); ++i) {
        // Asks the settings and not the cache, where defaults are already merged in and a user's
        // colour cannot be told apart.
        if (platform::settings().text(colorKey(i))) return true;
    }
    return platform::settings().text(colorKey({})).has_value();
}

int64_t KeymapLayerHint::category(const std::string& actionType) {
    // These numbers index the rows of kDefaultPalette and end up in the stored colour keys, so
    // renumbering would attach saved colours to other categories.
    static const std::map<std::string, int64_t> byType{
        {"key", 0}, {"combo", 1}, {"media", 2},   {"macro", 3},
        {"app", 4}, {"ovik", 5},  {"disable", 6},
    };
    const auto it = byType.find(actionType);
    return it == byType.end() ? 0 : it->second;
}

}  // namespace ovik
