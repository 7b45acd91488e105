#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "keymap/km_config.h"

namespace ovik {

// Keyboards switched to their Mac layout exchange Alt and the Windows key
// themselves: the key printed "Alt" sends the Win key and "Win" sends Alt.
// A profile records the mode its keyboard is in ("mac" or "win").
namespace KMLayout {

// Left Alt with left GUI, right Alt with right GUI; Ctrl and Shift stay.
const std::unordered_map<int64_t, int64_t>& macSwap();
// "win" only for a profile whose layoutMode is exactly "win"; else "mac".
std::string mode(const KMProfile* profile);
// The usage the system receives for a key drawn as `usage`.
int64_t received(int64_t usage, const std::string& mode);
// "Ctrl", "⇧ Shift", "Alt", "⊞ Win" for the modifiers.
std::optional<std::string> macLabel(int64_t usage);
// The mode told by what the key printed "Win" sent; none when it does not
// tell.
std::optional<std::string> detect(int64_t usage);

}  // namespace KMLayout

}  // namespace ovik
