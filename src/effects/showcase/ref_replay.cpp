/*
 * Plays recorded LED animations as looping looks. A recording is read from the resource folder,
 * checked and unpacked by parseReplay, given a crossfade length by withSeam and then kept for the
 * life of the process. For each key and frame, replay picks the nearest recorded LED with
 * replayIndex and lets replayColor blend the two loop frames around the current time. A recording
 * that could not be loaded shows as black.
 */
#include "effects/showcase/ref_replay.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include "platform/files/data_dir.h"

namespace ovik::RefCore {

namespace {

namespace fs = std::filesystem;

// Four signature bytes, the frame count at 4, the LED count at 6 and the frame rate in byte 8.
constexpr size_t kHeader = 10;

// Low byte first. The caller must have checked that at + 1 is inside the buffer.
int64_t u16At(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int64_t>(b[at]) | (static_cast<int64_t>(b[at + 1]) << 8);
}

// The colour component of a recorded byte: a quarter step above the byte so
// that the packer's truncation gives the byte back.
double component(uint8_t b) {
    return (static_cast<double>(b) + 0.25) / 255.0;
}

// Frames follow one another, three bytes per LED: with 87 LEDs, frame 2 and LED 5 start at 3 *
// (174 + 5) = 537. There is no range check here; replayColor does it beforehand.
Rgb recorded(const Replay& rec, int64_t frame, int64_t i) {
    const size_t at = static_cast<size_t>(3 * (frame * rec.leds() + i));
    return {component(rec.rgb[at]), component(rec.rgb[at + 1]), component(rec.rgb[at + 2])};
}

Rgb lerp(const Rgb& a, const Rgb& b, double w) {
    return {a.r + (b.r - a.r) * w, a.g + (b.g - a.g) * w, a.b + (b.b - a.b) * w};
}

// Loop frame k (0 <= k < loop length): inside the seam the head frame fades
// in over the frame that followed the loop's end in the recording.
Rgb loopFrame(const Replay& rec, int64_t k, int64_t i) {
    if (k < rec.seam) {
        // With a seam of 24 the weight runs from 0.5 / 24 = 0.02 to 23.5 / 24 = 0.98. The loop's
        // last frame is thus followed by nearly the frame that came next in the recording, which
        // hides the jump.
        const double w = (static_cast<double>(k) + 0.5) / static_cast<double>(rec.seam);
        return lerp(recorded(rec, rec.loopLength() + k, i), recorded(rec, k, i), w);
    }
    return recorded(rec, k, i);
}

// Whether the fields describe a playable recording; guards recordings built
// in code as well as loaded ones.
bool playable(const Replay& rec) {
    const int64_t n = rec.leds();
    if (rec.frames < 1 || n < 1 || rec.seam < 0 || rec.seam > rec.frames / 2) return false;
    if (static_cast<int64_t>(rec.rows.size()) != n) return false;
    return rec.rgb.size() >= static_cast<size_t>(3 * n * rec.frames);
}

}  // namespace

std::optional<Replay> parseReplay(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < kHeader) return std::nullopt;
    if (bytes[0] != 'O' || bytes[1] != 'R' || bytes[2] != 'F' || bytes[3] != '1') {
        return std::nullopt;
    }
    const int64_t frames = u16At(bytes, 4);
    const int64_t n = u16At(bytes, 6);
    if (frames == 0 || n == 0) return std::nullopt;
    // Both counts are below 2^16, so the sum cannot overflow.
    const uint64_t want = kHeader + 2 * static_cast<uint64_t>(n) +
                          3 * static_cast<uint64_t>(n) * static_cast<uint64_t>(frames);
    // An exact match rejects both cut-off files and trailing bytes, and makes the unchecked reads
    // below valid. Two LEDs and three frames need 10 + 4 + 18 = 32 bytes.
    if (bytes.size() != want) return std::nullopt;

    Replay rec;
    rec.frames = frames;
    // A rate of 0 is accepted and holds the head of the loop.
    rec.fps = static_cast<double>(bytes[8]);
    rec.cols.resize(static_cast<size_t>(n));
    rec.rows.resize(static_cast<size_t>(n));
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
        rec.cols[i] = bytes[kHeader + 2 * i];
        rec.rows[i] = bytes[kHeader + 2 * i + 1];
    }
    rec.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(kHeader + 2 * n), bytes.end());
    rec.seam = 0;
    return rec;
}

