#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "effects/ambient_groups.h"
#include "effects/music.h"
#include "effects/rgb.h"

namespace ovik {

// A small lighting engine in the manner of a keyboard driver that draws its
// looks on an 800 x 500 canvas where every key owns one point. It is fed the
// byte spectrum a browser audio analyser would deliver (1024 bins) and steps
// at a fixed 16 ms rate, whatever the frame rate of the caller. This header
// holds the shared pieces: constants, the spectrum conversion, the beat
// detector, the key grid, the simulation base and the fixed-step runner.
namespace FggCore {

// --- Constants -------------------------------------------------------------

// The six music modes, index = mode number.
const std::array<std::string_view, 6>& modes();
// The colour of the heart figure (FF2D55).
Rgb heartColor();
// The usages of the heart figure on the right half of a keyboard: 8 9 - =,
// U I O P [ ], J K L ; ', M , . / and right Alt.
bool isHeartCode(int64_t usage);
// A 24-bit hex colour as fractions 0..1.
Rgb rgb(uint32_t hex);

// xorshift64 (13, 7, 17). Each simulation owns one with a fixed seed, so its
// random choices repeat after every rebuild.
struct Rng {
    uint64_t s = 1;
    // A double in [0, 1).
    double next();
};

// --- Spectrum ----------------------------------------------------------------

inline constexpr int nBins = 1024;
inline constexpr double binHz = 23.4375;
inline constexpr double dbOffset = 79.9;

using Bins = std::array<double, nBins>;
using Raw = std::array<double, Music::rawN>;

// For each analyser bin, the band of the 64-band music spectrum that holds
// its frequency; -1 at and above the spectrum's top (16 kHz).
const std::array<int, nBins>& binRaw();
// For each bin, the octaves it lies above 16 kHz (0 below).
const Bins& binOct();

// The analyser spectrum in dB of a 64-band music spectrum, written to `out`.
// False (and `out` untouched) for silence: an input whose loudest band is not
// above -119 dB, an empty input, or one shorter than 64 bands.
[[nodiscard]] bool waDb(std::span<const double> raw, Bins& out);
// An analyser level in dB on the byte scale of a -100..-30 dB analyser.
double byteOf(double db);
// The analyser bytes of a music spectrum: every bin 0 for silence.
void bytesOf(std::span<const double> raw, Bins& out);
// A synthetic music spectrum for time t (seconds), built from the demo music
// frame; used wherever no live music may be read.
Raw demoRaw(double t);

// --- Beat detector -------------------------------------------------------------

// Three-band beat detector (bass, mids, highs) over analyser bytes, with the
// recent beat times of each band for a tempo estimate.
class Beat {
  public:
    static constexpr size_t histN = 50;
    static constexpr size_t beatsN = 30;

    Beat();

    // Back to the state of a new detector, keeping the lists' room.
    void reset();

    struct Result {
        std::array<bool, 3> beat{};
        std::array<double, 3> conf{};
    };
    // One detection step: bins holds 1024 byte values 0..255, now is in ms.
    Result detect(std::span<const double> bins, double now);

    // Root mean square of bins[a] .. bins[b]; requires 0 <= a <= b < size.
    static double energy(std::span<const double> bins, int a, int b);
    // The median (mean of the middle two for an even count); v not empty.
    static double median(std::span<const double> v);
    // The tempo of a list of beat times (ms, oldest first), 40..200, or 0
    // when there are no usable intervals.
    static double bpm(std::span<const double> times);

    std::array<std::vector<double>, 3> hist;  // last 50 energies, oldest first
    std::array<double, 3> lastBeat{};         // ms
    std::array<double, 3> mean{};
    std::array<double, 3> vari{};
    std::array<double, 3> lastE{};
    std::array<std::vector<double>, 3> beatT;  // last 30 beat times, oldest first
};

// --- Grid ------------------------------------------------------------------

// One board's keys as the simulations see them.
struct Grid {
    struct Member {
        int id = 0;    // index in the key list
        int col = 0;   // integer column
        int code = 0;  // HID usage, 0 or less for none
    };
    struct Point {
        double x = 0, y = 0;
    };
    std::vector<std::vector<Member>> rows;  // top row first, each left to right
    int cols = 0;
    int hCol = 0;             // column of H, or cols / 2 without one
    std::vector<bool> heart;  // per key index: part of the heart figure
    std::vector<Point> pts;   // canvas point per key index
    int n = 0;
    std::string tag;  // equal tags mean equal layouts

    bool inHeart(int id) const { return id >= 0 && id < n && heart[static_cast<size_t>(id)]; }
};

// One key handed to grid(): centre and size in key-map units.
struct GridKey {
    double x = 0, y = 0, w = 0, h = 0;
    int64_t code = 0;
    bool inHeart = false;
};

Grid grid(std::span<const GridKey> keys, std::string tag);

// --- Simulations -------------------------------------------------------------

class Sim {
  public:
    explicit Sim(Grid g);
    virtual ~Sim() = default;
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    // One 16 ms step. raw is the 64-band music spectrum (dB) or empty; ms is
    // the step's time in milliseconds.
    virtual void tick(std::span<const double> raw, double ms);

