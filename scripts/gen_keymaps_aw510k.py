#!/usr/bin/env python3
"""Writes the bundled key map of the Alienware AW510K under res/.

    python3 scripts/gen_keymaps_aw510k.py [output folder, default: res/]

A unit map ({"keys": [{"slot", "name", "code", "x", "y", "w", "h"}, ...],
"extra": []}, read by the unit key-map loader); layouts, usages and output
come from gen_keymaps.py, and the output is deterministic.

LED order
---------
The keyboard's 106 LEDs are numbered row by row, left to right, and each
row holds a fixed number of them (the LED code table of the link lists them
in this order): 17, 21, 20, 17, 16 and 15 from the top. The keys of a row
take that row's LEDs in reading order; the tall pad keys (Num + and Num
Enter) count in the row of their lower half. Row 0 carries a mute key above
the number pad; the last LED of row 5 has no key of its own.

alienware_aw510k_map   ANSI full size with a mute key, 105 keys on 106 LEDs
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gen_keymaps as base  # noqa: E402

ROW_LEDS = [17, 21, 20, 17, 16, 15]
MUTE_USAGE = 127


def keys():
    base.USAGE.setdefault("Mute", MUTE_USAGE)
    out = base.full_size(media=["Mute"])
    rows = [[] for _ in ROW_LEDS]
    for k in out:
        row = k.row + (1 if k.h > 1 else 0)
        rows[row].append(k)
    return rows


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "res")
    os.makedirs(folder, exist_ok=True)
    rows = keys()
    ordered, slots = [], []
    first = 0
    for r, row in enumerate(rows):
        row.sort(key=lambda k: k.x)
        if len(row) > ROW_LEDS[r]:
            raise SystemExit(f"row {r}: {len(row)} keys on {ROW_LEDS[r]} LEDs")
        ordered += row
        slots += list(range(first, first + len(row)))
        first += ROW_LEDS[r]
    top = min(k.y for k in ordered)
    entries = []
    for k, slot in zip(ordered, slots):
        entries.append({"slot": slot, "name": k.name, "code": k.code, "x": base.num(k.x),
                        "y": base.num(k.y - top), "w": base.num(k.w), "h": base.num(k.h)})
    entries.sort(key=lambda e: e["slot"])
    base.check(entries, "alienware_aw510k_map", count=105, slot_limit=106)
    base.write(folder, "alienware_aw510k_map.json", base.dump_unit(entries))


if __name__ == "__main__":
    main()
