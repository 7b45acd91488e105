#pragma once

// The lights page's developer runs: its snapshot, self-tests that drive its
// controls as a user would and the layout probe they share. Main thread only.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ovik {

class Lights;
class LightsPage;

namespace devtools {

// Writes the page as a PNG, as set up by the SNAP_* variables; false,
// said on standard error, when the file could not be written.
[[nodiscard]] bool pageSnapshot(Lights& owner, LightsPage& page, const std::string& path);
// The effect-look self-test: prints one line per check through `out`;
// true when every check passed.
bool fxLookSelfTest(Lights& owner, LightsPage& page,
                    const std::function<void(const std::string&)>& out);
// The colour-list self-test: drives the aurora look's colour-list editor
// and checks the editor, its controls, the setting and the effect agree.
bool colorListSelfTest(Lights& owner, LightsPage& page,
                       const std::function<void(const std::string&)>& out);
// The bottom edge of each docked look control in window coordinates, by
// name, and last the palette section's height: what must not move when
// the effect changes.
std::vector<std::pair<std::string, double>> dockLayout(const LightsPage& page);
// The snapshot's probe of the settings dock: for each named view in the
// window, the top edge's height above the window's bottom, then the palette
// section's and the keyboard's heights. With SNAP_DUMP it first prints the
// header's labels.
std::vector<std::pair<std::string, double>> dockProbe(const LightsPage& page);

}  // namespace devtools
}  // namespace ovik
