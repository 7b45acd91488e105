#!/usr/bin/env python3
"""Writes the bundled key map of the RK R98 under res/.

    python3 scripts/gen_keymaps_rk_r98.py [output folder, default: res/]

The R98 takes one colour report per frame and lights LED n from frame slot n
with no table in between (126 LED cells), like the 258A feature-report
boards; its 98 keys sit in the 1800 arrangement with four keys above the pad.
So its map is the c98 form factor in reading order, in the template form;
see gen_keymaps_feature.py for the format.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen_keymaps_feature as feature  # noqa: E402

MAPS = [
    ("rk_r98_map", "c98"),
]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(HERE), "res")
    feature.write_all(folder, MAPS)


if __name__ == "__main__":
    main()
