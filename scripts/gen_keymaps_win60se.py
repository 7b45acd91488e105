#!/usr/bin/env python3
"""Writes res/aula_win60se_map.json, the key map of the WIN 60 SE.

    python3 scripts/gen_keymaps_win60se.py [output folder, default: res/ beside this script's parent]

Reuses the key usages and checks of gen_keymaps.py; the output is
deterministic.

LED order
---------
The keyboard's LEDs sit on a matrix of 5 rows by 14 columns and are numbered
row by row over the cells that hold an LED: row 0 (Esc to Backspace) and row
1 (Tab to backslash) fill all 14 columns, row 2 leaves out column 12, row 3
columns 1 and 12, row 4 columns 3 and 9; 65 LEDs in all. Row 4 has eight
keys: the space bar lights from column 6, and its LEDs in columns 4, 5, 7
and 8 have no key of their own, so they are extra pairs showing the space
bar's colour.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gen_keymaps as base  # noqa: E402

HOLES = {2: {12}, 3: {1, 12}, 4: {3, 9}}
COLS = 14
# Matrix column of each key, by matrix row (file rows 1 to 5 are matrix rows 0 to 4).
COLUMNS = {
    0: ["Esc", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", "Backspace"],
    1: ["Tab", "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]", "\\"],
    2: ["Caps Lock", "A", "S", "D", "F", "G", "H", "J", "K", "L", ";", "'", None, "Enter"],
    3: ["LShift", None, "Z", "X", "C", "V", "B", "N", "M", ",", ".", "/", None, "RShift"],
    4: ["LCtrl", "LWin", "LAlt", None, "*", "*", "Space", "*", "*", None, "RAlt", "Fn", "Menu",
        "RCtrl"],
}


def led_numbers():
    """(matrix row, column) -> LED number, row by row over the LED cells."""
    out = {}
    n = 0
    for r in range(5):
        for c in range(COLS):
            if c in HOLES.get(r, set()):
                continue
            out[(r, c)] = n
            n += 1
    return out


def layout():
    keys = base.main_block(short_right_shift=False)
    keys = [k for k in keys if k.name != "`"]
    keys.append(base.Key("Esc", 0, 1))
    keys.append(base.Key("RAlt", 10, 5, w=1.25))
    keys.append(base.Key("Fn", 11.25, 5, w=1.25))
    keys.append(base.Key("Menu", 12.5, 5, w=1.25))
    keys.append(base.Key("RCtrl", 13.75, 5, w=1.25))
    return keys


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "res")
    os.makedirs(folder, exist_ok=True)
    leds = led_numbers()
    assert len(leds) == 65
    entries = []
    for k in layout():
        r = k.row - 1
        c = COLUMNS[r].index(k.name)
        entries.append({"slot": leds[(r, c)], "name": k.name, "code": k.code, "x": base.num(k.x),
                        "y": base.num(k.y - base.ROW_Y[1]), "w": base.num(k.w), "h": base.num(k.h)})
    entries.sort(key=lambda e: e["slot"])
    base.check(entries, "aula_win60se_map", count=61, slot_limit=65)
    space = leds[(4, 6)]
    extra = [[leds[(4, c)], space] for c in range(COLS) if COLUMNS[4][c] == "*"]
    lines = [json.dumps(e, ensure_ascii=False, separators=(", ", ": ")) for e in entries]
    pairs = ", ".join(f"[{led}, {owner}]" for led, owner in extra)
    text = '{\n"keys": [\n  ' + ",\n  ".join(lines) + '\n],\n"extra": [' + pairs + "]\n}"
    base.write(folder, "aula_win60se_map.json", text)


if __name__ == "__main__":
    main()
