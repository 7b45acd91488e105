// The music look builder (where keys land, which frame they read) and the
// soft spectrum engine.
#include "effects/music_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "boards/key_fit.h"
#include "boards/key_map.h"
#include "boards/mus_geo.h"
#include "boards/render_board.h"
#include "effects/demo_music.h"
#include "effects/option_store.h"
#include "platform/files/settings.h"
#include "support/on_board.h"

namespace ovik {
namespace {

using OnBoard = testing_support::RendersFor;

// Renders publish their board's geometry on the test thread; put the K99's
// back so that later tests start from the reference layout.
class Mus : public testing::Test {
  protected:
    void TearDown() override {
        MusGeo::use(MusGeo::k99());
        KeyFit::use(KeyMap::k99());
    }
};

// Three keys spanning a box from (100, 50) to (300, 150) in centres.
const KeySlots& threeKeys() {
    static const KeySlots keys = {KeySlot{0, "a", 4, Rect{90, 40, 20, 20}},
                                  KeySlot{1, "b", 5, Rect{140, 115, 20, 20}},
                                  KeySlot{2, "c", 6, Rect{290, 140, 20, 20}}};
    return keys;
}

// A look that shows what it was given: red = x, green = y, blue = the
// frame's level.
ReactiveEffect probe() {
    return mus("probe", [](const Music& m, double, double x, double y, const KeySlot&) {
        return Rgb{x, y, m.level};
    });
}

std::array<uint8_t, 3> keyBytes(const Frame& f, size_t slot) {
    return {f[3 * slot], f[3 * slot + 1], f[3 * slot + 2]};
}

TEST_F(Mus, IsAnAmbientMusicLook) {
    const ReactiveEffect e = probe();
    EXPECT_EQ(e.name, "probe");
    EXPECT_TRUE(e.ambient && e.music);
    EXPECT_FALSE(e.screen);
    ASSERT_TRUE(e.render && e.renderT);
}

TEST_F(Mus, PlacesKeysInTheMusicBoxAndMirrorsByTheFlips) {
    const ReactiveEffect e = probe();
    struct Case {
        Transform tr;
        size_t slot;
        double x, y;
    };
    const Case cases[] = {
        {{}, 0, 0, 0},
        {{}, 1, 0.25, 0.75},
        {{}, 2, 1, 1},
        {{.flipH = true}, 1, 0.75, 0.75},
        {{.flipV = true}, 1, 0.25, 0.25},
        {{.flipH = true, .flipV = true, .reverse = true}, 0, 1, 1},  // reverse is ignored
    };
    const double level = demoMusic(5).level;  // a preview reads the demo groove
    for (const Case& c : cases) {
        const Frame f = e.renderT(5, 1, threeKeys(), c.tr);
        ASSERT_EQ(f.size(), kFrameBytes);
        EXPECT_EQ(keyBytes(f, c.slot), (std::array<uint8_t, 3>{static_cast<uint8_t>(c.x * 255),
                                                               static_cast<uint8_t>(c.y * 255),
                                                               static_cast<uint8_t>(level * 255)}))
            << c.slot;
    }
    // The board's music geometry is left published for this thread.
    EXPECT_EQ(MusGeo::current(), MusGeo::of(threeKeys()));
    // Speed does not apply, and render draws unmirrored.
    EXPECT_EQ(e.renderT(5, 3, threeKeys(), {}), e.renderT(5, 1, threeKeys(), {}));
    EXPECT_EQ(e.render(5, {}, {}, 2, threeKeys()), e.renderT(5, 1, threeKeys(), {}));
}

TEST_F(Mus, PlayersReadTheMeterPreviewsTheDemo) {
    const ReactiveEffect e = probe();
    Frame player;
    {
        OnBoard board("mus-player");
        player = e.renderT(7, 1, threeKeys(), {});
    }
    EXPECT_EQ(player[2], 0);  // silence: the meter captures nothing
    EXPECT_EQ(e.renderT(7, 1, threeKeys(), {})[2], static_cast<uint8_t>(demoMusic(7).level * 255));
}

TEST_F(Mus, TheLookSeesTimeModulo100000) {
    double seen = -1;
    const ReactiveEffect e =
        mus("t", [&seen](const Music&, double t, double, double, const KeySlot&) {
            seen = t;
            return Rgb{};
        });
    (void)e.renderT(100003.5, 1, threeKeys(), {});
    EXPECT_NEAR(seen, 3.5, 1e-9);
}

Music loudAt(double db) {
    Music m;
    m.raw.fill(db);
    return m;
}

TEST(SoftBandMeter, StartsAtZeroAndHoldsWithinAFrame) {
    SoftBandMeter soft;
    OnBoard board("soft-start");
    EXPECT_EQ(soft.band(loudAt(-20), 1, 0.5), 0);
    EXPECT_EQ(soft.band(loudAt(-20), 1, 0.5), 0);  // same time: no update
}

TEST(SoftBandMeter, RisesWhereTheSpectrumStandsOutAndFallsInSilence) {
    SoftBandMeter soft;
    OnBoard board("soft-rise");
    // A steady floor with the low quarter of the spectrum 30 dB louder:
    // once the running mean has settled, a jump of the low part shows there.
    Music floor = loudAt(-60);
    double t = 0;
    for (int i = 0; i < 300; ++i, t += 0.02) (void)soft.band(floor, t, 0.5);
    Music bass = floor;
    for (size_t b = 0; b < 16; ++b) bass.raw[b] = -25;
    double low = 0, high = 0;
    for (int i = 0; i < 6; ++i, t += 0.02) {
        low = soft.band(bass, t, 0);
        high = soft.band(bass, t, 1);
    }
    EXPECT_GT(low, 0.3);
    EXPECT_GT(low, high + 0.2);

    // Silence: held for 0.08 s, then every column falls towards 0.
    const Music silent;
    const double held = soft.band(silent, t, 0);
    EXPECT_GT(held, 0.3);
    t += 0.02;
    EXPECT_EQ(soft.band(silent, t, 0), held);
    for (int i = 0; i < 150; ++i, t += 0.02) (void)soft.band(silent, t, 0);
    EXPECT_LT(soft.band(silent, t, 0), 0.01);
    EXPECT_LT(soft.band(silent, t, 1), 0.01);
}

TEST(SoftBandMeter, OffAPlayerThreadReadsTheBands) {
    SoftBandMeter soft;
    Music m;
    for (int i = 0; i < Music::bandN; ++i) m.bands[static_cast<size_t>(i)] = i / 17.0;
    EXPECT_DOUBLE_EQ(soft.band(m, 1, 0.5), m.band(0.5));
    EXPECT_DOUBLE_EQ(soft.band(m, 2, 1), 1);
}

TEST(SoftBandMeter, WeightsCoverTheColumnsCentreBins) {
    for (size_t l = 0; l < 3; ++l) {
        const auto& hz = softCenterHz()[l];
        EXPECT_DOUBLE_EQ(hz[0], softLevels()[l].fLo);
        EXPECT_NEAR(hz[23], softLevels()[l].fHi, 1e-9);
        for (size_t j = 0; j < 24; ++j) {
            const auto& w = softWeights()[l][j];
            ASSERT_FALSE(w.empty());
            // The centre bin of the column is among its bins.
            const double p = std::log(hz[j] / 25) / std::log(640.0) * 64 - 0.5;
            const int centre = static_cast<int>(std::round(p));
            bool found = false;
            double total = 0;
            for (const SoftWeight& sw : w) {
                found = found || sw.bin == centre;
                total += sw.w;
                EXPECT_GT(sw.w, 0);
            }
            EXPECT_TRUE(found) << l << " " << j;
            EXPECT_GE(total, 1 - 1e-9);  // at least one bin wide
        }
        if (l > 0) {
            EXPECT_NE(softCenterHz()[l][12], softCenterHz()[0][12]);
        }
    }
}

}  // namespace
}  // namespace ovik
