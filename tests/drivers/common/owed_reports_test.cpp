// A hand-back kept as its reports: the stored text (written out here, both
// limits from either side), paying it on a simulated keyboard, a write that
// fails part-way, and a text the settings file changed into something the
// family would never write.
#include "drivers/common/owed_reports.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "boards/hid_find.h"
#include "drivers/driver_log.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using platform::HidReportType;
using platform::HidResult;
using Bytes = std::vector<uint8_t>;

// A line is the type letter, the id as two digits and the bytes, with a newline between lines and
// none at the end. The id is written apart from the bytes even when the first byte repeats it, as
// 06 does in the feature report.
TEST(OwedReportsText, IsOneLinePerReportInUpperCaseHex) {
    const std::vector<OwedReport> reports = {
        {.type = HidReportType::output, .id = 0, .bytes = {0x07, 0x03, 0x01, 0xC9}},
        {.type = HidReportType::feature, .id = 0x06, .bytes = {0x06, 0xAB}},
    };
    EXPECT_EQ(OwedReports::text(reports), "o 00 070301C9\nf 06 06AB");
    EXPECT_EQ(OwedReports::parse("o 00 070301C9\nf 06 06AB"), reports);
    EXPECT_EQ(OwedReports::text({}), "");
    EXPECT_EQ(OwedReports::parse(""), std::vector<OwedReport>{});
}

TEST(OwedReportsText, RefusesWhatItWouldNotWrite) {
    // Each text breaks one rule: no bytes, unknown type, one-digit id, odd digit count, a digit
    // that is not hex, a trailing newline, an empty line, lower case, a missing space, a leading
    // space. Parsing is this strict so that a changed text is not half understood and written to a
    // keyboard.
    for (const std::string bad : {"o 00 ", "x 00 01", "o 0 01", "o 00 1", "o 00 0g", "o 00 01\n",
                                  "o 00 01\n\no 00 02", "o 00 ab", "o00 01", " o 00 01"}) {
        EXPECT_FALSE(OwedReports::parse(bad).has_value()) << '"' << bad << '"';
    }
    EXPECT_FALSE(OwedReports::text({{.bytes = {}}}).has_value()) << "an empty report";
}

TEST(OwedReportsText, KeepsOneLimitOnBothSides) {
    // 1024 bytes are the most one report may have. They become 2048 digits after the 5 characters
    // of "o 00 ", so 2053 in all.
    const OwedReport longest{.bytes = Bytes(1024, 0x5A)};
    const OwedReport tooLong{.bytes = Bytes(1025, 0x5A)};
    const auto text = OwedReports::text({longest});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->size(), 5u + 2048u);
    EXPECT_EQ(OwedReports::parse(*text), std::vector<OwedReport>{longest});
    EXPECT_FALSE(OwedReports::text({tooLong}).has_value());
    // 2050 digits are 1025 bytes, one too many, so reading refuses the same length as writing
    // does.
    EXPECT_FALSE(OwedReports::parse("o 00 " + std::string(2050, 'A')).has_value());

    // 256 reports are the most one debt may have. The 257th is refused both when the text is made
    // and when a line is added to a full text by hand.
    const std::vector<OwedReport> most(256, OwedReport{.bytes = {0x01}});
    const auto full = OwedReports::text(most);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(OwedReports::parse(*full), most);
    std::vector<OwedReport> over = most;
    over.push_back(OwedReport{.bytes = {0x01}});
    EXPECT_FALSE(OwedReports::text(over).has_value());
    EXPECT_FALSE(OwedReports::parse(*full + "\no 00 01").has_value());
}

// Each test gets fresh settings in memory, so no debt passes from one test to the next. The clock
// is declared first because the simulated HID service and the link time are built from it, and the
// device comes from that service.
class OwedReportsPay : public testing::Test {
  protected:
    void SetUp() override { platform::installSettings(platform::makeMemorySettings()); }

