#pragma once

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "drivers/aula/f98_proto.h"

namespace ovik {

// An approximate picture of what an on-board mode looks like. The keyboard
// cannot be asked what it shows, so each mode is imitated by its name on the
// F98 key layout: enough for the user to tell the modes apart.
namespace F98Sim {

// The layout the frames are drawn for and its geometry, computed once.
const KeySlots& keys();
// Normalised key centres (0..1 on both axes), in the order of keys().
struct Pos {
    double x = 0, y = 0;
};
const std::vector<Pos>& pos();
// Width over height of the box spanned by the key centres.
double aspect();

// One 384-byte frame of the record at t seconds (any real number). Pure: the
// same record and time give the same frame.
Frame frame(const F98Onboard& rec, double t);
// The same for any layout, for tests and other key maps.
Frame frame(const F98Onboard& rec, double t, const KeySlots& keys);

}  // namespace F98Sim

}  // namespace ovik
