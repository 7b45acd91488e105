// The F98's on-board lighting record: its tables, its stored copy, the body
// the keyboard receives (checked against the simulated receiver byte for
// byte), and the launch's one-time restore.
#include "drivers/aula/f98_onboard_link.h"

#include <QVariantList>
#include <filesystem>
#include <numeric>

#include "drivers/aula/aula_rx_link.h"
#include "drivers/aula/sim/sim_aula_rx.h"
#include "drivers/aula_fixture.h"
#include "platform/files/data_dir.h"

namespace ovik::aulatest {
namespace {

// The 32-byte report the keyboard must see for a 19-byte body: zero fill to
// 31 bytes and the low byte of the sum.
Bytes report(Bytes body) {
    // Only short bodies fit here: resize() would cut anything beyond 31 bytes without a word.
    body.resize(31, 0x00);
    // The sum runs in unsigned int from 0u and only the final cast drops the high bits. The
    // default record's body adds up to 553, so its report ends in 0x29.
    body.push_back(uint8_t(std::accumulate(body.begin(), body.end(), 0u)));
    return body;
}

class F98OnboardTest : public AulaWorld {
  protected:
    // A store of its own for each test, handed to the record functions as an argument, so nothing
    // saved by one test shows up in the next.
    std::unique_ptr<platform::Settings> store = platform::makeMemorySettings();
};

TEST_F(F98OnboardTest, EmptyDefaultsGiveTheDefaultRecordOnTheWire) {
    // f98Apply takes no device. It looks for the receiver in the HID service the fixture
    // installed, so the simulated one has to exist before the call.
    sim::SimAulaRx rx(*hid);
    const F98Onboard rec = F98Onboard::read(*store);
    EXPECT_EQ(rec, F98Onboard{});
    EXPECT_EQ(rec.name(), "旋转");
    ASSERT_TRUE(f98Apply(rec));
    // Byte 3 is the mode (0x0C, 12), bytes 4 to 6 the colour, byte 11 the multicolour flag, and
    // bytes 12 to 14 the last three fields in their declared order.
    const Bytes body = {0x05, 0x10, 0x00, 0x0C, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x00, 0x01, 0x05, 0x04, 0x00, 0x00, 0x00, 0xAA, 0x55};
    const auto out = outputs(*rx.device());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], report(body));
    // The receiver holds the 19-byte body alone, without the zero fill and the sum.
    EXPECT_EQ(rx.onboard(), body);
    EXPECT_EQ(rx.badReports(), 0);
}

// The record is filled by position: mode, red, green, blue, the multicolour flag, then three
// levels. A change in the order of F98Onboard's fields would silently shift every row.
struct WireCase {
    const char* what;
    F98Onboard rec;
    Bytes body;
};

TEST_F(F98OnboardTest, EveryFieldLandsInItsByte) {
    // Values differ between neighbouring fields so that a swap shows. In the last row mode 300
    // becomes 0xFF, where wrapping would give 0x2C; 9 becomes 6, -4 becomes 1 and 7 becomes 1. The
    // mode is held to a byte here, not to the 20 modes of the table.
    const WireCase cases[] = {
        {"single colour, reversed, extremes of the levels",
         {7, 160, 0, 255, false, 1, 6, 1},
         {0x05, 0x10, 0x00, 0x07, 0xA0, 0x00, 0xFF, 0, 0, 0, 0, 0x00, 0x01, 0x06, 0x01, 0, 0, 0xAA,
          0x55}},
        {"multicolour still carries the single colour",
         {1, 0x12, 0x34, 0x56, true, 3, 2, 0},
         {0x05, 0x10, 0x00, 0x01, 0x12, 0x34, 0x56, 0, 0, 0, 0, 0x01, 0x03, 0x02, 0x00, 0, 0, 0xAA,
          0x55}},
        {"LED off",
         {20, 255, 255, 255, false, 6, 1, 0},
         {0x05, 0x10, 0x00, 0x14, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x00, 0x06, 0x01, 0x00, 0, 0, 0xAA,
          0x55}},
        {"out-of-range fields are held to their range, not wrapped",
         {300, 1, 2, 3, false, 9, -4, 7},
         {0x05, 0x10, 0x00, 0xFF, 0x01, 0x02, 0x03, 0, 0, 0, 0, 0x00, 0x06, 0x01, 0x01, 0, 0, 0xAA,
          0x55}},
    };
    for (const auto& c : cases) {
        sim::SimAulaRx rx(*hid);
        ASSERT_TRUE(f98Apply(c.rec)) << c.what;
        const auto out = outputs(*rx.device());
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_EQ(out[0], report(c.body)) << c.what;
        // Unplugged before the next case plugs in its own, so f98Apply has a single receiver to
        // find.
        rx.device()->unplug();
    }
}

