#pragma once

#include <QImage>
#include <string>
#include <vector>

#include "drivers/aula/f98_proto.h"

namespace ovik {

// `--f98-sims PATH`: a picture of every on-board mode of the F98, four
// moments of its preview per mode, written as a PNG file. Opens no device,
// shows no window and changes no setting.

// Sheet geometry, in points from the top-left corner.
namespace f98sheet {
inline constexpr int width = 1022;
inline constexpr int rowHeight = 83;
inline constexpr int margin = 10;
inline constexpr int pictureX = 110;
inline constexpr int pictureStep = 228;
inline constexpr int pictureW = 220;
inline constexpr int pictureH = 75;
inline constexpr int moments = 4;
// The preview's time of moment c: 3 s in, then 0.7 s apart.
inline double momentTime(int c) {
    return 3 + 0.7 * c;
}
}  // namespace f98sheet

// The sheet for the stored record: one row per mode, top to bottom, each
// drawn at full brightness with the record's colour, speed and direction.
QImage f98ModeSheet(const F98Onboard& saved);

// The switch's body; the path follows the switch. Ends with 1 (and says so)
// when the picture cannot be written.
int f98SimsSwitchBody(const std::vector<std::string>& args);

}  // namespace ovik
