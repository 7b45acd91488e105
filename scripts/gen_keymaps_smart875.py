#!/usr/bin/env python3
"""Writes the bundled key map of the SMART875 VIA boards under res/.

    python3 scripts/gen_keymaps_smart875.py [output folder, default: res/]

A unit map ({"keys": [{"slot", "name", "code", "x", "y", "w", "h"}, ...],
"extra": []}, read by the unit key-map loader); layouts, usages and output
come from gen_keymaps.py, and the output is deterministic.

The board shows one colour for all its keys, so the slots only name the keys
whose colours are mixed into it: reading order from 0.

smart875via_map   75 %, 83 keys
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gen_keymaps as base  # noqa: E402


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "res")
    os.makedirs(folder, exist_ok=True)
    keys = base.seventy_five()
    entries = base.unit_entries(keys, list(range(len(keys))), "smart875via_map", 83, 128)
    base.write(folder, "smart875via_map.json", base.dump_unit(entries))


if __name__ == "__main__":
    main()
