// What a Keychron keyboard's hand-back owes, kept in the settings: stored at
// the take-over as the exact reports the hand-back writes (the brightness
// only once a frame changed it, written as the value plus one), still there
// after a quit the keyboard stopped answering, written back by the next run
// before it reads anything, cleared once written in full, and never written
// when the settings hold anything the family's hand-back would not write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/driver_log.h"
#include "drivers/keychron/keychron_link.h"
#include "drivers/keychron/keychron_proto.h"
#include "drivers/keychron/sim/sim_keychron.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using platform::HidReportType;
using platform::HidResult;
using sim::SimKeychron;
using sim::SimKeychronProfile;
using Bytes = std::vector<uint8_t>;

Bytes pad32(Bytes b) {
    b.resize(32, 0);
    return b;
}

Bytes pad64(Bytes b) {
    b.resize(64, 0);
    return b;
}

std::string line(const Bytes& report) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "o 00 ";
    for (uint8_t b : report) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string textOf(const std::vector<Bytes>& reports) {
    std::string out;
    for (const Bytes& r : reports) out += (out.empty() ? "" : "\n") + line(r);
    return out;
}

Frame frameWith(std::initializer_list<std::pair<int, std::array<uint8_t, 3>>> lit) {
    Frame f(kFrameBytes, 0);
    for (const auto& [slot, c] : lit) std::copy(c.begin(), c.end(), f.begin() + slot * 3);
    return f;
}

// The whole black-mode hand-back of a Q6 Ultra (108 LEDs, 32-byte reports)
// as the simulated keyboard starts: its own colours in twelve A8 0A packets
// of nine LEDs, its region table in four A8 0D chunks of 28, 28, 28 and 24,
// both effect lists in two A8 0F writes each, per-key type 1 (A8 08 01),
// effect 5 (07 03 02 05) and, once owed, brightness 200 written as C9.
std::vector<Bytes> handBack(const SimKeychron& kb, bool brightness) {
    std::vector<Bytes> out;
    const Bytes own = kb.initialColours();
    for (int s = 0; s < 108; s += 9) {
        Bytes p = {0xA8, 0x0A, uint8_t(s), 9};
        p.insert(p.end(), own.begin() + 3 * s, own.begin() + 3 * (s + 9));
        out.push_back(pad32(p));
    }
    // Every fifth LED in region 1, as the keyboard keeps its table.
    for (int s = 0; s < 108; s += 28) {
        const int n = std::min(28, 108 - s);
        Bytes p = {0xA8, 0x0D, uint8_t(s), uint8_t(n)};
        for (int i = s; i < s + n; ++i) p.push_back(i % 5 == 0 ? 1 : 0);
        out.push_back(pad32(p));
    }
    for (uint8_t g = 0; g < 2; ++g) {
        // Its lists: entry e is (3 + g + e, 0x40 + g, then zeros).
        Bytes list;
        for (int e = 0; e < 5; ++e) {
            const Bytes entry = {uint8_t(3 + g + e), uint8_t(0x40 + g), 0, 0, 0, 0, 0, 0};
            list.insert(list.end(), entry.begin(), entry.end());
        }
        Bytes a = {0xA8, 0x0F, g, 0x00, 0x03};
        a.insert(a.end(), list.begin(), list.begin() + 24);
        Bytes b = {0xA8, 0x0F, g, 0x03, 0x02};
        b.insert(b.end(), list.begin() + 24, list.end());
        out.push_back(pad32(a));
        out.push_back(pad32(b));
    }
    out.push_back(pad32({0xA8, 0x08, 0x01}));
    out.push_back(pad32({0x07, 0x03, 0x02, 0x05}));
    if (brightness) out.push_back(pad32({0x07, 0x03, 0x01, 0xC9}));
    return out;
}

class KeychronOwedTest : public testing::Test {
  protected:
    void SetUp() override { platform::installSettings(platform::makeMemorySettings()); }

