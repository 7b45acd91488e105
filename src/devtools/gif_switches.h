#pragma once

#include <QImage>
#include <optional>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "boards/press.h"
#include "effects/reactive_effect.h"

namespace ovik {

// `--export-gif EFFECT FILE [SECONDS] [OVERLAY]`: an effect (with an overlay
// on top, when one is named) on the K99 layout while "OVIK KEYBOARD" and a
// few more keys are typed into it, as a looping animated GIF of glowing caps
// on a dark board, 20 frames a second.
//
// `--gif-preview CLIP FILE`: a GIF clip sampled onto a key layout ("GIF_MAP",
// else the K99), a few of its frames ("GIF_FRAMES", else a quarter, half and
// three quarters in) drawn one under the other as a PNG sheet.

// The presses of the typing sequence that are under 3 s old at time `t`,
// on `keys` (a key named as the sequence's entry, or beginning with it and a
// blank; an entry the layout lacks presses nothing).
Presses exportPresses(const KeySlots& keys, double t);

// The base frame with the overlay's frame laid over it: each slot covered by
// how bright the overlay is there.
Frame overlaid(const Frame& base, const Frame& overlay, bool premul);

// One picture of the GIF: the keys of `keys` as rounded caps in the frame's
// colours, lit ones glowing, unlit ones grey 0.13, on a dark board of the key
// map's canvas scaled by 1.5.
QImage exportPicture(const Frame& frame, const KeySlots& keys);

// The frames the clip sheet shows for a clip of `frameCount` frames: those of
// `list` (decimal numbers, comma-separated; others dropped, numbers below 0
// dropped, numbers past the end taken as the last), or with no list a quarter,
// half and three quarters in.
std::vector<size_t> chosenFrames(const char* list, size_t frameCount);

int exportGifSwitchBody(const std::vector<std::string>& args);
int gifPreviewSwitchBody(const std::vector<std::string>& args);

// Whether a file loads as a GIF clip (the dispatch's test for --gif-preview).
bool clipLoads(const std::string& path);

}  // namespace ovik
