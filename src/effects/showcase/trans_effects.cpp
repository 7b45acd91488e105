/*
 * Pairs each looping scene with its name, its period and whether its keys need heart coordinates,
 * and lets amb() turn it into an effect.
 */
#include "effects/showcase/trans_effects.h"

namespace ovik {

const std::vector<ReactiveEffect>& transEffects() {
    static const std::vector<ReactiveEffect> list = [] {
        using namespace TransFx;
        std::vector<ReactiveEffect> v;
        // The period must match the loop length written into the scene, as in warp's loopHz(...,
        // 11), or the loop would jump.
        v.push_back(amb("星门跃迁", 11, false, warp));
        v.push_back(amb("四季换装", 12, false, wipes));
        v.push_back(amb("雷霆蓄能", 10, false, thunder));
        v.push_back(amb("像素重组", 12, false, pixel));
        v.push_back(amb("矩阵解码", 11, false, matrix));
        v.push_back(amb("流星破晓", 12, false, dawn));
        v.push_back(amb("流光织心", 20, true, weaveHeart));
        v.push_back(amb("双心流转", 24, true, orbitHearts));
        v.push_back(amb("极光幕变", 22, false, auroraCurtain));
        v.push_back(amb("花火绽放", 18, false, bloomFirework));
        v.push_back(amb("星环涟漪", 24, false, stellarRipple));
        return v;
    }();
    return list;
}

}  // namespace ovik
