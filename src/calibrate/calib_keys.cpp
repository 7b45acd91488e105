#include <array>
#include <utility>

#include "calibrate/calib_window.h"

namespace ovik {

namespace {

// Linux input key code -> HID keyboard usage, for every key the walk can
// record: the key code names the key's position, whatever layout the desktop
// maps onto it, as a HID usage does.
constexpr std::array<std::pair<int, int64_t>, 105> kKeys{{
    // Letters.
    {30, 4},
    {48, 5},
    {46, 6},
    {32, 7},
    {18, 8},
    {33, 9},
    {34, 10},
    {35, 11},
    {23, 12},
    {36, 13},
    {37, 14},
    {38, 15},
    {50, 16},
    {49, 17},
    {24, 18},
    {25, 19},
    {16, 20},
    {19, 21},
    {31, 22},
    {20, 23},
    {22, 24},
    {47, 25},
    {17, 26},
    {45, 27},
    {21, 28},
    {44, 29},
    // Digits 1 to 9, then 0.
    {2, 30},
    {3, 31},
    {4, 32},
    {5, 33},
    {6, 34},
    {7, 35},
    {8, 36},
    {9, 37},
    {10, 38},
    {11, 39},
    // Return, escape, backspace, tab, space, then the punctuation row by row
    // and caps lock.
    {28, 40},
    {1, 41},
    {14, 42},
    {15, 43},
    {57, 44},
    {12, 45},
    {13, 46},
    {26, 47},
    {27, 48},
    {43, 49},
    {39, 51},
    {40, 52},
    {41, 53},
    {51, 54},
    {52, 55},
    {53, 56},
    {58, 57},
    // F1 to F12.
    {59, 58},
    {60, 59},
    {61, 60},
    {62, 61},
    {63, 62},
    {64, 63},
    {65, 64},
    {66, 65},
    {67, 66},
    {68, 67},
    {87, 68},
    {88, 69},
    // Print screen, scroll lock, pause; insert, home, page up, delete, end,
    // page down; right, left, down, up.
    {99, 70},
    {70, 71},
    {119, 72},
    {110, 73},
    {102, 74},
    {104, 75},
    {111, 76},
    {107, 77},
    {109, 78},
    {106, 79},
    {105, 80},
    {108, 81},
    {103, 82},
    // Keypad: num lock, divide, multiply, minus, plus, enter, 1 to 9, 0, point.
    {69, 83},
    {98, 84},
    {55, 85},
    {74, 86},
    {78, 87},
    {96, 88},
    {79, 89},
    {80, 90},
    {81, 91},
    {75, 92},
    {76, 93},
    {77, 94},
    {71, 95},
    {72, 96},
    {73, 97},
    {82, 98},
    {83, 99},
    // The ISO key beside left shift, the menu key.
    {86, 100},
    {127, 101},
    // Left control, shift, alt, super; right control, shift, alt, super.
    {29, 224},
    {42, 225},
    {56, 226},
    {125, 227},
    {97, 228},
    {54, 229},
    {100, 230},
    {126, 231},
}};

}  // namespace

int64_t CalibWindow::hid(int keyCode) {
    for (const auto& [code, usage] : kKeys) {
        if (code == keyCode) return usage;
    }
    return 0;
}

int64_t CalibWindow::hidOfNative(quint32 nativeScanCode) {
    // X11 and Wayland key codes are the input key code + 8.
    if (nativeScanCode < 8) return 0;
    return hid(static_cast<int>(nativeScanCode - 8));
}

}  // namespace ovik
