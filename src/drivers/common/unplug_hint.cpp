/*
 * Picks the advice shown for a board from its id. of() walks a fixed list of rules: some answer
 * with a text of their own, others ask the board's family through Sources, and a few add what that
 * family reports at the moment. programSources() is the Sources wired to the real drivers; since
 * of() takes its Sources as an argument, other functions can stand in for them. ids() feeds the
 * last rule, a general text for boards that no earlier rule answered.
 */
#include "drivers/common/unplug_hint.h"

#include "boards/ev_modes.h"
#include "drivers/asus/aura_kb.h"
#include "drivers/asus/tx75.h"
#include "drivers/aw510k/aw510k.h"
#include "drivers/corsair/corsair.h"
#include "drivers/aurora80/aurora80.h"
#include "drivers/ev/ev_registry.h"
#include "drivers/hola87/hola87.h"
#include "drivers/ikbc/ikbc108.h"
#include "drivers/mad60he/mad60he.h"
#include "drivers/razer/razer_kb.h"
#include "drivers/smart875/smart875via.h"
#include "drivers/spark1/spark1.h"
#include "drivers/zh980/zh980.h"

namespace ovik::UnplugHint {

namespace {

// Ids of boards whose family lives elsewhere; the hints are chosen by them.
constexpr const char* kZh980SonixId = "zuohe-zh980-sonix";
// Most of these are compared with the whole id, but kAtkHex80Tag and kHola87Tag are used as
// prefixes, so longer ids that begin with them match too.
constexpr const char* kAir108Tag = "fl-air108";
constexpr const char* kSpark1Tag = "aurora65sl";
constexpr const char* kReadsonHw108Tag = "readson-hw108";
constexpr const char* kAtkHex80Tag = "hex80";
constexpr const char* kTx75Id = "asus-tx75";
constexpr const char* kPmoP75Tag = "pmo-p75";
constexpr const char* kRs7v1Id = "atk-rs7v1";
constexpr const char* kIkbc108Tag = "ikbc-108s";
constexpr const char* kHola87Tag = "ausdom-hola87";
constexpr const char* kAurora75ppTag = "aurora75pp";
constexpr const char* kHero68Tag = "hero68he";

// Where the two makers' web drivers run: a page in the user's browser.
constexpr const char* kGanssWebDriver = "浏览器标签页";
constexpr const char* kAtkWebDriver = "浏览器标签页";

// rfind() from position 0 can match only at the start, so the rest of the string is not searched.
// An empty prefix matches every id.
bool startsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

// An unset function in Sources counts as no hint, so a caller may fill in only the ones it needs.
std::optional<std::string> familyHint(const Sources& src, Family f, const std::string& id) {
    return src.hint ? src.hint(f, id) : std::nullopt;
}

// Current state of a family rather than fixed advice; the two suffix helpers below turn it into
// text.
std::optional<std::string> note(const Sources& src, Family f) {
    return src.note ? src.note(f) : std::nullopt;
}

// "。刚才检测到在运行：" + the official driver the EV family saw, if any.
std::string seenSuffix(const Sources& src) {
    // The note is asked of the EV family even when the board is not one of its own, as for the
    // atk-z87 rule in of().
    const auto seen = note(src, Family::ev);
    return seen ? "。刚才检测到在运行：" + *seen : std::string();
}

// "。现在：" + the family's current problem, if any.
std::string issueSuffix(const Sources& src, Family f) {
    const auto issue = note(src, f);
    return issue ? "。现在：" + *issue : std::string();
}

// Without a hint the suffix is dropped as well, so a current problem is never shown on its own
// without the advice it belongs to.
std::optional<std::string> withSuffix(std::optional<std::string> hint, const std::string& suffix) {
    if (!hint) return std::nullopt;
    return *hint + suffix;
}

}  // namespace

// The table is built once, on the first call, but its functions ask the drivers each time they are
// called, so issues and running programs are looked up anew for each hint.
const Sources& programSources() {
    static const Sources s{
        // The families with hints of their own join here with their drivers.
        .hint = [](Family f, const std::string& id) -> std::optional<std::string> {
            // A family that is to have a hint needs a case here as well as a rule in of() that
            // asks for it; without the case it falls to the default and the board gets no hint.
            switch (f) {
                case Family::spark1:
                    return Spark1::hint;
                case Family::aura:
                    return AuraKb::hintFor(id);
                case Family::tx75:
                    return Tx75::hint;
                case Family::smart875via:
                    return Smart875Via::hint;
                case Family::razer:
                    return RazerKb::hint;
                case Family::aw510k:
                    return AW510K::hint;
                case Family::corsair:
                    return Corsair::hint;
                case Family::hola87:
                    return Hola87::hint;
                case Family::mad60he:
                    return Mad60He::hint();
                case Family::rs7v1:
                    return Mad60He::rs7v1().hint;
                case Family::ikbc108:
                    return Ikbc108::hint;
                case Family::zh980Sonix:
                    return Zh980Sonix::hint;
                case Family::pmoP75:
                    return std::string(PmoP75::hint);
                case Family::ev:
                    return EvRegistry::hint();
                default:
                    return std::nullopt;
            }
        },
        .note = [](Family f) -> std::optional<std::string> {
            // These three families have a note; for the others the suffix helpers return an empty
            // string.
            if (f == Family::spark1) return Spark1::issue();
            if (f == Family::ikbc108) return Ikbc108::issue();
            if (f == Family::ev) return EvRegistry::officialSeen();
            return std::nullopt;
        },
        .isEv = [](const std::string& id) { return EvModes::of(id) != nullptr; },
        .auraIds =
            [] {
                // Model ids only; of() uses each as a prefix, so variants with a longer id get the
                // aura hint too.
                std::vector<std::string> ids;
                for (const auto& m : AuraKb::models()) ids.push_back(m.id);
                return ids;
            },
    };
    return s;
}

// Boards for the last rule of of(). Some of them, such as rk-t75, lingbao-k98pro and the mchose
// ones, have a more specific rule further up and do not get the general text; they would fall back
// to it if that rule were removed.
const std::set<std::string>& ids() {
    static const std::set<std::string> s = {
        "k98",           "k98-027d",       "f87pro",       "leobog-hi98",   "leobog-hi75",
        "lingbao-k98",   "k99v2",          "kx75",         "ausdom-h75",    "sg75",
        "g87v1",         "g87v2k1",        "gk102",        "ilovbee-b75",   "lingbao-k98pro",
        "mchose-z75",    "mchose-z75s",    "rk-t75",       "rk-g98",        "mxrskey-scc100",
        "mchose-g98",    "mchose-g98pro",  "rk-r87pro-rf",
    };
    return s;
}

// A rule that matches ends the search even when its family has no hint: the answer is then none,
// and the rules below are not tried. For example "mchose-z75s", when no EV or aura rule claims it,
// stops at the mchose-z75 prefix and never reaches ids().
std::optional<std::string> of(const std::string& id, const Sources& src) {
    // First matching rule wins; the order matters where tests overlap.
    if (id == kZh980SonixId) return familyHint(src, Family::zh980Sonix, id);
    if (startsWith(id, "atk-z87")) return "只支持插线；用前先退出 ATK HUB" + seenSuffix(src);
    if (id == "dk108") return "只支持插线；用前先关掉官方驱动";
    if (startsWith(id, "vgn-flash68")) return "只支持插线；用前先关掉 VGN 驱动（V HUB）";
    // EV membership is asked of the source, not read from the id's spelling, so a board the source
    // claims never sees the fixed texts below.
    if (src.isEv && src.isEv(id)) return withSuffix(familyHint(src, Family::ev, id), seenSuffix(src));
    if (id == kAir108Tag) return "只支持插线（B 版）；用前先完全退出腹灵驱动（包括托盘图标）";
    if (id == "ganss-gs3108t-pro") {
        // The std::string is needed because two C strings cannot be joined with +.
        return std::string("只支持插线（拨到有线档）；先关掉高斯网页驱动（") + kGanssWebDriver +
               "）；2.4G 接收器不支持；灯位不对请用校准";
    }
    if (id == "ajazz-ak980") return "只支持插线；先退出黑爵驱动；灯位不对请用校准";
    if (startsWith(id, "langtu-t87")) {
        return "只支持插线（拨到有线档）；先关掉狼途驱动（网页驱动 / 桌面版 LANGTU 和 "
               "Music）；2.4G / 蓝牙不支持；背后灯箱不归 Ovik 控制；灯位不对请用校准";
    }
    if (id == "neo108v2") {
        return "只支持插线（拨到有线档）；先关掉首席玩家驱动；2.4G 和 V2-PRO "
               "不支持；灯位不对请用校准";
    }
    if (id == "langtu-lt104") {
        return "只支持插线（拨到有线档）；先退出狼途驱动；单模有线版（1A2C:8780）"
               "不支持；灯位不对请用校准";
    }
    if (startsWith(id, "valkyrie-")) {
        return "只支持插线；用前先完全退出瓦尔基里驱动（Valkyrie Driver）和 vkhub "
               "网页；灯位不对请用校准";
    }
    // The family's hint comes first and its current issue, if there is one, is added at the end.
    if (id == kSpark1Tag) {
        return withSuffix(familyHint(src, Family::spark1, id), issueSuffix(src, Family::spark1));
    }
    if (id == kReadsonHw108Tag) return "只支持插线（拨到有线档）；先关掉赤暴官方驱动";
    if (startsWith(id, "rk-k99")) {
        return "只支持插线，2.4G 接收器不支持；先关掉 RK 驱动（桌面版和网页版都关）";
    }
    if (startsWith(id, "fl-alpha75he")) {
        return "只支持插线；先关掉腹灵网页驱动。停止后如果灯停住不动，按 Fn 切一下灯效或拔插 USB";
    }
    if (id == "cherry-mx20s") return "只支持插线；用前先退出 CHERRY Utility";
    if (startsWith(id, kAtkHex80Tag)) {
        return std::string("先关掉 ATK HUB 网页驱动（") + kAtkWebDriver + "），插线使用";
    }
    if (id == "alienware-aw510k") return familyHint(src, Family::aw510k, id);
    if (id == "razer-v3pro-tkl") return familyHint(src, Family::razer, id);
    if (id == kTx75Id) return familyHint(src, Family::tx75, id);
    // Tested by prefix against a list the drivers supply, so a new model whose id begins like one
    // of the boards below would take over their hint.
    if (src.auraIds) {
        for (const std::string& prefix : src.auraIds()) {
            if (startsWith(id, prefix)) return familyHint(src, Family::aura, id);
        }
    }
    // Also listed in ids(); this earlier rule gives it the fuller text.
    if (id == "lingbao-k98pro") {
        return "只支持插线，2.4G 接收器不支持；先退出凌豹驱动；颜色顺序或灯位不对的话请用校准；"
               "拔线前先点「停止」，避免键盘卡住";
    }
    if (startsWith(id, "corsair-")) return familyHint(src, Family::corsair, id);
    if (id == "gts68" || id == "gts68pro") {
        return "只支持插线；两侧侧灯不归 Ovik 控制；停止或退出 Ovik 后键盘自动恢复原来的灯效";
    }
    if (id == "rk-t75") return "只支持插线，2.4G / 蓝牙不支持；先退出 RK 驱动；拔线前先点「停止」";
    if (id == "vgn-v98pro-v3" || id == "vgn-v98pro-v3b") {
        return "只支持插线，2.4G 不支持；先关掉 VGN V HUB 网页 / "
               "桌面驱动；空格下面那颗灯是键盘单独的装饰灯（不在逐键灯里），Ovik "
               "控制不了，要关或换颜色请用 VGN 驱动";
    }
    if (id == "rk-r87pro-rf") {
        return "只支持插线，2.4G / 蓝牙不支持；先退出 RK "
               "驱动（桌面版和网页版都关）；拔线前先点「停止」";
    }
    // The prefix covers both mchose-z75 and mchose-z75s, while the two g98 ids are named in full.
    if (id == "mchose-g98" || id == "mchose-g98pro" || startsWith(id, "mchose-z75")) {
        return "只支持插线，2.4G / 蓝牙不支持；先关掉迈从 M HUB "
               "网页驱动；拔线前先点「停止」，避免键盘卡住";
    }
    if (startsWith(id, "smart875via")) return familyHint(src, Family::smart875via, id);
    if (id == kPmoP75Tag) return familyHint(src, Family::pmoP75, id);
    if (startsWith(id, "mad60he")) return familyHint(src, Family::mad60he, id);
    if (id == kRs7v1Id) return familyHint(src, Family::rs7v1, id);
    if (id == kIkbc108Tag) {
        return withSuffix(familyHint(src, Family::ikbc108, id), issueSuffix(src, Family::ikbc108));
    }
    if (startsWith(id, kHola87Tag)) return familyHint(src, Family::hola87, id);
    if (id == kAurora75ppTag) return "只支持插线；用前先关掉 IPI 官方驱动 / 网页驱动的页面";
    if (id == kHero68Tag) return "只支持插线；用前先关掉狼蛛官方驱动";
    // Reached only when nothing above matched, as for "k98" or "gk102" unless the EV or aura
    // source claims them. An id that is not in the set either has no hint at all.
    if (ids().contains(id)) return "三模键盘拔线前先点「停止」，避免键盘卡住";
    return std::nullopt;
}

}  // namespace ovik::UnplugHint
