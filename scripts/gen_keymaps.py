#!/usr/bin/env python3
"""Writes the bundled key maps of the built-in boards under res/.

    python3 scripts/gen_keymaps.py [output folder, default: res/ beside this script's parent]

The maps are ours: they describe the keyboards from their common form factors,
not from any other program's data. The output is deterministic (same input,
same bytes), so regenerating leaves git clean unless the layouts change.

Geometry
--------
Layouts are written in key units (1u = one standard key), rows top to bottom:
row 0 is the function row, a quarter unit above the number row; row 5 is the
space-bar row. Key-map files carry whole numbers only, so every edge is
rounded half up after scaling.

Files and LED order
-------------------
k99_map.json (list form: an array of {"slot", "name", "rect": [x0, y0, x1, y1],
    "code"} in slot order). The K99 V3: a 99-key compact full-size board (the
    1800 arrangement: the arrow cluster tucked under a short right Shift, the
    number pad beside it, five keys above the pad). Drawn on the 655 x 240
    canvas with 1u = 34 x 37 units, starting at (4, 4).
    Its slots are the firmware's own LED numbers. The firmware numbers its 112
    LEDs on a grid of 23 columns by 6 rows (K99_GRID below, column by column,
    255 for an empty cell); every key here is given its grid cell and takes the
    LED of that cell, so the firmware's own modes line up with the keys. Grid
    LEDs that carry no key (the extra LEDs under the space bar, two spares) and
    the LEDs without a cell stay unmapped. Every slot is below 112: from 112 on
    the LED space belongs to the side light bar.

f98_map.json (F98 form: an array of {"light", "name", "code", "x", "y", "w",
    "h"} in LED order). The F98 Pro: a 98-key 1800-style board, in its own
    units (1u = 20), which the program stretches onto the K99's box. LEDs are
    numbered row by row, left to right, from 1 (Esc = 1, F1 = 2 ... F3 = 4):
    the controller never shows LED 0, and 99 to 127 stay free.

mix87_map.json (template form: {"template": [W, H], "keys": [...list form...],
    "extra": [[led, slot], ...]}). The MIX 87: an 87-key ANSI tenkeyless, on
    the same 34 x 37 grid, W units wide; the program centres it on the canvas.
    Keys are numbered row by row, left to right, from 0 (0 to 86). Five LEDs
    carry no key and show the colour of one: the two side LEDs of the space
    bar (87, 88, both showing Space) and the three-LED light bar above the
    arrow keys (89, 90, 91 showing the arrow key beneath each).

Key names are what people read on the caps ("Esc", "F5", "Q", "1", "/",
"Space", "Enter", "Caps Lock", "Num 5", "↑"); codes are HID keyboard-page
usages, 0 for a key the keyboard does not report (Fn).
"""

import json
import os
import sys

# --- HID keyboard-page usages ---------------------------------------------

LETTERS = {chr(ord("A") + i): 4 + i for i in range(26)}
DIGITS = {"1": 30, "2": 31, "3": 32, "4": 33, "5": 34, "6": 35, "7": 36, "8": 37, "9": 38, "0": 39}
USAGE = dict(LETTERS)
USAGE.update(DIGITS)
USAGE.update({
    "Enter": 40, "Esc": 41, "Backspace": 42, "Tab": 43, "Space": 44,
    "-": 45, "=": 46, "[": 47, "]": 48, "\\": 49, ";": 51, "'": 52, "`": 53,
    ",": 54, ".": 55, "/": 56, "Caps Lock": 57,
    "F1": 58, "F2": 59, "F3": 60, "F4": 61, "F5": 62, "F6": 63,
    "F7": 64, "F8": 65, "F9": 66, "F10": 67, "F11": 68, "F12": 69,
    "PrtSc": 70, "ScrLk": 71, "Pause": 72, "Ins": 73, "Home": 74, "PgUp": 75,
    "Del": 76, "End": 77, "PgDn": 78, "→": 79, "←": 80, "↓": 81, "↑": 82,
    "Num Lock": 83, "Num /": 84, "Num *": 85, "Num -": 86, "Num +": 87, "Num Enter": 88,
    "Num 1": 89, "Num 2": 90, "Num 3": 91, "Num 4": 92, "Num 5": 93, "Num 6": 94,
    "Num 7": 95, "Num 8": 96, "Num 9": 97, "Num 0": 98, "Num .": 99, "Menu": 101,
    "LCtrl": 224, "LShift": 225, "LAlt": 226, "LWin": 227,
    "RCtrl": 228, "RShift": 229, "RAlt": 230, "RWin": 231,
    "Fn": 0,
})

