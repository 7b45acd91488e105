#pragma once

#include <cstdint>
#include <string>

#include "boards/key_slot.h"
#include "boards/side_bar.h"

namespace ovik {

// Where a board's music figures go: the box of its key centres, its number of
// key rows, the centre of its main key block and of its space bar, all taken
// from its own keys. A board position (x, y) in 0 to 1 is relative to `box`;
// a K99 position is relative to the box of the K99 key centres
// (KeyMap::keyBox()). A value: copies are cheap and never change.
class MusGeo {
  public:
    explicit MusGeo(const KeySlots& keys);

    Rect box;           // box of the key centres, key-map units
    int64_t rows = 2;   // key rows, at least 2
    double mainX = 0;   // middle of G and H, 0 to 1 of box
    double spaceX = 0;  // space-bar centre, 0 to 1 of box
    double spaceY = 0;

    // The geometry of the K99 map.
    static const MusGeo& k99();
    // The geometry of a key list, computed once per layout (count, first and
    // last rectangle); an empty list gives k99().
    static MusGeo of(const KeySlots& keys);
    // Publishes the geometry for render code on this thread.
    static void use(const MusGeo& geo);
    // The geometry published on this thread, or k99().
    static const MusGeo& current();

    Point fromK99(double x, double y) const;
    Point toK99(double x, double y) const;
    // The default centre of a figure on this board, in K99 coordinates:
    // figures of the main block follow mainX, figures on the space bar follow
    // the space bar, others keep their default.
    Point defaultCenter(const std::string& name, double x, double y) const;

    bool operator==(const MusGeo&) const = default;
};

}  // namespace ovik
