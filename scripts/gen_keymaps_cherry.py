#!/usr/bin/env python3
"""Writes the bundled key map of the Cherry MX Board 2.0S under res/.

    python3 scripts/gen_keymaps_cherry.py [output folder, default: res/]

A unit map ({"keys": [{"slot", "name", "code", "x", "y", "w", "h"}, ...],
"extra": [], "leds": 128}, read by the unit key-map loader); layouts, usages
and output come from gen_keymaps.py, and the output is deterministic.

cherry20s_map   ANSI full size, 104 keys on LEDs 0 to 103 in reading order;
                the frame carries 128 LED slots, 104 to 127 have no key.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gen_keymaps as base  # noqa: E402


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "res")
    os.makedirs(folder, exist_ok=True)
    keys = base.full_size()
    entries = base.unit_entries(keys, list(range(len(keys))), "cherry20s_map", 104, 128)
    text = base.dump_unit(entries).replace('"extra": []', '"extra": [],\n"leds": 128')
    base.write(folder, "cherry20s_map.json", text)


if __name__ == "__main__":
    main()
