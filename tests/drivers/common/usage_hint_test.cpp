/*
 * Pins the usage hints, mostly Chinese texts, that the light boards give their users, looked up by
 * board id and compared as whole strings, so a change of one character fails. Most hints are
 * fixed, but the Spark1 and EV families can add a note taken from state kept in their classes. The
 * tests of those notes set the state through static calls, read the hint, then clear the note and
 * read again. That state outlives a single test, so each of them has to end with the note gone, or
 * the fixed-text checks could see it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/board_list.h"
#include "drivers/aw510k/aw510k_link.h"
#include "drivers/catalogue_sim.h"
#include "drivers/ev/ev_mode_link.h"
#include "drivers/spark1/spark1_link.h"
#include "drivers/spark1/spark1_proto.h"

namespace ovik {
namespace {

using testing_support::hintOf;

// Compared for equality below, so a board whose hint merely contains this reminder among other
// advice does not count as having only the reminder.
const std::string kStopFirst = "三模键盘拔线前先点「停止」，避免键盘卡住";
const std::string kMchose =
    "只支持插线，2.4G / 蓝牙不支持；先关掉迈从 M HUB 网页驱动；拔线前先点「停止」，避免键盘卡住";
const std::string kRkT75 = "只支持插线，2.4G / 蓝牙不支持；先退出 RK 驱动；拔线前先点「停止」";

TEST(UsageHint, CableOnlyTriModeBoardsSayMoreThanTheStopReminder) {
    EXPECT_EQ(hintOf("mchose-g98"), kMchose);
    EXPECT_EQ(hintOf("mchose-g98pro"), kMchose);
    EXPECT_EQ(hintOf("mchose-z75"), kMchose);
    EXPECT_EQ(hintOf("rk-t75"), kRkT75);
    EXPECT_EQ(
        hintOf("rk-r87pro-rf"),
        "只支持插线，2.4G / 蓝牙不支持；先退出 RK 驱动（桌面版和网页版都关）；拔线前先点「停止」");
    EXPECT_EQ(hintOf("lingbao-k98pro"),
              "只支持插线，2.4G 接收器不支持；先退出凌豹驱动；颜色顺序或灯位不对的话请用校准；"
              "拔线前先点「停止」，避免键盘卡住");
}

// Works in both directions: a board that gains just this reminder must be added to the set, and
// one whose hint grows or disappears must be taken out.
TEST(UsageHint, ExactlyTheseBoardsHaveOnlyTheStopReminder) {
    const std::set<std::string> want = {
        "f87pro",  "leobog-hi98", "leobog-hi75",    "lingbao-k98", "k99v2",
        "kx75",    "ausdom-h75",  "mxrskey-scc100", "sg75",        "g87v1",
        "g87v2k1", "gk102",       "ilovbee-b75",    "k98",         "k98-027d",
    };
    std::set<std::string> got;
    for (const auto& b : lightBoards()) {
        if (b->usageHint() == kStopFirst) got.insert(b->id);
    }
    EXPECT_EQ(got, want);
}

// No hint means no value at all: an optional holding an empty string differs from std::nullopt and
// would fail here.
TEST(UsageHint, BoardsWithoutAHint) {
    for (const char* id : {"leobog-hi8", "aula-f75", "aula-f99", "k99", "k99wired", "f98wired",
                           "mix87", "rk-r98", "vgn98v2", "wobkey-rainy75", "aurora80"}) {
        EXPECT_EQ(hintOf(id), std::nullopt) << id;
    }
}

TEST(UsageHint, FixedTextsOfTheFamilies) {
    struct Case {
        const char* id;
        const char* want;
    };
    const Case cases[] = {
        {"vgn-flash68", "只支持插线；用前先关掉 VGN 驱动（V HUB）"},
        {"vgn-flash68-2011", "只支持插线；用前先关掉 VGN 驱动（V HUB）"},
        {"fl-air108", "只支持插线（B 版）；用前先完全退出腹灵驱动（包括托盘图标）"},
        {"ajazz-ak980", "只支持插线；先退出黑爵驱动；灯位不对请用校准"},
        {"valkyrie-vk75v1",
         "只支持插线；用前先完全退出瓦尔基里驱动（Valkyrie Driver）和 vkhub "
         "网页；灯位不对请用校准"},
        {"valkyrie-vk99v2",
         "只支持插线；用前先完全退出瓦尔基里驱动（Valkyrie Driver）和 vkhub "
         "网页；灯位不对请用校准"},
        {"readson-hw108", "只支持插线（拨到有线档）；先关掉赤暴官方驱动"},
        {"rk-k99-a049", "只支持插线，2.4G 接收器不支持；先关掉 RK 驱动（桌面版和网页版都关）"},
        {"cherry-mx20s", "只支持插线；用前先退出 CHERRY Utility"},
        {"gts68pro",
         "只支持插线；两侧侧灯不归 Ovik 控制；停止或退出 Ovik 后键盘自动恢复原来的灯效"},
        {"aurora75pp", "只支持插线；用前先关掉 IPI 官方驱动 / 网页驱动的页面"},
        {"hero68he", "只支持插线；用前先关掉狼蛛官方驱动"},
        {"dk108", "只支持插线；用前先关掉官方驱动"},
        {"ganss-gs3108t-pro",
         "只支持插线（拨到有线档）；先关掉高斯网页驱动（浏览器标签页）；2.4G "
         "接收器不支持；灯位不对请用校准"},
        {"hex80-1177", "先关掉 ATK HUB 网页驱动（浏览器标签页），插线使用"},
        {"fl-alpha75he-fb93",
         "只支持插线；先关掉腹灵网页驱动。停止后如果灯停住不动，按 Fn 切一下灯效或拔插 USB"},
        {"vgn-v98pro-v3b",
         "只支持插线，2.4G 不支持；先关掉 VGN V HUB 网页 / "
         "桌面驱动；空格下面那颗灯是键盘单独的装饰灯"
         "（不在逐键灯里），Ovik 控制不了，要关或换颜色请用 VGN 驱动"},
    };
    // The optional holds a std::string, so it is compared with want by content, not by address.
    // Literals split over several lines above are joined into one text without a break.
    for (const Case& c : cases) EXPECT_EQ(hintOf(c.id), c.want) << c.id;
}

TEST(UsageHint, ANoteOfTheMomentFollowsTheHintAndGoesWithIt) {
    // The note is appended to the fixed hint after "。现在：". Clearing it must bring back exactly the
    // constant, with no separator left behind.
    Spark1::setIssue(std::string("固件待升级"));
    EXPECT_EQ(hintOf("aurora65sl"), std::string(Spark1::hint) + "。现在：固件待升级");
    Spark1::setIssue(std::nullopt);
    EXPECT_EQ(hintOf("aurora65sl"), std::string(Spark1::hint));
}

TEST(UsageHint, TheEvFamilyGivesItsHintAndTheDriverItLastSawRunning) {
    EvRegistry::install();
    const std::string hint =
        "用之前先退出官方驱动 / ATK HUB(任务管理器里也别有 game-power-service.exe、"
        "AudioRecord.exe),不然两边抢着写灯会闪";
    // Stands in for the list of running programs. The hint shows what the last officialRunning()
    // call found, so that call is made for its effect and its result dropped. The bare name
    // AudioRecord appears in the note as AudioRecord.exe, and the empty name adds nothing.
    EvRegistry::setPrograms([] { return std::vector<std::string>{"AudioRecord", ""}; });
    (void)EvRegistry::officialRunning();
    EXPECT_EQ(hintOf("geekelite-lio87"), hint + "。刚才检测到在运行：AudioRecord.exe");
    EXPECT_EQ(hintOf("atk-z87"),
              "只支持插线；用前先退出 ATK HUB。刚才检测到在运行：AudioRecord.exe");
    EXPECT_EQ(hintOf("atk-z87v2"),
              "只支持插线；用前先退出 ATK HUB。刚才检测到在运行：AudioRecord.exe");
    // A later detection that finds nothing takes the note away.
    EvRegistry::setPrograms([] { return std::vector<std::string>{"bash", "bash"}; });
    (void)EvRegistry::officialRunning();
    EXPECT_EQ(hintOf("geekelite-lio87"), hint);
    EXPECT_EQ(hintOf("atk-z87"), "只支持插线；用前先退出 ATK HUB");
    EXPECT_EQ(hintOf("vgn98"), hint);
    EXPECT_EQ(hintOf("atk-v75x"), hint);
    // Takes the fake program list away again; the detection before it found nothing, so no note is
    // left for later tests either.
    EvRegistry::setPrograms({});
}

TEST(UsageHint, AFamilyConstantIsWhatItsBoardSays) {
    EXPECT_EQ(hintOf("alienware-aw510k"), std::string(AW510K::hint));
}

}  // namespace
}  // namespace ovik
