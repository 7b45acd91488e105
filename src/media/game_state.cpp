/*
 * Looks up an effect's raw key and panel texts in one constant table, and finds the effect again
 * from its raw key by a linear, case-sensitive search.
 */
#include "media/game_state.h"

namespace ovik {

namespace {

struct FxText {
    const char* raw;
    const char* title;
    const char* detail;
};

// In case order.
constexpr FxText kFx[] = {
    {"hp", "血条", "数字行 1~0,绿→黄→红,低血量闪烁"},
    {"death", "死亡与复活倒计时", "整板变暗,数字行倒数复活时间"},
    {"mana", "蓝条", "F 行蓝色(没有 F 区挪到 Q 行)"},
    {"kill", "击杀 / 多杀", "中心向外波纹,多杀更大,五杀 / ACE 金色"},
    {"dragon", "小龙 / 男爵 / 远古龙", "按元素颜色全板闪,男爵紫色"},
    {"flash", "被闪", ""},
    {"ammo", "弹夹", ""},
    {"fire", "着火", ""},
    {"bomb", "C4 倒计时", ""},
    {"money", "买枪阶段金钱", ""},
};

}  // namespace

// The enum value is the row index, with no range check, so a new GameFx needs its row at the same
// position in kFx.
const char* gameFxRaw(GameFx fx) {
    return kFx[int(fx)].raw;
}

std::optional<GameFx> gameFxFromRaw(const std::string& raw) {
    for (GameFx fx : kGameFxAll) {
        if (raw == kFx[int(fx)].raw) return fx;
    }
    return std::nullopt;
}

const char* gameFxTitle(GameFx fx) {
    return kFx[int(fx)].title;
}

const char* gameFxDetail(GameFx fx) {
    return kFx[int(fx)].detail;
}

GameFxSet GameFxSet::all() {
    GameFxSet s;
    for (GameFx fx : kGameFxAll) s.add(fx);
    return s;
}

}  // namespace ovik
