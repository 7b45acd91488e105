#pragma once

#include <array>
#include <optional>
#include <vector>

#include "effects/rgb.h"
#include "effects/vendor/ipi_canvas.h"
#include "effects/vendor/ipi_stage.h"

namespace ovik::IpiCore {

// One running picture: it owns a canvas, draws into it one step (1/60 s of
// simulated time) at a time, and reads one colour per stage key off it. A
// fresh simulation always replays the same random sequence. Used by one run
// of the runner only, on one thread.
class Sim {
  public:
    Stage st;
    Canvas cv;
    Rng rng;
    std::vector<Rgb> out;  // one colour (0..1) per stage key

    explicit Sim(Stage stage);
    virtual ~Sim() = default;
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    // t: simulated time in ms; audio: the latest analysis, none before the
    // first one (and always none for a simulation that does not listen).
    virtual void step(double t, const AudioFrame* audio);
    // Only simulations that listen are handed analyses.
    virtual bool wantsAudio() const { return false; }
    // Each key shows the brightest pixel of its box (the more saturated on a
    // tie, then the one nearer the key centre); a key with no pixels is black.
    void sample();
};

// "侧向扫动": a panel of one colour pushed in from the top, right, bottom and
// left edge in turn until it covers the board.
class SideSim : public Sim {
  public:
    struct Panel {
        int edge = 0;
        double pos = 0;
    };
    bool started = false;
    int n = 0;   // which of the two hues paints
    int ri = 0;  // the next panel's edge
    std::array<double, 2> hues{360, 180};
    std::optional<Panel> panel;

    using Sim::Sim;
    void step(double t, const AudioFrame* audio) override;
};

// "硫火余烬": red and orange embers growing as they drift up and down over a
// dark red ground that fades their trails.
class BrimSim : public Sim {
  public:
    struct P {
        double x = 0, y = 0;    // canvas position
        double sx = 0, sy = 0;  // motion terms in (-1, 1)
        double rad = 1;         // square size
        int ci = 0;             // colour: cs[ci]
        double dir = 1;         // +1 sinks, -1 rises
    };
    static constexpr Rgb bg{81, 21, 0};
    static constexpr std::array<Rgb, 2> cs{Rgb{255, 45, 0}, Rgb{255, 148, 0}};

    std::vector<P> ps;
    bool started = false;

    using Sim::Sim;
    void step(double t, const AudioFrame* audio) override;
    // One ember (seven draws): anywhere on the canvas when initial, else just
    // below the bottom (rising) or above the top (sinking).
    P make(bool initial, bool upward);
};

// "狂欢派对": square rings burst from the middle on beats, a rainbow level bar
// along the top and a mirrored spectrum rising from the bottom.
class PartySim : public Sim {
  public:
    struct Ring {
        double size = 0, life = 0;
    };
    BeatG beat;
    std::vector<Ring> rings;  // oldest first, at most 16
    double bar = 0;

    using Sim::Sim;
    void step(double t, const AudioFrame* audio) override;
    bool wantsAudio() const override { return true; }
};

// "幻彩回廊": a row of coloured discs swelling with the spectrum, and a white
// flash over the board on every beat.
class PrismSim : public Sim {
  public:
    BeatG beat;
    std::vector<double> flashes;  // strengths of the fading flashes, oldest first

    using Sim::Sim;
    void step(double t, const AudioFrame* audio) override;
    bool wantsAudio() const override { return true; }
};

}  // namespace ovik::IpiCore
