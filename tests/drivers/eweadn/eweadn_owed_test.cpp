// What an Eweadn keyboard's hand-back owes, kept in the settings: stored at
// the take-over as the exact reports the hand-back writes, still there after
// a quit the keyboard stopped answering, written back by the next run before
// it reads anything, cleared once written in full, and never written when
// the settings hold anything the family's hand-back would not write.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drivers/aula_fixture.h"
#include "drivers/eweadn/eweadn_link.h"
#include "drivers/eweadn/sim/sim_eweadn.h"
#include "platform/files/settings.h"
#include "platform/session/will_terminate.h"

namespace ovik {
namespace {

using aulatest::Bytes;
using aulatest::ramp;
using platform::HidReportType;
using platform::HidResult;

Bytes pad64(Bytes b) {
    b.resize(64, 0);
    return b;
}

// One stored line: an output report of id 0, its 64 bytes in upper-case hex.
std::string line(const Bytes& report) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "o 00 ";
    for (uint8_t b : report) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The nine pages of the keyboard's own colour table (05 04 00 p and the
// page), then its own settings record (05 02 00 00, switch 3, mode 4,
// brightness 100, 00 02 01): the colour-table board's whole hand-back.
std::vector<Bytes> tableBack() {
    std::vector<Bytes> out;
    const auto own = sim::SimEweadn::factoryTable();
    for (uint8_t p = 0; p < 9; ++p) {
        Bytes b = {0x05, 0x04, 0x00, p};
        b.insert(b.end(), own[p].begin(), own[p].end());
        out.push_back(b);
    }
    out.push_back(pad64({0x05, 0x02, 0x00, 0x00, 0x03, 0x04, 0x64, 0x00, 0x02, 0x01}));
    return out;
}

std::string textOf(const std::vector<Bytes>& reports) {
    std::string out;
    for (const Bytes& r : reports) out += (out.empty() ? "" : "\n") + line(r);
    return out;
}

class EweadnOwedTest : public aulatest::AulaWorld {
  protected:
    EweadnOwedTest() { platform::installSettings(platform::makeMemorySettings()); }
    ~EweadnOwedTest() override { Eweadn::resetNote(); }

    std::unique_ptr<EweadnLink> linkFor(const std::string& id) {
        const Eweadn::Model* m = nullptr;
        for (const auto& row : Eweadn::models()) {
            if (row.id == id) m = &row;
        }
        auto [keys, extra] = Eweadn::load(m->map);
        return std::make_unique<EweadnLink>(m->pid, keys, extra, id, time);
    }
    static std::optional<std::string> stored(const std::string& key) {
        return platform::settings().text(key);
    }
};

TEST_F(EweadnOwedTest, AHandBackCutShortIsFinishedByTheNextTakeOverBeforeItReads) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("dk68"));
    const std::string owed = textOf(tableBack());
    {
        auto link = linkFor("dk68");
        ASSERT_TRUE(link->send(ramp(1)));
        EXPECT_EQ(stored("dk68.pendingBack"), owed);
        // The keyboard stops taking reports as the quit begins.
        kb.device()->failWrites(HidResult::timeout);
        platform::WillTerminate::post();
        EXPECT_EQ(
            log.count("[dk68] 退出 Ovik:写回颜色表和原模式失败 ETIMEDOUT(超时),下次启动再写回"),
            1u);
    }
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(kb.settings()[5], 0x14) << "still in the program's mode";
    EXPECT_EQ(stored("dk68.pendingBack"), owed) << "still owed";

    // The next run.
    platform::WillTerminate::resetForTesting();
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    clock.advance(2);
    auto next = linkFor("dk68");
    const Frame f = ramp(7);
    ASSERT_TRUE(next->send(f));
    const auto out = outputs(*kb.device());
    ASSERT_EQ(out.size(), 10 + 1 + 9 + 1 + 9u);
    // What was owed, in order, before anything is read.
    const auto back = tableBack();
    for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(out[i], back[i]) << i;
    EXPECT_EQ(log.count("[dk68] 上次退出没交还完:已写回键盘自己的灯光"), 1u);
    // Then the take-over reads the keyboard's own settings and table.
    EXPECT_EQ(out[10], pad64({0x05, 0x01, 0x00, 0x00}));
    for (uint8_t p = 0; p < 9; ++p) EXPECT_EQ(out[11 + p], pad64({0x05, 0x03, 0x00, p}));
    EXPECT_EQ(out[20], pad64({0x05, 0x02, 0x00, 0x00, 0x01, 0x14, 0x64, 0x00, 0x02, 0x01}));
    EXPECT_EQ(stored("dk68.pendingBack"), owed) << "what it read: the keyboard's own again";

