/*
 * Turns key combinations and recorded macro steps into lists of synthetic key events; sending them
 * is left to the caller. comboEvents builds the press half or the release half of one combination,
 * and expand walks a whole step list. Both carry the modifier flags along from event to event, so
 * every event states the flags in force at its moment. Nothing is remembered between calls: the
 * release half rebuilds its modifiers from its arguments, so it needs the same mods and base as
 * the press.
 */
#include "keymap/km_macro.h"

#include <algorithm>
#include <utility>

#include "keymap/km_tables.h"

namespace ovik::KMMacro {

namespace {

// The combination modifiers in the order they are pressed: always the
// left-hand key.
constexpr std::pair<const char*, int64_t> kComboMods[] = {
    {"ctrl", 0xE0}, {"shift", 0xE1}, {"alt", 0xE2}, {"cmd", 0xE3}};

uint64_t bitsOf(int64_t usage) {
    const auto& info = KMModKeys::info();
    const auto it = info.find(usage);
    return it == info.end() ? 0 : (it->second.flag | it->second.deviceBit);
}

bool isModifier(int64_t usage) {
    return KMModKeys::info().count(usage) != 0;
}

uint64_t heldBits(const std::vector<int64_t>& held) {
    uint64_t f = 0;
    // Flags are rebuilt from the whole list, so a bit shared by two held keys survives the release
    // of one of them.
    for (int64_t u : held) f |= bitsOf(u);
    return f;
}

}  // namespace

uint64_t keyFlags(int64_t vk) {
    if (vk < 0x60 || vk > 0x7E) return 0;
    switch (vk) {
        case 0x7B:
        case 0x7C:
        case 0x7D:
        case 0x7E:
            return 0xA00000;
        case 0x66:
        case 0x68:
        case 0x69:
        case 0x6A:
        case 0x6B:
        case 0x6C:
        case 0x6E:
        case 0x70:
        case 0x71:
            return 0;
        default:
            return 0x800000;
    }
}

bool recordable(int64_t usage) {
    return usage < 0x68 || usage > 0x6F;
}

std::vector<Ev> comboEvents(int64_t usage, const std::vector<std::string>& mods, uint64_t base,
                            bool down, bool repeat) {
    const std::optional<int64_t> vk = KMKeys::vk(usage);
    if (!vk) return {};
    struct Mod {
        int64_t vk;
        uint64_t bits;
    };
    std::vector<Mod> pressed;
    std::vector<Ev> presses;
    uint64_t acc = base;
    // The table sets the press order, whatever order `mods` has; a name listed twice still presses
    // once, and an unknown name is ignored.
    for (const auto& [name, modUsage] : kComboMods) {
        if (std::find(mods.begin(), mods.end(), name) == mods.end()) continue;
        const uint64_t bits = bitsOf(modUsage);
        const std::optional<int64_t> modVk = KMKeys::vk(modUsage);
        if (bits == 0 || !modVk) continue;
        acc |= bits;
        pressed.push_back({*modVk, bits});
        presses.push_back({*modVk, Kind::flags, acc, 3});
    }
    const uint64_t keyflags = acc | keyFlags(*vk);
    if (down) {
        // The modifiers went down with the first press, so a repeat sends no flag events but still
        // carries their bits.
        if (repeat) return {{*vk, Kind::down, keyflags, 0}};
        presses.push_back({*vk, Kind::down, keyflags, 3});
        return presses;
    }
    std::vector<Ev> out{{*vk, Kind::up, keyflags, 0}};
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
        // Putting `base` back keeps a modifier the user holds in force, even when the combination
        // contained the same one.
        acc = (acc & ~it->bits) | base;
        out.push_back({it->vk, Kind::flags, acc, 3});
    }
    return out;
}

// Ctrl down, then a plain C with interval 50 gives: ctrl flags at wait 0, C down at 50, C up at 8,
// then flags 0 at 8.
std::vector<Ev> expand(const std::vector<KMStep>& steps, int64_t interval) {
    const int64_t gap = std::clamp<int64_t>(interval, 1, 10000);
    std::vector<int64_t> held;
    std::vector<Ev> out;
    const size_t n = std::min<size_t>(steps.size(), 400);
    for (size_t p = 0; p < n; ++p) {
        const KMStep& s = steps[p];
        const std::optional<int64_t> vk = KMKeys::vk(s.usage);
        // A skipped step emits nothing, yet it still uses up its position: if step 0 is unknown,
        // step 1 keeps the full gap.
        if (!vk) continue;
        const int64_t wait = p == 0 ? 0 : gap;
        if (isModifier(s.usage) && s.edge) {
            if (*s.edge == "down") {
                if (std::find(held.begin(), held.end(), s.usage) == held.end()) {
                    held.push_back(s.usage);
                }
            } else {
                held.erase(std::remove(held.begin(), held.end(), s.usage), held.end());
            }
            out.push_back({*vk, Kind::flags, heldBits(held), wait});
            continue;
        }
        const uint64_t flags = heldBits(held) |
                               KMMods::flags(s.mods.value_or(std::vector<std::string>{})) |
                               keyFlags(*vk);
        if (s.edge && *s.edge == "down") {
            out.push_back({*vk, Kind::down, flags, wait});
        } else if (s.edge && *s.edge == "up") {
            out.push_back({*vk, Kind::up, flags, wait});
        } else {
            out.push_back({*vk, Kind::down, flags, wait});
            out.push_back({*vk, Kind::up, flags, 8});
        }
    }
    // This also runs after a list cut at 400 steps, so a release beyond the cut cannot leave a
    // modifier down.
    while (!held.empty()) {
        const int64_t u = held.back();
        held.pop_back();
        const std::optional<int64_t> vk = KMKeys::vk(u);
        if (!vk) break;
        out.push_back({*vk, Kind::flags, heldBits(held), 8});
    }
    return out;
}

}  // namespace ovik::KMMacro
