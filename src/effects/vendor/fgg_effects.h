#pragma once

#include <memory>
#include <string>
#include <vector>

#include "boards/key_slot.h"
#include "effects/reactive_effect.h"
#include "effects/vendor/fgg_core.h"

namespace ovik {

// The FGG-style simulations as catalogue effects. Every render thread keeps
// its own running simulation per effect (and per board it renders for); only
// a board's player thread hears the live music, any other thread steps on the
// synthetic spectrum and starts 1.5 s of simulated time early, so a preview
// shows a running picture at once.

// The 60 music effects (six modes in each of the ten themes, "mode·theme"),
// then "等离子闪电". Built once.
const std::vector<ReactiveEffect>& fggMusic();
// "霓虹极光", the one ambient FGG effect. Built once.
const std::vector<ReactiveEffect>& fggAmbient();

// An ambient effect whose picture is the simulation `make` builds for the
// board's key grid. A music effect runs at the music's own pace and ignores
// the speed; another follows the speed, down to 0.05 of real time. Mirroring
// moves the keys' places on the grid (a new grid and a fresh simulation);
// reversal is not used.
ReactiveEffect fggEffect(std::string name, bool music, FggCore::MakeSim make);

// The simulation grid of a key layout under the given mirroring, built once
// per layout and mirroring and shared by every thread. Publishes the keys'
// fit on this thread when it builds.
std::shared_ptr<const FggCore::Grid> fggGrid(const KeySlots& keys, bool flipH, bool flipV);

}  // namespace ovik
