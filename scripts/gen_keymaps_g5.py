#!/usr/bin/env python3
"""Writes the bundled key maps of the G5 boards (and the RK G98) under res/.

    python3 scripts/gen_keymaps_g5.py [output folder, default: res/]

The G5 boards take the same whole-frame feature report as the 258A group:
LED n shows frame slot n, so keys are numbered in reading order from 0, in
the template form; see gen_keymaps_feature.py for the format and the form
factors.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen_keymaps_feature as feature  # noqa: E402

MAPS = [
    ("b75_map", "s75"),
    ("lingbao_k98pro_map", "c98"),
    ("z75_map", "s75"),
    ("rk_t75_map", "s75"),
    ("g98pro_map", "c98"),
    ("rk_r87pro_rf_map", "tkl87"),
    ("vgn98v3_map", "c98"),
    ("rk98_map", "c98"),
]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(HERE), "res")
    feature.write_all(folder, MAPS)


if __name__ == "__main__":
    main()
