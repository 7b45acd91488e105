#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "drivers/common/owed_reports.h"

namespace ovik {

// What a Keychron take-over found on the keyboard and will write back: every
// per-key colour, the per-key type, the effect, the brightness and, in black
// mode, the region table and both effect lists; with whether the keyboard's
// own brightness is owed (a brightness write went out). Kept from the first
// take-over until a hand-back wrote it back. A value: the link keeps one,
// touched under its core's fence (the player thread, or the quit once the
// link is idle).
struct KeychronBackup {
    using Bytes = std::vector<uint8_t>;

    std::optional<Bytes> colours;  // three bytes a LED; none: no backup
    std::optional<uint8_t> type;
    std::optional<uint8_t> effect;
    std::optional<uint8_t> brightness;
    std::optional<Bytes> regions;
    std::optional<std::array<Bytes, 2>> lists;
    bool brightnessOwed = false;

    bool held() const { return colours.has_value(); }
    // Nothing backed up any more.
    void clear() { *this = KeychronBackup(); }
};

namespace Keychron {

// The reports the hand-back of `backup` writes, in its order, each padded to
// `outLen` bytes: the colours of `leds` LEDs, the region table, both effect
// lists, the per-key type, the effect (unless it is the mode the link left,
// mixed when `black`) and the brightness when owed. Empty without a backup.
std::vector<OwedReport> owedReports(const KeychronBackup& backup, int leds, bool black, int outLen);

// The brightness command that leaves the keyboard at `level`: it keeps one
// below the value written, so the value goes out plus one (255 stays 255).
std::vector<uint8_t> brightnessCommand(int level);

}  // namespace Keychron

}  // namespace ovik