    platform::FakeClock clock;
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    std::unique_ptr<KeychronLink> link() {
        return std::make_unique<KeychronLink>(*Keychron::model("q6ultra"), time);
    }
    static std::optional<std::string> stored() {
        return platform::settings().text("q6ultra.pendingBack");
    }
    static std::vector<Bytes> outputs(const SimKeychron& kb) {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->outputs()) out.push_back(r.bytes);
        return out;
    }
};

TEST_F(KeychronOwedTest, AHandBackCutShortIsFinishedByTheNextTakeOverBeforeItReads) {
    SimKeychron kb(*hid, SimKeychronProfile{});
    {
        auto l = link();
        // A dark frame changes no brightness: none is owed yet.
        ASSERT_TRUE(l->send(frameWith({{0, {2, 2, 2}}})));
        ASSERT_TRUE(l->black());
        EXPECT_EQ(stored(), textOf(handBack(kb, false)));
        clock.advance(0.1);
        ASSERT_TRUE(l->send(frameWith({{0, {255, 0, 0}}})));
        EXPECT_EQ(stored(), textOf(handBack(kb, true)));
        // Another peak changes the brightness again, not what is owed.
        const uint64_t before = platform::settingsGeneration();
        clock.advance(0.1);
        ASSERT_TRUE(l->send(frameWith({{0, {0, 128, 0}}})));
        EXPECT_EQ(kb.brightness(), 128);
        EXPECT_EQ(platform::settingsGeneration(), before);

        // The keyboard stops taking reports as the quit begins.
        kb.device()->failWrites(HidResult::timeout);
        l->quit();
        EXPECT_TRUE(log.has("[q6ultra] 写回原色没写完(有包没发出去),下次启动再写回"));
        EXPECT_EQ(log.count("已写回原色"), 0);
    }
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(kb.effect(), 24) << "still in the program's mixed effect";
    EXPECT_EQ(stored(), textOf(handBack(kb, true))) << "still owed";

    // The next run.
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    clock.advance(2);
    auto next = link();
    ASSERT_TRUE(next->send(frameWith({{0, {0, 0, 3}}})));
    const auto out = outputs(kb);
    const auto owed = handBack(kb, true);
    ASSERT_GT(out.size(), owed.size());
    // What was owed, in order, before anything is read: then the handshake.
    for (size_t i = 0; i < owed.size(); ++i) EXPECT_EQ(out[i], owed[i]) << i;
    EXPECT_EQ(out[owed.size()], pad32({0xA0}));
    EXPECT_TRUE(log.has("[q6ultra] 上次退出没交还完:已写回键盘自己的灯光"));
    // The take-over read the keyboard's own values again.
    EXPECT_EQ(stored(), textOf(handBack(kb, false)));

    next->release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(stored()) << "nothing owed any more";
}

