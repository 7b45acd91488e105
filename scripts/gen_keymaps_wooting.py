#!/usr/bin/env python3
"""Writes the three bundled key maps of the Wooting keyboards under res/.

    python3 scripts/gen_keymaps_wooting.py [output folder, default: res/ beside this script's parent]

Reuses the key usages and layouts of gen_keymaps.py; the output is
deterministic.

LED order
---------
These keyboards light a grid of 6 rows by 21 columns: the LED in row r,
column c is cell r * 21 + c, and a key's slot is its cell. Row 0 is the
function row, row 5 the space-bar row. Columns follow the keyboard's matrix:
the alphanumeric block takes columns 0 to 13 (Backspace, backslash, Enter and
right Shift at 13, the space bar at 6), the navigation cluster 14 to 16 and
the number pad 17 to 20. The function row has Esc at 0, F1 to F12 at 2 to 13
and the three keys over the navigation cluster at 14 to 16.

wooting_60he_map    60 %, 61 keys, no function row: Esc sits at cell 21
wooting_80he_map    tenkeyless, 87 keys, Esc at cell 0
wooting_twohe_map   full size, 104 keys, Esc at cell 0
None of them has extra LEDs.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gen_keymaps as base  # noqa: E402

ROWS = {
    0: ["Esc", None, "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
        "PrtSc", "ScrLk", "Pause"],
    1: ["`", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", "Backspace",
        "Ins", "Home", "PgUp", "Num Lock", "Num /", "Num *", "Num -"],
    2: ["Tab", "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]", "\\",
        "Del", "End", "PgDn", "Num 7", "Num 8", "Num 9", "Num +"],
    3: ["Caps Lock", "A", "S", "D", "F", "G", "H", "J", "K", "L", ";", "'", None, "Enter",
        None, None, None, "Num 4", "Num 5", "Num 6"],
    4: ["LShift", None, "Z", "X", "C", "V", "B", "N", "M", ",", ".", "/", None, "RShift",
        None, "↑", None, "Num 1", "Num 2", "Num 3", "Num Enter"],
    5: ["LCtrl", "LWin", "LAlt", None, None, None, "Space", None, None, None, "RAlt", "Fn",
        "Menu", "RCtrl", "←", "↓", "→", None, "Num 0", "Num ."],
}
COLUMNS = 21


def cell(key):
    row = key.row
    names = ROWS[row]
    name = key.name
    if row == 1 and name == "Esc":  # the 60 % board: Esc in place of the grave key
        name = "`"
    if name not in names:
        raise SystemExit(f"no column for {key.name} in row {row}")
    return row * COLUMNS + names.index(name)


def sixty():
    keys = base.main_block(short_right_shift=False)
    keys = [k for k in keys if k.name != "`"]
    keys.append(base.Key("Esc", 0, 1))
    keys.append(base.Key("RAlt", 10, 5, w=1.25))
    keys.append(base.Key("Fn", 11.25, 5, w=1.25))
    keys.append(base.Key("Menu", 12.5, 5, w=1.25))
    keys.append(base.Key("RCtrl", 13.75, 5, w=1.25))
    return keys


def entries(keys, what, count):
    out = []
    top = min(k.y for k in keys)
    for k in keys:
        out.append({"slot": cell(k), "name": k.name, "code": k.code, "x": base.num(k.x),
                    "y": base.num(k.y - top), "w": base.num(k.w), "h": base.num(k.h)})
    out.sort(key=lambda e: e["slot"])
    base.check(out, what, count=count, slot_limit=126)
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "res")
    os.makedirs(folder, exist_ok=True)
    maps = {
        "wooting_60he_map": (sixty(), 61),
        "wooting_80he_map": (base.tenkeyless(), 87),
        "wooting_twohe_map": (base.full_size(), 104),
    }
    for name, (keys, count) in maps.items():
        base.write(folder, name + ".json", base.dump_unit(entries(keys, name, count)))


if __name__ == "__main__":
    main()
