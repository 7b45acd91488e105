#pragma once

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "effects/music.h"

namespace ovik {

// The 14-band spectrum analysis of another driver's music mode, with its
// band layout, level curve and gain control: the shared music frame becomes
// 14 smoothed band levels per rendering board, and a level at any horizontal
// position of the keyboard.
namespace MarzelCore {

inline constexpr int bands = 14;
inline constexpr double srBass = 44100;
inline constexpr int nBass = 2048;
inline constexpr std::array<int, bands> ends14 = {2,  3,  4,  5,  6,  8,  11,
                                                  16, 22, 32, 45, 64, 90, 930};
inline constexpr std::array<double, bands> base2 = {1.61, 1.61, 1.95, 2.21, 2.46, 2.63, 2.38,
                                                    2.21, 2.38, 2.38, 2.55, 2.72, 3.13, 3.3};
inline constexpr std::array<double, bands> floor14 = {0.1,  0.1,  0.08, 0.06, 0.05, 0.04, 0.03,
                                                      0.03, 0.02, 0.02, 0.01, 0.01, 0,    0};
inline constexpr double agcTarget = -22.2;
inline constexpr double agcTau = 10;
inline constexpr double agcMax = 15;
inline constexpr double outGamma = 1.126;
inline constexpr double outGain = 0.664;
inline constexpr double rise = 0.025;
inline constexpr double fall = 0.242;
inline constexpr double blur = 1.0 / 19;
inline constexpr double rawPeakDb = 64.47;
inline constexpr double ovikBinHz = 23.4375;

// Band b's first and last FFT bin.
std::pair<int, int> bins14(int b);
// Per raw band, the dB added for wide bands.
const std::array<double, Music::rawN>& rawCorr();
// Per band, the raw bands it gathers.
const std::array<std::vector<int>, bands>& map14();

// Raw spectrum (dB) to 14 linear band magnitudes.
std::array<double, bands> mags(std::span<const double> raw);
// Magnitudes and a linear gain to levels 0..255.
std::array<int, bands> slow14(const std::array<double, bands>& mags, double gain);

// The running analysis, one state per rendering board.
class Tracker {
  public:
    // The level 0..0.664 at position x for the frame at time t. Updated once
    // per distinct t per board; renders that belong to no board get the
    // frame's plain band lookup and touch no state.
    double band(const Music& music, double t, double x);
    // The same for an explicit state key (the board's thread name).
    double bandFor(const std::string& key, const Music& music, double t, double x);

  private:
    struct St {
        double t = 0, tickT = 0, t0 = 0;
        std::optional<double> mu;
        std::array<double, bands> lv{}, h{};
    };
    std::mutex lock_;  // guards st_
    std::map<std::string, St> st_;
};

}  // namespace MarzelCore

}  // namespace ovik
