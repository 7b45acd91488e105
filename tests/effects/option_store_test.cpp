#include "effects/option_store.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QVariant>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#include "effects/option_table.h"
#include "effects/render_context.h"
#include "effects/render_routines.h"
#include "platform/files/data_dir.h"
#include "platform/files/settings.h"
#include "support/on_board.h"

namespace ovik {
namespace {

using testing_support::OnBoard;

// A store over its own settings, so that each test starts from nothing.
struct Fixture {
    std::unique_ptr<platform::Settings> settings = platform::makeMemorySettings();
    OptionStore store{settings.get()};
};

constexpr const char* kBoard = "lights.k99.";

TEST(OptionStore, StorageKeyIsThePrefixAndTheKeyLessLights) {
    EXPECT_EQ(storeKey("lights.aurora.colors", std::string_view(kBoard)),
              "lights.k99.aurora.colors");
    EXPECT_EQ(storeKey("lights.aurora.colors"), "lights.aurora.colors");
    {
        OnBoard ctx(kBoard);
        EXPECT_EQ(storeKey("lights.aurora.colors"), "lights.k99.aurora.colors");
        EXPECT_EQ(storeKey("lights.aurora.colors", std::string_view("lights.f98.")),
                  "lights.f98.aurora.colors");
    }
    EXPECT_EQ(optPrefixView(), "lights.");
}

TEST(OptionStore, ReadsWithoutAContextUseTheOptionKeyItself) {
    Fixture f;
    f.settings->set("lights.aurora.colors", "#FF0000,#00FF00");
    f.settings->set("lights.k99.aurora.colors", "#0000FF,#00FF00");
    EXPECT_EQ(f.store.value(oAuroraColors()), "#FF0000,#00FF00");
    const auto stops = f.store.stops(oAuroraColors());
    ASSERT_TRUE(stops);
    EXPECT_EQ(stops->front().h, 0.0);
}

// --- writes: normalisation by kind ---------------------------------------

struct WriteCase {
    const char* what;
    const EffectOpt& (*opt)();
    const char* value;
    const char* stored;  // nullptr: nothing is written
};

TEST(OptionStore, WritesAreNormalisedByKindAndRoundTrip) {
    const WriteCase cases[] = {
        // range 0.1 ... 2.0
        {"above max", oEcgWaveHz, "5", "2.0"},
        {"below min", oEcgWaveHz, "0.05", "0.1"},
        {"in range", oEcgWaveHz, "0.75", "0.75"},
        {"whole number gets a fraction", oEcgWaveHz, "1", "1.0"},
        {"leading plus", oEcgWaveHz, "+1.5", "1.5"},
        {"not a number", oEcgWaveHz, "fast", nullptr},
        {"nan", oEcgWaveHz, "nan", nullptr},
        {"inf", oEcgWaveHz, "inf", nullptr},
        {"leading blank", oEcgWaveHz, " 1", nullptr},
        {"empty", oEcgWaveHz, "", nullptr},
        {"range 0 ... 95 whole", oScreenX, "40", "40.0"},
        // toggle
        {"toggle true", oHaloLast, "true", "1"},
        {"toggle 1", oHaloLast, "1", "1"},
        {"toggle TRUE", oHaloLast, "TRUE", "0"},
        {"toggle other word", oHaloLast, "yes", "0"},
        {"toggle 0", oHaloLast, "0", "0"},
        // choice with four choices
        {"choice 2", oDiaMode, "2", "2"},
        {"choice past the end", oDiaMode, "4", nullptr},
        {"choice negative", oDiaMode, "-1", nullptr},
        {"choice with plus", oDiaMode, "+3", "3"},
        {"choice with blank", oDiaMode, " 1", nullptr},
        {"choice fraction", oDiaMode, "1.0", nullptr},
        // colour
        {"colour lower case with blanks", oDiaColor, " #ff0000 ", "#FF0000"},
        {"colour without #", oDiaColor, "00d8ff", "#00D8FF"},
        {"colour three digits", oDiaColor, "#F00", "#000F00"},
        {"colour not hex", oDiaColor, "#GG0000", nullptr},
        // colour list, 2 ... 8 colours
        {"list of one", oAuroraColors, "#FF0000", nullptr},
        {"list with a bad part", oAuroraColors, "#FF0000,#00FF00,blue", nullptr},
        {"list rewritten", oAuroraColors, "ff0000, 00ff00", "#FF0000,#00FF00"},
        {"list empty parts dropped", oAuroraColors, ",#FF0000,,#00FF00,", "#FF0000,#00FF00"},
        {"list of ten keeps eight", oAuroraColors,
         "#000001,#000002,#000003,#000004,#000005,#000006,#000007,#000008,#000009,#00000A",
         "#000001,#000002,#000003,#000004,#000005,#000006,#000007,#000008"},
        // text, at most 40 characters
        {"text line break", oTextStr, "HI\nTHERE", "HI THERE"},
        {"text too long", oTextStr, "0123456789012345678901234567890123456789EXTRA",
         "0123456789012345678901234567890123456789"},
        {"text counts characters, not bytes", oTextStr,
         "爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心多余",
         "爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心爱心"},
    };
    for (const WriteCase& c : cases) {
        Fixture f;
        const EffectOpt& opt = c.opt();
        const std::string key = storeKey(opt.key, std::string_view(kBoard));
        f.store.set(opt.key, c.value, kBoard);
        if (c.stored == nullptr) {
            EXPECT_FALSE(f.settings->contains(key)) << c.what;
            EXPECT_EQ(f.store.value(opt, std::string_view(kBoard)), opt.def) << c.what;
            continue;
        }
        EXPECT_EQ(f.settings->text(key).value_or("<none>"), c.stored) << c.what;
        EXPECT_EQ(f.store.value(opt, std::string_view(kBoard)), c.stored) << c.what;
        // A new process (a new store over the same settings) reads it back.
        OptionStore fresh(f.settings.get());
        EXPECT_EQ(fresh.value(opt, std::string_view(kBoard)), c.stored) << c.what;
    }
}

TEST(OptionStore, AnInvalidWriteLeavesThePreviousValue) {
    Fixture f;
    f.store.set("lights.ecg.waveHz", "1.25", kBoard);
    f.store.set("lights.ecg.waveHz", "fast", kBoard);
    f.store.set("lights.diamond.cmode", "3", kBoard);
    f.store.set("lights.diamond.cmode", "9", kBoard);
    EXPECT_EQ(f.store.value(oEcgWaveHz(), std::string_view(kBoard)), "1.25");
    EXPECT_EQ(f.settings->text("lights.k99.ecg.waveHz"), "1.25");
    EXPECT_EQ(f.store.value(oDiaMode(), std::string_view(kBoard)), "3");
}

TEST(OptionStore, UnknownKeysAreNotStored) {
    Fixture f;
    f.store.set("lights.nothing.here", "1", kBoard);
    EXPECT_TRUE(f.settings->keys().empty());
}

TEST(OptionStore, TextOfAnyLengthLimitNormalises) {
    EffectOpt shortText;
    shortText.key = "lights.t.text";
    shortText.kind = OptKind::text;
    shortText.max = 20;
    EXPECT_EQ(normOptValue(shortText, "first line\nsecond line"), "first line second li");
}

// --- reads: a stored value is read as it was stored -------------------------

// Reading never checks a value against its option: only writing normalises.
// What does not parse as a finite number reads as the number 0, and a colour
// that does not parse as the option's default colour.
struct StoredCase {
    const char* what;
    const EffectOpt& (*opt)();
    QString stored;
    double number;
};

TEST(OptionStore, StoredValuesAreReadAsStoredWithoutRepair) {
    const StoredCase cases[] = {
        {"range above max", oEcgHeartHz, "5", 5.0},
        {"range below min", oEcgHeartHz, "0.05", 0.05},
        {"range not a number", oEcgHeartHz, "fast", 0.0},
        {"range nan", oEcgHeartHz, "nan", 0.0},
        {"range inf", oEcgHeartHz, "inf", 0.0},
        {"range -inf", oEcgHeartHz, "-inf", 0.0},
        {"range empty", oEcgHeartHz, "", 0.0},
        {"toggle out of range", oHaloLast, "2", 2.0},
        {"toggle word", oHaloLast, "true", 0.0},
        {"choice past the end", oDiaMode, "4", 4.0},
        {"choice negative", oDiaMode, "-1", -1.0},
        {"choice fraction", oDiaMode, "1.5", 1.5},
        {"colour not hex", oDiaColor, "cyan", 0.0},
        {"colour list of one", oAuroraColors, "#FF0000", 0.0},
        {"text with a line break", oTextStr, "A\nB", 0.0},
        {"text too long", oTextStr, QString(41, QChar('x')), 0.0},
    };
    for (const StoredCase& c : cases) {
        Fixture f;
        const EffectOpt& opt = c.opt();
        OnBoard ctx(kBoard);
        f.settings->setValue(storeKey(opt.key), c.stored);
        EXPECT_EQ(f.store.value(opt), c.stored.toStdString()) << c.what;
        EXPECT_EQ(f.store.number(opt), c.number) << c.what;
        // Nothing is written back either.
        EXPECT_EQ(f.settings->value(storeKey(opt.key)).toString(), c.stored) << c.what;
    }
    Fixture f;
    OnBoard ctx(kBoard);
    f.settings->set("lights.k99.diamond.color", "cyan");
    EXPECT_EQ(f.store.color(oDiaColor()), *parseHex(oDiaColor().def));
    f.settings->set("lights.k99.aurora.colors", "#FF0000");
    EXPECT_EQ(f.store.stops(oAuroraColors()), nullptr) << "too few colours: the built-in ones";
}

TEST(OptionStore, AHeartRateAboveTheSlidersMaximumRendersAsStored) {
    // The slider ends at 2 beats a second; a value set by hand beyond it
    // beats at that rate: at 5 a second the heart is at its brightest a
    // tenth of a second in, and dark again at a fifth.
    auto& s = platform::settings();
    const std::string prefix = "lights.hz5read.";
    s.set(prefix + "ecg.heartHz", "5");
    s.set(prefix + "ecg.heartBreath", "1");
    s.set(prefix + "ecg.heartShift", "0");
    s.set(prefix + "ecg.heart", "#FF0000");
    OnBoard ctx(prefix);
    EXPECT_NEAR(ecgHeartAt(0.1, std::nullopt).r, 1.0, 1e-9);
    EXPECT_NEAR(ecgHeartAt(0.2, std::nullopt).r, 0.3, 1e-9);
    EXPECT_EQ(optNum(oEcgHeartHz()), 5.0);
    for (const char* k : {"ecg.heartHz", "ecg.heartBreath", "ecg.heartShift", "ecg.heart"}) {
        s.remove(prefix + k);
    }
}

TEST(OptionStore, GoodStoredValuesAreReadAsStored) {
    Fixture f;
    OnBoard ctx(kBoard);
    f.settings->set("lights.k99.ecg.heartHz", "2");
    f.settings->set("lights.k99.diamond.cmode", "3");
    f.settings->set("lights.k99.diamond.color", "#ff8000");
    f.settings->set("lights.k99.halo.lastOnly", "1");
    EXPECT_EQ(f.store.number(oEcgHeartHz()), 2.0);
    EXPECT_EQ(f.store.number(oDiaMode()), 3.0);
    EXPECT_EQ(f.store.value(oDiaColor()), "#ff8000");  // returned as stored
    EXPECT_EQ(f.store.color(oDiaColor()), (Rgb{1, 128.0 / 255, 0}));
    EXPECT_EQ(f.store.number(oHaloLast()), 1.0);
}

TEST(OptionStore, ColourReadsFallBackToTheDefaultThenWhite) {
    Fixture f;
    OnBoard ctx(kBoard);
    f.settings->set("lights.k99.diamond.color", "nope");
    EXPECT_EQ(f.store.color(oDiaColor()), *parseHex("#00D8FF"));
    // A colour option read as a number is not a number.
    EXPECT_EQ(f.store.number(oDiaColor()), 0.0);

    EffectOpt broken;
    broken.key = "lights.t.broken";
    broken.kind = OptKind::color;
    broken.def = "none";
    EXPECT_EQ(f.store.color(broken), (Rgb{1, 1, 1}));
}

TEST(OptionStore, NumbersOfTextOptionsAreNeverNaN) {
    Fixture f;
    OnBoard ctx(kBoard);
    f.settings->set("lights.k99.scrolltext.text", "nan");
    EXPECT_EQ(f.store.value(oTextStr()), "nan");  // a valid text
    EXPECT_EQ(f.store.number(oTextStr()), 0.0);
}

// --- colour stops ----------------------------------------------------------

TEST(OptionStore, StopsAreAbsentAtTheDefaultIgnoringCase) {
    Fixture f;
    OnBoard ctx(kBoard);
    f.settings->set("lights.k99.aurora.colors", "#2bff26,#26cbff,#9326ff");
    EXPECT_EQ(f.store.stops(oAuroraColors()), nullptr);
}

struct StopsCase {
    const char* list;
    std::vector<double> hues;
};

TEST(OptionStore, GreyStopsBorrowTheHueOfTheNearestColouredStop) {
    const StopsCase cases[] = {
        {"#FF0000,#FFFFFF,#0000FF", {0, 0, 2.0 / 3}},  // tie: the earlier wins
        {"#0000FF,#FFFFFF,#FF0000", {2.0 / 3, 2.0 / 3, 0}},
        {"#FFFFFF,#000000", {0, 0}},  // no coloured stop
        {"#000000,#808080,#00FF00", {1.0 / 3, 1.0 / 3, 1.0 / 3}},
        {"#FFFFFF,#FF0000,#000000,#000000,#0000FF", {0, 0, 0, 2.0 / 3, 2.0 / 3}},
    };
    for (const StopsCase& c : cases) {
        Fixture f;
        OnBoard ctx(kBoard);
        f.settings->set("lights.k99.aurora.colors", c.list);
        const auto stops = f.store.stops(oAuroraColors());
        ASSERT_TRUE(stops) << c.list;
        ASSERT_EQ(stops->size(), c.hues.size()) << c.list;
        for (size_t i = 0; i < c.hues.size(); ++i) {
            EXPECT_NEAR((*stops)[i].h, c.hues[i], 1e-9) << c.list << " stop " << i;
        }
    }
    // Saturation and value of a grey stay.
    Fixture f;
    OnBoard ctx(kBoard);
    f.settings->set("lights.k99.aurora.colors", "#FF0000,#808080");
    const auto stops = f.store.stops(oAuroraColors());
    ASSERT_TRUE(stops);
    EXPECT_EQ((*stops)[1].s, 0.0);
    EXPECT_NEAR((*stops)[1].v, 128.0 / 255, 1e-12);
}

// --- caches ----------------------------------------------------------------

TEST(OptionStore, AWriteReplacesEveryCachedFormOfItsKey) {
    Fixture f;
    OnBoard ctx(kBoard);
    EXPECT_EQ(f.store.number(oEcgHeartHz()), 0.5);
    EXPECT_EQ(f.store.color(oDiaColor()), *parseHex("#00D8FF"));
    EXPECT_EQ(f.store.stops(oAuroraColors()), nullptr);

    f.store.set("lights.ecg.heartHz", "1.5", kBoard);
    f.store.set("lights.diamond.color", "#ff8000", kBoard);
    f.store.set("lights.aurora.colors", "#FF0000,#0000FF", kBoard);

    EXPECT_EQ(f.store.number(oEcgHeartHz()), 1.5);
    EXPECT_EQ(f.store.color(oDiaColor()), (Rgb{1, 128.0 / 255, 0}));
    EXPECT_EQ(f.settings->text("lights.k99.diamond.color"), "#FF8000");
    const auto stops = f.store.stops(oAuroraColors());
    ASSERT_TRUE(stops);
    EXPECT_EQ(stops->size(), 2u);

    // Back to the default (any case): the look's own colours again.
    f.store.set("lights.aurora.colors", "#2bff26,#26cbff,#9326ff", kBoard);
    EXPECT_EQ(f.store.stops(oAuroraColors()), nullptr);
}

TEST(OptionStore, ValuesWrittenAroundTheStoreStayHiddenUntilANewProcess) {
    Fixture f;
    OnBoard ctx(kBoard);
    EXPECT_EQ(f.store.number(oEcgHeartHz()), 0.5);
    f.settings->set("lights.k99.ecg.heartHz", "1.75");
    EXPECT_EQ(f.store.number(oEcgHeartHz()), 0.5);
    OptionStore fresh(f.settings.get());
    EXPECT_EQ(fresh.number(oEcgHeartHz()), 1.75);
}

TEST(OptionStore, BoardsKeepTheirOwnValues) {
    Fixture f;
    f.store.set("lights.ecg.heartHz", "1.5", "lights.a.");
    f.store.set("lights.ecg.heartHz", "0.25", "lights.b.");
    double seenA = 0, seenB = 0;
    {
        OnBoard ctx("lights.a.");
        seenA = f.store.number(oEcgHeartHz());
    }
    // Board b renders on its own thread; a later write for board a changes
    // nothing there.
    std::thread playerB([&] {
        RenderContext::setOptPrefix("lights.b.");
        seenB = f.store.number(oEcgHeartHz());
    });
    playerB.join();
    f.store.set("lights.ecg.heartHz", "2", "lights.a.");
    double againB = 0;
    std::thread playerB2([&] {
        RenderContext::setOptPrefix("lights.b.");
        againB = f.store.number(oEcgHeartHz());
    });
    playerB2.join();
    EXPECT_EQ(seenA, 1.5);
    EXPECT_EQ(seenB, 0.25);
    EXPECT_EQ(againB, 0.25);
    // Without a context: the global fallback, untouched by either board.
    EXPECT_EQ(f.store.number(oEcgHeartHz()), 0.5);
}

TEST(OptionStore, ReadersNeverSeeAValueThatWasNotWritten) {
    Fixture f;
    f.store.set("lights.ecg.heartHz", "0.5", kBoard);
    std::atomic<bool> bad{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            RenderContext::setOptPrefix(kBoard);
            for (int n = 0; n < 2000; ++n) {
                const double v = f.store.number(oEcgHeartHz());
                if (v != 0.5 && v != 1.5) bad = true;
            }
        });
    }
    for (int n = 0; n < 200; ++n) f.store.set("lights.ecg.heartHz", n % 2 ? "0.5" : "1.5", kBoard);
    for (std::thread& t : readers) t.join();
    EXPECT_FALSE(bad);
}

