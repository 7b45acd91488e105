#include "drivers/logitech/hidpp_link.h"

#include <gtest/gtest.h>

#include <thread>

#include "hidpp_receiver.h"
#include "platform/hid/sim_hid.h"
#include "shell_fakes.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::FakeLinkTime;
using testing_support::HidppPaired;
using testing_support::HidppReceiver;

// The reader turns the run loop of the thread it runs on, as the battery
// worker does; the tests give it a thread of its own for that.
template <typename F>
void onThread(F body) {
    std::thread(body).join();
}

TEST(HidppCodec, PercentFollowsTheDischargeCurve) {
    struct Case {
        int mv, pct;
    };
    for (const Case c : {Case{5000, 100}, Case{4186, 100}, Case{4185, 100}, Case{4067, 90},
                         Case{3900, 67}, Case{3645, 10}, Case{3580, 0}, Case{3579, 0},
                         Case{3000, 0}, Case{3811, 50}, Case{3785, 46}}) {
        EXPECT_EQ(Hidpp::percentFromMillivolts(c.mv), c.pct) << c.mv << " mV";
    }
}

TEST(HidppCodec, LongReportLayout) {
    const Bytes params = {0x10, 0x04, 0x00};
    const auto r = Hidpp::longReport(3, 0x00, 0, params);
    const Bytes expected = {0x11, 0x03, 0x00, 0x05, 0x10, 0x04, 0x00, 0, 0, 0,
                            0,    0,    0,    0,    0,    0,    0,    0, 0, 0};
    EXPECT_EQ(Bytes(r.begin(), r.end()), expected);
    // The function sits in the high nibble, our software id in the low one.
    EXPECT_EQ(Hidpp::longReport(1, 0x07, 1)[3], 0x15);
}

TEST(HidppCodec, RepliesAreMatchedToTheirRequest) {
    struct Case {
        const char* what;
        Bytes report;
        Hidpp::Match expected;
    };
    // The request: device 2, feature index 0x04, function byte 0x15.
    const Case cases[] = {
        {"the reply", {0x11, 0x02, 0x04, 0x15, 0x55}, Hidpp::Match::reply},
        {"an error for it", {0x11, 0x02, 0xFF, 0x04, 0x15, 0x05}, Hidpp::Match::error},
        {"another device", {0x11, 0x03, 0x04, 0x15, 0x55}, Hidpp::Match::other},
        {"another feature", {0x11, 0x02, 0x05, 0x15, 0x55}, Hidpp::Match::other},
        {"another function", {0x11, 0x02, 0x04, 0x05, 0x55}, Hidpp::Match::other},
        {"another software id (the kernel's)", {0x11, 0x02, 0x04, 0x11, 0x55}, Hidpp::Match::other},
        {"an error for another request", {0x11, 0x02, 0xFF, 0x04, 0x05, 0x05}, Hidpp::Match::other},
        {"a receiver error (HID++ 1.0)", {0x10, 0x02, 0x8F, 0x04, 0x15, 0x09}, Hidpp::Match::other},
        {"too short", {0x11, 0x02, 0x04, 0x15}, Hidpp::Match::other},
        {"empty", {}, Hidpp::Match::other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hidpp::match(c.report, 0x02, 0x04, 0x15), c.expected) << c.what;
    }
}

TEST(HidppCodec, MiceAreToldByName) {
    EXPECT_TRUE(Hidpp::isMouseName("MX Anywhere 3"));
    EXPECT_TRUE(Hidpp::isMouseName("Wireless Mouse"));
    EXPECT_TRUE(Hidpp::isMouseName("G502 MOUSE"));
    EXPECT_FALSE(Hidpp::isMouseName("Keyboard K380"));
}

class HidppSession : public testing::Test {
  protected:
    platform::FakeClock clock;
    FakeLinkTime time{clock};
    std::shared_ptr<platform::SimHid> sim = platform::SimHid::create(clock);
    platform::ScopedHidService use{sim};
};

