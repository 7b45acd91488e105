#pragma once

#include <optional>
#include <string>

namespace ovik::page {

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

// The options button's tool tip: whether any option of the playing effect
// differs from its default.
std::string optsTip(bool changed);

}  // namespace ovik::page
