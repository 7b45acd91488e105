#!/usr/bin/env python3
"""Writes the bundled key map of the Razer V3 Pro TKL under res/.

    python3 scripts/gen_keymaps_razer.py [output folder, default: res/]

A template map ({"template", "keys" with "rect", "extra"}, read by the
template loader); layouts, usages and output come from gen_keymaps.py and
gen_keymaps_feature.py, and the output is deterministic.

LED order
---------
The keyboard's LEDs sit on a grid of 6 rows by 22 columns, numbered row by
row: slot = 22 x row + column. A key's column is its left edge in key units
rounded half up, which keeps the keys of a row apart. The LEDs of columns 6
and 8 of the bottom row lie under the space bar and show its colour (extra
pairs).

razer_v3pro_tkl_map   ANSI tenkeyless, 87 keys
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen_keymaps as gm  # noqa: E402
import gen_keymaps_feature as feature  # noqa: E402

COLUMNS = 22


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(HERE), "res")
    os.makedirs(folder, exist_ok=True)
    entries = []
    for k in gm.reading_order(gm.tenkeyless()):
        col = gm.half_up(k.x)
        entries.append({"slot": COLUMNS * k.row + col, "name": k.name,
                        "rect": gm.canvas_rect(k, 0, gm.ORIGIN_Y), "code": k.code})
    entries.sort(key=lambda e: e["slot"])
    gm.check(entries, "razer_v3pro_tkl_map", count=87, slot_limit=128)
    space = next(e["slot"] for e in entries if e["name"] == "Space")
    used = {e["slot"] for e in entries}
    extra = [[COLUMNS * 5 + c, space] for c in (6, 8) if COLUMNS * 5 + c not in used]
    width = max(e["rect"][2] for e in entries)
    height = max(e["rect"][3] for e in entries)
    t = {"template": [width, height], "keys": entries, "extra": extra}
    gm.write(folder, "razer_v3pro_tkl_map.json", feature.dump_template(t))


if __name__ == "__main__":
    main()
