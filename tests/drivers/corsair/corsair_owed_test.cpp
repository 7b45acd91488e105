// A Corsair hand-back cut short: what is owed is kept from the take-over on,
// survives a quit whose writes fail, and the next run's first take-over
// writes it before it reads the keyboard; a stored text the family would
// never write is set aside. Expected reports are written out from the
// protocols' tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/corsair/corsair_k100_link.h"
#include "drivers/corsair/corsair_k70_link.h"
#include "drivers/corsair/sim/sim_corsair.h"
#include "drivers/driver_log.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::HidResult;
using sim::SimCorsair;

// Cuts as well as fills: a report longer than n would lose its tail, so n must be at least the
// length of the bytes written out.
Bytes fit(Bytes b, size_t n) {
    b.resize(n, 0);
    return b;
}

// 20 keys on LEDs 0..19 of a 20-LED keyboard.
Corsair::Map smallMap() {
    Corsair::Map m;
    m.hwLeds = 20;
    for (int s = 0; s < 20; ++s) {
        // Slot s sits on LED s, the same pairing the k100() and k70() profiles give the simulated
        // keyboard, so map and device agree on all 20 keys.
        m.hw.push_back(s);
        m.keys.push_back({s, "K" + std::to_string(s), 0, {}});
    }
    return m;
}

// Fills 60 bytes, 20 slots of three, and leaves the rest of the frame black. colours(1) runs 1 to
// 60 and colours(2) runs 2 to 61, so the two differ in every filled byte and the second cannot
// pass for an unchanged frame.
Frame colours(uint8_t v) {
    Frame f(kFrameBytes, 0);
    for (size_t i = 0; i < 60; ++i) f[i] = uint8_t(v + i);
    return f;
}

// Counts hex digits, not bytes, two to a byte: 08050100 is 8 digits, and zeros(120) brings it to
// 128, a 64-byte report.
std::string zeros(size_t hexDigits) {
    return std::string(hexDigits, '0');
}

// Stands in for the machine across several runs of the program: a test destroys one link and
// builds another while the clock, the HID service, the settings and the log stay. What a second
// link knows of the first can therefore come only from the settings or from the keyboard.
class CorsairOwed : public testing::Test {
  protected:
    void SetUp() override {
        platform::WillTerminate::resetForTesting();
        // A fresh store for each test; a debt left by an earlier test would otherwise be written
        // at this one's first take-over and shift the expected reports.
        platform::installSettings(platform::makeMemorySettings());
    }
    void TearDown() override { platform::WillTerminate::resetForTesting(); }

    // Declared first because hid and time are both built from it, and members are built in the
    // order they are declared.
    platform::FakeClock clock;
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    static sim::SimCorsairProfile k100() {
        sim::SimCorsairProfile p;
        p.kind = sim::SimCorsairProfile::Kind::k100;
        p.pid = 0x1B7C;
        p.product = "K100";
        // Sets the length of the owed reports: the stored text is expected to hold 64-byte reports
        // because this interface takes 64.
        p.maxOutput = 64;
        p.hwLeds = 20;
        for (int s = 0; s < 20; ++s) p.leds.emplace_back(s, s);
        return p;
    }
    static sim::SimCorsairProfile k70() {
        sim::SimCorsairProfile p;
        p.kind = sim::SimCorsairProfile::Kind::k70;
        p.hwLeds = 20;
        for (int s = 0; s < 20; ++s) p.leds.emplace_back(s, s);
        return p;
    }
    static std::vector<Bytes> sent(const SimCorsair& kb) {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->outputs()) out.push_back(r.bytes);
        return out;
    }
    // An empty optional means that nothing is stored under the key, which is how the tests tell a
    // paid debt from an open one.
    static std::optional<std::string> stored(const char* key) {
        return platform::settings().text(key);
    }
};

// K100 through 64-byte reports: close handle 0 (08 05 01 00) and hardware
// mode (08 01 03 00 01), each filled with 0 to 64 bytes.
const std::string kK100Owed = "o 00 08050100" + zeros(120) + "\no 00 0801030001" + zeros(118);

