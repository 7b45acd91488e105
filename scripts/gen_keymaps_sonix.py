#!/usr/bin/env python3
"""Writes the bundled key maps of the Sonix wired boards under res/.

    python3 scripts/gen_keymaps_sonix.py [output folder, default: res/ beside this script's parent]

Reuses the layouts and key names of gen_keymaps.py; the form factors that
script lacks (65 %, 75 %, full size) are built here from its alphanumeric block.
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

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gen_keymaps as base  # noqa: E402
from gen_keymaps import Key, run  # noqa: E402


# --- form factors the shared generator lacks ----------------------------------

def sixty_five():
    """65 %: the block with Esc for `, a right column and arrows; 16u wide."""
    keys = [k for k in base.main_block(short_right_shift=True) if k.name != "`"]
    keys.append(Key("Esc", 0, 1))
    keys += run(5, 10, ["RAlt", "Fn", "RCtrl"])
    keys.append(Key("↑", 14, 4))
    keys += run(5, 13, ["←", "↓", "→"])
    for row, name in ((1, "Home"), (2, "Del"), (3, "PgUp"), (4, "PgDn")):
        keys.append(Key(name, 15, row))
    return keys


def seventy_five():
    """75 %: a closed-up F row over the 65 % body, with ` back in place."""
    keys = [Key("Esc", 0, 0)]
    keys += run(0, 1.25, ["F1", "F2", "F3", "F4"])
    keys += run(0, 5.5, ["F5", "F6", "F7", "F8"])
    keys += run(0, 9.75, ["F9", "F10", "F11", "F12"])
    keys += run(0, 14, ["PrtSc", "Del"])
    keys += base.main_block(short_right_shift=True)
    keys += run(5, 10, ["RAlt", "Fn", "RCtrl"])
    keys.append(Key("↑", 14, 4))
    keys += run(5, 13, ["←", "↓", "→"])
    for row, name in ((1, "Home"), (2, "PgUp"), (3, "PgDn"), (4, "End")):
        keys.append(Key(name, 15, row))
    return keys


def full_size():
    """ANSI full size: tenkeyless with the number pad beside it."""
    keys = base.tenkeyless()
    pad = 18.5  # a quarter unit right of the navigation cluster
    keys += run(1, pad, ["Num Lock", "Num /", "Num *", "Num -"])
    keys += run(2, pad, ["Num 7", "Num 8", "Num 9"])
    keys.append(Key("Num +", pad + 3, 2, h=2))
    keys += run(3, pad, ["Num 4", "Num 5", "Num 6"])
    keys += run(4, pad, ["Num 1", "Num 2", "Num 3"])
    keys.append(Key("Num Enter", pad + 3, 4, h=2))
    keys.append(Key("Num 0", pad, 5, w=2))
    keys.append(Key("Num .", pad + 2, 5))
    return keys


# --- Sonix LED order and output -----------------------------------------------

def num(v):
    """Whole numbers without a fraction, others rounded to 4 places."""
    v = round(v, 4)
    return int(v) if v == int(v) else v


def sonix_map(keys, what, count):
    ordered = base.reading_order(keys)
    top = min(k.y for k in ordered)
    entries = []
    for i, k in enumerate(ordered):
        entries.append({"slot": i + 1, "name": k.name, "code": k.code,
                        "x": num(k.x), "y": num(k.y - top), "w": num(k.w), "h": num(k.h)})
    base.check(entries, what, count=count, slot_limit=112)
    if min(e["slot"] for e in entries) < 1:
        raise SystemExit(f"{what}: LED 0 is never shown")
    return entries


def dump(entries):
    """One key per line: readable diffs, stable bytes."""
    lines = [json.dumps(e, ensure_ascii=False, separators=(", ", ": ")) for e in entries]
    return '{\n"keys": [\n  ' + ",\n  ".join(lines) + '\n],\n"extra": []\n}'


MAPS = [
    ("kt68_map", sixty_five, 68),
    ("ak650_map", sixty_five, 68),
    ("valkyrie_vk99v1_map", lambda: base.compact_1800(base.K99_TOP_EXTRAS), 99),
    ("valkyrie75_map", seventy_five, 83),
    ("nova75_map", seventy_five, 83),
    ("ajazz_ak980_map", lambda: base.compact_1800(base.F98_TOP_EXTRAS), 98),
    ("langtu_lt104_map", full_size, 104),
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
        base.write(folder, name + ".json", dump(entries))


if __name__ == "__main__":
    main()
