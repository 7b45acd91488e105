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
    // Whether the keys will read the canvas after the coming step. The runner
    // clears it for a step that another step follows within the same frame;
    // a simulation that paints its whole canvas over at the start of every
    // step may then skip that step's drawing.
    bool seen = true;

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

    // Back to the state of a fresh simulation of the same stage, keeping the
    // memory already held (the canvas, the lists). False when this kind of
    // simulation cannot do that; the caller then makes a new one.
    virtual bool restart() { return false; }
    // From now on the canvas keeps only the pixels some key reads: nothing
    // else is ever seen, and every drawing operation works pixel by pixel,
    // so the keys show exactly what they would on the full canvas. A
    // simulation must draw only through the canvas operations for this.
    void keepSampledOnly();

  protected:
    // The part of restart() every simulation shares: black canvas, the
    // generator at its seed, black keys.
    void restartBase();

  private:
    // A key's pixels as stretches of neighbouring channel entries, so that
    // sampling walks memory in order: entries at..at + len - 1, whose places
    // in the key's list (nearest first) p give rankTerms_[rank..] = 511 - p.
    struct Stretch {
        uint32_t at = 0, len = 0, rank = 0;
    };
    // The keys' pixel lists flattened: key k reads the channel entries
    // reads_[readsAt_[k]] .. reads_[readsAt_[k + 1] - 1].
    std::vector<int> reads_;
    std::vector<size_t> readsAt_;
    std::vector<Stretch> stretches_;  // key k: stretchesAt_[k] .. stretchesAt_[k + 1] - 1
    std::vector<size_t> stretchesAt_;
    std::vector<double> rankTerms_;  // 511 - place in the key's list
    bool scoresExact_ = true;        // every list short enough to score
    bool sampledOnly_ = false;

    void buildStretches();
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
    bool restart() override;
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
    bool restart() override;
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
    bool restart() override;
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
    bool restart() override;
};

}  // namespace ovik::IpiCore
