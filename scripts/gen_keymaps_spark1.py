#!/usr/bin/env python3
"""Writes the bundled key maps of the Aurora 65 NearLink edition and the ZH980
under res/.

    python3 scripts/gen_keymaps_spark1.py [output folder, default: res/]

A unit map ({"keys": [{"slot", "name", "code", "x", "y", "w", "h"}, ...],
"extra": []}, read by the unit key-map loader); layouts, usages and output
come from gen_keymaps.py, and the output is deterministic.

LED order
---------
The keyboard names its keys by their HID usage, and the board's LED slot of a
key is that usage: 1 to 119 as they stand, the eight modifiers 0xE0 to 0xE7
on slots 120 to 127. Fn sends no usage and sits on slot 0, which the keyboard
cannot be told to light.

aurora65sl_map   65 %, 68 keys (Esc in place of the grave key; Del, PgUp,
                 PgDn, End down the right edge)

zuohe_zh980_sonix_map
                 the 1800 arrangement, 99 keys, in reading order from slot 1:
                 the keyboard takes LEDs 1 to 127 and never slot 0
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gen_keymaps as base  # noqa: E402


def slot_of(code):
    return code - 104 if code >= 0xE0 else code


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "res")
    os.makedirs(folder, exist_ok=True)
    keys = base.sixty_five_body(["Del", "PgUp", "PgDn", "End"])
    keys = [base.Key("Esc", 0, 1) if k.name == "`" else k for k in keys]
    slots = [slot_of(k.code) for k in base.reading_order(keys)]
    entries = base.unit_entries(keys, slots, "aurora65sl_map", 68, 128)
    base.write(folder, "aurora65sl_map.json", base.dump_unit(entries))

    keys = base.compact_1800(base.K99_TOP_EXTRAS)
    entries = base.unit_entries(keys, list(range(1, len(keys) + 1)), "zuohe_zh980_sonix_map", 99,
                                128)
    base.write(folder, "zuohe_zh980_sonix_map.json", base.dump_unit(entries))


if __name__ == "__main__":
    main()
