/*
 * Drives a DumpRun with canned reading sources, a fake Bluetooth central and a fake clock, then
 * compares the whole printed text and the reported status. `start` builds the run and starts it;
 * from there a test moves it on by hand, through events on `central` or by advancing `scheduler`,
 * and each status the run reports is appended to `statuses`. The text is compared exactly, so
 * trailing spaces and blank lines count.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "app/battery/ble_reader.h"
#include "devtools/dev_switches.h"
#include "devtools/dump_switch.h"
#include "shell_fakes.h"

namespace ovik {
namespace {

using testing_support::FakeBleCentral;
using testing_support::FakeScheduler;

Reading reading(std::string name, int pct, bool mouse = false,
                std::optional<std::string> detail = std::nullopt, bool est = false) {
    Reading r;
    r.name = std::move(name);
    r.percent = pct;
    r.isMouse = mouse;
    r.detail = std::move(detail);
    r.estimated = est;
    return r;
}

class DumpTest : public testing::Test {
  protected:
    void start(DumpSources sources) {
        auto c = std::make_unique<FakeBleCentral>();
        // Taken before the move below, because the central is handed on to the reader and the
        // reader to the run. The raw pointer is usable only while `run` lives.
        central = c.get();
        run = std::make_unique<DumpRun>(out, std::move(sources),
                                        std::make_unique<BLEReader>(std::move(c), clock), scheduler,
                                        [this](int s) { statuses.push_back(s); });
        run->start();
    }
    DumpSources someSources() {
        DumpSources s;
        s.hidpp = [] {
            return std::vector<Reading>{reading("MX Anywhere 3", 68, true, "3.912 V", true),
                                        reading("K380", 90)};
        };
        s.mchose = [] { return std::vector<Reading>{reading("K99", 85, false, "充电中")}; };
        // Set although K99 has a reading: the full listing expected below lacks this text, so a
        // diagnostic printed beside readings would fail the test.
        s.mchoseDiag = [] { return std::string("找到迈从接收器 | 电量85% 模式3"); };
        s.aula = [] { return std::vector<Reading>{reading("F98Pro V3", 40)}; };
        s.al98 = [] { return std::vector<Reading>{reading("AL98 PRO", 77)}; };
        return s;
    }

    // Order matters: the scheduler is built from the clock, and `run` is declared after the clock,
    // the scheduler and the stream it refers to, so it is destroyed before them.
    platform::FakeClock clock;
    FakeScheduler scheduler{clock};
    std::ostringstream out;
    FakeBleCentral* central = nullptr;
    std::unique_ptr<DumpRun> run;
    std::vector<int> statuses;
};

TEST_F(DumpTest, PrintsEverySourceThenTheTitlePreview) {
    start(someSources());
    const BleCentral::Peripheral pad{"1", "Pad"}, mouse{"2", "BT Mouse"};
    central->setConnected({pad, mouse});
    central->changeState(BleCentral::State::poweredOn);
    central->answerList();
    central->answerValue(pad, std::vector<uint8_t>{55});
    // A second device that answers later is not listed.
    central->answerValue(mouse, std::vector<uint8_t>{66});
    // AL98 PRO's 77% has a section of its own but is not in the title, which holds only 68, 90,
    // 85, 40 and 55.
    EXPECT_EQ(out.str(),
              "=== HID++ 直读（直接问接收器）===\n"
              "  🖱 MX Anywhere 3\n"
              "      68%  3.912 V  (由电压推算)\n"
              "  ⌨ K380\n"
              "      90%  \n"
              "\n=== 迈从 2.4G 接收器 ===\n"
              "  ⌨ K99  85%  充电中\n"
              "\n=== 狼蛛 F98Pro 接收器 ===\n"
              "  ⌨ F98Pro V3  40%\n"
              "\n=== 键设宇宙 AL98 PRO 2.4G 接收器 ===\n"
              "  ⌨ AL98 PRO  77%\n"
              "\n=== 蓝牙 ===\n"
              "  ⌨ Pad  55%\n"
              "\n状态栏标题: 🖱68% ⌨90% ⌨85% ⌨40% ⌨55%\n");
    EXPECT_EQ(statuses, std::vector<int>{0});
    scheduler.advance(DumpRun::kBleWait + 1);
    EXPECT_EQ(statuses, std::vector<int>{0}) << "the time-out does nothing after the end";
}

TEST_F(DumpTest, EmptySourcesPrintTheirDiagnosticsAndBluetoothTimesOut) {
    // No reading source is set, only diagnostics, which are printed in brackets; "(未扫描)" brings
    // its own and so shows two pairs.
    DumpSources s;
    s.mchoseDiag = [] { return std::string("没有迈从接收器"); };
    s.aulaDiag = [] { return std::string("(未扫描)"); };
    s.al98Diag = [] { return std::string("没有 AL98 接收器"); };
    start(s);
    central->changeState(BleCentral::State::poweredOff);
    // Stops 0.1 short of the limit, where powered-off Bluetooth alone must not have ended the run;
    // the next 0.1 reaches it.
    scheduler.advance(DumpRun::kBleWait - 0.1);
    EXPECT_TRUE(statuses.empty());
    scheduler.advance(0.1);
    EXPECT_EQ(out.str(),
              "=== HID++ 直读（直接问接收器）===\n"
              "  没有读到罗技无线设备\n"
              "\n=== 迈从 2.4G 接收器 ===\n"
              "  没有读到迈从设备  (没有迈从接收器)\n"
              "\n=== 狼蛛 F98Pro 接收器 ===\n"
              "  没有读到狼蛛设备  ((未扫描))\n"
              "\n=== 键设宇宙 AL98 PRO 2.4G 接收器 ===\n"
              "  没有读到 AL98 PRO  (没有 AL98 接收器)\n"
              "\n=== 蓝牙 ===\n"
              "  蓝牙超时\n");
    EXPECT_EQ(statuses, std::vector<int>{1});
}

TEST(DumpSwitch, IsWiredIntoTheEntry) {
    const SwitchBodies bodies = builtInSwitchBodies();
    EXPECT_TRUE(bodies[DevSwitch::dump]);
    EXPECT_EQ(pickSwitch({"ovik", "--dump"}, bodies), DevSwitch::dump);
}

}  // namespace
}  // namespace ovik