// --- the shared store --------------------------------------------------------

TEST(OptionStore, SharedReadersFollowTheThreadsBoard) {
    const std::string board = "lights.opt-shared-test.";
    setOpt("lights.halo.lastOnly", "1", board);
    setOpt("lights.beam.width", "0.3", board);
    EXPECT_EQ(optValue(oHaloLast(), std::string_view(board)), "1");
    OnBoard ctx(board);
    EXPECT_TRUE(optOn(oHaloLast()));
    EXPECT_EQ(optNum(oBeamWidth()), 0.3);
    EXPECT_EQ(optColor(oBeatHeart()), *parseHex("#FF1030"));
    EXPECT_EQ(optStops(oAuroraColors()), nullptr);
    setOpt("lights.halo.lastOnly", "0", board);
    EXPECT_FALSE(optOn(oHaloLast()));
}

// --- the settings file ------------------------------------------------------

TEST(OptionStore, EveryKindRoundTripsThroughTheSettingsFile) {
    const std::filesystem::path file = platform::dataDir() / "option-roundtrip.ini";
    std::filesystem::remove(file);
    const std::pair<const EffectOpt& (*)(), const char*> values[] = {
        {oAuroraColors, "#FF0000,#00FF00,#0000FF"},
        {oEcgHeartHz, "1.25"},
        {oHaloLast, "1"},
        {oDiaMode, "3"},
        {oDiaColor, "#FF8000"},
        {oTextStr, "I <3 心, \"quoted\" #1; =x"},
    };
    {
        auto ini = platform::makeIniSettings(file.string());
        OptionStore store(ini.get());
        for (const auto& [opt, v] : values) store.set(opt().key, v, kBoard);
    }
    auto ini = platform::makeIniSettings(file.string());
    OptionStore store(ini.get());
    for (const auto& [opt, v] : values) {
        EXPECT_EQ(store.value(opt(), std::string_view(kBoard)), v) << opt().key;
    }
}

}  // namespace
}  // namespace ovik
