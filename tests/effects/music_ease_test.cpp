// The music smoothers: whole-frame easing by strength, the eased spectrum
// reader and the per-key fade, on a board's player thread and elsewhere.
#include "effects/music_ease.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "boards/render_board.h"
#include "platform/files/settings.h"

#include "support/on_board.h"

namespace ovik {
namespace {

// Renders as the player of a board for the scope.
using OnBoard = testing_support::RendersFor;

// Sets the easing strength for the scope, then turns it off again.
class Strength {
  public:
    explicit Strength(double s) { MusicEase::setStrength(s); }
    ~Strength() {
        MusicEase::setStrength(0);
        platform::settings().remove("lights.musicEase");
    }
};

Music flat(double v) {
    Music m;
    m.bands.fill(v);
    m.peaks.fill(v);
    for (auto& row : m.hist) row.fill(v);
    m.cols.fill(v);
    m.level = m.bass = m.treble = v;
    return m;
}

// One easing step from `from` towards `to` over dt with these constants.
double eased(double from, double to, double dt, double rise, double fall) {
    const double tau = from < to ? rise : fall;
    return from + (1 - std::exp(-dt / tau)) * (to - from);
}

TEST(MusicEase, IsOffByDefaultAndOffThePlayerThread) {
    EXPECT_EQ(MusicEase::strength(), 0);
    Music loud = flat(0.8);
    loud.beatAge = 0.4;
    {
        OnBoard board("ease-off");
        (void)MusicEase::apply(flat(0), 1);
        EXPECT_EQ(MusicEase::apply(loud, 1.05).bands, loud.bands);  // strength 0: untouched
    }
    Strength on(1);
    // A preview thread never gets smoothing, whatever the strength.
    (void)MusicEase::apply(flat(0), 1);
    const Music out = MusicEase::apply(loud, 1.05);
    EXPECT_EQ(out.bands, loud.bands);
    EXPECT_EQ(out.beatAge, 0.4);
    EXPECT_FALSE(out.flowHist);
}

// Levels rise with 0.07 s x strength and fall with the tune's easeFall x
// strength, on a player thread only; a preview gets the frame as it is.
TEST(MusicEase, RisesFastAndFallsSlowlyByStrength) {
    struct Case {
        bool player;
        double strength, from, to, dt;
    };
    const Case cases[] = {
        {true, 1, 0, 1, 0.05},    // rise, tau 0.07
        {true, 1, 1, 0, 0.05},    // fall, tau 0.32
        {true, 0.5, 0, 1, 0.05},  // rise, tau 0.035
        {true, 0.5, 1, 0, 0.05},  // fall, tau 0.16
        {true, 1, 0, 1, 0.3},     // a long frame counts as 0.1 s
        {true, 1, 0.2, 0.6, 0.02}, {false, 1, 0, 1, 0.05}, {false, 0.5, 1, 0, 0.05},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        Strength s(c.strength);
        std::optional<OnBoard> board;
        if (c.player) board.emplace("ease-" + std::to_string(n));
        ++n;
        const Music first = MusicEase::apply(flat(c.from), 10);
        EXPECT_EQ(first.bands[0], c.from);
        const Music out = MusicEase::apply(flat(c.to), 10 + c.dt);
        const double want = c.player ? eased(c.from, c.to, std::min(c.dt, 0.1), 0.07 * c.strength,
                                             0.32 * c.strength)
                                     : c.to;
        EXPECT_NEAR(out.bands[5], want, 1e-12);
        EXPECT_NEAR(out.peaks[17], want, 1e-12);
        EXPECT_NEAR(out.hist[7][3], want, 1e-12);
        EXPECT_NEAR(out.level, want, 1e-12);
        EXPECT_NEAR(out.bass, want, 1e-12);
        EXPECT_NEAR(out.treble, want, 1e-12);
        if (c.player) {
            EXPECT_NE(out.bands[5], c.to);
        }
    }
}

TEST(MusicEase, AttackIsFasterThanDecay) {
    Strength s(1);
    OnBoard board("ease-attack");
    (void)MusicEase::apply(flat(0), 1);
    const double up = MusicEase::apply(flat(1), 1.05).level;
    (void)MusicEase::apply(flat(1), 5);  // restart at 1 after a gap
    const double down = 1 - MusicEase::apply(flat(0), 5.05).level;
    EXPECT_GT(up, down);
}

TEST(MusicEase, BoardsKeepTheirOwnStateAndGapsRestart) {
    Strength s(1);
    {
        OnBoard a("ease-a");
        (void)MusicEase::apply(flat(0), 1);
        EXPECT_LT(MusicEase::apply(flat(1), 1.05).level, 1);
    }
    {
        // Another board starts from its own first frame.
        OnBoard b("ease-b");
        EXPECT_EQ(MusicEase::apply(flat(1), 1.05).level, 1);
    }
    OnBoard a("ease-a");
    // More than 0.5 s later the board starts over from the new frame.
    EXPECT_EQ(MusicEase::apply(flat(0.3), 1.7).level, 0.3);
}

TEST(MusicEase, TinyStrengthForgetsTheBoard) {
    OnBoard board("ease-forget");
    {
        Strength s(1);
        (void)MusicEase::apply(flat(0), 1);
    }
    {
        Strength s(0.005);
        EXPECT_EQ(MusicEase::apply(flat(1), 1.05).level, 1);
    }
    Strength s(1);
    // Without the forgotten entry the next frame is the starting point.
    EXPECT_EQ(MusicEase::apply(flat(1), 1.1).level, 1);
}

TEST(MusicEase, ShortensBeatAges) {
    Strength s(1);
    OnBoard board("ease-beats");
    Music m = flat(0.5);
    m.beatAge = 0.3;
    m.beatCount = 2;
    m.beats[0].age = 0.3;
    m.beats[1].age = 0.9;
    const Music out = MusicEase::apply(m, 3);
    EXPECT_NEAR(out.beatAge, 0.2, 1e-12);  // x 1 / (1 + 0.5)
    EXPECT_NEAR(out.beats[1].age, 0.6, 1e-12);
    EXPECT_EQ(out.beatN, m.beatN);
}

TEST(MusicEase, FlowingHistoryScrollsWithThePushes) {
    Strength s(1);
    OnBoard board("ease-flow");
    Music m = flat(0);
    for (size_t r = 0; r < m.hist.size(); ++r) m.hist[r].fill(0.1 * static_cast<double>(r));
    m.histN = 4;
    const Music first = MusicEase::apply(m, 2);
    ASSERT_TRUE(first.flowHist);
    EXPECT_EQ((*first.flowHist)[3], m.hist[3]);

    // One push: every row moves one down, the smoothed bands become row 0,
    // and then the rows ease towards the frame's history.
    Music next = m;
    next.histN = 5;
    next.bands.fill(0.6);
    const Music out = MusicEase::apply(next, 2.04);
    ASSERT_TRUE(out.flowHist);
    const double b = out.bands[0];
    EXPECT_NEAR((*out.flowHist)[0][0], eased(b, 0.0, 0.04, 0.07, 0.32), 1e-12);
    EXPECT_NEAR((*out.flowHist)[4][0], eased(0.3, 0.4, 0.04, 0.07, 0.32), 1e-12);
    // The frame's own history is eased in place, unshifted.
    EXPECT_NEAR(out.hist[4][0], 0.4, 1e-12);
}

TEST(MusicEase, StrengthStartsFromTheEnvironmentThenTheSetting) {
    platform::settings().set("lights.musicEase", 0.4);
    ::setenv("OVIK_MUSIC_EASE", "2", 1);
    EXPECT_EQ(MusicEase::initialStrength(), 1);
    ::setenv("OVIK_MUSIC_EASE", "soft", 1);
    EXPECT_EQ(MusicEase::initialStrength(), 0.4);
    ::unsetenv("OVIK_MUSIC_EASE");
    platform::settings().set("lights.musicEase", std::string("0.25"));
    EXPECT_EQ(MusicEase::initialStrength(), 0.25);
    platform::settings().set("lights.musicEase", std::string("much"));
    EXPECT_EQ(MusicEase::initialStrength(), 0);
    platform::settings().remove("lights.musicEase");
    EXPECT_EQ(MusicEase::initialStrength(), 0);
}

TEST(MusicEase, SettingStoresTheStrength) {
    Strength s(0.7);
    EXPECT_EQ(MusicEase::strength(), 0.7);
    EXPECT_EQ(platform::settings().number("lights.musicEase", -1), 0.7);
}

TEST(EasedBands, FirstCallReadsTheFrameThenEases) {
    EasedBands bands(0.07, 0.32, std::nullopt, false);
    Music m;
    for (int i = 0; i < Music::bandN; ++i) m.bands[static_cast<size_t>(i)] = i / 17.0;
    OnBoard board("bands-first");
    EXPECT_DOUBLE_EQ(bands.band(m, 1, 0.5), 8.5 / 17);  // interpolated raw bands
    EXPECT_DOUBLE_EQ(bands.band(m, 1, 1), 1);           // the 18th band
    EXPECT_DOUBLE_EQ(bands.band(m, 1, -2), 0);          // the first

    Music quiet = m;
    quiet.bands.fill(0);
    // Falling with tau 0.32 over 0.05 s.
    EXPECT_NEAR(bands.band(quiet, 1.05, 1), std::exp(-0.05 / 0.32), 1e-12);
    // The same time again reads without easing further.
    EXPECT_NEAR(bands.band(quiet, 1.05, 1), std::exp(-0.05 / 0.32), 1e-12);
}

TEST(EasedBands, BlendsColumnsByTheMixOnlyWhenAskedTo) {
    Music m;
    m.bands.fill(0.2);
    m.cols.fill(0.8);
    m.tune.colMix = 0.25;
    EasedBands withCols(0.03, 0.12, EaseTimes{0.008, 0.1}, true);
    EasedBands bandsOnly(0.03, 0.12, std::nullopt, false);
    {
        OnBoard board("bands-mix");
        EXPECT_DOUBLE_EQ(withCols.band(m, 1, 0.3), 0.25 * 0.8 + 0.75 * 0.2);
        EXPECT_DOUBLE_EQ(bandsOnly.band(m, 1, 0.3), 0.2);
    }
    // Off the player thread: the frame's own lookups.
    EXPECT_DOUBLE_EQ(withCols.band(m, 2, 0.3), m.col(0.3));
    EXPECT_DOUBLE_EQ(bandsOnly.band(m, 2, 0.3), m.band(0.3));
}

TEST(KeyFade, EasesPerKeyAndBoard) {
    KeyFade fade(0.04, 0.35);
    const KeySlot a{5, "a", 4, Rect{100, 40, 20, 20}};
    const KeySlot twin{5, "a2", 4, Rect{300, 40, 20, 20}};  // same slot, elsewhere
    EXPECT_EQ(fade.value(1, a, 0.7), 0.7);                  // off a player thread
    OnBoard board("fade");
    EXPECT_EQ(fade.value(1, a, 1), 1);  // first call: the target
    EXPECT_EQ(fade.value(1, twin, 0), 0);
    const double fell = fade.value(1.05, a, 0);
    EXPECT_NEAR(fell, std::exp(-0.05 / 0.35), 1e-12);
    EXPECT_EQ(fade.value(1.05, a, 0.3), fell);  // same time: unchanged
    EXPECT_NEAR(fade.value(1.05 + 0.05, twin, 1), 1 - std::exp(-0.1 / 0.04), 1e-12);
}

}  // namespace
}  // namespace ovik
