#!/usr/bin/env python3
"""Writes the bundled key maps of the ATK raw-HID keyboards under res/.

    python3 scripts/gen_keymaps_atk.py [output folder, default: res/ beside this script's parent]

Reuses the layouts, key names, checks and unit-map output of gen_keymaps.py
(and the 60 % layout of gen_keymaps_aula.py). The output is deterministic, so
regenerating leaves git clean unless the layouts change.

File format (read by the unit key-map loader): one object,
    {"keys": [{"slot", "name", "code", "x", "y", "w", "h"}, ...],
     "extra": [[led, owner], ...]}
with positions and sizes in key units, the top row at y = 0.

LED order
---------
These keyboards take their colours row by row: the frame is a grid of
`cols` LED slots per row, and LED `start + i` of row `row` is frame slot
row * cols + start + i. Each model row of the program states its `cols` and
LED count (and, for the FUZZY 60 V2, how many LEDs each row really carries);
the maps below place every key in that grid:

  edge63_map     60 % with arrows, 63 keys: key row r is LED row r, keys
                 numbered left to right from 0 within the row (14 x 5 grid).
  rs7v2_map      75 %, 83 keys, the same rule on a 15 x 6 grid.
  hex80_map      ANSI tenkeyless, 87 keys, on a 17 x 6 grid.
  fuzzy60v2_map  60 %, 61 keys, on a 14 x 10 grid whose rows come in pairs:
                 key row r lights LED row 2r, and LED row 2r + 1 is a second
                 LED under the same keys, position for position (an extra LED
                 that borrows the key's colour). The space-bar row carries 14
                 LEDs for its 8 keys: the spare positions 8 to 13 of that row
                 light along the space bar and borrow its colour. Row lengths
                 come out as 14, 14, 14, 14, 13, 13, 12, 12, 14, 14.

Every map is checked here against its grid: each slot lies in a row the
keyboard carries and within that row's length.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen_keymaps as base  # noqa: E402
from gen_keymaps import Key  # noqa: E402
import gen_keymaps_aula as aula  # noqa: E402


def sixty_arrows():
    """60 % with arrows, 15 units wide: Esc for `, a short right Shift with
    the up arrow beside it, and a bottom row of LCtrl, LWin, LAlt, Space,
    RAlt, Fn and the three arrows (63 keys)."""
    keys = [k for k in base.main_block(short_right_shift=True) if k.name != "`"]
    keys.append(Key("Esc", 0, 1))
    keys.append(Key("↑", 14, 4))
    keys += base.run(5, 10, ["RAlt", "Fn", "←", "↓", "→"])
    return keys


def key_rows(keys):
    """The keys grouped by the row they start in, each row left to right,
    rows top to bottom."""
    rows = {}
    for k in keys:
        rows.setdefault(k.row, []).append(k)
    return [sorted(rows[r], key=lambda k: k.x) for r in sorted(rows)]


def grid_entries(keys, cols, row_step):
    """Unit entries with slot = LED row * cols + position in the row, where
    key row r sits on LED row r * row_step."""
    rows = key_rows(keys)
    top = min(k.y for k in keys)
    entries = []
    for r, row in enumerate(rows):
        if len(row) > cols:
            raise SystemExit(f"key row {r} has {len(row)} keys, more than {cols} columns")
        for c, k in enumerate(row):
            entries.append({"slot": r * row_step * cols + c, "name": k.name, "code": k.code,
                            "x": base.num(k.x), "y": base.num(k.y - top),
                            "w": base.num(k.w), "h": base.num(k.h)})
    entries.sort(key=lambda e: e["slot"])
    return entries


def check_grid(what, entries, extra, cols, leds, row_lens=None):
    def carried(slot):
        row, pos = divmod(slot, cols)
        length = cols if row_lens is None else (row_lens[row] if row < len(row_lens) else 0)
        return 0 <= slot < leds and pos < length
    for e in entries:
        if not carried(e["slot"]):
            raise SystemExit(f"{what}: {e['name']} on slot {e['slot']}, which is never sent")
    slots = {e["slot"] for e in entries}
    for led, owner in extra:
        if not carried(led) or led in slots or owner not in slots:
            raise SystemExit(f"{what}: extra LED {led} -> {owner} does not fit the grid")


def dump(entries, extra):
    text = base.dump_unit(entries)
    return text.replace('"extra": []', '"extra": ' + str(extra).replace(" ", ""))


FUZZY_ROW_LENS = [14, 14, 14, 14, 13, 13, 12, 12, 14, 14]


def fuzzy60v2():
    cols = 14
    keys = aula.sixty()
    entries = grid_entries(keys, cols, row_step=2)
    by_slot = {e["slot"]: e for e in entries}
    extra = []
    bottom = 8  # LED row of the space-bar row
    space = next(e["slot"] for e in entries if e["name"] == "Space")
    for pos in range(cols):
        slot = bottom * cols + pos
        if slot not in by_slot:
            extra.append([slot, space])
    # The second LED row of each key row borrows the colour of the LED above.
    for key_row in range(5):
        for pos in range(cols):
            above = 2 * key_row * cols + pos
            owner = above if above in by_slot else next(
                (o for l, o in extra if l == above), None)
            if owner is not None:
                extra.append([(2 * key_row + 1) * cols + pos, owner])
    extra.sort()
    return entries, extra


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(HERE), "res")
    os.makedirs(folder, exist_ok=True)

    plain = [
        ("edge63_map", sixty_arrows, 63, 14, 70),
        ("rs7v2_map", base.seventy_five, 83, 15, 90),
        ("hex80_map", base.tenkeyless, 87, 17, 102),
    ]
    for name, layout, count, cols, leds in plain:
        entries = grid_entries(layout(), cols, row_step=1)
        base.check(entries, name, count=count, slot_limit=leds)
        check_grid(name, entries, [], cols, leds)
        base.write(folder, name + ".json", dump(entries, []))

    entries, extra = fuzzy60v2()
    base.check(entries, "fuzzy60v2_map", count=61, slot_limit=140)
    check_grid("fuzzy60v2_map", entries, extra, 14, 140, FUZZY_ROW_LENS)
    base.write(folder, "fuzzy60v2_map.json", dump(entries, extra))


if __name__ == "__main__":
    main()