    next->release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.table(), sim::SimEweadn::factoryTable());
    EXPECT_FALSE(stored("dk68.pendingBack")) << "nothing owed any more";
    EXPECT_EQ(kb.strangePackets(), 0);
}

// A release that cannot write everything keeps the debt; the keyboard then
// holds ours, and the next take-over gives it back before reading.
TEST_F(EweadnOwedTest, AReleaseCutPartWayKeepsAllOfItForTheNextTakeOver) {
    sim::SimEweadn kb(*hid, *sim::simEweadnProfile("dk68"));
    auto link = linkFor("dk68");
    ASSERT_TRUE(link->send(ramp(1)));
    const std::string owed = textOf(tableBack());
    // Four of the nine pages reach the keyboard, then it is pulled out.
    const size_t mark = kb.device()->outputs().size();
    kb.unplugAfter(4);
    link->release();
    EXPECT_EQ(kb.device()->outputs().size() - mark, 4u);
    EXPECT_EQ(stored("dk68.pendingBack"), owed);
    EXPECT_FALSE(kb.handedBack());

    kb.device()->plug();
    kb.device()->clearReports();
    clock.advance(2);
    ASSERT_TRUE(link->send(ramp(2)));
    const auto out = outputs(*kb.device());
    const auto back = tableBack();
    ASSERT_GT(out.size(), back.size());
    for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(out[i], back[i]) << i;
    EXPECT_EQ(out[back.size()], pad64({0x05, 0x01, 0x00, 0x00}));
    EXPECT_EQ(stored("dk68.pendingBack"), owed);
}

TEST_F(EweadnOwedTest, ADirectBoardOwesItsSettingsAndKeepsANewValueOnlyWhenItChanges) {
    auto profile = *sim::simEweadnProfile("meta60");
    profile.bright = 0x14;
    sim::SimEweadn kb(*hid, profile);
    auto link = linkFor("meta60");
    ASSERT_TRUE(link->send(ramp(1)));
    EXPECT_EQ(stored("meta60.pendingBack"),
              line(pad64({0x05, 0x02, 0x00, 0x00, 0x03, 0x04, 0x14, 0x00, 0x02, 0x01})));

    // Frames, changed or not, write nothing to the settings.
    const uint64_t before = platform::settingsGeneration();
    for (int i = 0; i < 5; ++i) {
        clock.advance(0.2);
        ASSERT_TRUE(link->send(ramp(uint8_t(2 + i % 2))));
    }
    EXPECT_EQ(platform::settingsGeneration(), before);

    // The brightness changed with Fn: the new value is owed from now on.
    kb.setSettings(3, 4, 100);
    clock.advance(3.5);
    ASSERT_TRUE(link->send(ramp(5)));
    EXPECT_EQ(stored("meta60.pendingBack"),
              line(pad64({0x05, 0x02, 0x00, 0x00, 0x03, 0x04, 0x64, 0x00, 0x02, 0x01})));

    link->release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(stored("meta60.pendingBack"));
}

