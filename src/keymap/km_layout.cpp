/*
 * Translates modifier usages for keyboards that exchange Alt and Win themselves, and names or
 * infers the layout they are in, through lookups that change no state.
 */
#include "keymap/km_layout.h"

namespace ovik::KMLayout {

const std::unordered_map<int64_t, int64_t>& macSwap() {
    static const std::unordered_map<int64_t, int64_t> m{
        {0xE2, 0xE3}, {0xE3, 0xE2}, {0xE6, 0xE7}, {0xE7, 0xE6}};
    return m;
}

std::string mode(const KMProfile* profile) {
    if (profile && profile->layoutMode && *profile->layoutMode == "win") return "win";
    return "mac";
}

// With mode "mac", 0xE2 becomes 0xE3, while 0xE0 is not in the table and comes back as it is.
int64_t received(int64_t usage, const std::string& mode) {
    if (mode != "mac") return usage;
    const auto it = macSwap().find(usage);
    return it == macSwap().end() ? usage : it->second;
}

std::optional<std::string> macLabel(int64_t usage) {
    switch (usage) {
        case 0xE0:
        case 0xE4:
            return "Ctrl";
        case 0xE1:
        case 0xE5:
            return "⇧ Shift";
        case 0xE2:
        case 0xE6:
            return "Alt";
        case 0xE3:
        case 0xE7:
            return "⊞ Win";
        default:
            return std::nullopt;
    }
}

// The argument is what arrived, so an Alt usage here means the keyboard made the exchange.
std::optional<std::string> detect(int64_t usage) {
    if (usage == 0xE2 || usage == 0xE6) return "mac";
    if (usage == 0xE3 || usage == 0xE7) return "win";
    return std::nullopt;
}

}  // namespace ovik::KMLayout