    platform::FakeClock clock;
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<platform::SimDevice> dev =
        hid->add({.vendorId = 0x1234, .productId = 0x5678, .usagePage = 0xFF00, .usage = 1});
    sim::FakeLinkTime time{clock};
    testing_support::DriverLog log;
    const OwedHandBack owed{"test.pendingBack"};
    std::vector<std::string> lines;
    // Collects the lines that pay reports, so tests can compare them without the driver log.
    OwedReports::Log keepLine = [this](const std::string& l) { lines.push_back(l); };

    platform::HidHandleRef open() { return platform::hidOpen(dev->ref()); }
};

TEST_F(OwedReportsPay, WritesEveryReportInOrderThenOwesNothing) {
    ASSERT_TRUE(OwedReports::keep(owed, {{.bytes = {0x00, 0x6B}},
                                         {.type = HidReportType::feature, .id = 6, .bytes = {0x06, 0x01}}}));
    const auto h = open();
    ASSERT_TRUE(h);
    // The empty argument is the family's list: with none given, any report that parses may be
    // written. 0.02 is the gap between reports in seconds.
    EXPECT_TRUE(OwedReports::pay(*h, owed, {}, time, 0.02, keepLine));
    const auto sent = dev->reports();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind, platform::SimReportKind::output);
    EXPECT_EQ(sent[0].bytes, (Bytes{0x00, 0x6B}));
    // The type decides the call: a feature report goes out as setFeature with its id, and its
    // bytes still begin with that id.
    EXPECT_EQ(sent[1].kind, platform::SimReportKind::setFeature);
    EXPECT_EQ(sent[1].reportId, 6);
    EXPECT_EQ(sent[1].bytes, (Bytes{0x06, 0x01}));
    EXPECT_FALSE(owed.stored().has_value());
    EXPECT_EQ(lines, std::vector<std::string>{"上次退出没交还完:已写回键盘自己的灯光"});
}

TEST_F(OwedReportsPay, AWriteThatFailsPartWayKeepsAllOfItForTheNextAttempt) {
    const std::vector<OwedReport> debt = {{.bytes = {0x00, 0x01}}, {.bytes = {0x00, 0x02}}};
    ASSERT_TRUE(OwedReports::keep(owed, debt));
    // The whole stored text is remembered, so the comparison below also catches a debt shortened
    // to the reports not yet sent.
    const auto kept = owed.stored();
    const auto h = open();
    dev->failWrites(HidResult::timeout);
    EXPECT_FALSE(OwedReports::pay(*h, owed, {}, time, 0, keepLine));
    EXPECT_EQ(owed.stored(), kept);
    // Writes work again, and the record is cleared so that the count below is of the second
    // attempt alone. That attempt starts from the first report again.
    dev->failWrites(HidResult::ok, 0);
    dev->clearReports();
    EXPECT_TRUE(OwedReports::pay(*h, owed, {}, time, 0, keepLine));
    ASSERT_EQ(dev->outputs().size(), 2u);
    EXPECT_EQ(dev->outputs()[1].bytes, (Bytes{0x00, 0x02}));
}

TEST_F(OwedReportsPay, ADebtWithAReportTheFamilyNeverWritesIsSetAsideUnwritten) {
    // The second report would pass the list, yet it is not written either: the whole debt is
    // judged before the first write, so a keyboard never gets half of a refused one.
    platform::settings().set(owed.key(), "o 00 00FF\no 00 006B");
    const auto only6B = [](const OwedReport& r) { return r.bytes.size() == 2 && r.bytes[1] == 0x6B; };
    const auto h = open();
    // True although nothing was written: the debt is out of the way, and a take-over need not fail
    // over it again.
    EXPECT_TRUE(OwedReports::pay(*h, owed, only6B, time, 0, keepLine));
    EXPECT_TRUE(dev->reports().empty());
    EXPECT_FALSE(owed.stored().has_value());
    EXPECT_EQ(platform::settings().text("test.pendingBack.damaged"), "o 00 00FF\no 00 006B");

    // A text that does not parse takes the same way as a refused one, and its copy replaces the
    // earlier one under the damaged key.
    platform::settings().set(owed.key(), "not a debt");
    EXPECT_TRUE(OwedReports::pay(*h, owed, {}, time, 0, keepLine));
    EXPECT_TRUE(dev->reports().empty());
    EXPECT_EQ(platform::settings().text("test.pendingBack.damaged"), "not a debt");
}

