#!/usr/bin/env python3
"""Writes the bundled key maps of the Fly75 family under res/.

    python3 scripts/gen_keymaps_fly75.py [output folder, default: res/]

The Fly75 link takes the colour of grid position n (row n // 17, column
n % 17) from frame slot n, so keys are numbered by grid: the key in row r at
place c of that row (left to right) takes slot 17 r + c. The 75 % layout
(s75 of gen_keymaps_feature.py) has six rows, so the grid is 6 x 17 = 102
positions, which every map states as "leds". The three maps name the three
controller generations' boards; they share one layout. Unit form.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen_keymaps as gm  # noqa: E402
import gen_keymaps_feature as feature  # noqa: E402

COLS = 17


def grid_map(name):
    keys = gm.reading_order(feature.s75())
    rows = sorted({k.y for k in keys})
    slots = []
    place = {}
    for k in keys:
        r = rows.index(k.y)
        slots.append(r * COLS + place.get(r, 0))
        place[r] = place.get(r, 0) + 1
    if max(place.values()) > COLS:
        raise SystemExit(f"{name}: a row has more than {COLS} keys")
    leds = len(rows) * COLS
    entries = gm.unit_entries(keys, slots, name, count=len(keys), slot_limit=leds)
    return gm.dump_unit(entries)[:-2] + f',\n"leds": {leds}\n}}'


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(HERE), "res")
    os.makedirs(folder, exist_ok=True)
    for name in ("fly75a_map", "fly75b_map", "fly75c_map"):
        gm.write(folder, name + ".json", grid_map(name))


if __name__ == "__main__":
    main()
