#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boards/key_slot.h"
#include "effects/music.h"
#include "effects/reactive_effect.h"
#include "effects/rgb.h"
#include "effects/vendor/ipi_sims.h"
#include "effects/vendor/ipi_stage.h"

namespace ovik {

namespace IpiCore {

// The 64-band music spectrum in dB (Music::raw).
using Spectrum = std::array<double, Music::rawN>;
using RawFn = std::function<Spectrum()>;
using MakeFn = std::function<std::unique_ptr<Sim>(const Stage&)>;

// The running simulations of one render thread, one per effect. Each thread
// owns its store (runs()), so boards and previews never share a simulation
// and nothing is locked.
class Runs {
  public:
    struct Run {
        std::unique_ptr<Sim> sim;
        double now = 0;    // render time of the last frame, s
        double simT = 0;   // simulated time, s (advances with the speed)
        double tickT = 0;  // simulated time stepped so far, s
        Analyser an;
        double nextAudio = 0;  // simulated time the next analysis is due, s
        AudioFrame frame;      // the latest analysis, when heard
        bool heard = false;    // whether an analysis has been made yet
    };

    // Fixed step and the most steps one frame may take (2 s): after a stall
    // the backlog is dropped rather than caught up.
    static constexpr double tick = 1.0 / 60;
    static constexpr int maxSteps = 120;
    // A preview starts this far behind in simulated time, so that its first
    // frame already shows a running picture.
    static constexpr double previewLead = 1.5;
    // A pause longer than this restarts the simulation.
    static constexpr double maxGap = 0.5;

    std::map<std::string, Run, std::less<>> runs;

    // Steps the simulation of `key` up to render time `now` (s) and returns
    // one colour (0..1) per stage key. live: music is read through `raw`
    // (at most once per call); otherwise the simulation listens to the
    // synthetic spectrum FggCore::demoRaw.
    // The run restarts on a new layout (stage tag), when time goes back, or
    // after a pause of more than maxGap; a restart on the same layout reuses
    // the simulation's memory when the simulation can restart itself
    // (Sim::restart), and otherwise makes a new one. Simulations draw only
    // the pixels their keys read (Sim::keepSampledOnly). The reference stays
    // valid until the next call for the same key.
    const std::vector<Rgb>& frame(std::string_view key, bool live, double now, double speed,
                                  const Stage& stage, const RawFn& raw, const MakeFn& make);

    // This thread's store.
    static Runs& mine();
};

// Palettes of the per-key looks, 0..1.
const std::vector<Rgb>& starPal();
const std::vector<Rgb>& auroraPal();
const std::vector<Rgb>& ripplePal();

// The colour at x of a cyclic palette, stepping smoothly between entries.
Rgb cyc(const std::vector<Rgb>& pal, double x);
// "繁星点点": one twinkling star per key, each with its own period, phase and
// a colour drawn anew every cycle.
Rgb starry(double t, int64_t slot);
// "极光涟漪": aurora bands with rings spreading from random points and
// sparkles; x, y the key centre as 0..1 of the key-map canvas.
Rgb auroraRipple(double t, int64_t slot, double x, double y);

// The sampling map of a board's keys under the given flips, built once per
// layout for the whole process.
std::shared_ptr<const Stage> stageFor(const KeySlots& keys, bool flipH, bool flipV);

}  // namespace IpiCore

// A canvas effect: each render thread runs its own simulation made by `make`
// and the keys show the colours sampled off its canvas. Flips change the
// layout; time reversal does not apply; a music effect always runs at speed 1.
ReactiveEffect ipiCanvas(std::string name, bool music, IpiCore::MakeFn make);

// The six IPI-style looks, in catalogue order: "侧向扫动", "硫火余烬",
// "狂欢派对", "幻彩回廊", "繁星点点", "极光涟漪". Built once.
const std::vector<ReactiveEffect>& ipiEffects();

}  // namespace ovik
