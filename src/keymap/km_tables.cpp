/*
 * Holds the fixed tables that translate between key usages, virtual key codes, modifier names with
 * their event flags, and media key ids, plus the small queries over them. One array of usage and
 * code pairs is expanded on first use into rows and two hash indexes, and both directions of key
 * lookup go through those indexes. Modifier names are resolved by walking one ordered array, which
 * fixes the caption order whatever order the caller used. Key state is read from raw event flags
 * through a separate per-key bit table. Nothing changes after its first initialisation, so the
 * references handed out stay valid and need no lock.
 */
#include "keymap/km_tables.h"

#include <array>
#include <utility>

namespace ovik {

namespace KMKeys {

namespace {

// usage -> virtual key code on an ANSI keyboard, ascending by usage. PrtSc,
// ScrLk and Pause carry the codes of F13 to F15; Insert takes Help's code.
constexpr std::array<std::pair<int64_t, int64_t>, 114> kVk{{
    {0x04, 0x00}, {0x05, 0x0B}, {0x06, 0x08}, {0x07, 0x02}, {0x08, 0x0E}, {0x09, 0x03},
    {0x0A, 0x05}, {0x0B, 0x04}, {0x0C, 0x22}, {0x0D, 0x26}, {0x0E, 0x28}, {0x0F, 0x25},
    {0x10, 0x2E}, {0x11, 0x2D}, {0x12, 0x1F}, {0x13, 0x23}, {0x14, 0x0C}, {0x15, 0x0F},
    {0x16, 0x01}, {0x17, 0x11}, {0x18, 0x20}, {0x19, 0x09}, {0x1A, 0x0D}, {0x1B, 0x07},
    {0x1C, 0x10}, {0x1D, 0x06}, {0x1E, 0x12}, {0x1F, 0x13}, {0x20, 0x14}, {0x21, 0x15},
    {0x22, 0x17}, {0x23, 0x16}, {0x24, 0x1A}, {0x25, 0x1C}, {0x26, 0x19}, {0x27, 0x1D},
    {0x28, 0x24}, {0x29, 0x35}, {0x2A, 0x33}, {0x2B, 0x30}, {0x2C, 0x31}, {0x2D, 0x1B},
    {0x2E, 0x18}, {0x2F, 0x21}, {0x30, 0x1E}, {0x31, 0x2A}, {0x33, 0x29}, {0x34, 0x27},
    {0x35, 0x32}, {0x36, 0x2B}, {0x37, 0x2F}, {0x38, 0x2C}, {0x39, 0x39}, {0x3A, 0x7A},
    {0x3B, 0x78}, {0x3C, 0x63}, {0x3D, 0x76}, {0x3E, 0x60}, {0x3F, 0x61}, {0x40, 0x62},
    {0x41, 0x64}, {0x42, 0x65}, {0x43, 0x6D}, {0x44, 0x67}, {0x45, 0x6F}, {0x46, 0x69},
    {0x47, 0x6B}, {0x48, 0x71}, {0x49, 0x72}, {0x4A, 0x73}, {0x4B, 0x74}, {0x4C, 0x75},
    {0x4D, 0x77}, {0x4E, 0x79}, {0x4F, 0x7C}, {0x50, 0x7B}, {0x51, 0x7D}, {0x52, 0x7E},
    {0x53, 0x47}, {0x54, 0x4B}, {0x55, 0x43}, {0x56, 0x4E}, {0x57, 0x45}, {0x58, 0x4C},
    {0x59, 0x53}, {0x5A, 0x54}, {0x5B, 0x55}, {0x5C, 0x56}, {0x5D, 0x57}, {0x5E, 0x58},
    {0x5F, 0x59}, {0x60, 0x5B}, {0x61, 0x5C}, {0x62, 0x52}, {0x63, 0x41}, {0x64, 0x0A},
    {0x65, 0x6E}, {0x67, 0x51}, {0x68, 0x69}, {0x69, 0x6B}, {0x6A, 0x71}, {0x6B, 0x6A},
    {0x6C, 0x40}, {0x6D, 0x4F}, {0x6E, 0x50}, {0x6F, 0x5A}, {0xE0, 0x3B}, {0xE1, 0x38},
    {0xE2, 0x3A}, {0xE3, 0x37}, {0xE4, 0x3E}, {0xE5, 0x3C}, {0xE6, 0x3D}, {0xE7, 0x36},
}};

// Both maps hold positions in rows, not pointers, so they stay right when the struct is moved or
// the vector's storage changes.
struct Lookups {
    std::vector<K> rows;
    std::unordered_map<int64_t, size_t> byUsage;
    std::unordered_map<int64_t, size_t> byVk;
};

// Built once, whichever thread asks first (a function-local static is
// initialised exactly once).
const Lookups& lookups() {
    static const Lookups l = [] {
        Lookups out;
        out.rows.reserve(kVk.size());
        // The array's order decides which usage owns a shared code. Code 0x69 is met first at
        // usage 0x46 and again at 0x68, so byVk keeps 0x46: vk(0x68) gives 0x69, but usage(0x69)
        // gives 0x46. Reordering the rows would change that answer.
        for (const auto& [u, v] : kVk) {
            out.rows.push_back(K{u, v, name(u)});
            out.byUsage.emplace(u, out.rows.size() - 1);  // emplace keeps the first
            out.byVk.emplace(v, out.rows.size() - 1);
        }
        return out;
    }();
    return l;
}

}  // namespace

const std::vector<K>& table() {
    return lookups().rows;
}

std::optional<int64_t> vk(int64_t usage) {
    const auto& l = lookups();
    const auto it = l.byUsage.find(usage);
    if (it == l.byUsage.end()) return std::nullopt;
    return l.rows[it->second].vk;
}

std::optional<int64_t> usage(int64_t vk) {
    const auto& l = lookups();
    const auto it = l.byVk.find(vk);
    if (it == l.byVk.end()) return std::nullopt;
    return l.rows[it->second].usage;
}

const std::unordered_set<int64_t>& rightModLayerKeys() {
    static const std::unordered_set<int64_t> s{0xE4, 0xE6, 0xE7};
    return s;
}

// The table is not consulted: a non-modifier usage passes even if vk() has no code for it. Of the
// modifiers, 0xE4 passes and 0xE5 does not.
bool layerKeyAllowed(int64_t usage) {
    if (!isModifier(usage)) return true;
    return rightModLayerKeys().count(usage) != 0;
}

}  // namespace KMKeys

namespace KMMods {

namespace {

struct Mod {
    const char* name;
    uint64_t flag;
    const char* symbol;
};

// In the order the names are written: Ctrl, Alt, Shift, the Win key.
constexpr std::array<Mod, 4> kSymbolOrder{{
    {"ctrl", ctrlFlag, "Ctrl+"},
    {"alt", altFlag, "Alt+"},
    {"shift", shiftFlag, "Shift+"},
    {"cmd", cmdFlag, "Win+"},
}};

bool has(const std::vector<std::string>& names, const char* n) {
    for (const auto& s : names) {
        if (s == n) return true;
    }
    return false;
}

}  // namespace

const std::vector<std::string>& all() {
    static const std::vector<std::string> a{"ctrl", "shift", "alt", "cmd"};
    return a;
}

// Walks the known modifiers rather than the caller's list, so duplicates and order do not matter:
// {"shift", "ctrl", "shift"} gives 0x40000 | 0x20000 = 0x60000.
uint64_t flags(const std::vector<std::string>& names) {
    uint64_t f = 0;
    for (const Mod& m : kSymbolOrder) {
        if (has(names, m.name)) f |= m.flag;
    }
    return f;
}

std::string symbol(const std::vector<std::string>& names) {
    std::string s;
    for (const Mod& m : kSymbolOrder) {
        if (has(names, m.name)) s += m.symbol;
    }
    return s;
}

std::optional<std::string> symbolOf(int64_t usage) {
    static constexpr std::array<const char*, 8> kSide{"左 Ctrl", "左 Shift", "左 Alt", "左 Win",
                                                      "右 Ctrl", "右 Shift", "右 Alt", "右 Win"};
    // This check must precede the indexing, since kSide has entries only for 0xE0 to 0xE7, in
    // usage order; 0xE5 gives index 5, the right Shift.
    if (!KMKeys::isModifier(usage)) return std::nullopt;
    return std::string(kSide[size_t(usage - 0xE0)]);
}

}  // namespace KMMods

namespace KMMedia {

// Type 0 is a real value here (volumeUp), so it cannot serve as a mark for "no key".
const std::vector<Row>& list() {
    static const std::vector<Row> rows{
        {"playPause", 16, "播放 / 暂停"},  {"next", 17, "下一首"},
        {"previous", 18, "上一首"},        {"volumeUp", 0, "音量 +"},
        {"volumeDown", 1, "音量 -"},       {"mute", 7, "静音"},
        {"brightnessUp", 2, "屏幕亮度 +"}, {"brightnessDown", 3, "屏幕亮度 -"},
    };
    return rows;
}

std::string title(const std::string& id) {
    for (const Row& r : list()) {
        if (r.id == id) return r.title;
    }
    return id;
}

}  // namespace KMMedia

namespace KMModKeys {

// The two keys of a pair share a flag and differ only in deviceBit. Each deviceBit must also lie
// in deviceMask, or isDown() would not notice it when choosing how to decide.
const std::unordered_map<int64_t, Info>& info() {
    static const std::unordered_map<int64_t, Info> m{
        {0xE0, {0x40000, 0x1}},  {0xE1, {0x20000, 0x2}},    {0xE2, {0x80000, 0x20}},
        {0xE3, {0x100000, 0x8}}, {0xE4, {0x40000, 0x2000}}, {0xE5, {0x20000, 0x4}},
        {0xE6, {0x80000, 0x40}}, {0xE7, {0x100000, 0x10}},
    };
    return m;
}

std::optional<bool> isDown(int64_t usage, uint64_t rawFlags) {
    const auto& m = info();
    const auto it = m.find(usage);
    if (it == m.end()) return std::nullopt;
    // A device bit of any modifier switches the shared-flag fallback off for all of them. With
    // 0x20004, 0xE5 is down and 0xE1 is up; with 0x20000 alone, both read as down.
    if ((rawFlags & deviceMask) != 0) return (rawFlags & it->second.deviceBit) != 0;
    return (rawFlags & it->second.flag) != 0;
}

}  // namespace KMModKeys

}  // namespace ovik