    // Puts the simulation back into the state it was built in, keeping its
    // storage, so a restart allocates nothing on the player thread. False
    // (and nothing changed) for a simulation that cannot; the base cannot.
    virtual bool restart();

    const Grid g;
    std::vector<Rgb> out;  // one colour 0..1 per key index
};

using MakeSim = std::function<std::unique_ptr<Sim>(const Grid&)>;
using RawFn = std::function<Raw()>;

// --- Runner ------------------------------------------------------------------

inline constexpr double stepSec = 0.016;
inline constexpr int maxSteps = 120;
// How far a preview's simulated time starts behind its first frame.
inline constexpr double previewLead = 1.5;
// The longest pause after which a run resumes instead of starting over.
inline constexpr double maxPause = 0.5;
inline constexpr double minSpeed = 0.05;

// The running simulations of one render thread, by key. Confined to the
// thread that owns it: nothing is locked.
class Runs {
  public:
    struct Run {
        std::unique_ptr<Sim> sim;
        double now = 0;    // render time of the last frame, s
        double simT = 0;   // simulated time, s
        double tickT = 0;  // simulated time stepped so far, s
    };

    // Steps the simulation under `key` up to `now` and returns its colours.
    // The run is rebuilt by `make` when it is new, its grid's tag differs,
    // time went back or more than half a second passed since its last frame;
    // on the same layout a simulation that can restart itself in place does
    // so instead (`make` builds the same simulation for a key every time).
    // Live runs read `raw` once per call; others step on demoRaw and start
    // 1.5 s of simulated time early. The reference stays valid until the
    // next call for the same key.
    const std::vector<Rgb>& frame(std::string_view key, bool live, double now, double speed,
                                  const Grid& grid, const RawFn& raw, const MakeSim& make);

    // The run under a key, or null.
    const Run* find(std::string_view key) const;

  private:
    std::map<std::string, Run, std::less<>> runs_;
};

// --- Canvas drawing helpers (colours in 0..255 units) ---------------------------
// The small ones are defined here, as they run per key many times a step.

// CSS HSL: h in degrees, s and l in percent.
Rgb hsl(double h, double s, double l);

// Covered share of a pixel at distance d from the centre line of a stroke of
// width w.
inline double cov(double d, double w) {
    return std::min(std::max(0.5 + 0.5 * w - d, 0.0), 1.0);
}

// Error function (Abramowitz and Stegun 7.1.26).
inline double erf(double x) {
    const double sign = x < 0 ? -1 : 1;
    x = std::abs(x);
    const double t = 1 / (1 + 0.3275911 * x);
    const double y =
        1 - (((((1.061405429 * t - 1.453152027) * t) + 1.421413741) * t - 0.284496736) * t +
             0.254829592) *
                t * std::exp(-x * x);
    return sign * y;
}

// Coverage of a Gaussian-blurred stroke.
inline double blurCov(double d, double w, double blur) {
    const double s = std::max(0.5 * blur, 0.5) * std::numbers::sqrt2;
    return std::max(0.0, (erf((d + w / 2) / s) - erf((d - w / 2) / s)) / 2);
}

// Distance from p to the segment a-b.
double segDist(double px, double py, double ax, double ay, double bx, double by);
// The offset from p to the nearest point of the segment that starts at a and
// runs along (dx, dy), where len2 = dx * dx + dy * dy: segDist is its length.
// For loops that measure one point against many segments.
inline Grid::Point segOffset(double px, double py, double ax, double ay, double dx, double dy,
                             double len2) {
    double t = 0;
    if (len2 > 0) t = std::min(std::max(((px - ax) * dx + (py - ay) * dy) / len2, 0.0), 1.0);
    return {px - (ax + t * dx), py - (ay + t * dy)};
}
// Distance from p (at distance d and angle ang about the arc's centre c) to
// the arc of radius r from angle a0 counter-clockwise to a1.
double arcDist(double d, double ang, double r, double a0, double a1, double px, double py,
               double cx, double cy);

// Additive blending, capped at 255 per channel.
inline void addC(Rgb& c, const Rgb& col, double k) {
    c.r = std::min(c.r + k * col.r, 255.0);
    c.g = std::min(c.g + k * col.g, 255.0);
    c.b = std::min(c.b + k * col.b, 255.0);
}

// Alpha blending.
inline void over(Rgb& c, const Rgb& col, double a) {
    c.r += a * (col.r - c.r);
    c.g += a * (col.g - c.g);
    c.b += a * (col.b - c.b);
}

// --- The simulations -------------------------------------------------------------

std::unique_ptr<Sim> makeMusic(const Grid& g, int mode, const FggTheme& theme);
std::unique_ptr<Sim> makePlasma(const Grid& g);
std::unique_ptr<Sim> makeAurora(const Grid& g);

}  // namespace FggCore

}  // namespace ovik
