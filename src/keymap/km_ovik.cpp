#include "keymap/km_ovik.h"
#include "platform/thread_check.h"

namespace ovik::KMOvik {

namespace {

const Row* find(const std::string& id) {
    for (const Row& r : list()) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

}  // namespace

const std::vector<Row>& list() {
    // The minus signs are U+2212, the middle dot U+00B7. The key-cap
    // labels use only marks the desktop's fonts carry (no emoji).
    static const std::vector<Row> rows{
        {"nextFavorite", "下一个收藏灯效", "★▶", "灯效切换"},
        {"prevFavorite", "上一个收藏灯效", "◀★", "灯效切换"},
        {"nextEffect", "下一个灯效", "灯▶", "灯效切换"},
        {"prevEffect", "上一个灯效", "◀灯", "灯效切换"},
        {"randomEffect", "随机灯效", "随机", "灯效切换"},
        {"togglePause", "停止 / 继续灯效", "停止", "灯效切换"},
        {"toggleFreeze", "暂停 / 继续(画面定格)", "定格", "灯效切换"},
        {"toggleFavorite", "收藏 / 取消收藏当前灯效", "☆", "灯效切换"},
        {"brightUp", "亮度 +", "☀+", "调节"},
        {"brightDown", "亮度 \u2212", "☀\u2212", "调节"},
        {"toggleLightsOff", "灭灯 / 亮灯", "灭灯", "调节"},
        {"satUp", "饱和度 +", "◐+", "调节"},
        {"satDown", "饱和度 \u2212", "◐\u2212", "调节"},
        {"speedUp", "速度 +", "速+", "调节"},
        {"speedDown", "速度 \u2212", "速\u2212", "调节"},
        {"nextPalette", "下一套配色", "配色▶", "调节"},
        {"prevPalette", "上一套配色", "◀配色", "调节"},
        {"toggleKeyLeds", "轴灯 灭 / 亮", "轴灯", "调节"},
        {"toggleRearLeds", "灯箱 灭 / 亮", "灯箱", "调节"},
        {"toggleSideLeds", "灯带 灭 / 亮", "灯带", "调节"},
        {"toggleFlipH", "水平翻转 开 / 关", "⇆", "变换"},
        {"toggleFlipV", "垂直翻转 开 / 关", "⇅", "变换"},
        {"toggleReverse", "倒放 开 / 关", "倒放", "变换"},
        {"nextTransform", "变换:下一个", "变换", "变换"},
        {"clearTransform", "关闭变换", "原样", "变换"},
        {"toggleOverlay", "叠加开关", "叠加", "叠加 \u00b7 音乐"},
        {"nextOverlay", "下一个叠加", "叠加▶", "叠加 \u00b7 音乐"},
        {"prevOverlay", "上一个叠加", "◀叠加", "叠加 \u00b7 音乐"},
        {"toggleOverlayOnly", "只看叠加 开 / 关", "只叠加", "叠加 \u00b7 音乐"},
        {"toggleMusic", "放音乐自动切换 开 / 关", "♪", "叠加 \u00b7 音乐"},
        {"toggleGame", "游戏联动 开 / 关", "游戏", "其他"},
        {"openLights", "打开灯效窗口", "窗口", "其他"},
    };
    return rows;
}

const std::vector<std::string>& groups() {
    static const std::vector<std::string> g{"灯效切换", "调节", "变换", "叠加 \u00b7 音乐", "其他"};
    return g;
}

std::vector<Row> list(const std::optional<std::string>& boardId) {
    std::vector<Row> out;
    for (const Row& r : list()) {
        const auto only = boardOnly().find(r.id);
        if (only != boardOnly().end() && !(boardId && only->second.count(*boardId))) continue;
        out.push_back(r);
    }
    return out;
}

const std::map<std::string, std::set<std::string>>& boardOnly() {
    static const std::map<std::string, std::set<std::string>> m{
        {"toggleKeyLeds", {"made68v2"}},
        {"toggleRearLeds", {"made68v2"}},
        {"toggleSideLeds", {"made68v2"}},
    };
    return m;
}

const std::map<std::string, std::string>& zoneOf() {
    static const std::map<std::string, std::string> m{
        {"toggleRearLeds", "rear"},
        {"toggleSideLeds", "side"},
    };
    return m;
}

const std::vector<Recommended>& recommended() {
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

std::vector<Plan> plan(const KMActionMap& fn, int64_t layerKey,
                       const std::optional<std::set<int64_t>>& keys) {
    std::vector<Plan> out;
    for (const Recommended& r : recommended()) {
        Plan p{r.usage, r.action, std::nullopt};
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
    static Handler h;
    return h;
}
}  // namespace

void setHandler(Handler h) {
    handlerSlot() = std::move(h);
}

const Handler& handler() {
    return handlerSlot();
}

void fire(const std::string& id, const std::optional<std::string>& profile,
          const std::function<void(const std::string&)>& log) {
    platform::assertMainThread();
    if (log) log("[改键] Ovik 功能 " + id + "(配置 " + profile.value_or("-") + ")");
    if (const Handler& h = handler()) h(id, profile);
}

std::string title(const std::string& id) {
    const Row* r = find(id);
    return r ? r->title : id;
}

std::string shortLabel(const std::string& id) {
    const Row* r = find(id);
    return r ? r->shortLabel : "Ovik";
}

std::string group(const std::string& id) {
    const Row* r = find(id);
    return r ? r->group : "其他";
}

}  // namespace ovik::KMOvik