TEST_F(HidppSession, CallSkipsForeignAndShortReportsAndTakesItsReply) {
    auto dev = sim->add(
        {.vendorId = 0x046D,
         .productId = 0xC52B,
         .descriptor = platform::HidDescriptorBuilder::vendor(0xFF00, 1, 0x11, 19, 19, 0)});
    dev->onOutput([](platform::SimDevice& d, const platform::SimReport& r) {
        const uint8_t idx = r.bytes[1], f = r.bytes[2], fn = r.bytes[3];
        d.pushInput({0x11, idx});                                                // short
        d.pushInput(HidppReceiver::longReply(uint8_t(idx + 1), f, fn, {0x01}));  // other device
        d.pushInput(HidppReceiver::longReply(idx, uint8_t(f + 1), fn, {0x02}));  // other feature
        d.pushInput(HidppReceiver::longReply(idx, f, fn, {0x2A, 0x07}));         // ours
    });
    onThread([&] {
        auto s = Hidpp::Session::open(sim->devices({})[0], time);
        ASSERT_TRUE(s);
        const auto got = s->call(2, 0x06, 1);
        ASSERT_TRUE(got);
        EXPECT_EQ((*got)[0], 0x2A);
        EXPECT_EQ((*got)[1], 0x07);
        EXPECT_EQ(got->size(), 16u);
    });
    EXPECT_EQ(dev->outputs().at(0).bytes,
              Bytes({0x11, 2, 0x06, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(HidppSession, AnErrorReplyEndsTheCallAtOnce) {
    auto dev = sim->add(
        {.vendorId = 0x046D,
         .descriptor = platform::HidDescriptorBuilder::vendor(0xFF00, 1, 0x11, 19, 19, 0)});
    dev->onOutput([](platform::SimDevice& d, const platform::SimReport& r) {
        d.pushInput({0x11, r.bytes[1], 0xFF, r.bytes[2], r.bytes[3], 0x05, 0, 0, 0, 0,
                     0,    0,          0,    0,          0,          0,    0, 0, 0, 0});
    });
    onThread([&] {
        auto s = Hidpp::Session::open(sim->devices({})[0], time);
        ASSERT_TRUE(s);
        const double start = clock.now();
        EXPECT_FALSE(s->call(1, 0x04, 0));
        EXPECT_LT(clock.now() - start, 0.1);
    });
}

TEST_F(HidppSession, SilenceAndFailedSendsGiveNothingWithinTheirBounds) {
    auto dev = sim->add(
        {.vendorId = 0x046D,
         .descriptor = platform::HidDescriptorBuilder::vendor(0xFF00, 1, 0x11, 19, 19, 0)});
    onThread([&] {
        auto s = Hidpp::Session::open(sim->devices({})[0], time);
        ASSERT_TRUE(s);
        double start = clock.now();
        EXPECT_FALSE(s->call(1, 0x04, 0));
        EXPECT_NEAR(clock.now() - start, Hidpp::kCallTimeout, 0.03);
        start = clock.now();
        EXPECT_FALSE(s->alive(1, 3));
        EXPECT_NEAR(clock.now() - start, 3 * Hidpp::kPingWait, 0.1);
        dev->failWrites(platform::HidResult::error);
        start = clock.now();
        EXPECT_FALSE(s->call(1, 0x04, 0));
        EXPECT_FALSE(s->alive(1, 3));
        EXPECT_LT(clock.now() - start, 0.01);
    });
}

TEST_F(HidppSession, APingWithoutItsEchoEndsThatTryOnly) {
    auto dev = sim->add(
        {.vendorId = 0x046D,
         .descriptor = platform::HidDescriptorBuilder::vendor(0xFF00, 1, 0x11, 19, 19, 0)});
    int pings = 0;
    dev->onOutput([&](platform::SimDevice& d, const platform::SimReport& r) {
        ++pings;
        // The third try is echoed; the first two are not.
        const uint8_t echo = pings == 3 ? r.bytes[6] : 0x00;
        d.pushInput(HidppReceiver::longReply(r.bytes[1], 0x00, 0x15, {0x04, 0x05, echo}));
    });
    onThread([&] {
        auto s = Hidpp::Session::open(sim->devices({})[0], time);
        ASSERT_TRUE(s);
        const double start = clock.now();
        EXPECT_TRUE(s->alive(4, 3));
        EXPECT_EQ(pings, 3);
        // No try waited out its half second.
        EXPECT_LT(clock.now() - start, 0.2);
    });
    EXPECT_EQ(dev->outputs().at(0).bytes[6], Hidpp::kPingMark);
    EXPECT_EQ(dev->outputs().at(0).bytes[3], 0x15);
}

TEST_F(HidppSession, NamesAreGatheredFromPaddedChunks) {
    struct Case {
        const char* what;
        std::string name;
        std::optional<uint8_t> lengthByte;
        std::optional<std::string> expected;
    };
    const std::string longName(80, 'A');
    const Case cases[] = {
        {"short name, one chunk", "MX Master 3", std::nullopt, "MX Master 3"},
        {"two chunks", "Wireless Keyboard K270", std::nullopt, "Wireless Keyboard K270"},
        {"a length of 200 reads 64 bytes", longName, 200, std::string(64, 'A')},
        {"a length of 0 gives no name", "Gone", 0, std::nullopt},
        {"bytes that are not UTF-8 stop the name", "\xFF\xFEname", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        platform::FakeClock ck;
        FakeLinkTime t(ck);
        auto s2 = platform::SimHid::create(ck);
        platform::ScopedHidService use2(s2);
        HidppReceiver rx(
            *s2, {{1, {.features = {{0x0005, 3}}, .name = c.name, .nameLength = c.lengthByte}}});
        onThread([&] {
            auto s = Hidpp::Session::open(s2->devices({})[0], t);
            ASSERT_TRUE(s);
            EXPECT_EQ(s->name(1), c.expected) << c.what;
        });
    }
}

TEST_F(HidppSession, BatterySourcesAreTriedInOrder) {
    struct Case {
        const char* what;
        std::map<uint16_t, uint8_t> features;
        std::map<uint8_t, Bytes> answers;  // feature index -> results
        std::optional<int> pct;
        std::optional<std::string> detail;
        bool est;
    };
    const Case cases[] = {
        {"unified battery first",
         {{0x1004, 4}, {0x1000, 5}},
         {{4, {55}}, {5, {90}}},
         55,
         {},
         false},
        {"silent unified falls to the status",
         {{0x1004, 4}, {0x1000, 5}},
         {{5, {90}}},
         90,
         {},
         false},
        {"voltage", {{0x1001, 6}}, {{6, {0x0F, 0x48}}}, 68, "3.912 V", true},
        {"voltage at 1000 mV is no reading", {{0x1001, 6}}, {{6, {0x03, 0xE8}}}, {}, {}, false},
        {"one voltage byte is no reading", {{0x1001, 6}}, {{6, {0x0F}}}, {}, {}, false},
        {"no battery feature", {{0x0005, 3}}, {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        platform::FakeClock ck;
        FakeLinkTime t(ck);
        auto s2 = platform::SimHid::create(ck);
        platform::ScopedHidService use2(s2);
        HidppPaired p;
        p.features = c.features;
        p.answer = [&c](uint8_t f, uint8_t, const Bytes&) -> std::optional<Bytes> {
            auto it = c.answers.find(f);
            if (it == c.answers.end()) return std::nullopt;
            // Answers are cut to the length the case gives; the rest of the
            // report is zeros, so a one-byte voltage needs a short report.
            return it->second;
        };
        HidppReceiver rx(*s2, {{2, p}});
        if (std::string(c.what) == "one voltage byte is no reading") {
            // A report of five bytes: header and one result byte.
            rx.dev->onOutput([](platform::SimDevice& d, const platform::SimReport& r) {
                if (r.bytes[2] == 0x00 && r.bytes[3] == 0x05) {
                    const bool voltage = r.bytes[4] == 0x10 && r.bytes[5] == 0x01;
                    d.pushInput(
                        HidppReceiver::longReply(r.bytes[1], 0, 0x05, {uint8_t(voltage ? 6 : 0)}));
                    return;
                }
                d.pushInput({0x11, r.bytes[1], r.bytes[2], r.bytes[3], 0x0F});
            });
        }
        onThread([&] {
            auto s = Hidpp::Session::open(s2->devices({})[0], t);
            ASSERT_TRUE(s);
            const auto b = s->battery(2);
            ASSERT_EQ(b.has_value(), c.pct.has_value()) << c.what;
            if (!b) return;
            EXPECT_EQ(b->pct, *c.pct) << c.what;
            EXPECT_EQ(b->detail, c.detail) << c.what;
            EXPECT_EQ(b->est, c.est) << c.what;
        });
    }
}

TEST_F(HidppSession, ScanReadsEveryDeviceBehindEveryLogitechReceiver) {
    // A receiver with a mouse at 1 (battery from its voltage) and a keyboard
    // at 3 (unified battery, no name feature); 2 answers but has no battery.
    HidppPaired mouse;
    mouse.features = {{0x0005, 3}, {0x1001, 6}};
    mouse.name = "MX Anywhere 3";
    mouse.answer = [](uint8_t f, uint8_t, const Bytes&) -> std::optional<Bytes> {
        if (f == 6) return Bytes{0x0F, 0x48};
        return std::nullopt;
    };
    HidppPaired bare;
    bare.features = {};
    HidppPaired keyboard;
    keyboard.features = {{0x1004, 4}};
    keyboard.answer = [](uint8_t f, uint8_t, const Bytes&) -> std::optional<Bytes> {
        if (f == 4) return Bytes{77};
        return std::nullopt;
    };
    HidppReceiver rx(*sim, {{1, mouse}, {2, bare}, {3, keyboard}});
    // Other interfaces: a Logitech one on a standard page, and another maker's
    // vendor page. Neither is opened.
    auto plainLogi =
        sim->add({.vendorId = 0x046D, .productId = 0xC52B, .usagePage = 0x01, .usage = 0x02});
    auto otherVendor = sim->add({.vendorId = 0x1234, .usagePage = 0xFF00, .usage = 0x01});

    std::vector<Reading> found;
    onThread([&] { found = Hidpp::scan(time); });

    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "MX Anywhere 3");
    EXPECT_TRUE(found[0].isMouse);
    EXPECT_EQ(found[0].percent, 68);
    EXPECT_EQ(found[0].detail, "3.912 V");
    EXPECT_TRUE(found[0].estimated);
    EXPECT_EQ(found[0].source, Reading::Source::hidpp);
    EXPECT_FALSE(found[0].stale);
    EXPECT_EQ(found[1].name, "无线设备 3");
    EXPECT_FALSE(found[1].isMouse);
    EXPECT_EQ(found[1].percent, 77);
    EXPECT_EQ(found[1].detail, std::nullopt);
    EXPECT_FALSE(found[1].estimated);
    EXPECT_EQ(plainLogi->opensEver(), 0);
    EXPECT_EQ(otherVendor->opensEver(), 0);
    EXPECT_EQ(rx.dev->openCount(), 0) << "the session closes its interface";
    EXPECT_EQ(Hidpp::diag(),
              "HID 接口列表=已读 | 设备总数=3 | 找到罗技接收器 | 接口已打开 | 设备1在线 | "
              "设备2在线 | 设备2读电量失败 | 设备3在线");
}

TEST_F(HidppSession, AReceiverThatCannotBeOpenedIsNoted) {
    HidppReceiver rx(*sim, {});
    rx.dev->failOpen(true);
    std::vector<Reading> found;
    onThread([&] { found = Hidpp::scan(time); });
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(Hidpp::diag(), "HID 接口列表=已读 | 设备总数=1 | 找到罗技接收器 | 打开接口失败");
}

}  // namespace
}  // namespace ovik
