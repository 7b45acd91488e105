/*
 * Checks which unplug hint a board id gets and how its text is put together. UnplugHint::of tries
 * its rules in order, so an id that fits several takes the text of the earliest, and an id that
 * fits none gets no hint. Family texts and notes come through the callbacks in Sources: most tests
 * pass made-up ones whose answers show what was asked, while the last two call of without any and
 * so use the program's own. Those two share the EV registry's state, where a detection has to run
 * before its result shows up in a hint.
 */
#include "drivers/common/unplug_hint.h"

#include <gtest/gtest.h>

#include <map>

#include "drivers/aw510k/aw510k.h"
#include "drivers/ev/ev_registry.h"

namespace ovik {
namespace {

using UnplugHint::Family;

const std::string kStopFirst = "三模键盘拔线前先点「停止」，避免键盘卡住";
// This text and the next already tell the user to press stop before unplugging, so a board that
// gets one of them loses nothing by missing kStopFirst.
const std::string kMchose =
    "只支持插线，2.4G / 蓝牙不支持；先关掉迈从 M HUB 网页驱动；拔线前先点「停止」，避免键盘卡住";
const std::string kRkT75 = "只支持插线，2.4G / 蓝牙不支持；先退出 RK 驱动；拔线前先点「停止」";

// Family texts that say which family gave them.
UnplugHint::Sources fakeSources(std::map<Family, std::string> notes = {}) {
    UnplugHint::Sources s;
    // The answer holds the family's number and the id it was called with, so a comparison fails if
    // the wrong family was asked or the id was altered on the way.
    s.hint = [](Family f, const std::string& id) -> std::optional<std::string> {
        return "H" + std::to_string(int(f)) + ":" + id;
    };
    // The notes are captured by copy because the callback is used after fakeSources has returned.
    s.note = [notes](Family f) -> std::optional<std::string> {
        auto it = notes.find(f);
        if (it == notes.end()) return std::nullopt;
        return it->second;
    };
    // dk108 counts as an EV board here so that a later test can show an earlier rule taking it
    // first.
    s.isEv = [](const std::string& id) { return id.rfind("ev-", 0) == 0 || id == "dk108"; };
    s.auraIds = [] { return std::vector<std::string>{"asus-azoth", "asus-strix"}; };
    return s;
}

// Must build exactly the text that the hint callback in fakeSources returns.
std::string fam(Family f, const std::string& id) {
    return "H" + std::to_string(int(f)) + ":" + id;
}

TEST(UnplugHint, EarlierRulesWinOverTheStopReminder) {
    const auto src = fakeSources();
    EXPECT_EQ(UnplugHint::of("mchose-g98", src), kMchose);
    EXPECT_EQ(UnplugHint::of("mchose-g98pro", src), kMchose);
    EXPECT_EQ(UnplugHint::of("mchose-z75s", src), kMchose) << "by its prefix";
    EXPECT_EQ(UnplugHint::of("rk-t75", src), kRkT75);
    // A search limited to position 0 tests the beginning of the text. The empty fallback turns a
    // missing hint into a failed comparison.
    EXPECT_EQ(UnplugHint::of("lingbao-k98pro", src).value_or("").rfind("只支持插线，2.4G 接收器不支持；先退出凌豹驱动", 0), 0u);
    // These ids are in the reminder's own list too, so the different texts above come from the
    // order of the rules and not from the boards being absent there.
    for (const char* id : {"mchose-g98", "rk-t75", "lingbao-k98pro", "mchose-z75"}) {
        EXPECT_TRUE(UnplugHint::ids().contains(id)) << id;
    }
    // The reminder itself.
    for (const char* id : {"f87pro", "k98", "k98-027d", "ilovbee-b75", "rk-g98", "sg75"}) {
        EXPECT_EQ(UnplugHint::of(id, src), kStopFirst) << id;
    }
    EXPECT_EQ(UnplugHint::ids().size(), 23u);
}

TEST(UnplugHint, BoardsWithoutAHint) {
    const auto src = fakeSources();
    // Several of these are near misses. The reminder wants the whole id, so f87pro2 gets nothing
    // although f87pro does, and neither does the bare k98- although k98-027d does.
    for (const char* id : {"leobog-hi8", "aula-f75", "aula-f99", "k99", "k99wired", "f98wired",
                           "mix87", "k98-", "f87pro2", "rk-r98"}) {
        EXPECT_EQ(UnplugHint::of(id, src), std::nullopt) << id;
    }
}

TEST(UnplugHint, OfficialDriverSeenGoesAfterTheAtkAndEvHints) {
    EXPECT_EQ(UnplugHint::of("atk-z87", fakeSources()), "只支持插线；用前先退出 ATK HUB");
    const auto seen = fakeSources({{Family::ev, "EVHub"}});
    // The text comes from a rule of its own, yet the note is the one kept for the EV family. With
    // no note, as on the line above, the text stands alone.
    EXPECT_EQ(UnplugHint::of("atk-z87v2", seen),
              "只支持插线；用前先退出 ATK HUB。刚才检测到在运行：EVHub");
    EXPECT_EQ(UnplugHint::of("ev-x1", seen), fam(Family::ev, "ev-x1") + "。刚才检测到在运行：EVHub");
    // A board of the EV family that an earlier rule names keeps that rule's hint.
    EXPECT_EQ(UnplugHint::of("dk108", seen), "只支持插线；用前先关掉官方驱动");
}

TEST(UnplugHint, FamiliesGiveTheirOwnTexts) {
    // Notes of these two families are joined with different words than the EV note, because they
    // tell a present state and not a program that was seen.
    const auto src = fakeSources({{Family::spark1, "固件待升级"}, {Family::ikbc108, "偶尔掉帧"}});
    struct Case {
        const char* id;
        std::string want;
    };
    const Case cases[] = {
        {"zuohe-zh980-sonix", fam(Family::zh980Sonix, "zuohe-zh980-sonix")},
        {"aurora65sl", fam(Family::spark1, "aurora65sl") + "。现在：固件待升级"},
        {"ikbc-108s", fam(Family::ikbc108, "ikbc-108s") + "。现在：偶尔掉帧"},
        {"alienware-aw510k", fam(Family::aw510k, "alienware-aw510k")},
        {"razer-v3pro-tkl", fam(Family::razer, "razer-v3pro-tkl")},
        {"asus-tx75", fam(Family::tx75, "asus-tx75")},
        {"asus-azoth-omni", fam(Family::aura, "asus-azoth-omni")},
        {"corsair-k70", fam(Family::corsair, "corsair-k70")},
        {"smart875via-b", fam(Family::smart875via, "smart875via-b")},
        {"pmo-p75", fam(Family::pmoP75, "pmo-p75")},
        {"mad60he-2", fam(Family::mad60he, "mad60he-2")},
        {"atk-rs7v1", fam(Family::rs7v1, "atk-rs7v1")},
        {"ausdom-hola87-w", fam(Family::hola87, "ausdom-hola87-w")},
    };
    // asus-azoth-omni is not itself in the list of aura ids, only asus-azoth is, and asus-tx75
    // must go to its own family although it also starts with asus.
    for (const Case& c : cases) EXPECT_EQ(UnplugHint::of(c.id, src), c.want) << c.id;
    // Without a note nothing is appended.
    EXPECT_EQ(UnplugHint::of("aurora65sl", fakeSources()), fam(Family::spark1, "aurora65sl"));
}

TEST(UnplugHint, FixedTextsOfTheRules) {
    const auto src = fakeSources();
    struct Case {
        const char* id;
        const char* want;
    };
    const Case cases[] = {
        {"vgn-flash68-pro", "只支持插线；用前先关掉 VGN 驱动（V HUB）"},
        {"fl-air108", "只支持插线（B 版）；用前先完全退出腹灵驱动（包括托盘图标）"},
        {"ajazz-ak980", "只支持插线；先退出黑爵驱动；灯位不对请用校准"},
        {"valkyrie-vk75v1",
         "只支持插线；用前先完全退出瓦尔基里驱动（Valkyrie Driver）和 vkhub 网页；灯位不对请用校准"},
        {"readson-hw108", "只支持插线（拨到有线档）；先关掉赤暴官方驱动"},
        {"rk-k99-x", "只支持插线，2.4G 接收器不支持；先关掉 RK 驱动（桌面版和网页版都关）"},
        {"cherry-mx20s", "只支持插线；用前先退出 CHERRY Utility"},
        {"gts68pro", "只支持插线；两侧侧灯不归 Ovik 控制；停止或退出 Ovik 后键盘自动恢复原来的灯效"},
        {"aurora75pp", "只支持插线；用前先关掉 IPI 官方驱动 / 网页驱动的页面"},
        {"hero68he", "只支持插线；用前先关掉狼蛛官方驱动"},
    };
    for (const Case& c : cases) EXPECT_EQ(UnplugHint::of(c.id, src), c.want) << c.id;
    // Prefix rules take their prefix only.
    EXPECT_EQ(UnplugHint::of("rk-k9", src), std::nullopt);
    // The longer id gts68pro has a hint in the table above, so sharing its first letters is not
    // enough.
    EXPECT_EQ(UnplugHint::of("gts68x", src), std::nullopt);
    const auto ganss = UnplugHint::of("ganss-gs3108t-pro", src);
    ASSERT_TRUE(ganss);
    EXPECT_EQ(ganss->rfind("只支持插线（拨到有线档）；先关掉高斯网页驱动（", 0), 0u);
    const std::string tail = "）；2.4G 接收器不支持；灯位不对请用校准";
    // Only the two ends are compared, leaving the part in parentheses open. Lengths are in bytes
    // on both sides, so the multi-byte characters do not upset the cut.
    EXPECT_EQ(ganss->substr(ganss->size() - tail.size()), tail);
    const auto hex = UnplugHint::of("hex80-pro", src);
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->rfind("先关掉 ATK HUB 网页驱动（", 0), 0u);
}

TEST(UnplugHint, TheEvFamilyGivesItsHintAndTheDriverItLastSawRunning) {
    EvRegistry::install();
    const std::string hint =
        "用之前先退出官方驱动 / ATK HUB(任务管理器里也别有 game-power-service.exe、"
        "AudioRecord.exe),不然两边抢着写灯会闪";
    // Replaces the list of running programs. The call after it is made for what it leaves behind,
    // since hints show the last detection and do not look for themselves. The empty name must not
    // show up in the note, and .exe is added to the other.
    EvRegistry::setPrograms([] { return std::vector<std::string>{"AudioRecord", ""}; });
    (void)EvRegistry::officialRunning();
    EXPECT_EQ(UnplugHint::of("geekelite-lio87"), hint + "。刚才检测到在运行：AudioRecord.exe");
    EXPECT_EQ(UnplugHint::of("atk-z87"),
              "只支持插线；用前先退出 ATK HUB。刚才检测到在运行：AudioRecord.exe");
    // A later detection that finds nothing takes the note away.
    EvRegistry::setPrograms([] { return std::vector<std::string>{"bash", "bash"}; });
    (void)EvRegistry::officialRunning();
    EXPECT_EQ(UnplugHint::of("geekelite-lio87"), hint);
    // Removes the replacement list so that later tests in the same process do not see it.
    EvRegistry::setPrograms({});
}

TEST(UnplugHint, TheProgramsSourcesKnowNoFamilyTextYet) {
    // Only the rules with texts of their own answer, and the families whose
    // drivers the program has; the EV test asks the program's EV family,
    // which names no board yet.
    EXPECT_EQ(UnplugHint::of("alienware-aw510k"), std::string(AW510K::hint));
    // Expects no note, which also relies on the last detection of the test above having found
    // nothing.
    EXPECT_EQ(UnplugHint::of("atk-z87"), "只支持插线；用前先退出 ATK HUB");
    EXPECT_EQ(UnplugHint::of("f87pro"), kStopFirst);
}

}  // namespace
}  // namespace ovik