// FirstDebt remembers whether the last run's debt is settled. Failed attempts leave it open and
// the first success closes it, after which it no longer touches what is stored.
TEST_F(OwedReportsPay, TheFirstTakeOverPaysTheLastRunsDebtAndLaterOnesLeaveThisRunsOwn) {
    const std::vector<OwedReport> last = {{.bytes = {0x00, 0x01}}};
    ASSERT_TRUE(OwedReports::keep(owed, last));
    const auto h = open();
    OwedReports::FirstDebt debt;
    {
        // The launch is writing it back just now: this take-over fails.
        const ExchangeTurns::Turn launch = owed.launchTurn();
        ASSERT_TRUE(launch);
        // The key's turn is taken before anything is written, so launch and take-over cannot both
        // write the same debt.
        EXPECT_FALSE(debt.pay(h.get(), owed, {}, time, 0, keepLine));
        EXPECT_TRUE(dev->reports().empty());
    }
    // A missing handle must not count as settled, or the debt would be skipped once the keyboard
    // is there.
    EXPECT_FALSE(debt.pay(nullptr, owed, {}, time, 0, keepLine)) << "no device, nothing paid";
    dev->failWrites(HidResult::timeout);
    EXPECT_FALSE(debt.pay(h.get(), owed, {}, time, 0, keepLine));
    EXPECT_TRUE(owed.stored().has_value()) << "a failed write keeps the debt";
    dev->failWrites(HidResult::ok, 0);
    dev->clearReports();
    EXPECT_TRUE(debt.pay(h.get(), owed, {}, time, 0, keepLine));
    ASSERT_EQ(dev->outputs().size(), 1u);
    EXPECT_EQ(dev->outputs()[0].bytes, (Bytes{0x00, 0x01}));
    EXPECT_FALSE(owed.stored().has_value());

    // What the take-over keeps from here on is this run's: the hand-back's.
    ASSERT_TRUE(OwedReports::keep(owed, {{.bytes = {0x00, 0x02}}}));
    dev->clearReports();
    // Reports success without writing. Paying here would send this run's own debt to the keyboard
    // in the middle of play and leave nothing for the hand-back.
    EXPECT_TRUE(debt.pay(h.get(), owed, {}, time, 0, keepLine));
    EXPECT_TRUE(dev->reports().empty());
    EXPECT_TRUE(owed.stored().has_value());
}

TEST_F(OwedReportsPay, NothingStoredIsPaidAtOnceAndStaysSo) {
    const auto h = open();
    OwedReports::FirstDebt debt;
    // Finding nothing stored also settles the matter, so the debt kept next is taken as this run's
    // own and left alone.
    EXPECT_TRUE(debt.pay(h.get(), owed, {}, time, 0, keepLine));
    ASSERT_TRUE(OwedReports::keep(owed, {{.bytes = {0x00, 0x03}}}));
    EXPECT_TRUE(debt.pay(h.get(), owed, {}, time, 0, keepLine));
    EXPECT_TRUE(dev->reports().empty());
}

// The launch's finishing, as the start runs it (on a fake clock): its own
// turn, the family's list, and a keyboard looked for four times.
class OwedReportsLaunch : public OwedReportsPay {
  protected:
    // Counts the looks for the keyboard, and so also shows that no look was made.
    int finds = 0;
    int absentFor = 0;  // the first finds that see no keyboard
    OwedReports::Launch launch() {
        return {.key = owed.key(),
                .tag = "test",
                .find = [this]() -> platform::HidDeviceRef {
                    // The count goes up before the comparison: with absentFor at 3, looks 1 to 3
                    // find nothing and look 4 returns the device.
                    return ++finds <= absentFor ? nullptr : dev->ref();
                },
                .allowed =
                    [](const OwedReport& r) {
                        // Type, id and bytes must all match, so a report with the right bytes but
                        // another type or id is refused too.
                        return r.type == HidReportType::output && r.id == 0 &&
                               r.bytes == Bytes{0x00, 0x6B};
                    },
                .gap = 0.02};
    }
};

