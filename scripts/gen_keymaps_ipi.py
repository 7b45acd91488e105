#!/usr/bin/env python3
"""Writes the bundled key maps of the IPI-chip keyboards under res/.

    python3 scripts/gen_keymaps_ipi.py [output folder, default: res/ beside this script's parent]

Reuses the layouts, key names, checks and unit-map output of gen_keymaps.py.
The output is deterministic, so regenerating leaves git clean unless the
layouts change.

File format (read by the unit key-map loader): one object,
    {"keys": [{"slot", "name", "code", "x", "y", "w", "h"}, ...], "extra": []}
with positions and sizes in key units, the top row at y = 0.

LED order
---------
The IPI chip addresses each LED by an id from 1 to 255 (id 0 is never lit),
and a colour frame lists, per colour, the ids that show it. A key's slot is
its LED id, which is also where its colour sits in a frame (bytes 3 * id to
3 * id + 2). Every id stays below 104, the LED count of these boards' frames,
so every key is in every frame.

Most boards here number their key LEDs in reading order: row by row (by the
row a key starts in), left to right, from 1. The 65 % boards do not: their
firmware gives Esc 1, the rows of the main block runs from 15 on, the keys
down the right edge 98, 99, 102 and 103, and the arrows 74 (up), 75 (down),
76 (left) and 77 (right); AURORA65_IDS and HERO68_IDS list them in reading
order, and their files keep the keys in that order.

Boards
------
k98pro_map       the 1800 arrangement with four keys above the pad, 98 keys.
aurora65_map     65 %: the block with a short right Shift, arrows under it and
                 Del, PgUp, PgDn, End down the right edge, no RCtrl, 67 keys.
hero68he_map     the same with RCtrl, 68 keys.
hero84he_map     75 % with a closed-up F row (Esc, F1 to F12, PrtSc, Ins, Del)
                 over the 65 % body with Home, PgUp, PgDn, End, 84 keys.
aurora75pp_map   75 %, 83 keys.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen_keymaps as base  # noqa: E402
from gen_keymaps import Key  # noqa: E402

FRAME_LEDS = 104
FROM_ONE = list(range(1, FRAME_LEDS))


def sixty_five():
    keys = [k for k in base.sixty_five_body(["Del", "PgUp", "PgDn", "End"]) if k.name != "`"]
    keys.append(Key("Esc", 0, 1))
    return keys


def sixty_five_no_rctrl():
    # The Aurora 65's bottom row ends in RAlt and Fn before the arrows.
    return [k for k in sixty_five() if k.name != "RCtrl"]


def ids(*parts):
    out = []
    for p in parts:
        out += list(range(p[0], p[1] + 1)) if isinstance(p, tuple) else [p]
    return out


# The LED ids of the 65 % boards in reading order: Esc, the number row and
# Backspace, Del; Tab to \, PgUp; Caps to Enter, PgDn; the Shift row, up,
# End; the bottom row, left, down, right.
AURORA65_IDS = ids(1, (15, 27), 98, (28, 41), 99, (42, 54), 102, (55, 66), 74, 103, (67, 72),
                   76, 75, 77)
# The HERO 68 HE has RCtrl (73) at the end of its bottom row.
HERO68_IDS = ids(1, (15, 27), 98, (28, 41), 99, (42, 54), 102, (55, 66), 74, 103, (67, 73),
                 76, 75, 77)


def seventy_five_84():
    keys = [Key("Esc", 0, 0)]
    keys += base.run(0, 1, ["F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
                            "F11", "F12", "PrtSc", "Ins", "Del"])
    keys += base.sixty_five_body(["Home", "PgUp", "PgDn", "End"])
    return keys


MAPS = [
    ("k98pro_map", lambda: base.compact_1800(base.F98_TOP_EXTRAS), FROM_ONE, 98),
    ("aurora65_map", sixty_five_no_rctrl, AURORA65_IDS, 67),
    ("hero68he_map", sixty_five, HERO68_IDS, 68),
    ("hero84he_map", seventy_five_84, FROM_ONE, 84),
    ("aurora75pp_map", base.seventy_five, FROM_ONE, 83),
]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(HERE), "res")
    os.makedirs(folder, exist_ok=True)
    for name, layout, slots, count in MAPS:
        # Boards numbered out of reading order keep their keys in reading
        # order, the order their firmware's table lists them in.
        entries = base.unit_entries(layout(), slots, name, count, FRAME_LEDS,
                                    by_slot=slots is FROM_ONE)
        if min(e["slot"] for e in entries) < 1:
            raise SystemExit(f"{name}: LED id 0 is never lit")
        base.write(folder, name + ".json", base.dump_unit(entries))


if __name__ == "__main__":
    main()