ROW_Y = [0.0, 1.25, 2.25, 3.25, 4.25, 5.25]


class Key:
    """One key in key units: name, left edge, row, width and height."""

    def __init__(self, name, x, row, w=1.0, h=1.0, cell=None):
        self.name = name
        self.code = USAGE[name]
        self.x = x
        self.row = row
        self.y = ROW_Y[row]
        self.w = w
        self.h = h
        self.cell = cell  # (column, row) on the K99 firmware grid


def run(row, start, names, cells=None):
    """Keys of width 1 side by side from `start`; `cells` gives K99 grid cells."""
    out = []
    for i, name in enumerate(names):
        out.append(Key(name, start + i, row, cell=None if cells is None else cells[i]))
    return out


# --- the shared alphanumeric block (ANSI) -----------------------------------

def main_block(short_right_shift):
    """Rows 1 to 4 of the alphanumeric block, 15u wide; row 5 is per board."""
    keys = []
    keys.append(Key("`", 0, 1))
    keys += run(1, 1, list("1234567890") + ["-", "="])
    keys.append(Key("Backspace", 13, 1, w=2))
    keys.append(Key("Tab", 0, 2, w=1.5))
    keys += run(2, 1.5, list("QWERTYUIOP") + ["[", "]"])
    keys.append(Key("\\", 13.5, 2, w=1.5))
    keys.append(Key("Caps Lock", 0, 3, w=1.75))
    keys += run(3, 1.75, list("ASDFGHJKL") + [";", "'"])
    keys.append(Key("Enter", 12.75, 3, w=2.25))
    keys.append(Key("LShift", 0, 4, w=2.25))
    keys += run(4, 2.25, list("ZXCVBNM") + [",", ".", "/"])
    keys.append(Key("RShift", 12.25, 4, w=1.75 if short_right_shift else 2.75))
    keys.append(Key("LCtrl", 0, 5, w=1.25))
    keys.append(Key("LWin", 1.25, 5, w=1.25))
    keys.append(Key("LAlt", 2.5, 5, w=1.25))
    keys.append(Key("Space", 3.75, 5, w=6.25))
    return keys


def compact_1800(top_extras):
    """The 1800 arrangement: F row, block, arrows under a short right Shift,
    the number pad right beside; `top_extras` sit from 14u on the F row."""
    keys = [Key("Esc", 0, 0)]
    keys += run(0, 1.25, ["F1", "F2", "F3", "F4"])
    keys += run(0, 5.5, ["F5", "F6", "F7", "F8"])
    keys += run(0, 9.75, ["F9", "F10", "F11", "F12"])
    for x, name in top_extras:
        keys.append(Key(name, x, 0))
    keys += main_block(short_right_shift=True)
    keys += run(5, 10, ["RAlt", "Fn", "RCtrl"])
    keys.append(Key("↑", 14, 4))
    keys += run(5, 13, ["←", "↓", "→"])
    keys += run(1, 15, ["Num Lock", "Num /", "Num *", "Num -"])
    keys += run(2, 15, ["Num 7", "Num 8", "Num 9"])
    keys.append(Key("Num +", 18, 2, h=2))
    keys += run(3, 15, ["Num 4", "Num 5", "Num 6"])
    keys += run(4, 15, ["Num 1", "Num 2", "Num 3"])
    keys.append(Key("Num Enter", 18, 4, h=2))
    keys += run(5, 16, ["Num 0", "Num ."])
    return keys


def tenkeyless():
    """ANSI tenkeyless: F row, block, navigation cluster and arrows."""
    keys = [Key("Esc", 0, 0)]
    keys += run(0, 2, ["F1", "F2", "F3", "F4"])
    keys += run(0, 6.5, ["F5", "F6", "F7", "F8"])
    keys += run(0, 11, ["F9", "F10", "F11", "F12"])
    keys += run(0, 15.25, ["PrtSc", "ScrLk", "Pause"])
    keys += main_block(short_right_shift=False)
    keys.append(Key("RAlt", 10, 5, w=1.25))
    keys.append(Key("Fn", 11.25, 5, w=1.25))
    keys.append(Key("Menu", 12.5, 5, w=1.25))
    keys.append(Key("RCtrl", 13.75, 5, w=1.25))
    keys += run(1, 15.25, ["Ins", "Home", "PgUp"])
    keys += run(2, 15.25, ["Del", "End", "PgDn"])
    keys.append(Key("↑", 16.25, 4))
    keys += run(5, 15.25, ["←", "↓", "→"])
    return keys


