// The output shaping of one frame, every step on, in the order the player runs
// them: key ramp and music background, look, overlay styling, composite, solo
// gate and read-out; then what the links do before sending (strip brightness,
// K99 dither).
#include <benchmark/benchmark.h>

#include <ranges>
#include <vector>

#include "boards/strip_bright.h"
#include "platform/files/settings.h"
#include "player/frame_shaping.h"
#include "drivers/k99/k99_dither_proto.h"
#include "player/level_readout.h"
#include "player/overlay.h"

namespace {

using namespace ovik;

// Both frame sets hold this many variants and the loop picks one by i % kVariants, so consecutive
// steps see different frames and step 64 starts again at variant 0.
constexpr int kVariants = 64;

// Builds repeatable test frames. Since 37 is odd, any 256 bytes in a row hold every value once.
// With seed 5, byte 2 of variant 1 is 74 + 11 + 5 = 90.
std::vector<Frame> makeFrames(int seed) {
    std::vector<Frame> frames;
    for (int v = 0; v < kVariants; ++v) {
        Frame f(kFrameBytes);
        for (size_t i = 0; i < f.size(); ++i) {
            f[i] = static_cast<uint8_t>((i * 37 + static_cast<size_t>(v * 11 + seed)) % 256);
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

// Slots 0 to 103 get codes 4 to 107, so the number row's usages 30..39 fall on slots 26 to 35.
KeySlots boardKeys() {
    KeySlots keys;
    for (int64_t s = 0; s < 104; ++s) {
        KeySlot k;
        k.slot = s;
        k.code = 4 + s;  // includes the number row, usages 30..39
        keys.push_back(k);
    }
    return keys;
}

void BM_ShapingChain(benchmark::State& state) {
    // The store has to be in place before the next line writes the dither step through
    // platform::settings().
    platform::installSettings(platform::makeMemorySettings());
    platform::settings().set(K99Dither::kStepKey, int64_t{7});
    const std::string prefix = "lights.bench.";
    StripBright::set(prefix, 0.8);

    const std::vector<Frame> bases = makeFrames(0);
    const std::vector<Frame> overlays = makeFrames(5);
    const KeySlots keys = boardKeys();

    shaping::LookFields look;
    look.baseBg = Rgb{30, 0, 60};
    look.satOverride = 0.8;
    const shaping::RampFields ramp{.on = true, .rise = 0.2, .fall = 0.4};
    shaping::OverlayFields ov;
    ov.color = Rgb{1, 0.5, 0.2};
    ov.bright = 0.9;
    ov.satOverride = 0.8;
    ov.ramp = ramp;

    // These objects live outside the loop because they carry state from one frame to the next;
    // base and overlay each need their own ramp.
    KeyRamp baseRamp, ovRamp;
    OvSoloGate gate;
    K99Dither dither;
    shaping::ReadoutInput osd;
    osd.bright = 0.55;
    osd.playing = true;

    Frame frame, overlay;
    // With the capacity reserved, the assigns in the loop copy without allocating.
    frame.reserve(kFrameBytes);
    overlay.reserve(kFrameBytes);
    double t = 1'000'000;
    int i = 0;
    for (auto _ : state) {
        t += 0.01;
        osd.osd.at = t - 0.5;  // the read-out is showing
        // The shaping steps change the frame in place, so each pass starts from a fresh copy, and
        // that copy is part of the measured time.
        frame.assign(bases[i % kVariants].begin(), bases[i % kVariants].end());
        overlay.assign(overlays[i % kVariants].begin(), overlays[i % kVariants].end());
        ++i;

        baseRamp.apply(frame, t, ramp.rise, ramp.fall);
        // Dereferencing baseBg relies on its having been set above.
        shaping::applyMusicBg(frame, *look.baseBg, &keys);
        shaping::look(frame, shaping::baseLook(look, 0.9, false, 1.0), false);

        shaping::styleOverlay(overlay, ov, false, 1.0, false, ovRamp, t);
        shaping::compositeOverlay(frame, overlay, false);
        if (gate.mix() > 0.9) gate.reset();  // stay on the blending path
        shaping::applySolo(frame, overlay, false, true, gate, t);

        shaping::brightOSD(frame, osd, keys, false, t);

        // The range is half open: slots 104 to 127, just past the last key slot.
        StripBright::apply(frame, std::views::iota(int64_t{104}, int64_t{128}), prefix);
        const Frame& out = dither.apply(frame);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ShapingChain);

}  // namespace

BENCHMARK_MAIN();
