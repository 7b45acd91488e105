#pragma once

#include <QImage>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "boards/key_slot.h"
#include "boards/press.h"
#include "effects/reactive_effect.h"

namespace ovik {

// The picture sheets a developer looks at instead of a window or a keyboard:
// `--preview` (the tray title for made-up battery situations, on a light and
// a dark bar), `--reactive-preview` (key-press effects fed a fixed typing
// sequence, one row per effect, one picture per moment) and
// `--ambient-preview` (ambient effects at evenly spaced moments, optionally
// as the MAD60Q's LEDs would show them). Nothing is opened, shown or stored
// but the picture file.

// --- --preview ---------------------------------------------------------------

// Pixels per point of the title sheet, so the small text stays legible.
inline constexpr double kTitleSheetScale = 2.0;
// The sheet: 660 × 220 points, one row per situation ("正常", "键盘电量低",
// "两个都告急", "只有鼠标", "鼠标休眠中", "无设备"), the light bar's cell
// and the dark bar's cell side by side.
QImage titlePreviewSheet(double scale = kTitleSheetScale);
int previewSwitchBody(const std::vector<std::string>& args);

// --- --reactive-preview and --ambient-preview -------------------------------

// The value after `option` split at ",", empty items dropped; none when the
// option is not given; an empty list when it is the last argument.
std::optional<std::vector<std::string>> listOption(const std::vector<std::string>& args,
                                                   const std::string& option);
// The numbers among the items; the others are dropped.
std::vector<double> numbersOf(const std::vector<std::string>& items);

// The moments a reactive sheet shows by default, in seconds.
const std::vector<double>& defaultMoments();
// The presses of the typing sequence ("H", "E", "L", "L", "O", "Space", …, 31
// presses, 0.18 s apart from 1000 s on, each held 0.1 s) that are under 4 s
// old at render time `tau`, on the keys of `keys` (a name the keys lack
// presses nothing).
Presses typingPresses(const KeySlots& keys, double tau);

// One row per effect, one picture per moment (rendered at moment + 1000 s).
QImage reactiveSheet(const std::vector<ReactiveEffect>& effects, const std::vector<double>& moments,
                     const KeySlots& keys);

// How the ambient sheet shows a frame.
enum class LedView {
    keys,  // the frame as the keys hold it
    led,   // through the display curve (255 · (v/255)^(1/2.2))
    low,   // through the MAD60Q's low-brightness curve first, then the display curve
};
// The LED view of one frame, in place.
void ledView(Frame& frame, LedView view);

struct AmbientSheetSetup {
    int columns = 4;
    double step = 0.9;
    double t0 = 1000;
    LedView view = LedView::keys;
};
// The environment's setup: "SNAP_COLS", "SNAP_STEP", "SNAP_T0", "SNAP_LEDVIEW".
AmbientSheetSetup ambientSetupFromEnv();
QImage ambientSheet(const std::vector<ReactiveEffect>& effects, const AmbientSheetSetup& setup,
                    const KeySlots& keys);
// The effects an ambient sheet shows: the catalogue's last 999 (with `newOnly`
// its last 19), those whose name holds one of `only` when given.
std::vector<ReactiveEffect> ambientSelection(const std::vector<ReactiveEffect>& catalogue,
                                             bool newOnly,
                                             const std::optional<std::vector<std::string>>& only);

int reactivePreviewSwitchBody(const std::vector<std::string>& args);
int ambientPreviewSwitchBody(const std::vector<std::string>& args);

}  // namespace ovik
