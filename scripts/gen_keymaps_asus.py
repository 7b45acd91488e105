#!/usr/bin/env python3
"""Writes the bundled key maps of the ASUS keyboards under res/.

    python3 scripts/gen_keymaps_asus.py [output folder, default: res/]

Template maps ({"template", "keys" with "rect", "extra"}, read by the
template loader). Layouts, names, usages and checks come from gen_keymaps.py;
the output is deterministic.

LED order
---------
The keyboards number their LEDs as a matrix of eight cells per column:
LED = 8 x column + row, rows 0 to 5 the key rows from the function row down.
Each row below lists the matrix columns that carry an LED; the keys of a row
take them in reading order.

asus_azoth_map         75 %, 81 keys. Its LED cells are exactly the ones the
                       Omni receiver passes on, less LEDs 12 (row 4, column 1)
                       and 99 (row 3, column 12), which the link lights
                       besides the keys.
asus_falchion_hfx_map  65 %, 68 keys, no function row (rows 1 to 5).
asus_scope2_map        ANSI full size, 104 keys, 28 canvas units a key.
asus_tx75_map          75 %, 83 keys on the TX75 grid of 6 rows by 17
                       columns; LED 128 (row 0, column 16) shows Del and LED 61
                       (row 5, column 7, under the space bar) the space bar:
                       extra pairs.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen_keymaps as gm  # noqa: E402
import gen_keymaps_feature as feature  # noqa: E402

COLUMN = 8

AZOTH_COLUMNS = [
    list(range(13)),
    list(range(14)) + [15],
    list(range(14)) + [15],
    list(range(12)) + [13, 15],
    [0] + list(range(2, 13)) + [14, 15],
    [0, 1, 2, 6, 10, 11, 12, 13, 14, 15],
]

TX75_EMPTY = {(0, 14), (3, 13), (4, 2), (5, 4), (5, 5), (5, 6), (5, 8), (5, 9)}
TX75_COLUMNS = [[c for c in range(17) if (r, c) not in TX75_EMPTY] for r in range(5)]
# The bottom row leaves its column 7 (beside the space bar) and 16 to no key.
TX75_COLUMNS.append([0, 1, 2, 3, 10, 11, 12, 13, 14, 15])


def f_row():
    keys = [gm.Key("Esc", 0, 0)]
    keys += gm.run(0, 1.25, ["F1", "F2", "F3", "F4"])
    keys += gm.run(0, 5.5, ["F5", "F6", "F7", "F8"])
    keys += gm.run(0, 9.75, ["F9", "F10", "F11", "F12"])
    return keys


def azoth():
    return f_row() + gm.sixty_five_body(["Del", "PgUp", "PgDn", "End"])


def falchion():
    keys = gm.sixty_five_body(["Del", "PgUp", "PgDn", "End"])
    return [gm.Key("Esc", 0, 1) if k.name == "`" else k for k in keys]


def by_columns(keys, columns):
    """LED of every key: the keys of each row take that row's columns in
    reading order."""
    out = []
    for r in range(6):
        row = sorted((k for k in keys if k.row == r), key=lambda k: k.x)
        cols = columns[r] if columns is not None else list(range(len(row)))
        if len(row) > len(cols):
            raise SystemExit(f"row {r}: {len(row)} keys for {len(cols)} LEDs")
        out += [(k, COLUMN * cols[i] + r) for i, k in enumerate(row)]
    return out


def build(name, keys, columns, limit, unit_x=gm.UNIT_X, extra_of=None):
    placed = by_columns(keys, columns)
    entries = []
    for k, led in placed:
        rect = [gm.half_up(k.x * unit_x), gm.half_up(gm.ORIGIN_Y + k.y * gm.UNIT_Y),
                gm.half_up((k.x + k.w) * unit_x),
                gm.half_up(gm.ORIGIN_Y + (k.y + k.h) * gm.UNIT_Y)]
        entries.append({"slot": led, "name": k.name, "rect": rect, "code": k.code})
    entries.sort(key=lambda e: e["slot"])
    gm.check(entries, name, count=len(keys), slot_limit=limit)
    width = max(e["rect"][2] for e in entries)
    height = max(e["rect"][3] for e in entries)
    if width > gm.CANVAS_W or height > gm.CANVAS_H:
        raise SystemExit(f"{name}: does not fit the canvas")
    extra = extra_of(entries) if extra_of else []
    return {"template": [width, height], "keys": entries, "extra": extra}


def tx75_extra(entries):
    slot = {e["name"]: e["slot"] for e in entries}
    used = set(slot.values())
    pairs = [[COLUMN * 16 + 0, slot["Del"]], [COLUMN * 7 + 5, slot["Space"]]]
    for led, _ in pairs:
        if led in used:
            raise SystemExit(f"asus_tx75_map: extra LED {led} belongs to a key")
    return pairs


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(HERE), "res")
    os.makedirs(folder, exist_ok=True)
    maps = [
        ("asus_azoth_map", build("asus_azoth_map", azoth(), AZOTH_COLUMNS, 126)),
        ("asus_falchion_hfx_map", build("asus_falchion_hfx_map", falchion(), None, 126)),
        ("asus_scope2_map", build("asus_scope2_map", gm.full_size(), None, 181, unit_x=28)),
        ("asus_tx75_map", build("asus_tx75_map", gm.seventy_five(), TX75_COLUMNS, 134,
                                extra_of=tx75_extra)),
    ]
    for name, m in maps:
        gm.write(folder, name + ".json", feature.dump_template(m))


if __name__ == "__main__":
    main()
