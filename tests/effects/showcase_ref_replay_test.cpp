#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "effects/reactive_effect.h"
#include "effects/showcase/ref_replay.h"
#include "platform/files/data_dir.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;
using RefCore::Replay;

struct Led {
    uint8_t col, row;
};

// The bytes of a replay file; frame f, LED i gets colour(f, i).
std::vector<uint8_t> fileBytes(uint16_t frames, const std::vector<Led>& leds, uint8_t fps,
                               const std::function<std::array<uint8_t, 3>(int, int)>& colour) {
    const uint16_t n = static_cast<uint16_t>(leds.size());
    std::vector<uint8_t> b = {'O',
                              'R',
                              'F',
                              '1',
                              static_cast<uint8_t>(frames & 0xFF),
                              static_cast<uint8_t>(frames >> 8),
                              static_cast<uint8_t>(n & 0xFF),
                              static_cast<uint8_t>(n >> 8),
                              fps,
                              0xEE};
    for (const Led& l : leds) {
        b.push_back(l.col);
        b.push_back(l.row);
    }
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < n; ++i) {
            for (uint8_t c : colour(f, i)) b.push_back(c);
        }
    }
    return b;
}

fs::path writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path p = platform::dataDir() / name;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return p;
}

// A byte as replayColor reports it.
double comp(double b) {
    return (b + 0.25) / 255.0;
}

std::array<uint8_t, 3> distinct(int f, int i) {
    return {static_cast<uint8_t>(10 * f + i), static_cast<uint8_t>(200 - f),
            static_cast<uint8_t>(i)};
}

TEST(ShowcaseRefReplay, AWellFormedFileLoadsFieldByField) {
    const std::vector<Led> leds = {{0, 0}, {16, 5}, {7, 3}};
    const auto bytes = fileBytes(4, leds, 30, distinct);
    ASSERT_EQ(bytes.size(), 10u + 2 * 3 + 3 * 3 * 4);
    const auto rec = RefCore::readReplay(writeFile("ok.bin", bytes));
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->frames, 4);
    EXPECT_EQ(rec->fps, 30.0);
    EXPECT_EQ(rec->cols, (std::vector<int64_t>{0, 16, 7}));
    EXPECT_EQ(rec->rows, (std::vector<int64_t>{0, 5, 3}));
    EXPECT_EQ(rec->seam, 0);
    ASSERT_EQ(rec->rgb.size(), 36u);
    // Frame 2, LED 1 sits at 3 * (2 * 3 + 1).
    EXPECT_EQ(rec->rgb[21], 21);
    EXPECT_EQ(rec->rgb[22], 198);
    EXPECT_EQ(rec->rgb[23], 1);
}