TEST_F(CorsairOwed, K100HandBackCutShortIsWrittenByTheNextTakeOverBeforeItReads) {
    SimCorsair kb(*hid, k100());
    {
        CorsairK100Link link(time, smallMap());
        ASSERT_TRUE(link.send(colours(1)));
        ASSERT_TRUE(link.waitIdle());
        ASSERT_TRUE(kb.softwareMode());
        // Checked while the link is still running and before any hand-back is tried, so the debt
        // is on record even if the program ends without a quit.
        EXPECT_EQ(stored(CorsairK100Link::kOwedKey), kK100Owed);
        // No count is given, so the fault stays until it is lifted below. Both hand-back reports
        // fail, and so would anything sent while the link is being destroyed.
        kb.device()->failWrites(HidResult::timeout);
        link.quit();
        EXPECT_TRUE(log.count("[corsair-k100] 停止:交还键盘自带灯效没成功") == 1);
    }
    EXPECT_FALSE(kb.handedBack());
    EXPECT_TRUE(kb.softwareMode());
    EXPECT_EQ(stored(CorsairK100Link::kOwedKey), kK100Owed) << "still owed";

    // The next run.
    platform::WillTerminate::resetForTesting();
    // Lifts the standing fault before the next link starts, and the cleared reports make the next
    // run's first write the first entry of sent().
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    clock.advance(2);
    CorsairK100Link next(time, smallMap());
    ASSERT_TRUE(next.send(colours(2)));
    ASSERT_TRUE(next.waitIdle());
    const auto out = sent(kb);
    // Must stop the test when there are fewer than five reports, because the range built from
    // begin() + 5 below would run past the end.
    ASSERT_GE(out.size(), 5u);
    // The order is the point: a mode read ahead of the two owed reports would find the software
    // mode the first run left behind, not the keyboard's own.
    const std::vector<Bytes> head = {
        fit({0x08, 0x05, 0x01, 0x00}, 64),        // close handle 0
        fit({0x08, 0x01, 0x03, 0x00, 0x01}, 64),  // hardware mode
        fit({0x08, 0x02, 0x03, 0x00}, 64),        // only then: read the mode
        fit({0x08, 0x01, 0x03, 0x00, 0x02}, 64),  // software mode
        fit({0x08, 0x0D, 0x00, 0x22}, 64),        // open the lighting resource
    };
    EXPECT_EQ(std::vector<Bytes>(out.begin(), out.begin() + 5), head);
    EXPECT_TRUE(log.has("[corsair-k100] 上次退出没交还完:已写回键盘自己的灯光"));
    // The mode read found the keyboard's own mode (1, hardware).
    EXPECT_EQ(log.count("[corsair-k100] 进软件模式:读模式 00 02 00 01 00 00"), 2) << "in both runs";
    // Mode 2 would appear in this line if the read had come before the write-back. The log belongs
    // to the fixture and covers both runs, so this rules it out for each.
    EXPECT_EQ(log.count("[corsair-k100] 进软件模式:读模式 00 02 00 02"), 0);
    // The text equals the old debt, so this line alone does not show that the old one was cleared;
    // the empty key after release() below shows that a completed hand-back removes it.
    EXPECT_EQ(stored(CorsairK100Link::kOwedKey), kK100Owed) << "this run's take-over owes it again";
    EXPECT_EQ(kb.strange(), 0);

    next.release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(stored(CorsairK100Link::kOwedKey).has_value()) << "nothing owed any more";
}

// A failed frame closed the interface: the release, and so the quit, opens
// it again and hands the keyboard back, and then nothing is owed.
TEST_F(CorsairOwed, K100ReleaseAfterAFailedFrameStillHandsBack) {
    // The settings are shared by both passes. The first must end with nothing stored, as checked
    // at the end of the loop body, or the second would begin with an old debt to write.
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "release");
        platform::WillTerminate::resetForTesting();
        // A service and keyboard of its own for each pass, installed over the fixture's until the
        // pass ends, so reports and open counts start from zero.
        const auto here = platform::SimHid::create(clock);
        const platform::ScopedHidService useHere(here);
        SimCorsair kb(*here, k100());
        CorsairK100Link link(time, smallMap());
        ASSERT_TRUE(link.send(colours(1)));
        ASSERT_TRUE(link.waitIdle());
        // Fails one write only: the frame is lost and the interface dropped, but the hand-back
        // that follows can get through.
        kb.device()->failWrites(HidResult::error, 1);
        // Still answers true, since the frame is only handed over here; the failure shows in
        // connected() once waitIdle() has returned.
        ASSERT_TRUE(link.send(colours(2)));
        ASSERT_TRUE(link.waitIdle());
        ASSERT_FALSE(link.connected());
        kb.device()->clearReports();
        if (quit) {
            platform::WillTerminate::post();
        } else {
            link.release();
        }
        // Compared whole, not just at the head: the reopened interface gets the two hand-back
        // reports and nothing else, neither a mode read nor a new take-over.
        EXPECT_EQ(sent(kb), (std::vector<Bytes>{fit({0x08, 0x05, 0x01, 0x00}, 64),
                                                fit({0x08, 0x01, 0x03, 0x00, 0x01}, 64)}));
        EXPECT_TRUE(kb.handedBack());
        EXPECT_FALSE(stored(CorsairK100Link::kOwedKey).has_value());
        EXPECT_EQ(kb.device()->openCount(), 0);
    }
}

