#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ovik::IpiCore {

// A board's keys laid onto the canvas: for every key, in key order, the
// canvas pixels (y * W + x) whose centres lie in the key's box, nearest to
// the key centre first, at most 400; empty for a key wholly off the canvas.
// Built once per layout and flip state and then only read.
struct Stage {
    std::vector<std::vector<int>> idx;
    int64_t n = 0;
    std::string tag;  // the layout's identity: equal tags, equal layouts
};

// One key as the stage builder takes it: centre and size in key-map units and
// its HID usage (0 or less for none).
struct StageKey {
    double x = 0, y = 0, w = 0, h = 0;
    int64_t code = 0;
};

// Lays the keys out so that their full width plus 0.76 of a key pitch fills
// two thirds of the canvas width, centred, the same scale on both axes.
Stage stage(std::span<const StageKey> keys, std::string tag);

// Analyser bins and their width: 44100 / 1024 Hz.
inline constexpr int nBins = 512;
inline constexpr double binHz = 43.06640625;
// Subtracted from the music spectrum's dB before the byte conversion.
inline constexpr double dbOffset = 76.9;

// For each bin, the band of the 64-band music spectrum that holds its
// frequency (0 below 25 Hz), or -1 at and above 16 kHz.
const std::array<int, nBins>& binRaw();
// For each bin, how many octaves it lies above 16 kHz (0 below).
const std::array<double, nBins>& binOct();

// One analysis as a simulation receives it: time in ms, the mean of the six
// lowest bytes / 255, and the 512 bytes (whole numbers 0..255; bin i around
// i * binHz).
struct AudioFrame {
    double time = 0;
    double bass = 0;
    std::vector<double> bytes;
};

// Turns the 64-band dB spectrum into 512 smoothed byte levels spanning -85 dB
// (0) to -25 dB (255). The smoothing memory starts silent.
class Analyser {
  public:
    std::array<double, nBins> mag{};

    // raw: the music spectrum (at least 64 values) or empty for silence. The
    // result goes into `out` (resized to 512, so a reused buffer does not
    // allocate).
    void bytes(std::span<const double> raw, std::vector<double>& out);
    std::vector<double> bytes(std::span<const double> raw);
};

// Finds beats in a bass level: a rise above the recent average that follows
// a fall back towards it, at least `merge` ms after the previous beat.
class BeatG {
  public:
    // Window length and the shortest time between two beats, ms.
    static constexpr double merge = 116.69;

    struct Level {
        double time = 0, value = 0;
    };

    double t = -std::numeric_limits<double>::infinity();  // last accepted call, ms
    double n = -std::numeric_limits<double>::infinity();  // last beat, ms
    std::optional<double> r, i, a;  // last level, the one before, last window mean
    bool armed = true;
    std::vector<Level> s;  // recent levels, oldest first (a handful)

    // time in ms, bass 0..1 (clamped), sensitivity 0..100 (higher finds
    // more beats). A call with a non-finite or non-increasing time, or a
    // non-finite level, changes nothing and is no beat.
    bool detect(double time, double bass, double sensitivity = 50);
};

}  // namespace ovik::IpiCore
