#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "boards/key_slot.h"
#include "effects/meters.h"
#include "effects/reactive_effect.h"

namespace ovik {

// The developer tools that run the real audio analysis on an audio file
// instead of the live output: a printed bar chart of the analysed bands, or
// chosen effects rendered against the file into a folder. Both push the
// file through the meter's offline feed with a clock that starts at 1000 s,
// on a thread that counts as a player ("lights.offline"), so the meter hands
// out its analysed frame and the music looks keep their per-board state.

// The environment of `--music-file`.
struct OfflineAudioEnv {
    std::optional<std::string> render;  // "OVIK_FX_RENDER": comma-separated effect names
    std::optional<std::string> out;     // "OVIK_FX_OUT": the output folder

    static OfflineAudioEnv fromProcess();
};

// The effect names of "OVIK_FX_RENDER": split at commas, empty pieces
// dropped, nothing trimmed.
std::vector<std::string> renderNames(const std::string& list);

// The printed analysis; in render mode (both variables set) the render
// instead. The closing line names the length of sound analysed, which is
// shorter than `seconds` when the file ends first. False when the file
// could not be read or an output not written.
bool debugAudioFile(AudioMeter& meter, const std::string& path, double seconds,
                    const OfflineAudioEnv& env, std::ostream& out);

// Renders the named effects of `catalogue` on `keys` at 30 frames per second
// of audio and writes "music.csv", "keys.csv" and one ".bin" per found effect
// into `folder`. False when the file could not be read or an output not
// written (then no success line is printed).
bool renderAudioFile(AudioMeter& meter, const std::string& path, double seconds,
                     const std::vector<std::string>& names, const std::string& folder,
                     std::span<const ReactiveEffect> catalogue, const KeySlots& keys,
                     std::ostream& out);

// The seconds of `--music-file PATH [SECONDS]`: 10 when nothing follows the
// path, the number that follows it, and none when what follows is not a
// finite number (a mistake to be said, not a length to guess).
std::optional<double> musicFileSeconds(const std::vector<std::string>& args);

// The switch's body in the program: status 0 when the analysis or render
// ran to its end, 1 when the file could not be read or an output written,
// 2 when the seconds are not a number.
int musicFileSwitchBody(const std::vector<std::string>& args);

}  // namespace ovik
