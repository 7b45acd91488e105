#include "boards/keymap_layer_hint.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "boards/board.h"
#include "boards/km_keys.h"
#include "platform/settings.h"

namespace ovik {

namespace {

constexpr KeymapLayerHint::Color kDefaultLayerColor{70, 170, 255};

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

Colors& colors() {
    static Colors c;
    return c;
}

// Reads the stored colours; colorLock is held.
void loadLocked(Colors& c) {
    if (c.loaded) return;
    c.palette.clear();
    for (size_t i = 0; i < kDefaultPalette.size(); ++i) {
        const auto stored = KeymapLayerHint::parseHex(
            platform::settings().text(KeymapLayerHint::colorKey(int64_t(i))));
        c.palette.push_back({kDefaultPalette[i].name, stored.value_or(kDefaultPalette[i].color)});
    }
    c.layer = KeymapLayerHint::parseHex(platform::settings().text(KeymapLayerHint::colorKey({})))
                  .value_or(kDefaultLayerColor);
    c.loaded = true;
}

// The HID usage a key slot carries: its code, unless 0 or 255 (no usage),
// where a key named "Space" still counts as Space.
int64_t kmUsage(const KeySlot& k) {
    if (k.code > 0 && k.code != 255) return k.code;
    return k.name == "Space" ? 0x2C : 0;
}

// The usage the computer receives for a key in the given layout mode: in Mac
// mode the Option and Cmd keys of each side trade places.
int64_t received(int64_t usage, const std::string& mode) {
    if (mode != "mac") return usage;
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

bool KeymapLayerHint::active(int64_t /*vid*/, int64_t /*pid*/, bool /*early*/,
                             Show& /*out*/) const {
    // Without the remapping engine no layer key is ever held.
    return false;
}

std::optional<KeymapLayerHint::Show> KeymapLayerHint::active(int64_t vid, int64_t pid,
                                                             bool early) const {
    Show s;
    if (!active(vid, pid, early, s)) return std::nullopt;
    return s;
}

std::vector<int64_t> KeymapLayerHint::ledSlots(const std::vector<int64_t>& usages,
                                               const Board& board, const std::string& mode) {
    const bool aliasHasModifiers =
        std::any_of(board.keyAlias.begin(), board.keyAlias.end(),
                    [](const auto& a) { return KMKeys::isModifier(a.first); });
    const bool swap = mode == "mac" && !aliasHasModifiers;

    std::map<int64_t, std::vector<int64_t>> byUsage;
    for (const KeySlot& k : board.keys) {
        int64_t u = kmUsage(k);
        if (u == 0) continue;
        if (swap) u = received(u, mode);
        byUsage[u].push_back(k.slot);
    }

    std::vector<int64_t> out;
    for (const int64_t c : usages) {
        auto it = byUsage.find(c);
        if (it == byUsage.end()) {
            const auto alias = board.keyAlias.find(c);
            if (alias != board.keyAlias.end()) it = byUsage.find(alias->second);
        }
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
    return c.palette;
}

KeymapLayerHint::Color KeymapLayerHint::paletteColor(int64_t category) {
    Colors& c = colors();
    std::lock_guard g(c.colorLock);
    loadLocked(c);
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
    if (!s.empty() && s.front() == '#') s.erase(s.begin());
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
    return Color{double((v >> 16) & 0xFF), double((v >> 8) & 0xFF), double(v & 0xFF)};
}

std::string KeymapLayerHint::colorKey(std::optional<int64_t> category) {
    return "keymap.layerHint.color." + (category ? std::to_string(*category) : "layer");
}

}  // namespace ovik
