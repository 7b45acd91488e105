#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "effects/rgb.h"
#include "platform/files/bounded_file.h"

namespace ovik::RefCore {

// A recorded animation of the reference grid's LEDs, played back in a loop.
// The recording holds the loop followed by `seam` more frames; the loop's
// first `seam` frames are cross-faded with those, so the loop point shows no
// jump.
//
// File form ("ORF1", all integers little-endian):
//   0  "ORF1"           4 bytes
//   4  frame count F    u16, not 0
//   6  LED count N      u16, not 0
//   8  frames a second  u8 (0 keeps the picture still)
//   9  reserved         u8, ignored
//   10 N pairs (column, row) on the reference grid, u8 each
//   then F frames of N (red, green, blue) byte triples.
// The file is exactly that long; nothing may follow the last frame.
struct Replay {
    int64_t frames = 0;         // F, at least 1
    double fps = 0;             // playback rate in frames per second of effect time
    std::vector<int64_t> cols;  // per LED its grid column
    std::vector<int64_t> rows;  // per LED its grid row (as many as cols)
    std::vector<uint8_t> rgb;   // 3 * N * F colour bytes, frame after frame
    int64_t seam = 0;           // 0 to F / 2

    int64_t leds() const { return static_cast<int64_t>(cols.size()); }
    // Frames in one pass of the loop (at least 1 for every loaded recording).
    int64_t loopLength() const { return frames - seam; }
};

// The largest replay file that is read at all: far above any sensible
// recording, far below what the two 16-bit counts could claim.
inline constexpr uintmax_t kMaxReplayBytes = platform::fileCap::replay;

// The recording in these bytes with seam 0; none unless the bytes are exactly
// one well-formed file.
std::optional<Replay> parseReplay(const std::vector<uint8_t>& bytes);
// The recording in this file; none when it is missing, unreadable, larger
// than kMaxReplayBytes or not well-formed.
std::optional<Replay> readReplay(const std::filesystem::path& file);

// Where a shipped recording is: name + ".bin" in the resource folder.
std::filesystem::path replayPath(const std::string& name);
// The shipped recording of that name, seam 0.
std::optional<Replay> loadReplay(const std::string& name);
// The same with the seam min(F / 2, seam) (a negative seam counts as 0).
std::optional<Replay> loadReplay(const std::string& name, int64_t seam);
// The recording with that seam applied the same way.
std::optional<Replay> withSeam(std::optional<Replay> rec, int64_t seam);

// The two shipped recordings, each read on first use and kept for the life of
// the process (absent for good when the file is missing or broken).
const std::optional<Replay>& replay4c();   // "ref_4color_frames", seam 24
const std::optional<Replay>& replaySun();  // "ref_sunset_frames", seam 60

// The LED that stands for grid position (x column, y row): the nearest column
// among the LEDs of the row y rounds to (halves away from zero), else the
// nearest LED in the plane; ties go to the LED earlier in the file. -1 only
// for a recording without LEDs.
int64_t replayIndex(const Replay& rec, double x, double y);

// LED i's colour at effect time t: the loop is sampled at fps * t (wrapped,
// so negative times run it backwards) with linear interpolation between loop
// frames. A recorded byte b reads as (b + 0.25) / 255, which the frame packer
// truncates back to b. Black for an LED index outside the recording.
Rgb replayColor(const Replay& rec, double t, int64_t i);

// The colour of grid position (x, y) at time t; black without a recording.
Rgb replay(const std::optional<Replay>& rec, double t, double x, double y);

}  // namespace ovik::RefCore
