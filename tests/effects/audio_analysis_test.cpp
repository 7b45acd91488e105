// The analysis of what the computer plays, driven through the sample feeder:
// where tones land, how silence reads, how beats are found and timed, and
// what the tunes of the music styles change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio_meter_fixture.h"
#include "effects/music_style.h"

namespace ovik {
namespace {

using testing_support::MeterRig;

size_t argmax(const auto& a) {
    return size_t(std::max_element(a.begin(), a.end()) - a.begin());
}

TEST(AudioAnalysis, ToneLandsInItsBandColumnAndRawRange) {
    struct Case {
        double hz;
        size_t band;
        size_t col;
    };
    for (const Case c : {Case{300, 6, 8}, Case{1000, 9, 13}, Case{3000, 13, 18}}) {
        SCOPED_TRACE(c.hz);
        MeterRig rig;
        rig.begin();
        rig.play(0.5, MeterRig::sine(c.hz));
        const Music m = rig.meter.read(0);
        EXPECT_EQ(argmax(m.bands), c.band);
        EXPECT_GT(m.bands[c.band], 0.95);
        EXPECT_EQ(argmax(m.cols), c.col);
        EXPECT_GT(m.cols[c.col], 0.95);
        // Bands far from the tone stay dark: more than the window below.
        for (size_t i = 0; i < m.bands.size(); ++i) {
            if (i + 4 <= c.band || i >= c.band + 4) {
                EXPECT_LT(m.bands[i], 0.05) << i;
            }
        }
        // The raw spectrum peaks in the range that holds the tone.
        const double pos =
            std::log(c.hz / Music::rawLo) / std::log(Music::rawHi / Music::rawLo) * 64;
        EXPECT_NEAR(double(argmax(m.raw)), pos, 1.0);
        EXPECT_GT(m.level, 0.9);
        EXPECT_TRUE(rig.meter.live());
        EXPECT_TRUE(rig.meter.hearing());
        EXPECT_GT(m.histN, 3);
    }
}

TEST(AudioAnalysis, SilenceReadsDarkAndLevelsFallAtTheTunesSpeed) {
    MeterRig rig;
    rig.begin();
    rig.play(0.5, MeterRig::sine(1000));
    const double before = rig.meter.read(0).bands[9];
    ASSERT_GT(before, 0.95);
    // One step of silence can only come once the tone has left the window:
    // play 2048 zero samples, then one more hop.
    rig.play(2048.0 / MeterRig::kRate, [](double) { return 0.0; });
    const double mid = rig.meter.read(0).bands[9];
    rig.play(512.0 / MeterRig::kRate, [](double) { return 0.0; });
    const Music m = rig.meter.read(0);
    const double fallStep = MusicTune::soft().fall * 512 / MeterRig::kRate;
    EXPECT_NEAR(mid - m.bands[9], fallStep, 1e-9);
    EXPECT_EQ(std::count(m.raw.begin(), m.raw.end(), -120.0), 64);
    EXPECT_GE(m.peaks[9], m.bands[9]);
    // Still live, but nothing heard once the silence lasts.
    rig.play(2.0, [](double) { return 0.0; });
    EXPECT_TRUE(rig.meter.live());
    EXPECT_FALSE(rig.meter.hearing());
    EXPECT_EQ(rig.meter.read(0).bands[9], 0.0);
    EXPECT_GT(rig.meter.quietFor(), 1.5);
}

// 60 Hz bursts of 80 ms every `period` seconds, silence between.
std::function<double(double)> kicks(double period) {
    return [period](double t) {
        const double ph = std::fmod(t, period);
        return ph < 0.08 ? 0.8 * std::sin(2 * std::numbers::pi * 60 * t) : 0.0;
    };
}

TEST(AudioAnalysis, BeatTrainIsCountedAndTimed) {
    MeterRig rig;
    rig.begin();
    rig.play(4.0, kicks(0.5));
    const Music m = rig.meter.read(0);
    // Eight bursts, one beat each.
    EXPECT_EQ(m.beatN, 8);
    ASSERT_EQ(m.beatCount, 6);
    for (int i = 0; i + 1 < m.beatCount; ++i) {
        EXPECT_NEAR(m.beats[size_t(i + 1)].age - m.beats[size_t(i)].age, 0.5, 0.025) << i;
        EXPECT_EQ(m.beats[size_t(i)].n, m.beatN - i);
    }
    EXPECT_DOUBLE_EQ(m.beatAge, m.beats[0].age);
    EXPECT_GT(m.beatHit, 0.39);
    EXPECT_LE(m.beatHit, 1.0);
    EXPECT_GT(m.pulse(), 0.0);
}

TEST(AudioAnalysis, HitsCloserThanTheGapMakeOneBeat) {
    // Two hits 0.15 s apart, then a rest: under the ratio detector (soft)
    // the bass rule needs more than 0.22 s since the last beat; under
    // kick-and-flux (standard) the gap is 0.28 s.
    const auto pairOfHits = [](double t) {
        const double ph = std::fmod(t, 1.0);
        const bool on = ph < 0.05 || (ph >= 0.15 && ph < 0.2);
        return on ? 0.8 * std::sin(2 * std::numbers::pi * 60 * t) : 0.0;
    };
    for (const MusicStyle style : {MusicStyle::soft, MusicStyle::standard}) {
        SCOPED_TRACE(int(style));
        MusicStyles::set(style);
        MeterRig rig;
        rig.begin();
        rig.play(2.9, pairOfHits);
        const Music m = rig.meter.read(0);
        EXPECT_EQ(m.beatN, 3);
        for (int i = 0; i + 1 < m.beatCount; ++i) {
            EXPECT_NEAR(m.beats[size_t(i + 1)].age - m.beats[size_t(i)].age, 1.0, 0.03);
        }
    }
    MusicStyles::set(MusicStyle::soft);
}

TEST(AudioAnalysis, TunesChangeWindowsAndGains) {
    // A loud tone at 1 kHz and a quieter one at 3 kHz, 26 dB below.
    const auto pair = [](double t) {
        return 0.5 * std::sin(2 * std::numbers::pi * 1000 * t) +
               0.025 * std::sin(2 * std::numbers::pi * 3000 * t);
    };
    const auto bandsWith = [&](MusicStyle style, const MusicCustom& c = {}) {
        MusicStyles::setCustom(c);
        MusicStyles::set(style);
        MeterRig rig;
        rig.begin();
        rig.play(0.5, pair);
        return rig.meter.read(0);
    };
    const Music soft = bandsWith(MusicStyle::soft);
    const Music strong = bandsWith(MusicStyle::strong);
    // Soft measures every band against the loudest one, so the quiet tone
    // shows dim; strong measures each band mostly against its own recent
    // maximum, so it shows near full.
    EXPECT_GT(soft.bands[13], 0.05);
    EXPECT_LT(soft.bands[13], 0.5);
    EXPECT_GT(strong.bands[13], 0.9);
    EXPECT_GT(strong.bands[9], 0.9);
    // Frames carry the style's tune to the looks.
    EXPECT_EQ(soft.tune, MusicTune::soft());
    EXPECT_EQ(strong.tune, MusicTune::strong());

    // A custom style that mutes the middle range darkens both tones' bands
    // and columns (bands 6..13, columns 8..18); lows and highs are untouched.
    MusicCustom muted;
    muted.mid = 0;
    const Music custom = bandsWith(MusicStyle::custom, muted);
    for (size_t i = 6; i <= 13; ++i) EXPECT_EQ(custom.bands[i], 0.0) << i;
    for (size_t j = 8; j <= 18; ++j) EXPECT_EQ(custom.cols[j], 0.0) << j;
    ASSERT_TRUE(custom.tune.gains);
    EXPECT_EQ(custom.tune.gains->mid, 0.0);

    MusicStyles::setCustom({});
    MusicStyles::set(MusicStyle::soft);
}

}  // namespace
}  // namespace ovik
