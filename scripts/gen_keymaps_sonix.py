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
aula_s87pro_map          ANSI tenkeyless, 87 keys.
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


# --- Sonix LED order and output -----------------------------------------------

# LEDs 1 to 111: record 0 is never shown, and from 112 on is the link's spare.
SONIX_LEDS = list(range(1, 112))


def sonix_map(keys, what, count):
    """Keys in reading order from LED 1."""
    return base.unit_entries(keys, SONIX_LEDS, what, count, slot_limit=112)


MAPS = [
    ("kt68_map", sixty_five, 68),
    ("ak650_map", sixty_five, 68),
    ("valkyrie_vk99v1_map", lambda: base.compact_1800(base.K99_TOP_EXTRAS), 99),
    ("valkyrie75_map", base.seventy_five, 83),
    ("nova75_map", base.seventy_five, 83),
    ("ajazz_ak980_map", lambda: base.compact_1800(base.F98_TOP_EXTRAS), 98),
    ("langtu_lt104_map", base.full_size, 104),
    ("aula_s87pro_map", base.tenkeyless, 87),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "res")
    os.makedirs(folder, exist_ok=True)
    for name, layout, count in MAPS:
        entries = sonix_map(layout(), name, count)
        if any(e["name"] == "F3" for e in entries) and entries[3]["name"] != "F3":
            raise SystemExit(f"{name}: F3 must be LED 4 on a board with a function row")
        base.write(folder, name + ".json", base.dump_unit(entries))


if __name__ == "__main__":
    main()