TEST_F(F98OnboardTest, ApplyFailsWithoutTheF98Receiver) {
    EXPECT_FALSE(f98Apply(F98Onboard{}));
    // A receiver of the same family under another product name must not be written to at all,
    // which the empty report list proves.
    sim::SimAulaRx s87(*hid, {.product = "S87 Receiver"});
    EXPECT_FALSE(f98Apply(F98Onboard{}));
    EXPECT_TRUE(s87.device()->reports().empty());
    sim::SimAulaRx rx(*hid);
    // Just one write fails. The first apply reports that failure instead of trying again, and the
    // second succeeds, so no failure state is carried over.
    rx.device()->failWrites(platform::HidResult::error, 1);
    EXPECT_FALSE(f98Apply(F98Onboard{}));
    EXPECT_TRUE(f98Apply(F98Onboard{}));
}

TEST_F(F98OnboardTest, SavedRecordReadsBackAndBadValuesFallBack) {
    const F98Onboard rec{3, 10, 20, 30, false, 2, 6, 1};
    rec.saveTo(*store);
    EXPECT_EQ(F98Onboard::read(*store), rec);
    // The colour is stored as one list under one key, which is why a damaged element below costs
    // the whole colour.
    EXPECT_EQ(store->value("lights.f98.ob.rgb").toList(), (QVariantList{10, 20, 30}));
    EXPECT_FALSE(store->value("lights.f98.ob.colorful").toBool());

    struct Bad {
        const char* what;
        const char* key;
        QVariant value;
    };
    const Bad bad[] = {
        {"two colour elements", "lights.f98.ob.rgb", QVariantList{1, 2}},
        {"four colour elements", "lights.f98.ob.rgb", QVariantList{1, 2, 3, 4}},
        {"a colour element that is no number", "lights.f98.ob.rgb", QVariantList{1, "x", 3}},
        {"a colour that is no list", "lights.f98.ob.rgb", QVariant(7)},
        {"a mode that is text", "lights.f98.ob.mode", QVariant("fast")},
        {"a mode that is a flag", "lights.f98.ob.mode", QVariant(true)},
        {"brightness that is text", "lights.f98.ob.bright", QVariant("max")},
    };
    for (const auto& c : bad) {
        // A fresh store holds nothing but the bad value, so the result must equal the full
        // default. The list {1, "x", 3} reads as 255, 0, 0 and keeps neither its 1 nor its 3; a
        // mode of true reads as 12, not as 1.
        auto s = platform::makeMemorySettings();
        s->setValue(c.key, c.value);
        EXPECT_EQ(F98Onboard::read(*s), F98Onboard{}) << c.what;
    }
}