TEST_F(OwedReportsLaunch, PaysWhatIsStoredAndLetsTheKeyboardGo) {
    platform::settings().set(owed.key(), "o 00 006B\no 00 006B");
    OwedReports::finishLaunch(launch(), time);
    ASSERT_EQ(dev->outputs().size(), 2u);
    EXPECT_EQ(dev->outputs()[0].bytes, (Bytes{0x00, 0x6B}));
    EXPECT_EQ(dev->outputs()[1].bytes, (Bytes{0x00, 0x6B}));
    // Two reports give one gap, between them and not after the last. The keyboard was found at the
    // first look, so no other sleep is listed.
    EXPECT_EQ(time.sleeps, std::vector<double>{0.02});
    // The handle is closed again at the end, so the launch does not keep the keyboard open.
    EXPECT_EQ(dev->openCount(), 0);
    EXPECT_FALSE(owed.present());
    EXPECT_TRUE(log.has("[test] 上次退出没交还完:已写回键盘自己的灯光"));
}

TEST_F(OwedReportsLaunch, WritesNothingOnceATakeOverHadTheKey) {
    platform::settings().set(owed.key(), "o 00 006B");
    {
        // The block gives the turn back before the launch runs. What stops the launch is that a
        // take-over had the key at all, not that the turn is in use.
        const ExchangeTurns::Turn takeOver = owed.turn();
        ASSERT_TRUE(takeOver);
    }
    OwedReports::finishLaunch(launch(), time);
    EXPECT_TRUE(dev->reports().empty()) << "what is stored is the playing keyboard's";
    EXPECT_EQ(owed.stored(), "o 00 006B");
    // The turn is asked for before the keyboard is looked for, so a refused launch does not even
    // search.
    EXPECT_EQ(finds, 0);
}

TEST_F(OwedReportsLaunch, WritesNothingWhileATakeOverHoldsTheTurn) {
    platform::settings().set(owed.key(), "o 00 006B");
    // Here the turn stays held for the whole test, unlike in the case before.
    const ExchangeTurns::Turn takeOver = owed.turn();
    ASSERT_TRUE(takeOver);
    OwedReports::finishLaunch(launch(), time);
    EXPECT_TRUE(dev->reports().empty());
    EXPECT_EQ(owed.stored(), "o 00 006B");
}

TEST_F(OwedReportsLaunch, SetsAsideWhatTheFamilysListRefuses) {
    // One text for each way to fail the list: wrong bytes, a good report followed by a wrong one,
    // a feature report, and report id 1. The second shows again that a good first report is not
    // sent ahead.
    for (const std::string text : {"o 00 00FF", "o 00 006B\no 00 00FF", "f 00 006B", "o 01 006B"}) {
        SCOPED_TRACE(text);
        dev->clearReports();
        platform::settings().set(owed.key(), text);
        OwedReports::finishLaunch(launch(), time);
        EXPECT_TRUE(dev->reports().empty());
        EXPECT_FALSE(owed.present());
        // The copy is the unchanged text, and each round overwrites the copy of the round before.
        EXPECT_EQ(platform::settings().text("test.pendingBack.damaged"), text);
    }
    EXPECT_EQ(log.count("[test] 上次没交还完的灯光设置看不懂,不写(原文另存为 "
                        "test.pendingBack.damaged)"),
              4);
}

TEST_F(OwedReportsLaunch, LooksForTheKeyboardFourTimesHalfASecondApart) {
    platform::settings().set(owed.key(), "o 00 006B");
    absentFor = 3;
    OwedReports::finishLaunch(launch(), time);
    EXPECT_EQ(finds, 4);
    // Waits come between looks only, so four looks make three sleeps. The debt is a single report
    // and adds no gap of its own.
    EXPECT_EQ(time.sleeps, (std::vector<double>{0.5, 0.5, 0.5}));
    ASSERT_EQ(dev->outputs().size(), 1u);
    EXPECT_FALSE(owed.present());
}

