#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "effects/ambient_groups.h"
#include "effects/rgb.h"
#include "effects/vendor/fgg_core.h"

namespace ovik::FggCore {

// The column height of the rising-spectrum mode at horizontal position x
// (0 left .. 1 right) for the beat confidences of the low, mid and high bands,
// on a board of `rows` rows.
double spectrumHeight(double x, std::span<const double> conf, int rows);

// The music simulation: each step turns the spectrum into analyser bytes,
// detects beats and the tempo, and lights keys by its mode: 0 rising
// spectrum, 1 central pulse, 2 rows closing in, 3 ripples, 4 heart and line,
// 5 (and above) flowing line. The whole picture is redrawn every step.
class MusicSim : public Sim {
  public:
    static constexpr uint64_t seed = 0x9E3779B97F4A7C15ull;
    static constexpr size_t maxWaves = 6;

    MusicSim(const Grid& g, int mode, const FggTheme& theme);
    void tick(std::span<const double> raw, double ms) override;
    bool restart() override;

    struct Wave {
        double x = 0, y = 0;  // column, row counted from the bottom
        double start = 0;     // ms
        double inten = 0;
        Rgb color;         // 0..255 units
        double maxR = 0;   // cells
        double speed = 0;  // cells per ms
        double phase = 0;
    };

    const int mode;
    const FggTheme theme;
    Beat det;
    Rng rng{seed};
    std::array<double, 3> conf{};
    std::array<double, 3> bpm{};
    double avgBPM = 0;
    double expansion = 0;
    bool inBeat = false;
    double transStart = 0;
    std::vector<Wave> waves;
    std::vector<double> spectrumHist;  // per column, 0 = not yet seen
    double center = 0;
    std::vector<double> sBuf;  // newest first, at most cols + 2
    std::optional<double> silenceStart;

  private:
    struct Lit {
        double v = 0;
        Rgb c;  // 0..255 units, may exceed 255
        bool on = false;
    };

    void light(int id, double v, const Rgb& c);
    Rgb themeAt(double p) const;
    double meanConf() const { return (conf[0] + conf[1] + conf[2]) / 3; }
    void drawSpectrum();
    void drawPulse(double m);
    void drawRows(double m);
    void drawRipples(double ms, double m);
    void addWave(double ms);
    void sLine();

    Bins bytes_{};
    std::vector<Lit> lit_;
    std::vector<int> litIds_;
    std::vector<double> colH_, colHs_;
};

// A music-driven plasma ball: a pulsing core with rings, rotating arcs, a ring
// of spectrum arcs and lightning bolts that reach further when louder. Keeps
// the previous step's colours and fades them.
class PlasmaSim : public Sim {
  public:
    static constexpr uint64_t seed = 0xD1B54A32D192ED03ull;
    static constexpr int nRot = 28, nSpectrum = 72, nBolts = 48;

    explicit PlasmaSim(const Grid& g);
    void tick(std::span<const double> raw, double ms) override;
    bool restart() override;

    std::vector<Rgb> buf;  // previous step, 0..255 units
    std::array<double, nBolts> smoothed{};
    double smoothBass = 0;
    double time = 0;     // s
    double elapsed = 0;  // ms
    std::optional<std::vector<double>> anSm;
    Rng rng{seed};

  private:
    struct Arc {
        double r = 0, a0 = 0, a1 = 0, w = 0, alpha = 0;
        Rgb col;
        // How far from the arc's circle a key still gets some of the stroke.
        double reach = 0;
    };
    struct Bolt {
        std::array<Grid::Point, 6> p{};
        double s = 0;
        // The box of the points, widened by the glow's 8 units.
        double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    };

    void analyse(std::span<const double> raw);

    Bins db_{};
    Bins bytes_{};
    std::array<Arc, nRot + nSpectrum> arcs_{};
    std::array<Bolt, nBolts> bolts_{};
    // The room of anSm while it is none after a restart.
    std::vector<double> anSpare_;
};

// Five neon aurora bands that wave across the canvas and breathe; ignores the
// music. Keeps the previous step's colours and fades them.
class AuroraSim : public Sim {
  public:
    static constexpr uint64_t seed = 0x5851F42D4C957F2Dull;
    static constexpr int nPoints = 81;

