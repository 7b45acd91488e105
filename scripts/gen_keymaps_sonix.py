#!/usr/bin/env python3
"""Writes the bundled key maps of the Sonix wired boards under res/.

    python3 scripts/gen_keymaps_sonix.py [output folder, default: res/ beside this script's parent]

Reuses the layouts, key names and unit-map output of gen_keymaps.py; the form
factor that script lacks (65 %) is built here from its alphanumeric block.
The output is deterministic, so regenerating leaves git clean unless the
layouts change.

File format (read by the unit key-map loader): one object,
    {"keys": [{"slot", "name", "code", "x", "y", "w", "h"}, ...], "extra": []}
with positions and sizes in key units (1u = one standard key), the top row at
y = 0. The program stretches each layout onto the box of the K99 keys.

LED order
---------
A Sonix controller numbers its LEDs row by row, left to right, from 1: the
colour table's record 0 is never shown. On boards with a function row that
makes Esc LED 1 and F3 LED 4, the key the link's F3 guard protects. A key
taller than one row belongs to the row it starts in. Every slot stays below
112, so the link's spare record (112 to 127) is always free.

The S87 Pro numbers its LEDs on a grid of 18 per row instead: row r, column
c (its c-th key from the left) is LED 18 r + c + 1, so that Esc is 1 and L,
tenth on the Caps row, is 64.

Boards
------
kt68_map, ak650_map      65 %, 68 keys: Esc in place of `, a right column of
                         Home, Del, PgUp, PgDn, arrows under a short right Shift.
valkyrie_vk99v1_map      1800 compact, 99 keys (five keys above the pad).
valkyrie75_map,
nova75_map               75 %, 83 keys: the F row closed up with PrtSc and Del
                         at its end, a right column of Home, PgUp, PgDn, End.
ajazz_ak980_map          1800 compact, 98 keys (four keys above the pad).
langtu_lt104_map         ANSI full size, 104 keys.
aula_s87pro_map          75 %, 84 keys: a closed-up F row of Esc, F1 to F12,
                         PrtSc, Ins and Del over the 65 % body with Home,
                         PgUp, PgDn, End down the right edge.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gen_keymaps as base  # noqa: E402
from gen_keymaps import Key  # noqa: E402


# --- form factors the shared generator lacks ----------------------------------

def sixty_five():
    """65 %: the block with Esc for `, a right column and arrows; 16u wide."""
    keys = [k for k in base.sixty_five_body(["Home", "Del", "PgUp", "PgDn"]) if k.name != "`"]
    keys.append(Key("Esc", 0, 1))
    return keys


def seventy_five_84():
    keys = [Key("Esc", 0, 0)]
    keys += base.run(0, 1, ["F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
                            "F11", "F12", "PrtSc", "Ins", "Del"])
    keys += base.sixty_five_body(["Home", "PgUp", "PgDn", "End"])
    return keys


def grid_leds(keys, per_row):
    """The LED of every key in reading order on a grid of `per_row` LEDs per
    row, counted from 1."""
    ordered = base.reading_order(keys)
    rows = sorted({k.y for k in ordered})
    column = {}
    out = []
    for k in ordered:
        r = rows.index(k.y)
        c = column.get(r, 0)
        column[r] = c + 1
        out.append(per_row * r + c + 1)
    return out


# --- Sonix LED order and output -----------------------------------------------

# LEDs 1 to 111: record 0 is never shown, and from 112 on is the link's spare.
SONIX_LEDS = list(range(1, 112))


def sonix_map(keys, what, count, leds=None):
    """Keys in reading order from LED 1 (or on the given LEDs)."""
    return base.unit_entries(keys, leds or SONIX_LEDS, what, count, slot_limit=112)


MAPS = [
    ("kt68_map", sixty_five, 68),
    ("ak650_map", sixty_five, 68),
    ("valkyrie_vk99v1_map", lambda: base.compact_1800(base.K99_TOP_EXTRAS), 99),
    ("valkyrie75_map", base.seventy_five, 83),
    ("nova75_map", base.seventy_five, 83),
    ("ajazz_ak980_map", lambda: base.compact_1800(base.F98_TOP_EXTRAS), 98),
    ("langtu_lt104_map", base.full_size, 104),
    ("aula_s87pro_map", seventy_five_84, 84),
]

# Boards whose LEDs are not numbered in plain reading order.
GRIDS = {"aula_s87pro_map": 18}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "res")
    os.makedirs(folder, exist_ok=True)
    for name, layout, count in MAPS:
        keys = layout()
        leds = grid_leds(keys, GRIDS[name]) if name in GRIDS else None
        entries = sonix_map(keys, name, count, leds)
        if any(e["name"] == "F3" for e in entries) and entries[3]["name"] != "F3":
            raise SystemExit(f"{name}: F3 must be LED 4 on a board with a function row")
        base.write(folder, name + ".json", base.dump_unit(entries))


if __name__ == "__main__":
    main()
