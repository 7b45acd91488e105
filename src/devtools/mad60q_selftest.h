#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "drivers/mad60q/mad60q_proto.h"

namespace ovik {

// `--mad60q-selftest`: the MAD60Q family's LED blending checked without a
// keyboard: the blend table covers the LED layout, a one-colour frame gives
// every LED that colour with blending on and off, clips sampled onto the keys
// leave no near-black grey and never light an LED whose key is dark, the
// low-brightness curve keeps its fixed points and shape, and the MAD 75 Dual
// model row and catalogue entry are complete.

struct Mad60QRoutines {
    // Blends a frame onto the LEDs (see Mad60QBlend::apply).
    std::function<void(std::span<const uint8_t> frame, const std::vector<Mad60QLed>& leds, bool on,
                       bool low, std::vector<uint8_t>& out)>
        apply;
    // Where the one-colour GIF files are written; none: nowhere (their
    // checks then fail as unreadable pictures).
    std::optional<std::filesystem::path> scratch;

    // The program's blender; the pictures go to the user's private run-time
    // folder.
    static Mad60QRoutines standard();
};

// Prints one line per check and the summary; the exit status.
int runMad60QSelftest(std::ostream& out, const Mad60QRoutines& r = Mad60QRoutines::standard());

int mad60qSelftestSwitchBody(const std::vector<std::string>& args);

}  // namespace ovik
