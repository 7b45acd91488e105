#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "effects/reactive_effect.h"
#include "effects/rgb.h"

namespace ovik {

// The heart-monitor looks: a heart of 20 keys on the right of the main block
// and a heartbeat trace of 17 columns that runs from Caps Lock through the
// letters, passes the heart (column 11, which has no key of its own) and ends
// on the keypad.

// The heart's colour at a phase.
using EcgHeartFn = std::function<Rgb(double phase)>;
// The trace's colour at a phase in one of its columns 0..16.
using EcgTraceFn = std::function<Rgb(double phase, int64_t column)>;

// An ambient look that paints the heart keys with `heart`, the trace keys
// with `trace` and leaves every other key dark. Keys are told apart by their
// HID usage (the heart through the board's heart aliases and drops), so
// mirroring the layout does not move the picture. Keypad + joins the trace
// only where it spans Enter's row; on boards without a keypad, Page Up in
// Enter's row stands in for keypad 4.
ReactiveEffect ecg(std::string name, EcgHeartFn heart, EcgTraceFn trace);

// "心电爱心", "心电流光" and "心电扫描", built once.
const std::vector<ReactiveEffect>& ambientEcg();

}  // namespace ovik