TEST(ShowcaseRefReplay, DamagedFilesAreRefusedAndPlayNothing) {
    const std::vector<Led> leds = {{1, 1}, {2, 1}};
    const auto good = fileBytes(3, leds, 10, [](int, int) {
        return std::array<uint8_t, 3>{255, 255, 255};
    });
    auto with = [&](const std::function<void(std::vector<uint8_t>&)>& damage) {
        auto b = good;
        damage(b);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"nine bytes", std::vector<uint8_t>(good.begin(), good.begin() + 9)},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
        {"one byte appended", with([](auto& b) { b.push_back(0); })},
        {"one byte removed", with([](auto& b) { b.pop_back(); })},
        {"wrong magic", with([](auto& b) { b[3] = '2'; })},
        {"lower-case magic", with([](auto& b) { b[0] = 'o'; })},
        {"zero frames", with([](auto& b) { b[4] = 0; })},
        {"zero LEDs", with([](auto& b) { b[6] = 0; })},
        {"frame count high byte", with([](auto& b) { b[5] = 1; })},
        {"LED count high byte", with([](auto& b) { b[7] = 0xFF; })},
        {"maximal counts, tiny file", with([](auto& b) { b[4] = b[5] = b[6] = b[7] = 0xFF; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(RefCore::parseReplay(c.bytes).has_value());
        const auto rec = RefCore::readReplay(writeFile("damaged.bin", c.bytes));
        EXPECT_FALSE(rec.has_value());
        EXPECT_EQ(RefCore::replay(rec, 1.0, 1, 1), (Rgb{}));
    }
    EXPECT_TRUE(RefCore::parseReplay(good).has_value());
}

TEST(ShowcaseRefReplay, MissingOversizedAndNonRegularFilesAreRefused) {
    EXPECT_FALSE(RefCore::readReplay(platform::dataDir() / "absent.bin").has_value());
    EXPECT_FALSE(RefCore::readReplay(platform::dataDir()).has_value());

    // A well-formed start padded (sparsely) beyond the size cap is never read.
    const fs::path big = writeFile("big.bin", fileBytes(1, {{0, 0}}, 1, distinct));
    fs::resize_file(big, RefCore::kMaxReplayBytes + 1);
    EXPECT_FALSE(RefCore::readReplay(big).has_value());

    // A pipe would block a plain read for ever.
    const fs::path pipe = platform::dataDir() / "pipe.bin";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(RefCore::readReplay(pipe).has_value());
    fs::remove(pipe);
}

TEST(ShowcaseRefReplay, SeamIsCappedAtHalfTheFrames) {
    struct Case {
        uint16_t frames;
        int64_t asked, seam, loop;
    };
    for (const Case& c : std::vector<Case>{{1, 24, 0, 1},
                                           {10, 24, 5, 5},
                                           {11, 24, 5, 6},
                                           {48, 24, 24, 24},
                                           {300, 60, 60, 240},
                                           {10, -3, 0, 10}}) {
        SCOPED_TRACE(c.frames);
        const auto rec = RefCore::withSeam(
            RefCore::parseReplay(fileBytes(c.frames, {{0, 0}}, 5, distinct)), c.asked);
        ASSERT_TRUE(rec.has_value());
        EXPECT_EQ(rec->seam, c.seam);
        EXPECT_EQ(rec->loopLength(), c.loop);
    }
    EXPECT_FALSE(RefCore::withSeam(std::nullopt, 24).has_value());
}

TEST(ShowcaseRefReplay, OneFrameShowsTheSamePictureAtEveryTime) {
    const auto rec = RefCore::withSeam(
        RefCore::parseReplay(fileBytes(1, {{0, 0}}, 25,
                                       [](int, int) {
                                           return std::array<uint8_t, 3>{9, 99, 199};
                                       })),
        24);
    ASSERT_TRUE(rec.has_value());
    for (double t : {0.0, 0.013, 1.5, -7.25, 1e6}) {
        const Rgb c = RefCore::replayColor(*rec, t, 0);
        EXPECT_DOUBLE_EQ(c.r, comp(9));
        EXPECT_DOUBLE_EQ(c.g, comp(99));
        EXPECT_DOUBLE_EQ(c.b, comp(199));
    }
}

// F = 6 at 2 frames a second with seam 2: loop length 4. Red of recorded
// frame f is 40 * f, so the red channel tells which frames were mixed.
TEST(ShowcaseRefReplay, SamplingLoopsCrossFadesTheSeamAndInterpolates) {
    const auto rec =
        RefCore::withSeam(RefCore::parseReplay(fileBytes(
                              6, {{0, 0}}, 2,
                              [](int f, int) {
                                  return std::array<uint8_t, 3>{static_cast<uint8_t>(40 * f), 0, 0};
                              })),
                          2);
    ASSERT_TRUE(rec.has_value());
    const auto red = [](double f) { return comp(40 * f); };
    // Loop frames: 0 = frame 4 fading to frame 0 at 0.25, 1 = frame 5 fading
    // to frame 1 at 0.75, then frames 2 and 3 alone.
    const double l0 = red(4) + (red(0) - red(4)) * 0.25;
    const double l1 = red(5) + (red(1) - red(5)) * 0.75;
    struct Case {
        double t, want;
    };
    const std::vector<Case> cases = {
        {0.0, l0},                      // loop start: mostly the frame after the end
        {0.5, l1},                      // second seam frame
        {1.0, red(2)},                  // past the seam: the recorded frame
        {1.25, (red(2) + red(3)) / 2},  // halfway between two frames
        {1.5, red(3)},                  // the last loop frame
        {1.75, (red(3) + l0) / 2},      // wraps into the head, through the seam
        {2.0, l0},                      // one loop later
        {2.0 * 1000 + 1.0, red(2)},     // many loops later
        {-0.5, red(3)},                 // negative time runs backwards
        {-0.25, (red(3) + l0) / 2},
        {-1.75, (l0 + l1) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(RefCore::replayColor(*rec, c.t, 0).r, c.want, 1e-12);
    }
    // Out-of-range LED indices read black.
    EXPECT_EQ(RefCore::replayColor(*rec, 0.0, 1), (Rgb{}));
    EXPECT_EQ(RefCore::replayColor(*rec, 0.0, -1), (Rgb{}));
}

TEST(ShowcaseRefReplay, ZeroFpsHoldsTheFirstLoopFrame) {
    const auto rec =
        RefCore::withSeam(RefCore::parseReplay(fileBytes(
                              8, {{0, 0}}, 0,
                              [](int f, int) {
                                  return std::array<uint8_t, 3>{static_cast<uint8_t>(30 * f), 0, 0};
                              })),
                          24);
    ASSERT_TRUE(rec.has_value());
    ASSERT_EQ(rec->seam, 4);
    // Loop frame 0: recorded frame 4 (L + 0) with weight 0.5 / 4 on frame 0.
    const double want = comp(120) + (comp(0) - comp(120)) * 0.125;
    for (double t : {0.0, 3.3, -12.0}) EXPECT_NEAR(RefCore::replayColor(*rec, t, 0).r, want, 1e-12);
}

TEST(ShowcaseRefReplay, EveryRecordedByteSurvivesSamplingAndPacking) {
    std::vector<Led> leds;
    for (int i = 0; i < 128; ++i) leds.push_back({static_cast<uint8_t>(i), 0});
    // Frame 0: LED i holds (2i, 2i + 1, 255 - 2i); frame 1 the rest of the bytes.
    const auto rec = RefCore::parseReplay(fileBytes(2, leds, 1, [](int f, int i) {
        const int b = 2 * i + f;
        return std::array<uint8_t, 3>{static_cast<uint8_t>(b), static_cast<uint8_t>(b ^ 1),
                                      static_cast<uint8_t>(255 - b)};
    }));
    ASSERT_TRUE(rec.has_value());
    KeySlots keys;
    for (int i = 0; i < 128; ++i) keys.push_back(KeySlot{i, "k", 0, Rect{}});
    for (int f = 0; f < 2; ++f) {
        const Frame frame = ReactiveEffect::pack(
            keys, [&](const KeySlot& k) { return RefCore::replayColor(*rec, f, k.slot); });
        for (int i = 0; i < 128; ++i) {
            const int b = 2 * i + f;
            EXPECT_EQ(frame[3 * i], b);
            EXPECT_EQ(frame[3 * i + 1], b ^ 1);
            EXPECT_EQ(frame[3 * i + 2], 255 - b);
        }
    }
}

TEST(ShowcaseRefReplay, LedLookupPrefersTheRoundedRow) {
    const auto rec = RefCore::parseReplay(
        fileBytes(1, {{0, 0}, {4, 0}, {9, 1}, {2, 3}, {6, 3}, {4, 3}, {8, 0}}, 1, distinct));
    ASSERT_TRUE(rec.has_value());
    struct Case {
        double x, y;
        int64_t led;
    };
    const std::vector<Case> cases = {
        {4.2, 0.0, 1},    // nearest column in row 0
        {4.0, 0.4, 1},    // 0.4 rounds to row 0
        {3.0, 0.5, 2},    // 0.5 rounds up to row 1: the only LED there, though LED 1 is nearer
        {2.0, 0.0, 0},    // equal distance to columns 0 and 4: the first in the file
        {6.0, 0.0, 1},    // equal distance to columns 4 and 8: the first in the file
        {5.0, 3.0, 4},    // row 3: columns 6 and 4 equally near, LED 4 comes first
        {8.9, 2.6, 4},    // 2.6 rounds to row 3: column 6 is the nearest there
        {4.0, 2.0, 5},    // row 2 is empty: nearest in the plane is (4, 3)
        {9.0, 5.0, 4},    // row 5 is empty: (6, 3) is nearer than (9, 1)
        {-2.0, -0.5, 0},  // -0.5 rounds to row -1: falls back to the plane
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(RefCore::replayIndex(*rec, c.x, c.y), c.led);
    }
    EXPECT_EQ(RefCore::replayIndex(Replay{}, 1, 1), -1);
}

TEST(ShowcaseRefReplay, ShippedRecordingsLoadWithTheirSeamsAndCoverTheGrid) {
    for (const auto* rec : {&RefCore::replay4c(), &RefCore::replaySun()}) {
        ASSERT_TRUE(rec->has_value());
        const Replay& r = **rec;
        EXPECT_EQ(r.seam, std::min<int64_t>(r.frames / 2, rec == &RefCore::replay4c() ? 24 : 60));
        EXPECT_GT(r.fps, 0);
        // Every row of the grid has LEDs, so no key falls back to another row.
        for (int row = 0; row <= 5; ++row) {
            const int64_t i = RefCore::replayIndex(r, 3, row);
            ASSERT_GE(i, 0);
            EXPECT_EQ(r.rows[static_cast<size_t>(i)], row);
        }
        // No jump where the loop closes: the last loop frame and the loop's
        // first frame differ by no more than neighbouring frames do.
        const double last = static_cast<double>(r.loopLength() - 1) / r.fps;
        const double start = static_cast<double>(r.loopLength()) / r.fps;
        for (int64_t led = 0; led < r.leds(); ++led) {
            const Rgb a = RefCore::replayColor(r, last, led);
            const Rgb b = RefCore::replayColor(r, start, led);
            EXPECT_NEAR(a.r, b.r, 0.12);
            EXPECT_NEAR(a.g, b.g, 0.12);
            EXPECT_NEAR(a.b, b.b, 0.12);
        }
    }
}

}  // namespace
}  // namespace ovik