// What the settings file holds is checked report by report: anything but
// the hand-back's own two reports is set aside and never written.
TEST_F(CorsairOwed, K100StoredTextItWouldNeverWriteIsSetAside) {
    const std::string softwareMode = "o 00 0801030002" + zeros(118);
    // Differs from the take-over's own open report, 08 0D 00 22, in the last byte alone.
    const std::string otherResource = "o 00 080D0023" + zeros(120);
    // The bytes are those of the real hardware-mode report; only the leading f in place of o makes
    // it wrong.
    const std::string feature = "f 00 0801030001" + zeros(118);
    const std::string shortClose = "o 00 08050100" + zeros(40);  // 24 bytes
    // The hand-back as a 1024-byte interface would take it, and at 65 bytes:
    // this keyboard's interface has 64.
    const std::string at1024 =
        "o 00 08050100" + zeros(2040) + "\no 00 0801030001" + zeros(2038);
    // One byte too long: 8 + 122 and 10 + 120 digits both make 130, which is 65 bytes.
    const std::string at65 = "o 00 08050100" + zeros(122) + "\no 00 0801030001" + zeros(120);
    const std::string close = "o 00 08050100" + zeros(120);
    const std::string hardware = "o 00 0801030001" + zeros(118);
    // 256 lines, each a valid close report on its own. A line is 5 + 128 = 133 characters, so with
    // 255 line breaks the text is 34303 characters long.
    std::string longest = close;
    for (int i = 1; i < 256; ++i) longest += "\n" + close;
    // The log runs on through all passes, so the expected count of the line grows by one each
    // time, from 1 to 12.
    int n = 0;
    // Valid reports are not enough: the close alone, the two in reverse order, and the full pair
    // with a third line after it are refused too. The text has to be the whole hand-back, in order
    // and with nothing added.
    for (const std::string& bad :
         {softwareMode, otherResource, feature, shortClose, std::string("o 00 zz"),
          "o 00 08050100" + zeros(120) + "\n" + softwareMode, at1024, at65, close,
          hardware + "\n" + close, kK100Owed + "\n" + hardware, longest}) {
        SCOPED_TRACE(bad.substr(0, 20));
        // Without a new store the .damaged copy from the pass before would still be there, and the
        // check on it would start from an old value.
        platform::installSettings(platform::makeMemorySettings());
        const auto here = platform::SimHid::create(clock);
        platform::ScopedHidService useHere{here};
        SimCorsair kb(*here, k100());
        // Has to be in place before the first send(), because the stored debt is looked at during
        // the take-over that frame sets off.
        platform::settings().set(CorsairK100Link::kOwedKey, bad);
        CorsairK100Link link(time, smallMap());
        ASSERT_TRUE(link.send(colours(1)));
        ASSERT_TRUE(link.waitIdle());
        const auto out = sent(kb);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.front(), fit({0x08, 0x02, 0x03, 0x00}, 64)) << "the take-over reads first";
        // The refused text is kept unchanged under a second key, since the first key is taken over
        // by this run's own debt.
        EXPECT_EQ(platform::settings().text(std::string(CorsairK100Link::kOwedKey) + ".damaged"),
                  bad);
        EXPECT_EQ(stored(CorsairK100Link::kOwedKey), kK100Owed) << "this run's own debt";
        EXPECT_EQ(log.count("[corsair-k100] 上次没交还完的灯光设置看不懂,不写(原文另存为 "
                            "corsair-k100.pendingBack.damaged)"),
                  ++n);
        link.release();
        EXPECT_TRUE(kb.handedBack());
    }
}

// K70: 07 05 01 00 03 and 07 04 01, each filled with 0 to 64 bytes.
const std::string kK70Owed = "o 00 0705010003" + zeros(118) + "\no 00 070401" + zeros(122);

