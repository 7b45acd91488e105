#pragma once

#include <vector>

#include "effects/reactive_effect.h"

namespace ovik {

// Two lists of the ambient catalogue, each built once on first use (safe
// from any thread) and never changed afterwards. Every look is a pure
// function of time, speed, the board's transform and the key position.

// The palette wipes that run clockwise around the rectangular loops of the
// board, one loop per 2.95 s at speed 1, three per palette in palette order:
// "环绕擦除·" (one front per loop), "环绕彩擦·" (three fronts) and
// "环绕层擦·" (two fronts, outer loops trailing the inner ones).
const std::vector<ReactiveEffect>& ambientLoopWipe();

// Ten procedural looks in fixed colours: "扎染", "大理石", "镭射全息",
// "油膜", "蒸汽波", "彩色玻璃", "熔岩灯", "故障艺术", "丝绸", "波普拼块".
const std::vector<ReactiveEffect>& ambientVivid();

}  // namespace ovik
