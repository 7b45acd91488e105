#!/usr/bin/env python3
"""Writes the bundled key maps of the AULA-chip keyboards under res/.

    python3 scripts/gen_keymaps_aula.py [output folder, default: res/ beside this script's parent]

Reuses the layouts, key names, checks and unit-map output of gen_keymaps.py;
the form factors that script lacks (60 %, ISO, the media keys) are built here
from its alphanumeric block. The output is deterministic, so
regenerating leaves git clean unless the layouts change.

File format (read by the unit key-map loader): one object,
    {"keys": [{"slot", "name", "code", "x", "y", "w", "h"}, ...], "extra": []}
with positions and sizes in key units (1u = one standard key), the top row at
y = 0. The program stretches each layout onto the box of the K99 keys.

LED order
---------
The AULA lighting chip addresses every LED by its number, and a key's slot is
its LED number: the wired link sends frame slot i to LED i, 14 LEDs to a
packet, 8 packets (LEDs 0 to 111) or 9 (0 to 125). On the boards below the
chip numbers its key LEDs row by row, left to right, from 0; a key taller
than one row belongs to the row it starts in.

Two keyboards also have a 2.4 GHz receiver that takes colours by receiver
position, with a table from position to frame slot (AL98_ORDER and
NOVA98_ORDER below, the same rows as the program's protocol table). For
those two the table decides the numbering: the key at reading position i
takes slot ORDER[i], so cable and receiver light the same key from the same
slot. The last two receiver positions (slots 93 and 94 on both) carry no key
of these layouts and stay unmapped.

Boards
------
f87v2_map               ANSI tenkeyless, 87 keys (F87 Pro V2, F87S, Langtu T87).
nut87_map, x87_map      ANSI tenkeyless, 87 keys.
aula_nova98_map         1800 compact with three keys above the pad, 97 keys.
yunzii_al98pro_map      1800 compact with four keys above the pad, 98 keys.
eweadn_dk108_map        ANSI full size and three media keys above the pad, 107.
vega108_map,
ganss_gs3108t_pro_map,
neo108_map              ANSI full size and four media keys, 108 keys.
neo108iso_map           ISO full size and four media keys, 109 keys.
nut75_map, sunny75_map,
x75pro_map              75 %, 83 keys.
aula_mini60_map         60 %, 61 keys.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gen_keymaps as base  # noqa: E402
from gen_keymaps import Key  # noqa: E402

# Keyboard-page usages the shared table lacks: the ISO keys and the volume
# keys. "Play" reports on the consumer page, so it has no keyboard usage.
base.USAGE.update({
    "#": 50, "ISO \\": 100,
    "Mute": 127, "Vol+": 128, "Vol-": 129, "Play": 0,
})

# Receiver position -> frame slot, as the receivers' protocol table gives it.
AL98_ORDER = [
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
    10, 11, 12, 106, 104, 107, 102, 16, 17, 18,
    19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
    92, 103, 29, 30, 31, 109, 32, 33, 34, 35,
    36, 37, 38, 39, 40, 41, 42, 43, 44, 60,
    105, 45, 46, 47, 110, 48, 49, 50, 51, 52,
    53, 54, 55, 56, 57, 58, 59, 76, 108, 61,
    62, 63, 64, 65, 66, 67, 68, 69, 70, 71,
    72, 73, 74, 75, 90, 77, 78, 79, 95, 80,
    81, 82, 83, 85, 87, 88, 89, 91, 93, 94,
]
NOVA98_ORDER = [
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
    10, 11, 12, 106, 99, 96, 16, 17, 18, 19,
    20, 21, 22, 23, 24, 25, 26, 27, 28, 92,
    104, 29, 30, 31, 109, 32, 33, 34, 35, 36,
    37, 38, 39, 40, 41, 42, 43, 44, 60, 105,
    45, 46, 47, 110, 48, 49, 50, 51, 52, 53,
    54, 55, 56, 57, 58, 59, 76, 108, 61, 62,
    63, 64, 65, 66, 67, 68, 69, 70, 71, 72,
    73, 74, 75, 90, 77, 78, 79, 95, 80, 81,
    82, 83, 85, 87, 88, 89, 91, 93, 94,
]
NOVA98_TOP_EXTRAS = [(16, "Del"), (17, "PgUp"), (18, "PgDn")]


# --- form factors the shared generator lacks ----------------------------------

def sixty():
    """60 %: the block with Esc for ` and a full right Shift."""
    keys = [k for k in base.main_block(short_right_shift=False) if k.name != "`"]
    keys.append(Key("Esc", 0, 1))
    keys.append(Key("RAlt", 10, 5, w=1.25))
    keys.append(Key("Fn", 11.25, 5, w=1.25))
    keys.append(Key("Menu", 12.5, 5, w=1.25))
    keys.append(Key("RCtrl", 13.75, 5, w=1.25))
    return keys


def iso(keys):
    """The ISO variant of an ANSI layout: tall Enter, # beside it, a short
    left Shift with the extra key next to it."""
    out = []
    for k in keys:
        if k.name == "\\":
            continue
        if k.name == "Enter":
            out.append(Key("Enter", 13.5, 2, w=1.5, h=2))
            continue
        if k.name == "LShift":
            out.append(Key("LShift", 0, 4, w=1.25))
            out.append(Key("ISO \\", 1.25, 4))
            continue
        out.append(k)
    out.append(Key("#", 12.75, 3))
    return out


MEDIA3 = ["Mute", "Vol-", "Vol+"]
MEDIA4 = ["Play", "Mute", "Vol-", "Vol+"]


# --- numbering and output ---------------------------------------------------------

ROW_ORDER = list(range(126))

# name, layout, key count, slots by reading position, LEDs the link drives
MAPS = [
    ("f87v2_map", base.tenkeyless, 87, ROW_ORDER, 112),
    ("nut87_map", base.tenkeyless, 87, ROW_ORDER, 126),
    ("x87_map", base.tenkeyless, 87, ROW_ORDER, 112),
    ("aula_nova98_map", lambda: base.compact_1800(NOVA98_TOP_EXTRAS), 97, NOVA98_ORDER, 112),
    ("yunzii_al98pro_map", lambda: base.compact_1800(base.F98_TOP_EXTRAS), 98, AL98_ORDER, 112),
    ("eweadn_dk108_map", lambda: base.full_size(MEDIA3), 107, ROW_ORDER, 126),
    ("vega108_map", lambda: base.full_size(MEDIA4), 108, ROW_ORDER, 126),
    ("ganss_gs3108t_pro_map", lambda: base.full_size(MEDIA4), 108, ROW_ORDER, 126),
    ("neo108_map", lambda: base.full_size(MEDIA4), 108, ROW_ORDER, 126),
    ("neo108iso_map", lambda: iso(base.full_size(MEDIA4)), 109, ROW_ORDER, 126),
    ("nut75_map", base.seventy_five, 83, ROW_ORDER, 112),
    ("sunny75_map", base.seventy_five, 83, ROW_ORDER, 112),
    ("x75pro_map", base.seventy_five, 83, ROW_ORDER, 126),
    ("aula_mini60_map", sixty, 61, ROW_ORDER, 126),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "res")
    os.makedirs(folder, exist_ok=True)
    for name, layout, count, slots, leds in MAPS:
        entries = base.unit_entries(layout(), slots, name, count, leds)
        base.write(folder, name + ".json", base.dump_unit(entries))


if __name__ == "__main__":
    main()
