#pragma once

#include <string>

namespace ovik {

class App;
class F98Panel;

// The panel's window laid out at its natural size and written as a PNG
// file, without being shown; false when it could not be written.
[[nodiscard]] bool writeF98PanelPicture(F98Panel& panel, const std::string& path);

// The body of "--f98-snapshot <png>": once the first device answers of `app`
// are in (they say whether the receiver is there), the run's F98 panel is
// written to the path from the event loop, in the dark look with
// SNAP_DARK=1, the light one with SNAP_LIGHT=1, else the desktop's; then the
// process ends, 0 when the file was written, else 1 with a line saying so.
void startF98Snapshot(App& app, const std::string& path);

}  // namespace ovik
