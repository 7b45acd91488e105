#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "boards/board.h"
#include "boards/frame_link.h"
#include "boards/keymap_layer_hint.h"

// The keymap layer hint on the keys: while the user holds a function-layer
// key, every key with an action on that layer lights in its category's
// colour, the layer key breathes in the layer colour and every other key drops
// to a dark grey, faded in over the running effect and out again on release.
// Drawn into each outgoing frame only, after the start-up tracker and before
// the read-out.
namespace ovik::shaping {

// The hint state of one player, touched only by its thread.
struct LayerHintState {
    int64_t hintSeq = -1;    // press being shown; -1 when none
    bool hintShown = false;  // the current press has keys to show
    std::string hintInfo;    // "层键 X(配置 P)", for the log
    double hintAt = 0;       // when the current press was first seen; drives the breathing
    std::vector<std::pair<int64_t, int64_t>> hintKeys;  // (slot, category) of the action keys
    std::vector<int64_t> hintLayer;                     // slots of the layer key
    std::vector<int64_t> hintDim;                       // slots of every other key
    double hintLevel = 0;                               // strength of the hint, 0..1
    double hintTick = 0;                                // time of the previous call

    // Reused every frame, so drawing allocates nothing.
    KeymapLayerHint::Show show;
    Frame hintFrame;
};

// What layerHint reads of the player, copied under its lock.
struct LayerHintInput {
    bool playing = false;      // `_playing`
    bool bootRunning = false;  // the start-up tracker's isRunning
    double bright = 1.0;       // LookState: the target brightness
};

// One frame of the hint at `now`: asks `source` for a show on the board's
// keyboard, rebuilds the key lists on a new press (and logs it), steps the
// fade and draws the hint into `frame` at its level.
void layerHint(Frame& frame, LayerHintState& st, const KeymapLayerHint& source, const Board& board,
               const LayerHintInput& in, double now);

// Frames must keep flowing: the hint is still fading, or (while something
// plays) a show is due.
bool layerHintOn(LayerHintState& st, const KeymapLayerHint& source, const Board& board,
                 bool playing);
// The same, but counting a layer key from the moment it goes down, whether or
// not anything plays.
bool layerHintBusy(LayerHintState& st, const KeymapLayerHint& source, const Board& board);

// The layer key's breathing at `age` seconds into the press: 0.4 at first,
// 1 after half a period, back to 0.4 after a whole one.
double breathing(double age);

}  // namespace ovik::shaping
