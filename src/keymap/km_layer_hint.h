#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "boards/keymap_layer_hint.h"
#include "keymap/keymap_engine.h"

namespace ovik {

// Builds the layer hint's table from the configuration and a freshly
// published plan: one entry for every profile whose function layer is live in
// the plan and has at least one key to show, plus the keyboards that have a
// profile of their own (they never show the hint of the profile for every
// keyboard). Main thread, after every apply.
namespace KMLayerHintTable {

struct Built {
    std::map<std::string, KeymapLayerHint::Entry> table;
    std::set<int64_t> own;  // vid << 16 | pid
};

// The keyboard a profile names: its vendor and product ids when both are
// set, else the "VVVV:PPPP" part of its id (before any "@"); none otherwise.
std::optional<std::pair<int64_t, int64_t>> keyboardOf(const KMProfile& profile);

Built build(const KMConfig& config, const KeymapEngine::Plan& plan, const KeymapEngine& engine);

// Builds from the engine's configuration and hands the result to `hint`.
void update(const KeymapEngine& engine, const KeymapEngine::Plan& plan, KeymapLayerHint& hint);

}  // namespace KMLayerHintTable

}  // namespace ovik