TEST_F(F98OnboardTest, TheRecordSurvivesTheSettingsFileOnDisk) {
    const auto path = platform::dataDir() / "f98-onboard-test.ini";
    // A file left by an interrupted run would otherwise supply old values.
    std::filesystem::remove(path);
    const F98Onboard rec{15, 0, 128, 255, false, 1, 3, 1};
    {
        // The block ends this settings object before the file is opened again, so the record below
        // is read from disk and not from the writer's memory.
        auto ini = platform::makeIniSettings(path.string());
        rec.saveTo(*ini);
    }
    auto again = platform::makeIniSettings(path.string());
    EXPECT_EQ(F98Onboard::read(*again), rec);
    std::filesystem::remove(path);
}

TEST_F(F98OnboardTest, NamesComeFromTheModeTable) {
    struct Case {
        int mode;
        const char* name;
    };
    // Modes 1 to 20 have names; a number outside them, negative ones included, is shown as it is.
    for (const Case& c : {Case{1, "常亮"}, Case{12, "旋转"}, Case{19, "穿梭"}, Case{20, "关灯"},
                          Case{0, "模式 0"}, Case{25, "模式 25"}, Case{-3, "模式 -3"}}) {
        F98Onboard rec;
        rec.mode = c.mode;
        EXPECT_EQ(rec.name(), c.name) << c.mode;
    }
    // The table starts at mode 1, so mode m sits at index m - 1 and LED Off, mode 20, at index 19.
    EXPECT_EQ(F98Onboard::modes()[0].en, "Static");
    EXPECT_EQ(F98Onboard::modes()[19].en, "LED Off");
    const auto& purple = F98Onboard::colors()[6];
    EXPECT_EQ(purple.name, "紫");
    EXPECT_EQ((std::array<int, 3>{purple.r, purple.g, purple.b}),
              (std::array<int, 3>{160, 0, 255}));
}

TEST_F(F98OnboardTest, LaunchRestoreWritesTheStoredRecordOnlyOnce) {
    sim::SimAulaRx rx(*hid);
    const F98Onboard rec{9, 0, 255, 0, false, 6, 2, 0};
    rec.saveTo(*store);
    // The restore gets both actions as callables and decides itself which to run. Here they are
    // the real ones, so their effect can be read from the simulated receiver.
    const auto apply = [](const F98Onboard& r) { return f98Apply(r); };
    const std::time_t when = 1773531005;
    const auto sync = [when] { return Aula::syncTime(when); };

    f98LaunchRestore(*store, apply, sync);
    EXPECT_EQ(rx.onboard(), (Bytes{0x05, 0x10, 0x00, 0x09, 0x00, 0xFF, 0x00, 0, 0, 0, 0, 0x00, 0x06,
                                   0x02, 0x00, 0, 0, 0xAA, 0x55}));
    EXPECT_TRUE(rx.clock().has_value());
    // The fallback is false, so this passes only if the first restore stored the flag.
    EXPECT_TRUE(store->boolean("lights.f98.stopped", false));

    // A later launch leaves the keyboard's lighting alone but still sets the
    // clock; with the clock sync turned off it writes nothing at all.
    rx.device()->clearReports();
    f98LaunchRestore(*store, apply, sync);
    ASSERT_EQ(outputs(*rx.device()).size(), 1u);
    // The first byte tells the reports apart: a lighting record starts with 0x05, so the single
    // report here is the clock's.
    EXPECT_EQ(outputs(*rx.device())[0][0], 0x0C);
    setF98AutoSync(*store, false);
    rx.device()->clearReports();
    f98LaunchRestore(*store, apply, sync);
    EXPECT_TRUE(outputs(*rx.device()).empty());
}

TEST_F(F98OnboardTest, AutoSyncDefaultsToOn) {
    EXPECT_TRUE(f98AutoSync(*store));
    setF98AutoSync(*store, false);
    EXPECT_FALSE(f98AutoSync(*store));
    // The text replaces the false stored just above, so the result can come only from the default:
    // a value that is no flag counts as on.
    store->setValue("f98.autoTime", QVariant("sometimes"));
    EXPECT_TRUE(f98AutoSync(*store));
}

}  // namespace
}  // namespace ovik::aulatest
