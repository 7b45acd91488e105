#!/usr/bin/env python3
"""Writes the bundled key maps of the Eweadn-protocol keyboards under res/.

    python3 scripts/gen_keymaps_eweadn.py [output folder, default: res/ beside this script's parent]

Reuses the key usages, checks and unit-map output of gen_keymaps.py. The
output is deterministic, so regenerating leaves git clean unless the layouts
change.

File format (read by the unit key-map loader): one object,
    {"keys": [{"slot", "name", "code", "x", "y", "w", "h"}, ...],
     "extra": [[led, owner], ...]}
with positions and sizes in key units, the top row at y = 0.

LED order
---------
These keyboards place their 126 LED positions on a grid of 6 rows by 21
columns and number them row by row: the LED in row r, column c is r * 21 + c.
Row 0 is the function row, row 5 the space-bar row; a board without a
function row starts at row 1, so its Esc is LED 21. Columns follow the
keyboard's matrix, not key units: every key below is given its matrix column
by hand, and a column may stay empty (left of Enter on most boards). The space
bar lights from column 6; the columns 4, 5, 7 and 8 of the space-bar row have
LEDs under the bar but no key, so they are written as extra LEDs that show the
space bar's colour.

Key names are the ones the program looks keys up by ("Esc", "Space", "Fn",
"Up", "Down", "Left", "Right", "Delete", "Menu", "Enter", "PgDn"); codes are
HID keyboard-page usages, 0 for Fn, which the keyboard does not report.

Boards
------
dk68_map                 65 %, 68 keys (right column Delete, PgUp, PgDn, End)
dk63_map, dk63v2_map     60 % with arrows, 63 keys
su66_map                 65 %, 66 keys (no End, no right Ctrl)
smart875he_map           75 %, 82 keys
mg75max_map              75 %, 81 keys (no right Ctrl); Esc 0, PgDn 77
meta60_map, galaxy600_map,
nexus61aura_map          60 %, 61 keys; Esc 21, Enter 76, Space 111, Menu 116, Fn 118
ae64pro_map, ae64max_map 64 keys; Esc 21, Up 97, Delete 98, Space 111, Fn 115
chase80rtpro_map         tenkeyless, 87 keys
ae61pro_map              61 keys with Left and Right; Esc 21, Space 111, Fn 116,
                         Left 117, Right 118
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gen_keymaps as base  # noqa: E402

# The names these boards use for keys the shared table names otherwise.
base.USAGE.update({"Up": 82, "Down": 81, "Left": 80, "Right": 79, "Delete": 76})

COLUMNS = 21
ROWS = 6
SPACE_COLUMN = 6
UNDER_SPACE = [4, 5, 7, 8]


class Key(base.Key):
    """A key with its matrix column."""

    def __init__(self, name, x, row, w, col):
        super().__init__(name, x, row, w=w)
        self.col = col


def row(r, items, x=0.0):
    """Keys side by side from `x`: items are (name, width, column), or
    (None, width) for a gap."""
    out = []
    for item in items:
        if item[0] is None:
            x += item[1]
            continue
        name, w, col = item
        out.append(Key(name, x, r, w, col))
        x += w
    return out


def ones(names, first_col):
    return [(n, 1, first_col + i) for i, n in enumerate(names)]


DIGITS = list("1234567890") + ["-", "="]
TOP_LETTERS = list("QWERTYUIOP") + ["[", "]"]
HOME_LETTERS = list("ASDFGHJKL") + [";", "'"]
LOW_LETTERS = list("ZXCVBNM") + [",", ".", "/"]


def f_row(extras):
    """Esc and F1 to F12 in their groups, then `extras` (name, x, column)."""
    keys = [Key("Esc", 0, 0, 1, 0)]
    for group, x0 in ((0, 1.25), (1, 5.5), (2, 9.75)):
        for i in range(4):
            n = 4 * group + i + 1
            keys.append(Key(f"F{n}", x0 + i, 0, 1, n))
    for name, x, col in extras:
        keys.append(Key(name, x, 0, 1, col))
    return keys


def number_row(first, right=()):
    return row(1, [(first, 1, 0)] + ones(DIGITS, 1) + [("Backspace", 2, 13)] + list(right))


def tab_row(right=()):
    return row(2, [("Tab", 1.5, 0)] + ones(TOP_LETTERS, 1) + [("\\", 1.5, 13)] + list(right))


def caps_row(right=()):
    return row(3, [("Caps Lock", 1.75, 0)] + ones(HOME_LETTERS, 1) + [("Enter", 2.25, 13)]
               + list(right))


def shift_row(items):
    return row(4, [("LShift", 2.25, 0)] + ones(LOW_LETTERS, 1) + list(items))


def bottom_row(items):
    """LCtrl, LWin, LAlt and the space bar, then `items`."""
    return row(5, [("LCtrl", 1.25, 0), ("LWin", 1.25, 1), ("LAlt", 1.25, 2),
                   ("Space", 6.25, SPACE_COLUMN)] + list(items))


def sixty():
    """60 %, 61 keys: a full right Shift and RAlt, Menu, RCtrl, Fn."""
    return (number_row("Esc") + tab_row() + caps_row()
            + shift_row([("RShift", 2.75, 13)])
            + bottom_row([("RAlt", 1.25, 10), ("Menu", 1.25, 11), ("RCtrl", 1.25, 12),
                          ("Fn", 1.25, 13)]))


def sixty_arrows_lr():
    """61 keys: the 60 % block with Left and Right beside Fn, no Up or Down."""
    return (number_row("Esc") + tab_row() + caps_row()
            + shift_row([("RShift", 2.75, 13)])
            + bottom_row([("RAlt", 1.25, 10), ("Fn", 1.25, 11), ("Left", 1.25, 12),
                          ("Right", 1.25, 13)]))


def sixty_arrows():
    """60 % with arrows, 63 keys: a short right Shift with Up beside it."""
    return (number_row("Esc") + tab_row() + caps_row()
            + shift_row([("RShift", 1.75, 12), ("Up", 1, 13)])
            + bottom_row([("RAlt", 1, 9), ("Fn", 1, 10), ("Left", 1, 12), ("Down", 1, 13),
                          ("Right", 1, 14)]))


def sixty_four():
    """64 keys: 60 % block, short right Shift, Up and Delete at its end."""
    return (number_row("Esc") + tab_row() + caps_row()
            + shift_row([("RShift", 1.75, 11), ("Up", 1, 13), ("Delete", 1, 14)])
            + bottom_row([("RAlt", 1.5, 9), ("Fn", 1.5, 10), ("Left", 1, 12), ("Down", 1, 13),
                          ("Right", 1, 14)]))


def sixty_five(right, end, rctrl):
    """65 %: the block with a right column (`right`: rows 1 to 3), a short
    right Shift with Up and optionally `end`, and optionally a right Ctrl."""
    shift = [("RShift", 1.75, 12), ("Up", 1, 13)]
    if end:
        shift.append((end, 1, 14))
    tail = [("RAlt", 1, 9), ("Fn", 1, 10)]
    if rctrl:
        tail.append(("RCtrl", 1, 11))
    else:
        tail.append((None, 1))
    tail += [("Left", 1, 12), ("Down", 1, 13), ("Right", 1, 14)]
    return (number_row("Esc", [(right[0], 1, 14)]) + tab_row([(right[1], 1, 14)])
            + caps_row([(right[2], 1, 14)]) + shift_row(shift) + bottom_row(tail))


def seventy_five(rctrl):
    """75 %: F row with Delete at its end over a 65 % body whose right column
    is Home, PgUp, PgDn, End."""
    if rctrl:
        tail = [("RAlt", 1, 9), ("Fn", 1, 10), ("RCtrl", 1, 11)]
    else:
        tail = [("RAlt", 1, 10), ("Fn", 1, 11), (None, 1)]
    tail += [("Left", 1, 12), ("Down", 1, 13), ("Right", 1, 14)]
    return (f_row([("Delete", 15, 14)])
            + row(1, [("`", 1, 0)] + ones(DIGITS, 1) + [("Backspace", 2, 13), ("Home", 1, 14)])
            + tab_row([("PgUp", 1, 14)]) + caps_row([("PgDn", 1, 14)])
            + shift_row([("RShift", 1.75, 12), ("Up", 1, 13), ("End", 1, 14)])
            + bottom_row(tail))


def tenkeyless():
    """ANSI tenkeyless, 87 keys."""
    return (f_row([("PrtSc", 15.25, 14), ("ScrLk", 16.25, 15), ("Pause", 17.25, 16)])
            + row(1, [("`", 1, 0)] + ones(DIGITS, 1) + [("Backspace", 2, 13), (None, 0.25),
                      ("Ins", 1, 14), ("Home", 1, 15), ("PgUp", 1, 16)])
            + tab_row([(None, 0.25), ("Delete", 1, 14), ("End", 1, 15), ("PgDn", 1, 16)])
            + caps_row()
            + shift_row([("RShift", 2.75, 13), (None, 1.25), ("Up", 1, 15)])
            + bottom_row([("RAlt", 1.25, 10), ("Fn", 1.25, 11), ("Menu", 1.25, 12),
                          ("RCtrl", 1.25, 13), (None, 0.25), ("Left", 1, 14), ("Down", 1, 15),
                          ("Right", 1, 16)]))


# name, layout, key count
MAPS = [
    ("dk68_map", lambda: sixty_five(["Delete", "PgUp", "PgDn"], "End", True), 68),
    ("dk63_map", sixty_arrows, 63),
    ("dk63v2_map", sixty_arrows, 63),
    ("su66_map", lambda: sixty_five(["Delete", "PgUp", "PgDn"], None, False), 66),
    ("smart875he_map", lambda: seventy_five(True), 82),
    ("mg75max_map", lambda: seventy_five(False), 81),
    ("meta60_map", sixty, 61),
    ("ae64pro_map", sixty_four, 64),
    ("chase80rtpro_map", tenkeyless, 87),
    ("ae61pro_map", sixty_arrows_lr, 61),
    ("ae64max_map", sixty_four, 64),
    ("galaxy600_map", sixty, 61),
    ("nexus61aura_map", sixty, 61),
]


def entries_of(keys, what, count):
    top = min(k.y for k in keys)
    entries = []
    for k in keys:
        if not (0 <= k.col < COLUMNS and 0 <= k.row < ROWS):
            raise SystemExit(f"{what}: {k.name} outside the LED grid")
        entries.append({"slot": k.row * COLUMNS + k.col, "name": k.name, "code": k.code,
                        "x": base.num(k.x), "y": base.num(k.y - top), "w": base.num(k.w),
                        "h": base.num(k.h)})
    entries.sort(key=lambda e: e["slot"])
    base.check(entries, what, count=count, slot_limit=ROWS * COLUMNS)
    return entries


def extra_of(entries):
    """The LEDs under the space bar that carry no key show the space bar."""
    used = {e["slot"] for e in entries}
    space = next(e["slot"] for e in entries if e["name"] == "Space")
    row_start = space - space % COLUMNS
    return [[row_start + c, space] for c in UNDER_SPACE if row_start + c not in used]


def dump(entries, extra):
    text = base.dump_unit(entries)
    return text.replace('"extra": []', '"extra": ' + str(extra).replace(" ", ""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "res")
    os.makedirs(folder, exist_ok=True)
    for name, layout, count in MAPS:
        entries = entries_of(layout(), name, count)
        base.write(folder, name + ".json", dump(entries, extra_of(entries)))


if __name__ == "__main__":
    main()