TEST_F(OwedReportsLaunch, AKeyboardNotFoundInFourLooksKeepsItsDebt) {
    platform::settings().set(owed.key(), "o 00 006B");
    // One more than in the case before: the fourth look fails as well, and the launch gives up
    // without a fifth.
    absentFor = 4;
    OwedReports::finishLaunch(launch(), time);
    EXPECT_EQ(finds, 4);
    EXPECT_TRUE(dev->reports().empty());
    // A keyboard that is away is no reason to set the debt aside; the text stays under its key for
    // a later attempt.
    EXPECT_EQ(owed.stored(), "o 00 006B");
    EXPECT_TRUE(log.has("[test] 上次退出没交还完,键盘不在,等连上后再写回它自己的灯光"));
}

// A value the settings file holds under the key that is no text at all is
// set aside as it is (its bytes kept once, a line logged), never dropped.
TEST_F(OwedReportsLaunch, AValueThatIsNoTextIsSetAsideWithItsBytes) {
    // The length is given because the first byte is zero, which would otherwise end the string at
    // once.
    const QByteArray raw("\x00\x6B\xFF", 3);
    platform::settings().setValue(owed.key(), QVariant(raw));
    OwedReports::finishLaunch(launch(), time);
    EXPECT_TRUE(dev->reports().empty());
    EXPECT_FALSE(owed.present());
    // Read back as bytes and not as text, so that the zero byte and 0xFF are compared too.
    EXPECT_EQ(platform::settings().value("test.pendingBack.damaged").toByteArray(), raw);
    EXPECT_EQ(log.count("[test] 上次没交还完的灯光设置看不懂,不写(原文另存为 "
                        "test.pendingBack.damaged)"),
              1);
}

TEST_F(OwedReportsPay, AValueThatIsNoTextIsSetAsideByTheFirstTakeOver) {
    const QByteArray raw("\x00\x6B", 2);
    platform::settings().setValue(owed.key(), QVariant(raw));
    const auto h = open();
    OwedReports::FirstDebt debt;
    // True, as for a debt that the list refuses: a value nobody can read must not block every
    // later take-over.
    EXPECT_TRUE(debt.pay(h.get(), owed, {}, time, 0, keepLine));
    EXPECT_TRUE(dev->reports().empty());
    EXPECT_FALSE(owed.present());
    EXPECT_EQ(platform::settings().value("test.pendingBack.damaged").toByteArray(), raw);
    // The line has no tag in front here. The launch's lines in the driver log begin with "[test]",
    // taken from its tag field.
    EXPECT_EQ(lines, std::vector<std::string>{
                         "上次没交还完的灯光设置看不懂,不写(原文另存为 test.pendingBack.damaged)"});
}

// The start's finishing with two keyboards of one model plugged in, told
// apart by their serial numbers: the family's own look for its keyboard
// (here: the first of its ids) finds each owing keyboard in turn, and each
// is written its own debt alone; one that is not plugged in keeps its debt.
class OwedLaunchOfTwo : public testing::Test {
  protected:
    void SetUp() override { platform::installSettings(platform::makeMemorySettings()); }

    // The twins differ in nothing but the serial number, so only that can decide whose debt is
    // whose.
    static platform::SimDeviceProfile twin(const std::string& serial) {
        return {.vendorId = 0x1234,
                .productId = 0x5678,
                .usagePage = 0xFF00,
                .usage = 1,
                .serialNumber = serial};
    }
    // One look is enough, since the devices are added before the start, and it also means no
    // half-second waits. With no list, any report that parses is allowed.
    static OwedReports::Launch launch() {
        return {.key = "twin.pendingBack",
                .tag = "twin",
                .find =
                    [] {
                        const auto found =
                            HidFind::devices({.vendorId = 0x1234, .productId = 0x5678});
                        // The first match is returned whichever keyboard owes, and null when none
                        // of the model is plugged in.
                        return found.empty() ? nullptr : found.front();
                    },
                .allowed = {},
                .gap = 0,
                .looks = 1};
    }
    // Gathers every setting that begins with "twin.", so a comparison with the result also catches
    // a leftover owner or an unexpected copy. A value that is no text shows as "?".
    static std::map<std::string, std::string> debts() {
        std::map<std::string, std::string> out;
        for (const std::string& k : platform::settings().keys()) {
            if (k.rfind("twin.", 0) == 0) out[k] = platform::settings().text(k).value_or("?");
        }
        return out;
    }
    // Reduces the device's record to the bytes, in the order they were written.
    static std::vector<Bytes> sent(const platform::SimDevice& d) {
        std::vector<Bytes> out;
        for (const auto& r : d.reports()) out.push_back(r.bytes);
        return out;
    }

