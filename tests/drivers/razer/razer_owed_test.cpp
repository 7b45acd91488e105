// A Razer V3 Pro TKL hand-back cut short: the set effect that brings the
// stored effect back is owed from the first frame on, survives a quit whose
// writes fail, and the next run writes it right after the transaction-id
// probe, before it reads the stored effect; a stored text the family would
// never write is set aside. Reports are written out from the protocol's
// table (90 bytes: tid at 1, size at 5, class and id at 6 and 7, arguments
// from 8, the XOR of bytes 2 to 87 at 88).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/driver_log.h"
#include "drivers/razer/razer_link.h"
#include "drivers/razer/sim/sim_razer.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::HidResult;
using sim::SimRazer;

constexpr const char* kKey = "razer-v3pro-tkl.pendingBack";

Bytes report(uint8_t tid, uint8_t size, uint8_t cls, uint8_t id, std::initializer_list<uint8_t> a,
             uint8_t check) {
    Bytes b(90, 0);
    b[1] = tid;
    b[5] = size;
    b[6] = cls;
    b[7] = id;
    std::copy(a.begin(), a.end(), b.begin() + 8);
    b[88] = check;
    return b;
}

// The probe with tid 1F, the stored-effect query, and the set effect of the
// simulated keyboard's stored effect 1 (size 9, its parameter 01), not
// stored: 09 ^ 0F ^ 02 ^ 05 ^ 01 ^ 01 = 0x01.
const Bytes kProbe = report(0x1F, 0x16, 0x00, 0x82, {}, 0x94);
const Bytes kQuery = report(0x1F, 0x0C, 0x0F, 0x82, {0x01, 0x05}, 0x85);
const Bytes kRestore = report(0x1F, 0x09, 0x0F, 0x02, {0x00, 0x05, 0x01, 0x01}, 0x01);

std::string hexOf(const Bytes& b) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t x : b) {
        out += digits[x >> 4];
        out += digits[x & 15];
    }
    return out;
}

// "f 00 " and the 90 bytes: 00 1F 00 00 00 09 0F 02 00 05 01 01, zeros, 01 at 88, 00.
const std::string kOwed = "f 00 001F000000090F0200050101" + std::string(2 * 76, '0') + "0100";

Frame colours(uint8_t v) {
    return Frame(kFrameBytes, v);
}

class RazerOwed : public testing::Test {
  protected:
    void SetUp() override {
        platform::WillTerminate::resetForTesting();
        platform::installSettings(platform::makeMemorySettings());
    }
    void TearDown() override { platform::WillTerminate::resetForTesting(); }

    platform::FakeClock clock;
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    static std::optional<std::string> stored() { return platform::settings().text(kKey); }
    static std::vector<Bytes> sent(const SimRazer& kb) {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->features()) out.push_back(r.bytes);
        return out;
    }
};

TEST_F(RazerOwed, TheTextIsTheSetEffectWrittenOut) {
    ASSERT_EQ(kRestore.size(), 90u);
    EXPECT_EQ(kOwed, "f 00 " + hexOf(kRestore));
}

TEST_F(RazerOwed, AHandBackCutShortIsWrittenByTheNextRunBeforeItReads) {
    SimRazer kb(*hid);
    {
        RazerKbLink link("razer-v3pro-tkl", {}, time);
        EXPECT_FALSE(stored().has_value());
        ASSERT_TRUE(link.send(colours(0x30)));
        EXPECT_EQ(stored(), kOwed);
        kb.device()->failWrites(HidResult::timeout);
        platform::WillTerminate::post();
        EXPECT_EQ(log.count("[razer-v3pro-tkl] 停止:NOSTORE 写回原灯效 失败"), 1);
    }
    EXPECT_EQ(kb.effect(), 8) << "still showing our frame";
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(stored(), kOwed) << "still owed";

    // The next run.
    platform::WillTerminate::resetForTesting();
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    clock.advance(5);
    RazerKbLink next("razer-v3pro-tkl", {}, time);
    ASSERT_TRUE(next.send(colours(0x50)));
    const auto out = sent(kb);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(std::vector<Bytes>(out.begin(), out.begin() + 3),
              (std::vector<Bytes>{kProbe, kRestore, kQuery}));
    EXPECT_TRUE(log.has("[razer-v3pro-tkl] 上次退出没交还完:已写回键盘自己的灯光"));
    EXPECT_EQ(stored(), kOwed) << "this run's frame owes it again";
    EXPECT_EQ(kb.strange(), 0);

    next.release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(stored().has_value()) << "nothing owed any more";
}

// A failed frame closed the device: the quit opens it again for the
// give-back, and then nothing is owed.
TEST_F(RazerOwed, TheQuitAfterAFailedFrameStillGivesTheEffectBack) {
    SimRazer kb(*hid);
    RazerKbLink link("razer-v3pro-tkl", {}, time);
    ASSERT_TRUE(link.send(colours(0x30)));
    kb.device()->failWrites(HidResult::error, 1);
    EXPECT_FALSE(link.send(colours(0x60)));
    ASSERT_FALSE(kb.handedBack());
    kb.device()->clearReports();
    platform::WillTerminate::post();
    const auto out = sent(kb);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), kRestore);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(stored().has_value());
    EXPECT_EQ(kb.device()->openCount(), 0);
}

// Only a set effect of a stored effect, not stored, as a feature report, is
// ever written from the settings.
TEST_F(RazerOwed, AStoredTextItWouldNeverWriteIsSetAside) {
    const auto with = [](Bytes b, size_t at, uint8_t v) {
        b[at] = v;
        uint8_t x = 0;
        for (size_t i = 2; i <= 87; ++i) x ^= b[i];
        b[88] = x;
        return "f 00 " + hexOf(b);
    };
    const std::vector<std::string> refused = {
        with(kRestore, 8, 0x01),                     // stored in the keyboard
        with(kRestore, 9, 0x00),                     // the frame's LED group
        with(kRestore, 10, 0x08),                    // the frame's effect
        with(kRestore, 7, 0x03),                     // a row report
        kOwed.substr(0, kOwed.size() - 4) + "0000",  // a wrong check byte
        "o 00 " + hexOf(kRestore),                   // an output report
        "f 01 " + hexOf(kRestore),                   // report id 1
        "f 00 001F",                                 // cut short
    };
    for (const std::string& bad : refused) {
        SCOPED_TRACE(bad.substr(0, 40));
        platform::installSettings(platform::makeMemorySettings());
        const auto here = platform::SimHid::create(clock);
        platform::ScopedHidService useHere{here};
        SimRazer kb(*here);
        platform::settings().set(kKey, bad);
        RazerKbLink link("razer-v3pro-tkl", {}, time);
        ASSERT_TRUE(link.send(colours(0x30)));
        const auto out = sent(kb);
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(std::vector<Bytes>(out.begin(), out.begin() + 2),
                  (std::vector<Bytes>{kProbe, kQuery}));
        EXPECT_EQ(platform::settings().text(std::string(kKey) + ".damaged"), bad);
        EXPECT_EQ(stored(), kOwed) << "this run's own debt";
        EXPECT_EQ(kb.strange(), 0);
        link.release();
    }
}

}  // namespace
}  // namespace ovik
