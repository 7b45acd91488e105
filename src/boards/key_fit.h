#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "boards/key_slot.h"

namespace ovik {

// Effects are drawn in the units of the K99 key map. A key fit maps another
// board's key-map coordinates onto K99 coordinates by a straight line per axis,
// fitted through the keys the board shares with the K99 (matched by HID
// usage):  K99 x = ax * x + bx,  K99 y = ay * y + by. `spread` (1 to 1.6) widens
// key-press falloffs on boards drawn at a larger scale.
//
// Render code finds the fit of the board it renders for, and the heart-figure
// corrections of that board, on its own thread: a renderer calls use(keys)
// before it renders a frame, and everything it calls reads current(),
// heartDrop() and heartCode(). Fits are computed once per layout (key count
// and first rectangle) and cached for the process.
class KeyFit {
  public:
    KeyFit(double ax, double bx, double ay, double by);

    double ax = 1, bx = 0, ay = 1, by = 0;
    double spread = 1;

    bool operator==(const KeyFit&) const = default;

    static const KeyFit& identity();
    // The fit of a key list, cached per layout; identity for an empty list.
    static KeyFit of(const KeySlots& keys);
    // The fit of a key list against a reference map, without the cache.
    static KeyFit fit(const KeySlots& keys, const KeySlots& reference);

    // Publishes the fit and the heart corrections of these keys on this thread.
    static void use(const KeySlots& keys);
    // The fit published on this thread, or identity().
    static const KeyFit& current();

    // Registers, for the layout of these keys, the usages heart figures leave
    // out / the usage by which heart figures place a slot. A later call for
    // the same layout replaces the earlier one; an empty key list is ignored.
    static void dropHeart(const KeySlots& keys, std::set<int64_t> codes);
    static void heartAs(const KeySlots& keys, std::map<int64_t, int64_t> aliases);

    // The dropped usages published on this thread (empty when none).
    static const std::set<int64_t>& heartDrop();
    // The usage a key stands for in heart figures on this thread's board.
    static int64_t heartCode(const KeySlot& key);

    // The 19 usages whose keys draw a heart on a standard layout: 8 9 - =, the
    // U to ] row, J to ', and M to /.
    static const std::set<int64_t>& finalHeartCodes();

    struct Heart {
        std::set<int64_t> ledSlots;  // not `slots`: a Qt macro
        std::optional<int64_t> tip;  // the key right of the space bar
        bool operator==(const Heart&) const = default;
    };
    // The slots that draw the heart on a layout, and the slot of its tip.
    static Heart heartShape(const KeySlots& keys);
};

}  // namespace ovik
