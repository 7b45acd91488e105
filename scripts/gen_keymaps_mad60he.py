#!/usr/bin/env python3
"""Writes the bundled key maps of the MAD 60 HE and the ATK RS7 (first
version) under res/.

    python3 scripts/gen_keymaps_mad60he.py [output folder, default: res/]

Unit maps ({"keys": [{"slot", "name", "code", "x", "y", "w", "h"}, ...],
"extra": [[led, owner], ...], "leds": n}, read by the unit key-map loader);
layouts, usages and output come from gen_keymaps.py, and the output is
deterministic.

LED order
---------
Both keyboards number their LEDs on a matrix, row by row: the LED of row r,
column c is slot r x cols + c. The keys of a key row take the matrix row of
the same number, left to right; a key's column is its place in the row,
except on the space-bar row, where the space bar sits in the middle of the
LEDs under it and the keys right of it close up to the row's right end. The
LEDs under the space bar that carry no key of their own show its colour
(extra pairs).

mad60he_map   60 %, 61 keys (Esc in place of the grave key) on a 14 x 5
              matrix, 70 LEDs
rs7v1_map     75 %, 83 keys on a 16 x 6 matrix, 96 LEDs
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gen_keymaps as base  # noqa: E402


def with_esc(keys):
    keys = [k for k in keys if k.name != "`"]
    keys.append(base.Key("Esc", 0, 1))
    return keys


def sixty():
    keys = with_esc(base.main_block(short_right_shift=False))
    keys.append(base.Key("RAlt", 10, 5, w=1.25))
    keys.append(base.Key("Fn", 11.25, 5, w=1.25))
    keys.append(base.Key("Menu", 12.5, 5, w=1.25))
    keys.append(base.Key("RCtrl", 13.75, 5, w=1.25))
    return keys


def matrix(keys, cols, rows, what, count):
    """Entries and extra pairs of `keys` on a matrix of `cols` x `rows`."""
    by_row = {}
    for k in keys:
        by_row.setdefault(k.row, []).append(k)
    row_ids = sorted(by_row)
    if len(row_ids) != rows:
        raise SystemExit(f"{what}: {len(row_ids)} key rows on {rows} matrix rows")
    top = min(k.y for k in keys)
    entries, extra = [], []
    for r, row_id in enumerate(row_ids):
        row = sorted(by_row[row_id], key=lambda k: k.x)
        if len(row) > cols:
            raise SystemExit(f"{what}: row {r} has {len(row)} keys on {cols} LEDs")
        columns = list(range(len(row)))
        names = [k.name for k in row]
        if "Space" in names:
            at = names.index("Space")
            right = len(row) - at - 1
            free = cols - len(row)
            mid = at + free // 2
            columns = list(range(at)) + [mid] + list(range(cols - right, cols))
            space_slot = r * cols + mid
            for c in range(at, cols - right):
                if c != mid:
                    extra.append([r * cols + c, space_slot])
        for k, c in zip(row, columns):
            entries.append({"slot": r * cols + c, "name": k.name, "code": k.code,
                            "x": base.num(k.x), "y": base.num(k.y - top),
                            "w": base.num(k.w), "h": base.num(k.h)})
    entries.sort(key=lambda e: e["slot"])
    base.check(entries, what, count=count, slot_limit=cols * rows)
    return entries, extra


def dump(entries, extra, leds):
    text = base.dump_unit(entries)
    return text.replace('"extra": []', f'"extra": {json.dumps(extra, separators=(",", ":"))},\n'
                                       f'"leds": {leds}')


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "res")
    os.makedirs(folder, exist_ok=True)
    entries, extra = matrix(sixty(), 14, 5, "mad60he_map", 61)
    base.write(folder, "mad60he_map.json", dump(entries, extra, 70))
    entries, extra = matrix(base.seventy_five(), 16, 6, "rs7v1_map", 83)
    base.write(folder, "rs7v1_map.json", dump(entries, extra, 96))


if __name__ == "__main__":
    main()