    platform::FakeClock clock;
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService use{hid};
    testing_support::DriverLog log;
};

TEST_F(OwedLaunchOfTwo, EachKeyboardIsWrittenItsOwnDebt) {
    const auto first = hid->add(twin("A"));
    const auto second = hid->add(twin("B"));
    // The board key holds the debt of B, named by the owner entry, while A has its own under
    // "of-sn-A". A is added first, so a launch that paid the board key to the first keyboard found
    // would write 0A0B to A and fail here.
    platform::settings().set("twin.pendingBack", "o 00 0A0B");
    platform::settings().set("twin.pendingBack.owner", "sn-B");
    platform::settings().set("twin.pendingBack.of-sn-A", "o 00 0C0D");
    OwedReports::finish(launch());
    EXPECT_EQ(sent(*first), (std::vector<Bytes>{{0x0C, 0x0D}}));
    EXPECT_EQ(sent(*second), (std::vector<Bytes>{{0x0A, 0x0B}}));
    // The owner entry must go together with the debt it describes; left behind, it would show up
    // here.
    EXPECT_TRUE(debts().empty());
    EXPECT_EQ(log.count("[twin] 上次退出没交还完:已写回键盘自己的灯光"), 2);
}

TEST_F(OwedLaunchOfTwo, OneNotPluggedInKeepsItsDebtAndTheOtherIsWrittenNothingOfIt) {
    const auto first = hid->add(twin("A"));
    platform::settings().set("twin.pendingBack", "o 00 0A0B");
    // The owner is B but only A is plugged in. The look by model does find A, so the serial number
    // alone keeps B's lighting from being written to it.
    platform::settings().set("twin.pendingBack.owner", "sn-B");
    OwedReports::finish(launch());
    EXPECT_TRUE(first->reports().empty());
    // The owner entry has to survive along with the debt, as it is what ties the text to B when B
    // is connected again.
    EXPECT_EQ(debts(), (std::map<std::string, std::string>{
                           {"twin.pendingBack", "o 00 0A0B"},
                           {"twin.pendingBack.owner", "sn-B"},
                       }));
    EXPECT_EQ(log.count("[twin] 上次退出没交还完,键盘不在,等连上后再写回它自己的灯光"), 1);
}

// A keyboard's own debt that cannot be read is set aside beside it, and the
// line the user reads names that copy, though the board key holds nothing.
TEST_F(OwedLaunchOfTwo, AnUnreadableDebtOfItsOwnIsSetAsideUnderItsOwnName) {
    const auto first = hid->add(twin("A"));
    // "zz" is not hex, so the text does not parse. The board key is left unset, so the only debt
    // is the one under A's own name.
    platform::settings().set("twin.pendingBack.of-sn-A", "o 00 zz");
    OwedReports::finish(launch());
    EXPECT_TRUE(first->reports().empty());
    // The full comparison shows that the text was moved: the copy is there and the entry it came
    // from is gone.
    EXPECT_EQ(debts(), (std::map<std::string, std::string>{
                           {"twin.pendingBack.of-sn-A.damaged", "o 00 zz"},
                       }));
    EXPECT_EQ(log.count("[twin] 上次没交还完的灯光设置看不懂,不写(原文另存为 "
                        "twin.pendingBack.of-sn-A.damaged)"),
              1);
}

}  // namespace
}  // namespace ovik
