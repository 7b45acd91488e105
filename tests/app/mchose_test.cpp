/*
 * Tests the battery query for the MCHOSE receiver, from raw bytes up to a whole scan. The codec
 * tests feed single reports and names to the pure functions. The scan tests plug simulated devices
 * into a simulated HID service, where a callback on the receiver answers each request by pushing
 * input reports. The scan then sends a request, waits for a usable answer and tries again if none
 * comes. Waiting runs on a fake clock, so the tests can measure it, and diag() gives the text
 * trail of the latest scan.
 */
#include <gtest/gtest.h>

#include <thread>

#include "drivers/k99/mchose_rx_link.h"
#include "platform/hid/hid_descriptor_builder.h"
#include "platform/hid/sim_hid.h"
#include "shell_fakes.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::FakeLinkTime;

// Runs the body on a thread of its own and joins it, so everything the body wrote by reference is
// complete on return.
template <typename F>
void onThread(F body) {
    std::thread(body).join();
}

// An answer to the battery request: `battery` at report byte 40, `mode` at 42.
Bytes answer(uint8_t battery, uint8_t mode = 3, size_t len = 64) {
    // The zero fill matters: bytes 5 and 6 have to be zero for an answer to be accepted.
    Bytes r(len, 0x00);
    r[0] = 0xAA;
    r[1] = 0x05;
    // The guards allow reports too short to hold these bytes; with a length of 40 the last index
    // is 39.
    if (len > 40) r[40] = battery;
    if (len > 42) r[42] = mode;
    return r;
}

TEST(MchoseCodec, TheRequestIsFixed) {
    const Bytes req = Mchose::request();
    ASSERT_EQ(req.size(), 64u);
    EXPECT_EQ(Bytes(req.begin(), req.begin() + 5), Bytes({0x55, 0x05, 0x00, 0x38, 0x38}));
    EXPECT_TRUE(std::all_of(req.begin() + 5, req.end(), [](uint8_t b) { return b == 0; }));
}

