#!/usr/bin/env python3
"""Writes the key maps and blend tables of the MAD60Q family under res/.

    python3 scripts/gen_keymaps_mad60q.py [output folder, default: res/ beside this script's parent]

Reuses the key usages and layouts of gen_keymaps.py; deterministic output.

File format: one object {"keys": [unit key-map entries], "blend": [[[slot,
weight], ...], ...]}; "mad68v2dual_map" holds only "blend". A key's slot is
its place in reading order (Esc = 0). Blend entry i belongs to layout
position i, which the keyboard reports as one of its LEDs; its first pair is
the key slot that owns the position.

mad60q_map        60 %, 61 keys, 283 positions: four per key (top left, top
                  right, bottom left, bottom right, key by key), then 39 on
                  the case edge. A key's left LEDs also name the key to its
                  left in the row, its right LEDs the key to its right, with
                  weight 0.5, so that borders between lit keys blend.
titan68_map       65 %, 68 keys, 72 positions: one per key, then 4 edge LEDs.
mad60v2_map       60 %, 61 keys, 65 positions: one per key, then 4 edge LEDs.
mad68v2dual_map   blend only, 144 positions: two per key of the 68, then 8.
mad75dual_map     75 %, 84 keys, 176 positions: every key has an LED above
                  and one below its legend, row by row: the upper LEDs of a
                  row from left to right, then its lower ones (so Esc owns
                  positions 0 and 16). Space has five above and five below.
Edge positions are owned by keys of the bottom row, spread evenly.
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


def sixty_five():
    return with_esc(base.sixty_five_body(["Del", "PgUp", "PgDn", "End"]))


def entries(keys, what, count):
    ordered = base.reading_order(keys)
    top = min(k.y for k in ordered)
    out = []
    for i, k in enumerate(ordered):
        out.append({"slot": i, "name": k.name, "code": k.code, "x": base.num(k.x),
                    "y": base.num(k.y - top), "w": base.num(k.w), "h": base.num(k.h)})
    base.check(out, what, count=count, slot_limit=count)
    return out


def edge(keys, n):
    bottom = max(k["y"] for k in keys)
    row = [k["slot"] for k in sorted(keys, key=lambda k: k["x"]) if k["y"] == bottom]
    return [[[row[i * len(row) // n], 1]] for i in range(n)]


def per_key(keys, per, extra):
    table = []
    for k in keys:
        table += [[[k["slot"], 1]] for _ in range(per)]
    return table + edge(keys, extra)


def quattro(keys):
    rows = {}
    for k in keys:
        rows.setdefault(k["y"], []).append(k)
    left, right = {}, {}
    for row in rows.values():
        row.sort(key=lambda k: k["x"])
        for a, b in zip(row, row[1:]):
            right[a["slot"]] = b["slot"]
            left[b["slot"]] = a["slot"]
    table = []
    for k in keys:
        s = k["slot"]
        for corner in range(4):
            side = left if corner in (0, 2) else right
            entry = [[s, 1]]
            if s in side:
                entry.append([side[s], 0.5])
            table.append(entry)
    table += edge(keys, 283 - len(table))
    assert len(table) == 283
    return table


def seventy_five_84():
    """75 % with a closed-up F row of 16 keys over the 65 % body."""
    keys = [base.Key("Esc", 0, 0)]
    keys += base.run(0, 1, ["F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
                            "F11", "F12", "PrtSc", "Ins", "Del"])
    keys += base.sixty_five_body(["Home", "PgUp", "PgDn", "End"])
    return keys


def upper_lower(keys, space_per_half):
    """Two LEDs per key, one above and one below, row by row: a row's upper
    LEDs left to right, then its lower ones; Space has `space_per_half` in
    each half."""
    rows = {}
    for k in keys:
        rows.setdefault(k["y"], []).append(k)
    table = []
    for y in sorted(rows):
        row = sorted(rows[y], key=lambda k: k["x"])
        half = []
        for k in row:
            n = space_per_half if k["name"] == "Space" else 1
            half += [[[k["slot"], 1]] for _ in range(n)]
        table += half + [list(e) for e in half]
    return table


def dump(keys, blend):
    lines = [json.dumps(e, ensure_ascii=False, separators=(", ", ": ")) for e in keys or []]
    rows = [json.dumps(e, separators=(",", ":")) for e in blend]
    head = '{\n"keys": [\n  ' + ",\n  ".join(lines) + '\n],\n' if keys is not None else "{\n"
    return head + '"blend": [\n  ' + ",\n  ".join(rows) + "\n]\n}"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "res")
    os.makedirs(folder, exist_ok=True)
    k60 = entries(sixty(), "mad60q_map", 61)
    k65 = entries(sixty_five(), "titan68_map", 68)
    k75 = entries(seventy_five_84(), "mad75dual_map", 84)
    base.write(folder, "mad60q_map.json", dump(k60, quattro(k60)))
    base.write(folder, "titan68_map.json", dump(k65, per_key(k65, 1, 4)))
    base.write(folder, "mad60v2_map.json", dump(k60, per_key(k60, 1, 4)))
    base.write(folder, "mad68v2dual_map.json", dump(None, per_key(k65, 2, 8)))
    dual = upper_lower(k75, 5)
    assert len(dual) == 176 and dual[0] == dual[16] == [[0, 1]]
    base.write(folder, "mad75dual_map.json", dump(k75, dual))


if __name__ == "__main__":
    main()