def sixty_five_body(column):
    """Rows 1 to 5 of the 65 % arrangement, 16u wide: the block with a short
    right Shift, the arrows under it, and the four `column` keys down the
    right edge from row 1."""
    keys = main_block(short_right_shift=True)
    keys += run(5, 10, ["RAlt", "Fn", "RCtrl"])
    keys.append(Key("↑", 14, 4))
    keys += run(5, 13, ["←", "↓", "→"])
    for row, name in zip((1, 2, 3, 4), column):
        keys.append(Key(name, 15, row))
    return keys


def seventy_five():
    """75 %: a closed-up F row with PrtSc and Del at its end over the 65 %
    body, a right column of Home, PgUp, PgDn, End."""
    keys = [Key("Esc", 0, 0)]
    keys += run(0, 1.25, ["F1", "F2", "F3", "F4"])
    keys += run(0, 5.5, ["F5", "F6", "F7", "F8"])
    keys += run(0, 9.75, ["F9", "F10", "F11", "F12"])
    keys += run(0, 14, ["PrtSc", "Del"])
    keys += sixty_five_body(["Home", "PgUp", "PgDn", "End"])
    return keys


def full_size(media=()):
    """ANSI full size: tenkeyless with the number pad beside it, a quarter unit
    right of the navigation cluster, and the `media` keys above the pad."""
    keys = tenkeyless()
    pad = 18.5
    keys += run(0, pad, list(media))
    keys += run(1, pad, ["Num Lock", "Num /", "Num *", "Num -"])
    keys += run(2, pad, ["Num 7", "Num 8", "Num 9"])
    keys.append(Key("Num +", pad + 3, 2, h=2))
    keys += run(3, pad, ["Num 4", "Num 5", "Num 6"])
    keys += run(4, pad, ["Num 1", "Num 2", "Num 3"])
    keys.append(Key("Num Enter", pad + 3, 4, h=2))
    keys.append(Key("Num 0", pad, 5, w=2))
    keys.append(Key("Num .", pad + 2, 5))
    return keys


def reading_order(keys):
    """Row by row (by the row a key starts in), left to right."""
    return sorted(keys, key=lambda k: (k.row, k.x))


# --- K99 --------------------------------------------------------------------

# The K99 firmware's LED grid: 23 columns of 6 rows, column after column
# (cell of column c, row r at 6c + r), 255 where no LED sits.
K99_GRID = [
    0, 1, 2, 3, 4, 5,
    255, 255, 255, 255, 12, 13,
    255, 9, 10, 11, 20, 21,
    8, 17, 18, 19, 28, 255,
    16, 25, 26, 27, 36, 45,
    24, 33, 34, 35, 44, 61,
    32, 41, 42, 43, 52, 53,
    255, 49, 50, 51, 60, 69,
    40, 57, 58, 59, 68, 37,
    48, 65, 66, 67, 76, 255,
    56, 73, 74, 75, 84, 77,
    64, 81, 82, 83, 92, 85,
    72, 89, 90, 91, 255, 93,
    80, 97, 98, 255, 255, 101,
    88, 255, 255, 255, 108, 109,
    96, 255, 106, 107, 86, 87,
    6, 105, 255, 255, 255, 95,
    14, 15, 54, 55, 94, 103,
    22, 23, 62, 63, 102, 255,
    30, 31, 70, 71, 110, 111,
    38, 78, 255, 79, 255, 29,
    255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255,
]