TEST(MchoseCodec, OnlyWellFormedAnswersCarryAPayload) {
    struct Case {
        const char* what;
        Bytes report;
        bool payload;
    };
    // Each bad report differs from a good one in a single byte, so a refusal can have just one
    // cause.
    Bytes badHead = answer(0x55);
    badHead[1] = 0x06;
    Bytes badByte5 = answer(0x55);
    badByte5[5] = 0x01;
    Bytes badByte6 = answer(0x55);
    badByte6[6] = 0x10;
    // 48 bytes is the shortest accepted length. At 47 the battery byte is still present, but the
    // report is refused.
    const Case cases[] = {
        {"64 bytes", answer(0x55), true},
        {"exactly 48 bytes", answer(0x55, 3, 48), true},
        {"47 bytes", answer(0x55, 3, 47), false},
        {"wrong second byte", badHead, false},
        {"byte 5 not zero", badByte5, false},
        {"byte 6 not zero", badByte6, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        const auto p = Mchose::answerPayload(c.report);
        EXPECT_EQ(p.has_value(), c.payload) << c.what;
        if (p) {
            EXPECT_EQ((*p)[Mchose::kBatteryAt], 0x55) << c.what;
        }
    }
}

TEST(MchoseCodec, TheBatteryByteGivesLevelAndCharging) {
    struct Case {
        uint8_t b;
        std::optional<int> pct;
        std::optional<std::string> detail;
    };
    // The top bit means charging and the low seven bits are the level: 0xE4 is 228, which is 128 +
    // 100, so 100% and charging. 0x80 is a real 0% while charging, but 0x00 gives no reading.
    for (const Case& c : {Case{0x55, 85, {}}, Case{0xE4, 100, "充电中"}, Case{0x80, 0, "充电中"},
                          Case{0x01, 1, {}}, Case{0x00, {}, {}}}) {
        const auto r = Mchose::reading(c.b, "MCHOSE K99 2.4G", 1000.0);
        ASSERT_EQ(r.has_value(), c.pct.has_value()) << int(c.b);
        // The assertion above has already matched both sides, so from here on the expected
        // percentage is present too.
        if (!r) continue;
        EXPECT_EQ(r->percent, *c.pct) << int(c.b);
        EXPECT_EQ(r->detail, c.detail) << int(c.b);
        EXPECT_EQ(r->name, "K99");
        EXPECT_EQ(r->source, Reading::Source::mchose);
        EXPECT_FALSE(r->isMouse);
        EXPECT_FALSE(r->estimated);
        EXPECT_EQ(r->updated, 1000.0);
    }
}

TEST(MchoseCodec, NamesLoseTheMakerAndTheRadio) {
    // The maker's name is dropped only as a separate word, so "MCHOSEK99" stays whole. The "2.4G"
    // ending goes even when the maker is absent, and no name at all gives the maker's name.
    EXPECT_EQ(Mchose::shortName("MCHOSE K99 2.4G"), "K99");
    EXPECT_EQ(Mchose::shortName("MCHOSE G87 V2"), "G87 V2");
    EXPECT_EQ(Mchose::shortName("Receiver 2.4G"), "Receiver");
    EXPECT_EQ(Mchose::shortName("MCHOSEK99"), "MCHOSEK99");
    EXPECT_EQ(Mchose::shortName(std::nullopt), "MCHOSE");
}

class MchoseScan : public testing::Test {
  protected:
    std::shared_ptr<platform::SimDevice> addReceiver(std::string product = "MCHOSE K99 2.4G") {
        platform::SimDeviceProfile s;
        s.vendorId = 0x3837;
        s.productId = 0x3033;
        s.product = std::move(product);
        s.usagePage = 0x01;
        s.usage = 0x00;
        return sim->add(s);
    }
    std::vector<Reading> scan() {
        std::vector<Reading> out;
        onThread([&] { out = Mchose::scan(time); });
        return out;
    }

    // The order matters: the link time and the simulated service are both built from the clock,
    // and the last member is built from the service. Destruction runs the other way round.
    platform::FakeClock clock;
    FakeLinkTime time{clock};
    std::shared_ptr<platform::SimHid> sim = platform::SimHid::create(clock);
    platform::ScopedHidService use{sim};
};

TEST_F(MchoseScan, AnAnswerGivesOneReading) {
    auto rx = addReceiver();
    // The callback runs for each report written to the device, so the answer is waiting when the
    // scan starts to read. 0xD2 is 210, or 128 + 82, hence 82% and charging below.
    rx->onOutput(
        [](platform::SimDevice& d, const platform::SimReport&) { d.pushInput(answer(0xD2, 7)); });
    const auto found = scan();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "K99");
    EXPECT_EQ(found[0].percent, 82);
    EXPECT_EQ(found[0].detail, "充电中");
    EXPECT_EQ(Mchose::diag(), "找到迈从接收器 | 电量82% 模式7");
    ASSERT_EQ(rx->outputs().size(), 1u);
    EXPECT_EQ(rx->outputs()[0].bytes, Mchose::request());
    EXPECT_EQ(rx->openCount(), 0) << "nothing stays open between queries";
}

TEST_F(MchoseScan, ShortAndMalformedAnswersAreIgnoredUntilTheAttemptEnds) {
    auto rx = addReceiver();
    int sent = 0;
    rx->onOutput([&](platform::SimDevice& d, const platform::SimReport&) {
        // The first request gets only unusable reports. The second gets the same two and then
        // 0x40, which is 64%, so the scan also has to read past bad reports within one attempt.
        ++sent;
        d.pushInput(answer(0x55, 3, 40));  // short
        Bytes odd = answer(0x55);
        odd[5] = 0x02;
        d.pushInput(odd);
        if (sent == 2) d.pushInput(answer(0x40));
    });
    const double start = clock.now();
    const auto found = scan();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].percent, 64);
    EXPECT_EQ(sent, 2);
    // The first attempt waited out its 0.8 s.
    EXPECT_NEAR(clock.now() - start, Mchose::kAttemptWait, 0.05);
    EXPECT_EQ(Mchose::diag(), "找到迈从接收器 | 第1次无应答 | 电量64% 模式3");
}

