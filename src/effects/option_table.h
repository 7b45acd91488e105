#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "effects/effect_opt.h"

namespace ovik {

// The option definitions of the effects and the table that tells, per effect
// name, which options the effect has in editor order. Each definition is built
// on first use and never changes; renderers pass them to the option store.

using OptList = std::vector<EffectOpt>;
using OptTable = std::map<std::string, OptList, std::less<>>;

// Effect name -> its options. Built once on first use: fixed entries, then the
// per-palette family rules, the typing-wake, showcase and screen options.
const OptTable& effectOpts();

// The definition with this key (the first in table order; definitions that
// share a key agree in kind, bounds and choices), or nullptr.
const EffectOpt* optionForKey(std::string_view key);

// Key-reactive and ambient looks.
const EffectOpt& oAuroraColors();
const EffectOpt& oDiaMode();
const EffectOpt& oDiaColor();
const EffectOpt& oEcgHeart();
const EffectOpt& oEcgHeartBr();
const EffectOpt& oEcgHeartHz();
const EffectOpt& oEcgHeartSh();
const EffectOpt& oEcgHeart2();
const EffectOpt& oEcgWaveHue();
const EffectOpt& oEcgWave();
const EffectOpt& oEcgWaveBr();
const EffectOpt& oEcgWaveHz();
// Same key as oEcgWaveHz: on one keyboard the flow speed of the flowing ECG
// looks and the wave breathing rate of the ECG heart are one stored value.
const EffectOpt& oEcgFlowHz();
const EffectOpt& oEcgScanStyle();
const EffectOpt& oEcgWipe();
const EffectOpt& oBeatHeart();
const EffectOpt& oBeatRipple();
const EffectOpt& oSoftLevel();
const EffectOpt& oHaloLast();
const EffectOpt& oBeamWidth();
const EffectOpt& oBeamTrail();
const EffectOpt& oBeamDir();
const EffectOpt& oRedHeartSet();
const EffectOpt& oRedHeartC();
const EffectOpt& oRedHeartBg();
const EffectOpt& oPinkHeartSet();
const EffectOpt& oPinkHeartC();
const EffectOpt& oPinkHeartBg();
const EffectOpt& oGradHeartSet();
const EffectOpt& oGradHeartTop();
const EffectOpt& oGradHeartBot();
const EffectOpt& oGradHeartBg();
const EffectOpt& oLakeCMode();
const EffectOpt& oLakeColor();
const EffectOpt& oFlowMode();

// The five heart options shared by the three heartbeat-line looks.
const OptList& ecgHeartOpts();

// Typing-wake effects.
extern const char* const kgRainbowDefault;
const EffectOpt& oKeyGlowColor();
const EffectOpt& oKeyGlowHold();
const EffectOpt& oKgRainbowColors();
const EffectOpt& oKgRainbowHold();

// The scrolling-text showcase effect.
const EffectOpt& oTextStr();
const EffectOpt& oTextMode();
const EffectOpt& oTextColor();
// Showcase effect name -> its options.
const OptTable& extraOpts();

// The screen looks: their names (the position is the look's index) and the
// one option list they all share.
const std::vector<std::string>& screenNames();
const OptList& screenOpts();
const EffectOpt& oScreenRegion();
const EffectOpt& oScreenX();
const EffectOpt& oScreenY();
const EffectOpt& oScreenW();
const EffectOpt& oScreenH();
const EffectOpt& oScreenEase();
const EffectOpt& oScreenVivid();

}  // namespace ovik