    // How the step works out its sines, glows and distances.
    enum class Precision {
        // Every sine, cosine and distance from the maths library, point by
        // point, in doubles: the reference the fast step is held to.
        exact,
        // The five bands side by side in the lanes of one float vector:
        // each curve's sines turned from one pair per step by fixed
        // rotations, the distances as one square root of the least squared
        // offset, the glows' exponentials from a short polynomial, the
        // colours kept as floats. Every byte of every frame stays within 1
        // of the exact step's.
        fast,
    };

    explicit AuroraSim(const Grid& g, Precision precision = Precision::fast);
    void tick(std::span<const double> raw, double ms) override;
    bool restart() override;

    struct Band {
        double y = 0, amp = 0, h0 = 0, h1 = 0, ph = 0, speed = 0, lw = 0;
        Rgb rgb, glow;  // 0..255 units
    };

    double time = 0;  // s
    std::array<Band, 5> waves{};

  private:
    static constexpr size_t nSegs = nPoints - 1;
    // A key measures itself against at most this many segments of a curve.
    static constexpr size_t window = 13;
    // Segments are measured four at a time: the window rounded up.
    static constexpr size_t lanes = 16;

    // What a step draws with besides the curves, from the breath and the
    // flicker.
    struct Look {
        double dA = 0, glowA = 0, coreA = 0;
        // The glow's spread as blurCov works it out.
        double s = 0;
        // Per band: the stroke width and the core's width.
        std::array<double, 5> width{}, core{};
    };
    static Look look(const std::array<Band, 5>& waves, double br, double fl);

    // --- The exact step.

    // The segments of one band's curve in the current step: segment j runs
    // from point j to point j + 1, 10 units to the right. The lists run on
    // past the last segment with flat filler, so that a key can work out a
    // full run of lanes anywhere and keep what lies within the curve.
    struct Curve {
        std::array<double, nSegs + lanes> ay{};    // start height
        std::array<double, nSegs + lanes> dy{};    // rise
        std::array<double, nSegs + lanes> len2{};  // squared length
        // The lowest and highest of points j .. j + 7.
        std::array<double, nPoints - 7> low8{}, high8{};
    };

    // What the step needs of a key that never changes: the envelope at its
    // column, its window of segments and its vertical fade.
    struct Place {
        double env = 0;
        int lo = 0, hi = 0;
        double keep = 1;  // 1 - the fade
    };

    void makeBands();
    // The curves' heights at the step's time.
    void moveCurves(double br);
    // The distance from (x, y) to the curve segments lo .. hi - 1 (at most
    // `window`), or infinity when it is more than `far`.
    static double curveDist(const Curve& curve, double x, double y, int lo, int hi, double far);
    void tickExact(double br, double fl);

    // --- The fast step.

    // A key as the fast step keeps it: its point, envelope and fade, its
    // window of segments, and its colour of the previous step.
    struct alignas(32) Key {
        float x = 0, y = 0;
        float env = 0;
        float keep = 1;             // never above the exact fade
        float r = 0, g = 0, b = 0;  // 0..255 units
        uint8_t lo = 0, n = 0;      // segments lo .. lo + n - 1
    };
    // The turns of point k from point 0 for the three waves of a curve.
    struct Turn {
        float c1 = 0, s1 = 0, c2 = 0, s2 = 0, c3 = 0, s3 = 0;
    };
    void tickFast(double br, double fl);

    const Precision precision_;

    // The exact step's state.
    std::vector<Rgb> buf_;                                  // previous step, 0..255 units
    std::array<std::array<double, nPoints>, 5> heights_{};  // y at x = 10 k
    std::array<Curve, 5> curves_{};
    std::vector<Place> places_;
    // Per key and band (key major), in the current step: the distance to the
    // band's curve, and the share of its glow the key gets (negative where
    // the glow is not drawn).
    std::vector<double> dist_, glow_;

    // The fast step's state, side by side so that a step touches few pages:
    // the curves' heights and each segment's inverse squared length, five
    // floats (the bands) a point or segment, packed, with room for reading a
    // run of three segments from any of them; then the turns and the keys.
    static constexpr size_t nBands = 5, spare = 24;
    alignas(32) std::array<float, nBands * nPoints + spare> height_{};
    alignas(32) std::array<float, nBands * nSegs + spare> inv_{};
    std::array<Turn, nPoints> turns_{};
    std::vector<Key> keys_;
};

// The five aurora band colours (line, glow) in band order, 0..255 units.
const std::array<std::array<Rgb, 2>, 5>& auroraColors();

}  // namespace ovik::FggCore