// What the settings hold is anybody's to change: a stored text the family's
// hand-back would never write is set aside, nothing of it is written, and the
// take-over goes on with its reads.
TEST_F(EweadnOwedTest, AStoredTextTheHandBackWouldNotWriteIsSetAsideUnwritten) {
    const std::string directColours = line(pad64({0x05, 0x05, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    const std::string settingsTail =
        line(pad64({0x05, 0x02, 0x00, 0x00, 0x03, 0x04, 0x64, 0x00, 0x02, 0x01, 0x07}));
    const std::string shortReport = "o 00 05040000";
    const std::string feature = "f 00 " + line(tableBack()[9]).substr(5);
    const Bytes record = tableBack()[9];
    const std::string takeOver =
        line(pad64({0x05, 0x02, 0x00, 0x00, 0x01, 0x14, 0x64, 0x00, 0x02, 0x01}));
    const std::string record63 = line(Bytes(record.begin(), record.begin() + 63));
    const std::string record65 = line(record) + "00";
    std::vector<Bytes> swapped = tableBack();
    std::swap(swapped[0], swapped[1]);
    std::vector<Bytes> noPage8 = tableBack();
    noPage8.erase(noPage8.begin() + 8);
    std::vector<Bytes> recordFirst = tableBack();
    std::rotate(recordFirst.begin(), recordFirst.begin() + 9, recordFirst.end());
    const std::string longest = textOf(std::vector<Bytes>(256, record));
    const std::string cases[] = {
        directColours,     settingsTail,      shortReport,
        feature,           "not a debt",      textOf(tableBack()) + "\n" + directColours,
        takeOver,          record63,          record65,
        textOf(swapped),   textOf(noPage8),   textOf(recordFirst),
        line(record) + "\n" + line(record),   longest,
    };
    int n = 0;
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 24));
        sim::SimEweadn kb(*hid, *sim::simEweadnProfile("dk68"));
        platform::settings().set("dk68.pendingBack", text);
        auto link = linkFor("dk68");
        ASSERT_TRUE(link->send(ramp(1)));
        const auto out = outputs(*kb.device());
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0], pad64({0x05, 0x01, 0x00, 0x00})) << "the take-over reads first";
        EXPECT_EQ(stored("dk68.pendingBack.damaged"), text);
        EXPECT_EQ(kb.strangePackets(), 0);
        EXPECT_EQ(log.count("[dk68] 上次没交还完的灯光设置看不懂,不写(原文另存为 "
                            "dk68.pendingBack.damaged)"),
                  size_t(++n));
        link->release();
        EXPECT_TRUE(kb.handedBack()) << "the keyboard's own mode back, not Ovik's";
        kb.device()->unplug();
        clock.advance(2);
    }
}

// The reports the family's hand-back may write, one case per form.
TEST(EweadnOwedReport, OnlyTheHandBacksOwnReportsPass) {
    struct Case {
        Bytes bytes;
        bool table, direct;
    };
    const Bytes page8 = [] {
        Bytes b = {0x05, 0x04, 0x00, 0x08};
        b.resize(64, 0xAB);
        return b;
    }();
    const Case cases[] = {
        {page8, true, false},
        {pad64({0x05, 0x04, 0x00, 0x09}), false, false},
        {pad64({0x05, 0x04, 0x01, 0x00}), false, false},
        {pad64({0x05, 0x02, 0x00, 0x00, 0x03, 0x04, 0x64, 0x00, 0x02, 0x01}), true, true},
        // The take-over's own switch to the colour table is never given back.
        {pad64({0x05, 0x02, 0x00, 0x00, 0x01, 0x14, 0x64, 0x00, 0x02, 0x01}), false, false},
        {pad64({0x05, 0x02, 0x00, 0x00, 0x02, 0x14, 0x64, 0x00, 0x02, 0x01}), true, true},
        {pad64({0x05, 0x02, 0x00, 0x00, 0x03, 0x04, 0x64, 0x00, 0x02, 0x01, 0x01}), false, false},
        {pad64({0x05, 0x02, 0x00, 0x01, 0x03, 0x04}), false, false},
        {pad64({0x05, 0x02, 0x01, 0x00, 0x03, 0x04}), false, false},
        {pad64({0x05, 0x05, 0x00, 0x00}), false, false},
        {pad64({0x05, 0x03, 0x00, 0x00}), false, false},
        {pad64({0x01, 0x01}), false, false},
        {Bytes{0x05, 0x02, 0x00, 0x00, 0x03, 0x04, 0x64, 0x00, 0x02, 0x01}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(line(c.bytes).substr(0, 20));
        const OwedReport r{.type = HidReportType::output, .id = 0, .bytes = c.bytes};
        EXPECT_EQ(Eweadn::owedReport(r, false), c.table);
        EXPECT_EQ(Eweadn::owedReport(r, true), c.direct);
    }
    const Bytes record = pad64({0x05, 0x02, 0x00, 0x00, 0x03, 0x04, 0x64, 0x00, 0x02, 0x01});
    EXPECT_FALSE(
        Eweadn::owedReport({.type = HidReportType::feature, .id = 0, .bytes = record}, false));
    EXPECT_FALSE(
        Eweadn::owedReport({.type = HidReportType::output, .id = 5, .bytes = record}, false));
}

}  // namespace
}  // namespace ovik