# Grid cell (column, row) of every K99 key. Columns follow the firmware's
# matrix, which does not match key units one to one (the space bar covers
# columns 4 to 8 and lights from the middle one; the tall pad keys take the
# cell of their lower half where the upper one is empty).
K99_CELLS = {
    "Esc": (0, 0), "F1": (3, 0), "F2": (4, 0), "F3": (5, 0), "F4": (6, 0),
    "F5": (8, 0), "F6": (9, 0), "F7": (10, 0), "F8": (11, 0),
    "F9": (12, 0), "F10": (13, 0), "F11": (14, 0), "F12": (15, 0),
    "Del": (16, 0), "Home": (17, 0), "End": (18, 0), "PgUp": (19, 0), "PgDn": (20, 0),
    "`": (0, 1), "1": (2, 1), "2": (3, 1), "3": (4, 1), "4": (5, 1), "5": (6, 1),
    "6": (7, 1), "7": (8, 1), "8": (9, 1), "9": (10, 1), "0": (11, 1),
    "-": (12, 1), "=": (13, 1), "Backspace": (16, 1),
    "Num Lock": (17, 1), "Num /": (18, 1), "Num *": (19, 1), "Num -": (20, 1),
    "Tab": (0, 2), "Q": (2, 2), "W": (3, 2), "E": (4, 2), "R": (5, 2), "T": (6, 2),
    "Y": (7, 2), "U": (8, 2), "I": (9, 2), "O": (10, 2), "P": (11, 2),
    "[": (12, 2), "]": (13, 2), "\\": (15, 2),
    "Num 7": (17, 2), "Num 8": (18, 2), "Num 9": (19, 2), "Num +": (20, 3),
    "Caps Lock": (0, 3), "A": (2, 3), "S": (3, 3), "D": (4, 3), "F": (5, 3), "G": (6, 3),
    "H": (7, 3), "J": (8, 3), "K": (9, 3), "L": (10, 3), ";": (11, 3), "'": (12, 3),
    "Enter": (15, 3), "Num 4": (17, 3), "Num 5": (18, 3), "Num 6": (19, 3),
    "LShift": (0, 4), "Z": (1, 4), "X": (2, 4), "C": (3, 4), "V": (4, 4), "B": (5, 4),
    "N": (6, 4), "M": (7, 4), ",": (8, 4), ".": (9, 4), "/": (10, 4), "RShift": (11, 4),
    "↑": (15, 4), "Num 1": (17, 4), "Num 2": (18, 4), "Num 3": (19, 4),
    "Num Enter": (20, 5),
    "LCtrl": (0, 5), "LWin": (1, 5), "LAlt": (2, 5), "Space": (6, 5),
    "RAlt": (10, 5), "Fn": (11, 5), "RCtrl": (12, 5),
    "←": (14, 5), "↓": (15, 5), "→": (16, 5), "Num 0": (17, 5), "Num .": (19, 5),
}

K99_TOP_EXTRAS = [(14, "Del"), (15, "Home"), (16, "End"), (17, "PgUp"), (18, "PgDn")]
F98_TOP_EXTRAS = [(15, "Del"), (16, "Home"), (17, "PgUp"), (18, "PgDn")]

# Key units to canvas units of the K99 and the MIX 87.
UNIT_X, UNIT_Y = 34, 37
ORIGIN_X, ORIGIN_Y = 4, 4
CANVAS_W, CANVAS_H = 655, 240


def half_up(v):
    """Rounds halves up (Python's round() goes to even)."""
    return int(v + 0.5) if v >= 0 else -int(-v + 0.5)


def canvas_rect(k, ox, oy):
    return [half_up(ox + k.x * UNIT_X), half_up(oy + k.y * UNIT_Y),
            half_up(ox + (k.x + k.w) * UNIT_X), half_up(oy + (k.y + k.h) * UNIT_Y)]


def k99_led(name):
    col, row = K99_CELLS[name]
    led = K99_GRID[6 * col + row]
    if led == 255:
        raise SystemExit(f"K99 key {name!r} sits on an empty grid cell {col, row}")
    return led


def build_k99():
    keys = compact_1800(K99_TOP_EXTRAS)
    entries = []
    for k in keys:
        entries.append({"slot": k99_led(k.name), "name": k.name,
                        "rect": canvas_rect(k, ORIGIN_X, ORIGIN_Y), "code": k.code})
    entries.sort(key=lambda e: e["slot"])
    check(entries, "k99_map", count=99, slot_limit=112)
    for e in entries:
        x0, y0, x1, y1 = e["rect"]
        if x0 < 0 or y0 < 0 or x1 > CANVAS_W or y1 > CANVAS_H:
            raise SystemExit(f"k99_map: {e['name']} leaves the canvas")
    return entries


# --- F98 --------------------------------------------------------------------

F98_UNIT = 20  # its own units; the program rescales them


def build_f98():
    keys = reading_order(compact_1800(F98_TOP_EXTRAS))
    entries = []
    for i, k in enumerate(keys):
        entries.append({"light": i + 1, "name": k.name, "code": k.code,
                        "x": half_up(k.x * F98_UNIT), "y": half_up(k.y * F98_UNIT),
                        "w": half_up(k.w * F98_UNIT), "h": half_up(k.h * F98_UNIT)})
    check([{"slot": e["light"], "name": e["name"], "code": e["code"]} for e in entries],
          "f98_map", count=98, slot_limit=112)
    if entries[3]["name"] != "F3" or entries[3]["light"] != 4:
        raise SystemExit("f98_map: F3 must be LED 4")
    return entries