std::optional<Replay> readReplay(const fs::path& file) {
    const platform::FileRead read =
        platform::readBoundedFile(file, static_cast<size_t>(kMaxReplayBytes));
    if (!read) return std::nullopt;
    return parseReplay(std::vector<uint8_t>(read.bytes.begin(), read.bytes.end()));
}

fs::path replayPath(const std::string& name) {
    // Only the resource folder: a folder the program happens to run in is no source.
    return platform::resDir() / (name + ".bin");
}

std::optional<Replay> loadReplay(const std::string& name) {
    return readReplay(replayPath(name));
}

std::optional<Replay> withSeam(std::optional<Replay> rec, int64_t seam) {
    // Limits the seam to what playable accepts: for 100 frames 60 becomes 50, and a negative value
    // becomes 0.
    if (rec) rec->seam = std::max<int64_t>(0, std::min(rec->frames / 2, seam));
    return rec;
}

std::optional<Replay> loadReplay(const std::string& name, int64_t seam) {
    return withSeam(loadReplay(name), seam);
}

const std::optional<Replay>& replay4c() {
    // Initialised once even when several threads arrive together. A failed load is kept as well,
    // so the file is not tried again until the program restarts.
    static const std::optional<Replay> rec = loadReplay("ref_4color_frames", 24);
    return rec;
}

const std::optional<Replay>& replaySun() {
    static const std::optional<Replay> rec = loadReplay("ref_sunset_frames", 60);
    return rec;
}

int64_t replayIndex(const Replay& rec, double x, double y) {
    const int64_t n = std::min<int64_t>(rec.leds(), static_cast<int64_t>(rec.rows.size()));
    if (n <= 0) return -1;
    const double row = std::round(y);
    int64_t best = -1;
    double bestD = 0;
    for (int64_t i = 0; i < n; ++i) {
        // LEDs of the key's own row come first, however far away their column is; on equal
        // distance the earlier LED stays.
        if (static_cast<double>(rec.rows[i]) != row) continue;
        const double d = std::abs(static_cast<double>(rec.cols[i]) - x);
        if (best < 0 || d < bestD) {
            best = i;
            bestD = d;
        }
    }
    if (best >= 0) return best;
    // Reached only when the recording has no LED in that row; then the nearest LED of the whole
    // grid is taken.
    for (int64_t i = 0; i < n; ++i) {
        const double dx = static_cast<double>(rec.cols[i]) - x;
        const double dy = static_cast<double>(rec.rows[i]) - y;
        const double d = dx * dx + dy * dy;
        if (best < 0 || d < bestD) {
            best = i;
            bestD = d;
        }
    }
    return best;
}

Rgb replayColor(const Replay& rec, double t, int64_t i) {
    if (!playable(rec) || i < 0 || i >= rec.leds()) return {};
    const int64_t loop = rec.loopLength();
    const double len = static_cast<double>(loop);
    double p = std::fmod(rec.fps * t, len);
    if (!std::isfinite(p)) p = 0;  // an infinite or undefined time shows the head
    // fmod keeps the sign, and reversed playback has negative time: in a loop of 100 frames -30.25
    // becomes 69.75, which blends frames 69 and 70 with weight 0.75.
    if (p < 0) p += len;
    const double whole = std::floor(p);
    // A tiny negative p can round up to exactly len in the addition above; the modulo then turns
    // that into frame 0 instead of one past the loop.
    const int64_t k0 = ((static_cast<int64_t>(whole) % loop) + loop) % loop;
    // The last frame blends into frame 0, so the loop closes without a step.
    const int64_t k1 = (k0 + 1) % loop;
    return lerp(loopFrame(rec, k0, i), loopFrame(rec, k1, i), p - whole);
}

Rgb replay(const std::optional<Replay>& rec, double t, double x, double y) {
    if (!rec) return {};
    // An index of -1, from a recording without LEDs, is turned into black by replayColor.
    return replayColor(*rec, t, replayIndex(*rec, x, y));
}

}  // namespace ovik::RefCore