TEST_F(MchoseScan, ASilentReceiverCostsThreeAttempts) {
    auto rx = addReceiver();
    const double start = clock.now();
    EXPECT_TRUE(scan().empty());
    EXPECT_EQ(rx->outputs().size(), 3u);
    EXPECT_NEAR(clock.now() - start, 3 * Mchose::kAttemptWait, 0.1);
    EXPECT_EQ(Mchose::diag(), "找到迈从接收器 | 第1次无应答 | 第2次无应答 | 第3次无应答");
}

TEST_F(MchoseScan, FailuresAreNamedInTheDiagnostics) {
    EXPECT_TRUE(scan().empty());
    EXPECT_EQ(Mchose::diag(), "没有迈从接收器");

    auto rx = addReceiver();
    // A zero battery byte is a well-formed answer, so the scan ends without a retry and reports
    // the device as not connected.
    rx->onOutput(
        [](platform::SimDevice& d, const platform::SimReport&) { d.pushInput(answer(0x00)); });
    EXPECT_TRUE(scan().empty());
    EXPECT_EQ(Mchose::diag(), "找到迈从接收器 | 电量0% 模式3 | 读数为 0，当作未连接");

    // A failed send ends the scan as well: the trail holds one failure and no further attempts.
    rx->failWrites(platform::HidResult::error);
    EXPECT_TRUE(scan().empty());
    EXPECT_EQ(Mchose::diag(), "找到迈从接收器 | 发送失败");

    // Writes are still set to fail here, but the trail names the open failure, because opening
    // comes first.
    rx->failOpen(true);
    EXPECT_TRUE(scan().empty());
    EXPECT_EQ(Mchose::diag(), "找到迈从接收器 | 打开接口失败");
}

TEST_F(MchoseScan, AMissingProductNameReadsMchose) {
    platform::SimDeviceProfile s;
    s.vendorId = 0x3837;
    s.productId = 0x3033;
    s.usagePage = 0x01;
    s.usage = 0x00;
    // The property is absent here, not an empty string, which leads to the fallback name.
    s.missing = {platform::HidProperty::product};
    auto rx = sim->add(s);
    rx->onOutput(
        [](platform::SimDevice& d, const platform::SimReport&) { d.pushInput(answer(50)); });
    const auto found = scan();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "MCHOSE");
}

TEST_F(MchoseScan, PresenceTestsMatchNamesInAnyCase) {
    EXPECT_FALSE(Mchose::isPresent());
    addReceiver("MCHOSE G87 V2 2.4G");
    EXPECT_TRUE(Mchose::isPresent());
    // The first argument is a name to look for and the second a name to leave out; case is ignored
    // in both. With only a G87 V2 plugged in, excluding it leaves nothing, while excluding "K99"
    // still finds it.
    EXPECT_TRUE(Mchose::isPresent("g87 v2"));
    EXPECT_FALSE(Mchose::isPresent("K99"));
    EXPECT_FALSE(Mchose::isPresent(std::nullopt, "G87 v2"));
    EXPECT_TRUE(Mchose::isPresent(std::nullopt, "K99"));
    // Another interface of the receiver does not count.
    sim->add(
        {.vendorId = 0x3837, .productId = 0x3033, .product = "MCHOSE K99", .usagePage = 0xFF00});
    // The added interface has the right ids and a matching name, but its usage page is 0xFF00, not
    // 0x01.
    EXPECT_FALSE(Mchose::isPresent("K99"));

    EXPECT_FALSE(Mchose::isWiredPresent());
    // The cable connection is told apart by its product id, 0x2020; the receiver interfaces added
    // above did not count as wired.
    sim->add({.vendorId = 0x3837, .productId = 0x2020, .usagePage = 0xFF00});
    EXPECT_TRUE(Mchose::isWiredPresent());
}

}  // namespace
}  // namespace ovik
