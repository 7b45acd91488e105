#!/usr/bin/env python3
"""Writes the bundled key maps of the keyboards that take 0xDD frames under res/.

    python3 scripts/gen_keymaps_flalpha.py [output folder, default: res/ beside this script's parent]

Reuses the layouts, key usages, checks and unit-map output of gen_keymaps.py.
The output is deterministic, so regenerating leaves git clean unless the
layouts change.

File format (read by the unit key-map loader): one object,
    {"keys": [{"slot", "name", "code", "x", "y", "w", "h"}, ...],
     "extra": [[led, owner], ...]}
with positions and sizes in key units, the top row at y = 0.

LED order
---------
The keyboards number their LEDs in reading order: row by row from the
function row down, left to right within a row. The probing links correct
this at open from the key table the keyboard reports, so for those boards the
order here is only the fall-back; the others (VGN Flash68, HW108, AGX60) light
by it as it stands.

Boards
------
alpha75he_map    75 %, 83 keys
rk_k99_map       the 1800 arrangement, 99 keys (112 LEDs on the wire)
rk_r87prov2_map  ANSI tenkeyless, 87 keys
hacker75m_map    75 %, 83 keys
vgn_flash68_map  65 %, 68 keys; LEDs 68 to 72 sit under the space bar and show
                 its colour (extra LEDs), 73 LEDs in all
hw108_map        ANSI full size, 104 keys
agx60_map        60 %, 61 keys
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gen_keymaps as base  # noqa: E402

Key = base.Key


def sixty():
    """60 %: the block with Esc in place of the grave key, a full right Shift
    and four 1.25u keys right of the space bar."""
    keys = base.main_block(short_right_shift=False)
    keys = [Key("Esc", 0, 1) if k.name == "`" else k for k in keys]
    for i, name in enumerate(["RAlt", "Fn", "Menu", "RCtrl"]):
        keys.append(Key(name, 10 + 1.25 * i, 5, w=1.25))
    return keys


def sixty_five():
    """65 %: Esc in place of the grave key, the right column Del, PgUp, PgDn,
    End."""
    keys = base.sixty_five_body(["Del", "PgUp", "PgDn", "End"])
    return [Key("Esc", 0, 1) if k.name == "`" else k for k in keys]


# name, layout, extra LEDs beyond the keys that show the space bar
MAPS = [
    ("alpha75he_map", base.seventy_five, 0),
    ("rk_k99_map", lambda: base.compact_1800(base.K99_TOP_EXTRAS), 0),
    ("rk_r87prov2_map", base.tenkeyless, 0),
    ("hacker75m_map", base.seventy_five, 0),
    ("vgn_flash68_map", sixty_five, 5),
    ("hw108_map", base.full_size, 0),
    ("agx60_map", sixty, 0),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "res")
    os.makedirs(folder, exist_ok=True)
    for name, layout, under_space in MAPS:
        keys = layout()
        n = len(keys)
        entries = base.unit_entries(keys, list(range(n)), name, n, 128)
        space = next(e["slot"] for e in entries if e["name"] == "Space")
        extra = [[n + i, space] for i in range(under_space)]
        text = base.dump_unit(entries).replace('"extra": []',
                                                '"extra": ' + str(extra).replace(" ", ""))
        base.write(folder, name + ".json", text)


if __name__ == "__main__":
    main()