TEST_F(CorsairOwed, K70HandBackCutShortIsWrittenByTheNextTakeOverFirst) {
    SimCorsair kb(*hid, k70());
    {
        CorsairK70Link link(time, smallMap());
        ASSERT_TRUE(link.send(colours(1)));
        ASSERT_TRUE(link.waitIdle());
        EXPECT_EQ(stored(CorsairK70Link::kOwedKey), kK70Owed);
        kb.device()->failWrites(HidResult::timeout);
        link.quit();
        EXPECT_TRUE(log.count("[corsair-k70mk2] 停止:交还键盘自带灯效没成功") == 1);
    }
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(stored(CorsairK70Link::kOwedKey), kK70Owed) << "still owed";

    platform::WillTerminate::resetForTesting();
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    clock.advance(2);
    CorsairK70Link next(time, smallMap());
    ASSERT_TRUE(next.send(colours(2)));
    ASSERT_TRUE(next.waitIdle());
    const auto out = sent(kb);
    ASSERT_GE(out.size(), 4u);
    // The K70 take-over has no mode read, so the two owed reports are followed directly by 0E 01.
    const std::vector<Bytes> head = {
        fit({0x07, 0x05, 0x01, 0x00, 0x03}, 64),  // leave software control
        fit({0x07, 0x04, 0x01}, 64),              // the hand-back's end
        fit({0x0E, 0x01}, 64),                    // only then the take-over
        fit({0x07, 0x05, 0x02, 0x00, 0x03}, 64),
    };
    EXPECT_EQ(std::vector<Bytes>(out.begin(), out.begin() + 4), head);
    EXPECT_TRUE(log.has("[corsair-k70mk2] 上次退出没交还完:已写回键盘自己的灯光"));
    EXPECT_EQ(kb.strange(), 0);
    next.release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(stored(CorsairK70Link::kOwedKey).has_value());
}

// Drives the simulated keyboards through a raw handle, with no link, because the tests above rely
// on handedBack() staying false until the full sequence has arrived.
TEST_F(CorsairOwed, SimulatedKeyboardsLeftTakenOverAreBackOnlyAfterTheWholeHandBack) {
    {
        SimCorsair kb(*hid, k100());
        ASSERT_TRUE(kb.leaveTakenOver());
        EXPECT_TRUE(kb.softwareMode());
        EXPECT_FALSE(kb.handedBack());
        // Hardware mode alone, the resource still open: not the whole hand-back.
        auto h = platform::hidOpen(kb.device()->ref());
        ASSERT_TRUE(h);
        EXPECT_EQ(h->setReport(platform::HidReportType::output, 0,
                               fit({0x08, 0x01, 0x03, 0x00, 0x01}, 64)),
                  HidResult::ok);
        EXPECT_FALSE(kb.handedBack());
        // Puts the keyboard back into the taken-over state, as the lone hardware-mode report has
        // already acted on it; the handle opened before stays in use.
        ASSERT_TRUE(kb.leaveTakenOver());
        EXPECT_EQ(
            h->setReport(platform::HidReportType::output, 0, fit({0x08, 0x05, 0x01, 0x00}, 64)),
            HidResult::ok);
        EXPECT_EQ(h->setReport(platform::HidReportType::output, 0,
                               fit({0x08, 0x01, 0x03, 0x00, 0x01}, 64)),
                  HidResult::ok);
        EXPECT_TRUE(kb.handedBack());
        h->close();
    }
    {
        SimCorsair kb(*hid, k70());
        ASSERT_TRUE(kb.leaveTakenOver());
        EXPECT_TRUE(kb.softwareMode());
        EXPECT_FALSE(kb.handedBack());
        auto h = platform::hidOpen(kb.device()->ref());
        ASSERT_TRUE(h);
        EXPECT_EQ(h->setReport(platform::HidReportType::output, 0, fit({0x07, 0x04, 0x01}, 64)),
                  HidResult::ok);
        EXPECT_FALSE(kb.handedBack()) << "07 04 01 without 07 05 01 00 03 first";
        // Unlike the K100 part, this goes on without leaveTakenOver(): the early 07 04 01 does not
        // count, and the pair sent in order still completes the hand-back.
        EXPECT_EQ(h->setReport(platform::HidReportType::output, 0,
                               fit({0x07, 0x05, 0x01, 0x00, 0x03}, 64)),
                  HidResult::ok);
        EXPECT_EQ(h->setReport(platform::HidReportType::output, 0, fit({0x07, 0x04, 0x01}, 64)),
                  HidResult::ok);
        EXPECT_TRUE(kb.handedBack());
        h->close();
    }
}

}  // namespace
}  // namespace ovik
