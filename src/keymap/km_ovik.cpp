/*
 * Holds the catalogue of lighting commands that a key can be bound to, and passes a fired command
 * on to one installed handler. The rows in list() are the single source: the lookups, the
 * per-board selection and the board and zone maps are all derived from them. recommended() refers
 * to commands by id, and plan() checks those suggestions against the user's present settings
 * without changing them. fire() carries out nothing itself, so setHandler() has to come first for
 * a command to have an effect.
 */
#include "keymap/km_ovik.h"

#include <utility>

#include "platform/threads/thread_check.h"

namespace ovik::KMOvik {

namespace {

// A command every board offers.
Row command(std::string id, std::string title, std::string shortLabel, std::string group,
            Action action, int step = 0) {
    // `step` gives the direction for actions that go both ways, 1 or -1; it stays 0 for the
    // others.
    Row r;
    r.id = std::move(id);
    r.title = std::move(title);
    r.shortLabel = std::move(shortLabel);
    r.group = std::move(group);
    r.action = action;
    r.step = step;
    return r;
}

// A command of the light strips, which only the boards that have them offer:
// one zone's lights, or with no zone the key lights.
Row stripCommand(std::string id, std::string title, std::string shortLabel, std::string zone) {
    Row r = command(std::move(id), std::move(title), std::move(shortLabel), "调节",
                    zone.empty() ? Action::keyLeds : Action::stripZone);
    // Moved only after the call above, which still reads `zone` to choose the action.
    r.zone = std::move(zone);
    // A non-empty set restricts the row to these boards; rows with an empty set are offered
    // everywhere.
    r.boards = {"made68v2"};
    return r;
}

}  // namespace

// The table is built on the first call and never changes, so pointers and references into it stay
// valid. Ids must be unique, because find() returns the first match, and renaming one means
// changing recommended() as well.
const std::vector<Row>& list() {
    // The minus signs are U+2212, the middle dot U+00B7. The key-cap
    // labels use only marks the desktop's fonts carry (no emoji).
    static const std::vector<Row> rows{
        command("nextFavorite", "下一个收藏灯效", "★▶", "灯效切换", Action::favorite, 1),
        command("prevFavorite", "上一个收藏灯效", "◀★", "灯效切换", Action::favorite, -1),
        command("nextEffect", "下一个灯效", "灯▶", "灯效切换", Action::effect, 1),
        command("prevEffect", "上一个灯效", "◀灯", "灯效切换", Action::effect, -1),
        command("randomEffect", "随机灯效", "随机", "灯效切换", Action::randomEffect),
        command("togglePause", "停止 / 继续灯效", "停止", "灯效切换", Action::pause),
        command("toggleFreeze", "暂停 / 继续(画面定格)", "定格", "灯效切换", Action::freeze),
        command("toggleFavorite", "收藏 / 取消收藏当前灯效", "☆", "灯效切换", Action::markFavorite),
        command("brightUp", "亮度 +", "☀+", "调节", Action::brightness, 1),
        command("brightDown", "亮度 \u2212", "☀\u2212", "调节", Action::brightness, -1),
        command("toggleLightsOff", "灭灯 / 亮灯", "灭灯", "调节", Action::lightsOff),
        command("satUp", "饱和度 +", "◐+", "调节", Action::saturation, 1),
        command("satDown", "饱和度 \u2212", "◐\u2212", "调节", Action::saturation, -1),
        command("speedUp", "速度 +", "速+", "调节", Action::speed, 1),
        command("speedDown", "速度 \u2212", "速\u2212", "调节", Action::speed, -1),
        command("nextPalette", "下一套配色", "配色▶", "调节", Action::palette, 1),
        command("prevPalette", "上一套配色", "◀配色", "调节", Action::palette, -1),
        stripCommand("toggleKeyLeds", "轴灯 灭 / 亮", "轴灯", ""),
        stripCommand("toggleRearLeds", "灯箱 灭 / 亮", "灯箱", "rear"),
        stripCommand("toggleSideLeds", "灯带 灭 / 亮", "灯带", "side"),
        command("toggleFlipH", "水平翻转 开 / 关", "⇆", "变换", Action::flipH),
        command("toggleFlipV", "垂直翻转 开 / 关", "⇅", "变换", Action::flipV),
        command("toggleReverse", "倒放 开 / 关", "倒放", "变换", Action::reverse),
        command("nextTransform", "变换:下一个", "变换", "变换", Action::nextTransform),
        command("clearTransform", "关闭变换", "原样", "变换", Action::clearTransform),
        command("toggleOverlay", "叠加开关", "叠加", "叠加 \u00b7 音乐", Action::overlay),
        command("nextOverlay", "下一个叠加", "叠加▶", "叠加 \u00b7 音乐", Action::overlayStep, 1),
        command("prevOverlay", "上一个叠加", "◀叠加", "叠加 \u00b7 音乐", Action::overlayStep, -1),
        command("toggleOverlayOnly", "只看叠加 开 / 关", "只叠加", "叠加 \u00b7 音乐",
                Action::overlayOnly),
        command("toggleMusic", "放音乐自动切换 开 / 关", "♪", "叠加 \u00b7 音乐", Action::music),
        command("toggleGame", "游戏联动 开 / 关", "游戏", "其他", Action::game),
        command("openLights", "打开灯效窗口", "窗口", "其他", Action::openLights),
    };
    return rows;
}

// The result points into the static table: the caller does not own it and must expect null for an
// unknown id.
const Row* find(const std::string& id) {
    for (const Row& r : list()) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

const std::vector<std::string>& groups() {
    // These are the very texts the rows carry in `group`, in order of first appearance. The two
    // places are not linked, so a renamed group has to be changed in both, down to the U+00B7 dot.
    static const std::vector<std::string> g{"灯效切换", "调节", "变换", "叠加 \u00b7 音乐", "其他"};
    return g;
}

std::vector<Row> list(const std::optional<std::string>& boardId) {
    std::vector<Row> out;
    for (const Row& r : list()) {
        // With no board given, restricted rows are left out as well: "made68v2" gets all 32 rows,
        // no board or another one gets 29.
        if (!r.boards.empty() && !(boardId && r.boards.count(*boardId))) continue;
        out.push_back(r);
    }
    return out;
}

const std::map<std::string, std::set<std::string>>& boardOnly() {
    // Collected once, on the first call; a command missing from the map has no board restriction.
    static const std::map<std::string, std::set<std::string>> m = [] {
        std::map<std::string, std::set<std::string>> out;
        for (const Row& r : list()) {
            if (!r.boards.empty()) out.emplace(r.id, r.boards);
        }
        return out;
    }();
    return m;
}

const std::map<std::string, std::string>& zoneOf() {
    static const std::map<std::string, std::string> m = [] {
        std::map<std::string, std::string> out;
        for (const Row& r : list()) {
            // toggleKeyLeds has no zone, so it appears in boardOnly() but not here; only the
            // "rear" and "side" commands do.
            if (!r.zone.empty()) out.emplace(r.id, r.zone);
        }
        return out;
    }();
    return m;
}

const std::vector<Recommended>& recommended() {
    // Suggests one key for each of the 29 commands that every board offers, with no key used
    // twice; the three strip commands are left out. The keys are HID usages: 0x50 and 0x4F, the
    // left and right arrows, step through the favourites.
    static const std::vector<Recommended> rows{
        {0x50, "prevFavorite"},   {0x4F, "nextFavorite"},      {0x52, "brightUp"},
        {0x51, "brightDown"},     {0x36, "prevEffect"},        {0x37, "nextEffect"},
        {0x15, "randomEffect"},   {0x09, "toggleFavorite"},    {0x13, "togglePause"},
        {0x2C, "toggleFreeze"},   {0x2F, "satDown"},           {0x30, "satUp"},
        {0x2D, "speedDown"},      {0x2E, "speedUp"},           {0x06, "prevPalette"},
        {0x19, "nextPalette"},    {0x12, "toggleLightsOff"},   {0x0B, "toggleFlipH"},
        {0x0D, "toggleFlipV"},    {0x0E, "toggleReverse"},     {0x17, "nextTransform"},
        {0x27, "clearTransform"}, {0x33, "prevOverlay"},       {0x34, "nextOverlay"},
        {0x1C, "toggleOverlay"},  {0x0F, "toggleOverlayOnly"}, {0x10, "toggleMusic"},
        {0x0A, "toggleGame"},     {0x28, "openLights"},
    };
    return rows;
}

// Returns one entry per recommendation, in the same order, including those that cannot be used. An
// entry without `skip` is free to be set; the others carry the reason as text.
std::vector<Plan> plan(const KMActionMap& fn, int64_t layerKey,
                       const std::optional<std::set<int64_t>>& keys) {
    std::vector<Plan> out;
    for (const Recommended& r : recommended()) {
        Plan p{r.usage, r.action, std::nullopt};
        // The first reason that fits wins: a layer key that also has a setting is reported as the
        // layer key. Without `keys` the presence test is left out, so a key the keyboard may lack
        // is not reported.
        if (r.usage == layerKey) {
            p.skip = "是 Fn 层键";
        } else if (keys && !keys->count(r.usage)) {
            p.skip = "键盘上没有这个键";
        } else if (fn.count(kmKeyText(r.usage))) {
            p.skip = "已经设置过";
        }
        out.push_back(std::move(p));
    }
    return out;
}

namespace {
Handler& handlerSlot() {
    // Built on first use, so a handler can be installed even while other static objects are still
    // being set up. There is no lock around it.
    static Handler h;
    return h;
}
}  // namespace

void setHandler(Handler h) {
    handlerSlot() = std::move(h);
}

const Handler& handler() {
    // A reference to the slot, not a copy: a later setHandler() shows through it.
    return handlerSlot();
}

void fire(const std::string& id, const std::optional<std::string>& profile,
          const std::function<void(const std::string&)>& log) {
    platform::assertMainThread();
    // Logged before the handler is looked up, so a command fired with none installed still leaves
    // a trace.
    if (log) log("[改键] Ovik 功能 " + id + "(配置 " + profile.value_or("-") + ")");
    // The id is not checked against list(); an unknown one reaches the handler as it is.
    if (const Handler& h = handler()) h(id, profile);
}

std::string title(const std::string& id) {
    const Row* r = find(id);
    // An unknown id is shown as itself, so a binding to a command the table lacks still has a
    // readable title.
    return r ? r->title : id;
}

std::string shortLabel(const std::string& id) {
    const Row* r = find(id);
    return r ? r->shortLabel : "Ovik";
}

std::string group(const std::string& id) {
    const Row* r = find(id);
    // The fallback is the last entry of groups(), so an unknown id still falls into a listed
    // group.
    return r ? r->group : "其他";
}

}  // namespace ovik::KMOvik