// What the settings hold is anybody's to change: a stored text the family's
// hand-back would never write is set aside, nothing of it is written, and the
// take-over goes on with its handshake.
TEST_F(KeychronOwedTest, AStoredTextTheHandBackWouldNotWriteIsSetAsideUnwritten) {
    const std::vector<Bytes> whole = [this] {
        SimKeychron own(*hid, SimKeychronProfile{});
        auto back = handBack(own, true);
        own.device()->unplug();
        return back;
    }();
    std::vector<Bytes> wide;
    for (const Bytes& r : whole) wide.push_back(pad64(r));
    std::vector<Bytes> swapped = whole;
    std::swap(swapped[swapped.size() - 3], swapped[swapped.size() - 2]);
    std::vector<Bytes> twoEffects = whole;
    twoEffects.insert(twoEffects.end() - 1, pad32({0x07, 0x03, 0x02, 0x06}));
    const std::string colours256 = textOf(std::vector<Bytes>(256, whole[0]));
    const std::string cases[] = {
        line(pad32({0xA8, 0x09, 0x00, 0x09})),              // a colour read
        line(pad32({0x04, 0x00, 0x00, 0x00})),              // a key-code read
        line(pad32({0xA8, 0x0D, 0x00, 0x02, 0x01, 0x02})),  // region 2 does not exist
        line(pad32({0x07, 0x03, 0x02, 0x05, 0x01})),        // more than the command
        line(pad32({0x07, 0x03, 0x03, 0x05})),              // not the effect or brightness
        line(pad32({0xA8, 0x0A, 0x00, 0x0A})),              // ten LEDs do not fit in 32 bytes
        "f 00 " + line(pad32({0x07, 0x03, 0x02, 0x05})).substr(5),
        "o 05 " + line(pad32({0x07, 0x03, 0x02, 0x05})).substr(5),
        "not a debt",
        line(pad32({0xA8, 0x08, 0x00})),  // the take-over's own switch to type 0
        line({0x07, 0x03, 0x02, 0x05}),   // the effect, not at the interface's 32 bytes
        line(pad64({0x07, 0x03, 0x02, 0x05})),
        line(Bytes(whole[0].begin(), whole[0].begin() + 31)),  // a colour packet at 31 bytes
        colours256,                       // the longest list: one colour packet over and over
        textOf(wide),                     // the whole hand-back at 64 bytes
        textOf(swapped),                  // the effect before the type
        textOf(twoEffects),
    };
    int n = 0;
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 24));
        SimKeychron kb(*hid, SimKeychronProfile{});
        platform::settings().set("q6ultra.pendingBack", text);
        auto l = link();
        ASSERT_TRUE(l->send(frameWith({{0, {255, 0, 0}}})));
        const auto out = outputs(kb);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0], pad32({0xA0})) << "the handshake first";
        EXPECT_EQ(platform::settings().text("q6ultra.pendingBack.damaged"), text);
        EXPECT_EQ(log.count("[q6ultra] 上次没交还完的灯光设置看不懂,不写(原文另存为 "
                            "q6ultra.pendingBack.damaged)"),
                  ++n);
        l->release();
        EXPECT_TRUE(kb.handedBack());
        kb.device()->unplug();
        clock.advance(2);
    }
}

// The forms of the hand-back pass, and nothing else.
TEST(KeychronOwedReport, OnlyTheHandBacksOwnReportsPass) {
    const Bytes colours = [] {
        Bytes b = {0xA8, 0x0A, 0x63, 9};
        b.resize(31, 0x7F);
        return pad32(b);
    }();
    const Bytes regions = [] {
        Bytes b = {0xA8, 0x0D, 0x54, 24};
        for (int i = 0; i < 24; ++i) b.push_back(uint8_t(i % 2));
        return pad32(b);
    }();
    const Bytes list = [] {
        Bytes b = {0xA8, 0x0F, 0x01, 0x03, 0x02};
        b.resize(21, 0x17);
        return pad32(b);
    }();
    struct Case {
        Bytes bytes;
        bool pass;
    };
    const Case cases[] = {
        {colours, true},
        {regions, true},
        {list, true},
        {pad32({0xA8, 0x08, 0x01}), true},
        {pad32({0x07, 0x03, 0x02, 0x05}), true},
        {pad32({0x07, 0x03, 0x01, 0xFF}), true},
        {Bytes{0x07, 0x03, 0x01, 0xC9}, true},
        {pad32({0xA8, 0x08, 0x01, 0x01}), false},
        {pad32({0xA8, 0x0F, 0x02, 0x03, 0x02}), false},
        {pad32({0xA8, 0x0F, 0x00, 0x04, 0x02}), false},
        {pad32({0xA8, 0x0E, 0x00, 0x00, 0x03}), false},
        {pad32({0xA8, 0x0B}), false},
        {pad32({0x08, 0x03, 0x02}), false},
        {pad32({0xA0}), false},
        {Bytes(65, 0), false},
        {Bytes{0x07, 0x03, 0x01}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(line(c.bytes).substr(0, 20));
        EXPECT_EQ(Keychron::owedReport({.type = HidReportType::output, .id = 0, .bytes = c.bytes}),
                  c.pass);
    }
}

}  // namespace
}  // namespace ovik