# --- MIX 87 -----------------------------------------------------------------

def build_mix87():
    keys = reading_order(tenkeyless())
    width = max(half_up((k.x + k.w) * UNIT_X) for k in keys)
    height = max(half_up(ORIGIN_Y + (k.y + k.h) * UNIT_Y) for k in keys)
    entries = []
    slot_of = {}
    for i, k in enumerate(keys):
        entries.append({"slot": i, "name": k.name, "rect": canvas_rect(k, 0, ORIGIN_Y),
                        "code": k.code})
        slot_of[k.name] = i
    check(entries, "mix87_map", count=87, slot_limit=128)
    first_extra = len(entries)
    extra = [
        [first_extra, slot_of["Space"]],
        [first_extra + 1, slot_of["Space"]],
        [first_extra + 2, slot_of["←"]],
        [first_extra + 3, slot_of["↓"]],
        [first_extra + 4, slot_of["→"]],
    ]
    if extra[-1][0] >= 128:
        raise SystemExit("mix87_map: extra LEDs beyond the frame")
    return {"template": [width, height], "keys": entries, "extra": extra}


# --- checks and output --------------------------------------------------------

def check(entries, what, count, slot_limit):
    if len(entries) != count:
        raise SystemExit(f"{what}: {len(entries)} keys, expected {count}")
    slots = [e["slot"] for e in entries]
    if len(set(slots)) != len(slots):
        raise SystemExit(f"{what}: a slot repeats")
    if min(slots) < 0 or max(slots) >= slot_limit:
        raise SystemExit(f"{what}: slot outside 0..{slot_limit - 1}")
    names = [e["name"] for e in entries]
    if len(set(names)) != len(names):
        raise SystemExit(f"{what}: a name repeats")
    codes = [e["code"] for e in entries if e["code"] != 0]
    if len(set(codes)) != len(codes):
        raise SystemExit(f"{what}: a usage repeats")


def num(v):
    """Whole numbers without a fraction, others rounded to 4 places."""
    v = round(v, 4)
    return int(v) if v == int(v) else v


def unit_entries(keys, slots, what, count, slot_limit, by_slot=True):
    """Unit key-map entries: the keys in reading order, the i-th taking
    slots[i], positions in key units with the top row at y = 0; sorted by slot
    (or kept in reading order with by_slot False) and checked."""
    ordered = reading_order(keys)
    if len(ordered) > len(slots):
        raise SystemExit(f"{what}: more keys than LED numbers")
    top = min(k.y for k in ordered)
    entries = []
    for i, k in enumerate(ordered):
        entries.append({"slot": slots[i], "name": k.name, "code": k.code,
                        "x": num(k.x), "y": num(k.y - top), "w": num(k.w), "h": num(k.h)})
    if by_slot:
        entries.sort(key=lambda e: e["slot"])
    check(entries, what, count=count, slot_limit=slot_limit)
    return entries


def dump_unit(entries):
    """A unit key-map file ({"keys": [...], "extra": []}), one key per line:
    readable diffs, stable bytes."""
    lines = [json.dumps(e, ensure_ascii=False, separators=(", ", ": ")) for e in entries]
    return '{\n"keys": [\n  ' + ",\n  ".join(lines) + '\n],\n"extra": []\n}'


def dump_list(entries):
    """One entry per line: readable diffs, stable bytes."""
    lines = [json.dumps(e, ensure_ascii=False, separators=(", ", ": ")) for e in entries]
    return "[\n  " + ",\n  ".join(lines) + "\n]"


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text + "\n")
    print(f"wrote {path}")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "res")
    os.makedirs(folder, exist_ok=True)

    write(folder, "k99_map.json", dump_list(build_k99()))
    write(folder, "f98_map.json", dump_list(build_f98()))

    mix = build_mix87()
    text = ("{\n"
            f'"template": {json.dumps(mix["template"])},\n'
            f'"keys": {dump_list(mix["keys"])},\n'
            f'"extra": {json.dumps(mix["extra"])}\n'
            "}")
    write(folder, "mix87_map.json", text)


if __name__ == "__main__":
    main()
