// The key-press catalogue: every member named explicitly, in the order the
// browser and the exports list them. Nothing registers itself.
#include "effects/k99fx/k99_effects.h"
#include "effects/reactive_effect.h"

namespace ovik {

const std::vector<ReactiveEffect>& ReactiveEffect::all() {
    // One line per effect at its catalogue place.
    static const std::vector<ReactiveEffect> list = [] {
        std::vector<ReactiveEffect> effects = {
            e0(),               // 余辉(彩虹)
            e1(),               // 余辉(白色 + 彩虹底)
            e2(),               // 涟漪
            e2m(),              // 单色涟漪
            e3(),               // 扩散
            e9(),               // 扩散(小)
            eHalo(),            // 光环
            eHaloR(),           // 光环(随机色)
            e4(),               // 十字
            e5(),               // 射线
            e6(),               // 火焰
            e7(),               // 星光 + 余辉
            e8(),               // 彩虹涟漪 + 流动底
            e10(),              // 轨迹
            e11(),              // 反向余辉
            e12(),              // 彩虹冲击波
            e13(),              // 下落
            e14(),              // 打字速度
            e15(),              // 烟花
            e16(),              // 光柱
            e17(),              // 双环
            e18(),              // 聚光灯
            e19(),              // 像素爆裂
            e20(),              // 彗星横扫
            e21(),              // 闪电
            e22(),              // 飘雪
            e23(),              // 打字热力图
            e24(),              // 涂鸦
            e25(),              // 染色
            e25b(),             // 彩虹染色
            e26(),              // 暗涟漪
            e27(),              // 连线
            e28(),              // 菱形扩散
            e28b(),             // 菱形扩散(四圈)
            e29(),              // 双向冲击
            e30(),              // 气泡上浮
            e31(),              // 花瓣
            e32(),              // 爱心
            eCombo(),           // 连击
            eHole(),            // 黑洞
            eGalagaPlay(),      // 小蜜蜂(互动)
            eHeartBeat(),       // 按键心跳
            eKeyGlow(),         // 打字唤醒
            eKeyGlowRainbow(),  // 彩虹唤醒
        };
        // Then the K99 key-press looks, appended whole.
        const std::vector<ReactiveEffect>& k99 = k99Reactive();
        effects.insert(effects.end(), k99.begin(), k99.end());
        return effects;
    }();
    return list;
}

}  // namespace ovik
