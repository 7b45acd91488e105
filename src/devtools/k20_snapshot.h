#pragma once

#include <string>

namespace ovik {

class Speaker;

namespace SpeakerSnapshot {

// The body of "--k20-snapshot <png>": a moment after launch, the speaker
// window with sample settings and a sample track is drawn offscreen into the
// PNG file (in the dark look with SNAP_DARK=1, else the light one) and the
// process ends: 0 when the file was written, else 1. No device is touched.
void run(Speaker& sp, const std::string& path);

// The same at once; false when the file was not written.
bool write(Speaker& sp, const std::string& path);

}  // namespace SpeakerSnapshot

}  // namespace ovik
