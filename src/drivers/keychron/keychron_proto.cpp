/*
 * Supplies the fixed data and pure byte logic behind the Keychron links: the layout tables, the
 * model list, the shared user note, and the checks and packers for commands. Compact tables pass
 * through build(), which gives the keys LED indices, and models() points its entries at the
 * finished layouts. Commands are vetted by allowed(), and stored hand-back lists pass owedList(),
 * which relies on owedReport() and so on allowed() too. Layouts and models are built on first use
 * and not changed here afterwards; the note is the state that does change, and a mutex guards it.
 */
#include "drivers/keychron/keychron_proto.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <set>

#include "boards/key_map.h"
#include "platform/files/settings.h"

namespace ovik {

namespace {

// One key as the layout tables write it: caption, code, matrix column, left
// edge; the rest only where it differs from the line (row -1: the line's
// row; y < 0: the line's top; led -1: next free index).
struct K {
    const char* name;
    int code;
    int col;
    double x;
    double w = 1;
    double h = 1;
    // Matrix row and drawn line can differ: F16 on the Q6 is drawn in the top line but sits at
    // matrix row 3, column 16.
    int row = -1;
    double y = -1;
    // Set this when a key's LED does not follow its place in the table; build() then keeps the
    // index away from the automatically numbered keys.
    int led = -1;
};

// The order of keys inside a line matters, since build() hands out LED indices in listing order.
// Inserting or moving a key shifts the automatic index of the keys after it.
struct Line {
    int row;
    double y;
    std::vector<K> keys;
};

// Numbers LEDs in two passes. The first reserves the indices written in the tables, so that an
// automatic key met earlier cannot take one that a later key claims. The second walks the keys in
// order and gives the rest the lowest free index. Two keys that write the same explicit index
// would both keep it, as duplicates are not checked.
std::vector<KeychronKey> build(const std::vector<Line>& lines) {
    std::set<int> used;
    for (const Line& l : lines)
        for (const K& k : l.keys)
            if (k.led >= 0) used.insert(k.led);
    std::vector<KeychronKey> out;
    int next = 0;
    for (const Line& l : lines) {
        for (const K& k : l.keys) {
            int led = k.led;
            if (led < 0) {
                while (used.count(next)) ++next;
                led = next;
                // The counter is not advanced here; recording the index as used is what makes the
                // search for the next automatic key step past it.
                used.insert(led);
            }
            out.push_back(KeychronKey{k.name, k.code, k.row >= 0 ? k.row : l.row, k.col, led, k.x,
                                      k.y >= 0 ? k.y : l.y, k.w, k.h});
        }
    }
    return out;
}

// Holds both K15 variants in one table so that they differ only at the Enter, backslash and left
// Shift areas. Keys that share a code, such as the two B keys and the two halves of Space, stay
// separate entries with their own column and LED.
std::vector<Line> k15Lines(bool iso) {
    std::vector<Line> lines = {
        {0,
         0,
         {{"Esc", 41, 1, 1.5},
          {"F1", 58, 2, 2.75},
          {"F2", 59, 3, 3.75},
          {"F3", 60, 4, 4.75},
          {"F4", 61, 5, 5.75},
          {"F5", 62, 6, 7},
          {"F6", 63, 7, 8},
          {"F7", 64, 8, 9.75},
          {"F8", 65, 9, 10.75},
          {"F9", 66, 10, 12},
          {"F10", 67, 11, 13},
          {"F11", 68, 12, 14},
          {"F12", 69, 13, 15},
          {"Insert", 73, 14, 16.5},
          {"Delete", 76, 15, 18}}},
        {1,
         1.25,
         {{"M1", 0, 0, 0.5},
          {"`", 53, 1, 2},
          {"1", 30, 2, 3},
          {"2", 31, 3, 4},
          {"3", 32, 4, 5},
          {"4", 33, 5, 6},
          {"5", 34, 6, 7},
          {"6", 35, 7, 8},
          {"7", 36, 8, 9.5},
          {"8", 37, 9, 10.5},
          {"9", 38, 10, 11.5},
          {"0", 39, 11, 12.5},
          {"-", 45, 12, 13.5},
          {"=", 46, 13, 14.5},
          {"Backspace", 42, 14, 15.5, 2},
          {"PgUp", 75, 15, 18}}},
        {2,
         2.25,
         {{"M2", 0, 0, 0.25},
          {"Tab", 43, 1, 1.75, 1.5},
          {"Q", 20, 2, 3.25},
          {"W", 26, 3, 4.25},
          {"E", 8, 4, 5.25},
          {"R", 21, 5, 6.25},
          {"T", 23, 6, 7.25},
          {"Y", 28, 7, 9.25},
          {"U", 24, 8, 10.25},
          {"I", 12, 9, 11.25},
          {"O", 18, 10, 12.25},
          {"P", 19, 11, 13.25},
          {"[", 47, 12, 14.25},
          {"]", 48, 13, 15.25},
          iso ? K{"Enter", 40, 14, 16.5, 1.25, 2} : K{"\\", 49, 14, 16.25, 1.5},
          {"PgDn", 78, 15, 18}}},
        {3,
         3.25,
         {{"M3", 0, 0, 0.25},
          {"Caps", 57, 1, 1.5, 1.75},
          {"A", 4, 2, 3.25},
          {"S", 22, 3, 4.25},
          {"D", 7, 4, 5.25},
          {"F", 9, 5, 6.25},
          {"G", 10, 7, 7.25},
          {"H", 11, 8, 9.5},
          {"J", 13, 9, 10.5},
          {"K", 14, 10, 11.5},
          {"L", 15, 11, 12.5},
          {";", 51, 12, 13.5},
          {"'", 52, 13, 14.5},
          iso ? K{"#", 50, 14, 15.5} : K{"Enter", 40, 14, 15.5, 2.25},
          {"Home", 74, 15, 18.25}}},
        {4, 4.25, {{"M4", 0, 0, 0}, {"LShift", 225, 1, 1.25, iso ? 1.25 : 2.25}}},
        {5,
         5.25,
         {{"M5", 0, 0, 0},
          {"LCtrl", 224, 1, 1.25, 1.25},
          {"LWin", 227, 2, 2.5, 1.25},
          {"LAlt", 226, 3, 4.25, 1.25},
          {"Space 左", 44, 5, 5.5, 2.25},
          {"Fn", 0, 7, 7.75},
          {"Space 右", 44, 9, 9.25, 2.75},
          {"RAlt", 230, 10, 12},
          {"RCtrl", 228, 11, 13},
          {"Left", 80, 13, 16.25},
          {"Down", 81, 14, 17.25},
          {"Right", 79, 15, 18.25}}},
    };
    // The bottom letter line is completed here because the ISO variant has one key more in its
    // middle. Index 4 is the position in the list above, so adding a line before it would extend
    // the wrong row.
    auto& row4 = lines[4].keys;
    // Must come before the letters are appended: the key takes LED 64 and moves Z from 64 to 65.
    // It starts at 2.5, exactly where the shortened ISO left Shift ends (1.25 + 1.25).
    if (iso) row4.push_back({"ISO \\", 100, 2, 2.5});
    const std::vector<K> rest = {
        {"Z", 29, 3, 3.5},    {"X", 27, 4, 4.5}, {"C", 6, 5, 5.5},  {"V", 25, 6, 6.5},
        {"B", 5, 7, 7.5},     {"B 右", 5, 8, 9}, {"N", 17, 9, 10},  {"M", 16, 10, 11},
        {",", 54, 11, 12},    {".", 55, 12, 13}, {"/", 56, 13, 14}, {"RShift", 229, 14, 15, 1.75},
        {"Up", 82, 15, 17.25}};
    row4.insert(row4.end(), rest.begin(), rest.end());
    return lines;
}

// Note and time share one mutex, so setNote() can replace the two as a pair.
struct NoteState {
    std::mutex mu;  // guards note and until
    Keychron::Note note = Keychron::noteLegacy();
    double until = 0;
};

// A function-local static is built on first use, so the note can be reached from other static
// initialisers, and its construction is thread-safe.
NoteState& noteState() {
    static NoteState s;
    return s;
}

// Takes its argument by value and edits that copy. The lambda takes unsigned char because
// std::tolower is undefined for negative values, which the bytes of non-ASCII text can be where
// char is signed.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

}  // namespace

// A model without a layout yields one shared empty vector, so callers get a valid reference and
// can test empty() rather than a null pointer.
const std::vector<KeychronKey>& KeychronModel::keys() const {
    static const std::vector<KeychronKey> none;
    return layout ? *layout : none;
}

namespace Keychron {

// Tells the user that single keys cannot go dark and dark places show as deep blue, with
// brightness following the keyboard's own setting. It is also the note in force until setNote() is
// first called.
const Note& noteLegacy() {
    static const Note n{"这把键盘的单键不能熄灭，暗的地方会显示成深蓝",
                        "整体亮度跟着键盘自己的亮度设置（Fn 调）"};
    return n;
}
// Tells the user that firmware with per-key brightness was recognised, so dark keys really go out.
const Note& notePerKey() {
    static const Note n{"已认出 Ovik 逐键亮度版固件", "每颗灯的明暗都能单独控制，暗的键会真正熄灭"};
    return n;
}
// Tells the user that dark keys go out while lit keys share one brightness, and that pressing a
// dark key makes the area around it flash briefly.
const Note& noteBlack() {
    static const Note n{"这把键盘没有单键亮度：暗的键熄灭，亮的键共用一个亮度",
                        "按到熄灭的键时附近会短暂闪一下"};
    return n;
}

// Returns a copy, made while the lock is still held, so the caller can keep using it while another
// thread sets a new note.
Note note() {
    std::lock_guard lock(noteState().mu);
    return noteState().note;
}
double noteUntil() {
    std::lock_guard lock(noteState().mu);
    return noteState().until;
}
void setNote(const Note& n, double until) {
    std::lock_guard lock(noteState().mu);
    noteState().note = n;
    noteState().until = until;
}
// Moves only the time and leaves the current text in place.
void setNoteUntil(double until) {
    std::lock_guard lock(noteState().mu);
    noteState().until = until;
}

// The setting overrides the built-in address, which serves as the fallback given to the settings
// lookup.
std::string updaterUrl() {
    return platform::settings().text("keychron.updaterURL", "https://launcher.keychron.com");
}

// The text says the factory firmware lacks per-key RGB and asks the user to update it, close the
// updater page and reconnect by USB cable. The address is inserted when this runs, not when the
// hint is shown.
std::string k15Hint() {
    return "K15 Max 出厂老固件(v1.0.0 VIA 版)没有逐键 RGB:先用 Keychron Launcher(" + updaterUrl() +
           ")升级到最新固件,升级完关掉 Launcher 网页、用 USB 线连接再试";
}

// Keys are numbered in reading order except the two tall keypad keys. The first four lines fill
// LEDs 0 to 76, Num + holds 77, so the left Shift starts at 78, and Num Enter holds 107, the last
// of 108. Adding a key means checking both written indices again.
const std::vector<KeychronKey>& q6ansi() {
    static const std::vector<KeychronKey> keys = build({
        {0,
         0,
         {{"Esc", 41, 0, 0},         {"F1", 58, 1, 1.25},
          {"F2", 59, 2, 2.25},       {"F3", 60, 3, 3.25},
          {"F4", 61, 4, 4.25},       {"F5", 62, 5, 5.5},
          {"F6", 63, 6, 6.5},        {"F7", 64, 7, 7.5},
          {"F8", 65, 8, 8.5},        {"F9", 66, 9, 9.75},
          {"F10", 67, 10, 10.75},    {"F11", 68, 11, 11.75},
          {"F12", 69, 12, 12.75},    {"PrtSc", 70, 14, 15.25},
          {"Copilot", 0, 15, 16.25}, {"灯光", 0, 16, 17.25},
          {"F13", 104, 17, 18.5},    {"F14", 105, 18, 19.5},
          {"F15", 106, 19, 20.5},    {.name = "F16", .code = 107, .col = 16, .x = 21.5, .row = 3}}},
        {1,
         1.25,
         {{"` ~", 53, 0, 0},
          {"1 !", 30, 1, 1},
          {"2 @", 31, 2, 2},
          {"3 #", 32, 3, 3},
          {"4 $", 33, 4, 4},
          {"5 %", 34, 5, 5},
          {"6 ^", 35, 6, 6},
          {"7 &", 36, 7, 7},
          {"8 *", 37, 8, 8},
          {"9 (", 38, 9, 9},
          {"0 )", 39, 10, 10},
          {"- _", 45, 11, 11},
          {"= +", 46, 12, 12},
          {"Backspace", 42, 13, 13, 2},
          {"Insert", 73, 14, 15.25},
          {"Home", 74, 15, 16.25},
          {"PgUp", 75, 16, 17.25},
          {"Num Lock", 83, 17, 18.5},
          {"Num /", 84, 18, 19.5},
          {"Num *", 85, 19, 20.5},
          {.name = "Num -", .code = 86, .col = 15, .x = 21.5, .row = 3}}},
        {2,
         2.25,
         {{"Tab", 43, 0, 0, 1.5},
          {"Q", 20, 1, 1.5},
          {"W", 26, 2, 2.5},
          {"E", 8, 3, 3.5},
          {"R", 21, 4, 4.5},
          {"T", 23, 5, 5.5},
          {"Y", 28, 6, 6.5},
          {"U", 24, 7, 7.5},
          {"I", 12, 8, 8.5},
          {"O", 18, 9, 9.5},
          {"P", 19, 10, 10.5},
          {"[ {", 47, 11, 11.5},
          {"] }", 48, 12, 12.5},
          {"\\ |", 49, 13, 13.5, 1.5},
          {"Delete", 76, 14, 15.25},
          {"End", 77, 15, 16.25},
          {"PgDn", 78, 16, 17.25},
          {"Num 7", 95, 17, 18.5},
          {"Num 8", 96, 18, 19.5},
          {"Num 9", 97, 19, 20.5},
          {.name = "Num +", .code = 87, .col = 14, .x = 21.5, .h = 2, .row = 3, .led = 77}}},
        {3,
         3.25,
         {{"Caps", 57, 0, 0, 1.75},
          {"A", 4, 1, 1.75},
          {"S", 22, 2, 2.75},
          {"D", 7, 3, 3.75},
          {"F", 9, 4, 4.75},
          {"G", 10, 5, 5.75},
          {"H", 11, 6, 6.75},
          {"J", 13, 7, 7.75},
          {"K", 14, 8, 8.75},
          {"L", 15, 9, 9.75},
          {"; :", 51, 10, 10.75},
          {"' \"", 52, 11, 11.75},
          {"Enter", 40, 12, 12.75, 2.25},
          {"Num 4", 92, 17, 18.5},
          {"Num 5", 93, 18, 19.5},
          {"Num 6", 94, 19, 20.5}}},
        {4,
         4.25,
         {{"Shift", 225, 0, 0, 2.25},
          {"Z", 29, 2, 2.25},
          {"X", 27, 3, 3.25},
          {"C", 6, 4, 4.25},
          {"V", 25, 5, 5.25},
          {"B", 5, 6, 6.25},
          {"N", 17, 7, 7.25},
          {"M", 16, 8, 8.25},
          {", <", 54, 9, 9.25},
          {". >", 55, 10, 10.25},
          {"/ ?", 56, 11, 11.25},
          {"Shift", 229, 12, 12.25, 2.75},
          {"↑", 82, 15, 16.25},
          {"Num 1", 89, 17, 18.5},
          {"Num 2", 90, 18, 19.5},
          {"Num 3", 91, 19, 20.5},
          {.name = "Num Enter", .code = 88, .col = 19, .x = 21.5, .h = 2, .row = 5, .led = 107}}},
        {5,
         5.25,
         {{"Ctrl", 224, 0, 0, 1.25},
          {"Win", 227, 1, 1.25, 1.25},
          {"Alt", 226, 2, 2.5, 1.25},
          {"Space", 44, 6, 3.75, 6.25},
          {"Alt", 230, 10, 10, 1.25},
          {"Win", 231, 11, 11.25, 1.25},
          {"Fn", 0, 12, 12.5, 1.25},
          {"Ctrl", 228, 13, 13.75, 1.25},
          {"←", 80, 14, 15.25},
          {"↓", 81, 15, 16.25},
          {"→", 79, 16, 17.25},
          {"Num 0", 98, 17, 18.5, 2},
          {"Num .", 99, 18, 20.5}}},
    });
    return keys;
}

// Num + and Num Enter are listed one line below where they are drawn, so they write their row and
// top themselves. Their LEDs continue the upper line: Num 9 is 53 and Num + is 54, so Caps begins
// at 55. Likewise Num 3 is 87, Num Enter 88 and the left Ctrl 89, ending at 100 for 101 keys.
const std::vector<KeychronKey>& z5ansi() {
    static const std::vector<KeychronKey> keys = build({
        {0,
         0,
         {{"Esc", 41, 0, 0},
          {"F1", 58, 1, 2},
          {"F2", 59, 2, 3},
          {"F3", 60, 3, 4},
          {"F4", 61, 4, 5},
          {"F5", 62, 5, 6.5},
          {"F6", 63, 6, 7.5},
          {"F7", 64, 7, 8.5},
          {"F8", 65, 8, 9.5},
          {"F9", 66, 9, 11},
          {"F10", 67, 10, 12},
          {"F11", 68, 11, 13},
          {"F12", 69, 12, 14},
          {"Del", 76, 13, 15.25},
          {"PrtSc", 70, 15, 16.5},
          {"ScrLk", 71, 16, 17.5},
          {"Pause", 72, 17, 18.5}}},
        {1,
         1.25,
         {{"`", 53, 0, 0},
          {"1", 30, 1, 1},
          {"2", 31, 2, 2},
          {"3", 32, 3, 3},
          {"4", 33, 4, 4},
          {"5", 34, 5, 5},
          {"6", 35, 6, 6},
          {"7", 36, 7, 7},
          {"8", 37, 8, 8},
          {"9", 38, 9, 9},
          {"0", 39, 10, 10},
          {"-", 45, 11, 11},
          {"=", 46, 12, 12},
          {"Backspace", 42, 13, 13, 2},
          {"PgUp", 75, 14, 15.25},
          {"NumLock", 83, 15, 16.5},
          {"Num /", 84, 16, 17.5},
          {"Num *", 85, 17, 18.5},
          {"Num -", 86, 18, 19.5}}},
        {2,
         2.25,
         {{"Tab", 43, 0, 0, 1.5},
          {"Q", 20, 1, 1.5},
          {"W", 26, 2, 2.5},
          {"E", 8, 3, 3.5},
          {"R", 21, 4, 4.5},
          {"T", 23, 5, 5.5},
          {"Y", 28, 6, 6.5},
          {"U", 24, 7, 7.5},
          {"I", 12, 8, 8.5},
          {"O", 18, 9, 9.5},
          {"P", 19, 10, 10.5},
          {"[", 47, 11, 11.5},
          {"]", 48, 12, 12.5},
          {"\\", 49, 13, 13.5, 1.5},
          {"PgDn", 78, 14, 15.25},
          {"Num 7", 95, 15, 16.5},
          {"Num 8", 96, 16, 17.5},
          {"Num 9", 97, 17, 18.5}}},
        {3,
         3.25,
         {{"Caps", 57, 0, 0, 1.75},
          {"A", 4, 1, 1.75},
          {"S", 22, 2, 2.75},
          {"D", 7, 3, 3.75},
          {"F", 9, 4, 4.75},
          {"G", 10, 5, 5.75},
          {"H", 11, 6, 6.75},
          {"J", 13, 7, 7.75},
          {"K", 14, 8, 8.75},
          {"L", 15, 9, 9.75},
          {";", 51, 10, 10.75},
          {"'", 52, 11, 11.75},
          {"Enter", 40, 12, 12.75, 2.25},
          {"Home", 74, 13, 15.25},
          {"Num 4", 92, 15, 16.5},
          {"Num 5", 93, 16, 17.5},
          {"Num 6", 94, 17, 18.5},
          {.name = "Num +",
           .code = 87,
           .col = 18,
           .x = 19.5,
           .h = 2,
           .row = 2,
           .y = 2.25,
           .led = 54}}},
        {4,
         4.25,
         {{"LShift", 225, 0, 0, 2.25},
          {"Z", 29, 2, 2.25},
          {"X", 27, 3, 3.25},
          {"C", 6, 4, 4.25},
          {"V", 25, 5, 5.25},
          {"B", 5, 6, 6.25},
          {"N", 17, 7, 7.25},
          {"M", 16, 8, 8.25},
          {",", 54, 9, 9.25},
          {".", 55, 10, 10.25},
          {"/", 56, 11, 11.25},
          {"RShift", 229, 12, 12.25, 1.75},
          {.name = "Up", .code = 82, .col = 13, .x = 14.25, .y = 4.5},
          {"Num 1", 89, 15, 16.5},
          {"Num 2", 90, 16, 17.5},
          {"Num 3", 91, 17, 18.5}}},
        {5,
         5.25,
         {{"LCtrl", 224, 0, 0, 1.25},
          {"LWin", 227, 1, 1.25, 1.25},
          {"LAlt", 226, 2, 2.5, 1.25},
          {"Space", 44, 6, 3.75, 6.25},
          {"RAlt", 230, 9, 10},
          {"Fn", 0, 10, 11},
          {"RCtrl", 228, 11, 12},
          {.name = "Left", .code = 80, .col = 12, .x = 13.25, .y = 5.5},
          {.name = "Down", .code = 81, .col = 13, .x = 14.25, .y = 5.5},
          {.name = "Right", .code = 79, .col = 14, .x = 15.25, .y = 5.5},
          {"Num 0", 98, 16, 16.5, 2},
          {"Num .", 99, 17, 18.5},
          {.name = "Num Enter",
           .code = 88,
           .col = 18,
           .x = 19.5,
           .h = 2,
           .row = 4,
           .y = 4.25,
           .led = 88}}},
    });
    return keys;
}

// The ANSI and ISO variants each need a static of their own, because models() keeps pointers to
// both vectors. This one comes to 89 keys, the ISO one to 90.
const std::vector<KeychronKey>& k15ansi() {
    static const std::vector<KeychronKey> keys = build(k15Lines(false));
    return keys;
}

const std::vector<KeychronKey>& k15iso() {
    static const std::vector<KeychronKey> keys = build(k15Lines(true));
    return keys;
}

// Built once, on the first call, which also reads the updater address from the settings for the
// K15 hints; a later change of that setting does not reach the list. The LED number in an entry
// (108, 101, 89, 90) equals the number of keys its layout builds, so change the two together.
const std::vector<KeychronModel>& models() {
    static const std::vector<KeychronModel> list = [] {
        std::vector<KeychronModel> m;
        m.push_back({"q6ultra", "Q6 Ultra", 0x1260, 108, "Q6 Ultra", true, &q6ansi()});
        KeychronModel z5{"z5ultra", "Z5 Ultra", 0, 101, "Z5", true, &z5ansi()};
        z5.ledRange = std::pair{95, 106};
        z5.byCode = true;
        m.push_back(z5);
        KeychronModel rx{"z5ultra-24g", "Z5 Ultra · 2.4G", 0, 101, "Ultra-Link", true, &z5ansi()};
        rx.ledRange = std::pair{95, 106};
        rx.byCode = true;
        rx.settingsTag = "z5ultra";
        // Must equal the tag of the cable entry above. Having this field set is also what makes
        // KeychronLink treat a model as a receiver.
        rx.yieldTo = "z5ultra";
        rx.skipPids = {0xD030};
        m.push_back(rx);
        KeychronModel k15{"k15max",  "Keychron K15 Max · 测试", 0x0AF0, 89, "K15 Max", true,
                          &k15ansi()};
        k15.fwHint = k15Hint();
        m.push_back(k15);
        KeychronModel iso{"k15max-iso", "Keychron K15 Max ISO · 测试", 0x0AF1, 90, "K15 Max", true,
                          &k15iso()};
        iso.fwHint = k15Hint();
        m.push_back(iso);
        return m;
    }();
    return list;
}

// The pointer leads into the static list and stays valid while that list lives. An unknown tag
// gives null, so check before use.
const KeychronModel* model(const std::string& tag) {
    for (const auto& m : models())
        if (m.tag == tag) return &m;
    return nullptr;
}

// Treats `like` as alternatives split at '|' and accepts the name if it contains one of them,
// ignoring ASCII case. With "Q6|K15", the name "Keychron K15 Max" fails on "q6" and passes on
// "k15". An empty name or pattern never matches.
bool nameOK(const std::string& name, const std::string& like) {
    if (name.empty() || like.empty()) return false;
    const std::string n = lower(name);
    size_t start = 0;
    while (start <= like.size()) {
        const size_t bar = like.find('|', start);
        const std::string frag =
            like.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        // Empty fragments, as in "Q6|" or "Q6||K15", must be skipped: searching for an empty
        // string succeeds in every name, so one stray bar would match any device.
        if (!frag.empty() && n.find(lower(frag)) != std::string::npos) return true;
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return false;
}

// Stretches the model's layout over the bounding box of the K99 reference keys, so both cover the
// same area. Width and height scale separately, so proportions may change. If either key set is
// empty the result is empty too, which also keeps the first-element reads and the divisions below
// valid.
KeySlots keys(const KeychronModel& m) {
    const KeySlots& ref = KeyMap::k99();
    const auto& layout = m.keys();
    if (ref.empty() || layout.empty()) return {};
    double minX = ref[0].rect.x, minY = ref[0].rect.y;
    double maxX = ref[0].rect.x + ref[0].rect.w, maxY = ref[0].rect.y + ref[0].rect.h;
    for (const auto& k : ref) {
        minX = std::min(minX, k.rect.x);
        minY = std::min(minY, k.rect.y);
        maxX = std::max(maxX, k.rect.x + k.rect.w);
        maxY = std::max(maxY, k.rect.y + k.rect.h);
    }
    // Layout extents are measured from 0, so a table should start at the left and top edge. The Q6
    // spans 22.5 by 6.25 units; the Z5 reaches 6.5 in height because its arrow keys are set lower.
    double X = 0, Y = 0;
    for (const auto& k : layout) {
        X = std::max(X, k.x + k.w);
        Y = std::max(Y, k.y + k.h);
    }
    const double sx = (maxX - minX) / X;
    const double sy = (maxY - minY) / Y;
    KeySlots out;
    out.reserve(layout.size());
    for (const auto& k : layout) {
        // Leaves a margin of 0.04 units on each side, so a key of width 1 is drawn 0.92 wide and
        // neighbours do not touch.
        out.push_back(KeySlot{k.led, k.name, k.code,
                              Rect{minX + (k.x + 0.04) * sx, minY + (k.y + 0.04) * sy,
                                   (k.w - 0.08) * sx, (k.h - 0.08) * sy}});
    }
    return out;
}

// Accepts a command only if its first byte, length and checked arguments match a known form;
// anything else is refused. Pass the bare command without report padding, since some forms demand
// an exact length. Each branch tests the length before it reads an argument byte.
bool allowed(std::span<const uint8_t> c) {
    if (c.empty()) return false;
    const size_t n = c.size();
    switch (c[0]) {
        case 0x04:
            return n == 4 && c[1] <= 3 && c[2] <= 7 && c[3] <= 23;
        case 0x07:
            return n == 4 && c[1] == 3 && (c[2] == 1 || c[2] == 2);
        case 0x08:
            return n >= 2 && c[1] == 3;
        case 0xA0:
        case 0xA1:
            return n == 1;
        case 0xA8:
            break;
        default:
            return false;
    }
    if (n < 2) return false;
    const uint8_t sub = c[1];
    if (sub >= 0x05 && sub <= 0x0C) return true;
    // A region chunk: byte 3 counts the entries that follow, and each must be 0 or 1. The limit of
    // 28 plus the four header bytes fills a 32-byte report exactly.
    if (sub == 0x0D) {
        if (n < 4 || c[3] > 28 || n < size_t(c[3]) + 4) return false;
        for (size_t i = 0; i < c[3]; ++i)
            if (c[4 + i] > 1) return false;
        return true;
    }
    if (sub == 0x0E) return n >= 5 && c[2] <= 1;
    // An effect-list chunk: first entry in byte 3, count in byte 4, then eight bytes per entry.
    // First plus count may not pass 5, the entries in one list, so first 3 with count 2 is
    // accepted and first 3 with count 3 is not. The first byte of an entry may be at most 23.
    if (sub == 0x0F) {
        if (n < 5 || c[2] > 1) return false;
        const size_t k = c[4];
        if (k > 3 || c[3] + k > 5 || n < 8 * k + 5) return false;
        for (size_t e = 0; e < k; ++e)
            if (c[5 + 8 * e] > 23) return false;
        return true;
    }
    return false;
}

// Checks one stored report before it may be written again. It works out how long the command
// inside is, requires zeros after it, and gives only that part to allowed(), whose exact-length
// tests would fail on padding. Just the write commands of a hand-back are recognised. Nine
// colours, for example, make 4 + 27 = 31 bytes, leaving one zero in a 32-byte report.
bool owedReport(const OwedReport& r) {
    const auto& b = r.bytes;
    if (r.type != platform::HidReportType::output || r.id != 0 || b.size() < 3 || b.size() > 64)
        return false;
    // The command's own length; the rest of the report is padding.
    size_t n = 0;
    if (b[0] == 0x07) {
        n = 4;
    } else if (b[0] == 0xA8 && b[1] == 0x08) {
        n = 3;
    } else if (b[0] == 0xA8 && b[1] == 0x0A && b.size() >= 4) {
        n = 4 + 3 * size_t(b[3]);
    } else if (b[0] == 0xA8 && b[1] == 0x0D && b.size() >= 4) {
        n = 4 + size_t(b[3]);
    } else if (b[0] == 0xA8 && b[1] == 0x0F && b.size() >= 5) {
        n = 5 + 8 * size_t(b[4]);
    } else {
        return false;
    }
    // Must come before the padding check, because a count byte can claim more than the report
    // holds, and the iterator would then run past the end.
    if (n > b.size()) return false;
    if (!std::all_of(b.begin() + std::ptrdiff_t(n), b.end(), [](uint8_t v) { return v == 0; }))
        return false;
    return allowed(std::span(b).first(n));
}

// Falls back to 32 bytes when the interface does not state its output report size or states zero.
size_t outLenOf(const platform::HidDeviceInfo& info) {
    return info.has(platform::HidProperty::maxOutputReportSize) && info.maxOutputReportSize > 0
               ? info.maxOutputReportSize
               : 32;
}

// Accepts a stored list only if it reads as one hand-back in fixed order: colours, region table,
// effect lists for region 0 then 1, type, then the two 0x07 settings. Each part may be absent, but
// not the whole list. The first loop checks every report by itself, which also guarantees that the
// bytes indexed later exist.
bool owedList(const std::vector<OwedReport>& reports, size_t outLen) {
    if (reports.empty()) return false;
    for (const OwedReport& r : reports) {
        if (r.bytes.size() != outLen || !owedReport(r)) return false;
    }
    size_t i = 0;
    const auto is = [&](uint8_t a, uint8_t b) {
        return i < reports.size() && reports[i].bytes[0] == a && reports[i].bytes[1] == b;
    };
    // A run of chunks from LED 0, `full` LEDs each but the last.
    const auto run = [&](uint8_t sub, size_t full) {
        size_t at = 0;
        bool last = false;
        while (is(0xA8, sub)) {
            const auto& b = reports[i].bytes;
            // Chunks must join without gap or overlap, and only the last may be short. For 101
            // LEDs in nines that is eleven full chunks up to 99, then one that starts at 99 with
            // 2. An absent run passes, as the loop is never entered.
            if (last || b[2] != at || b[3] == 0 || b[3] > full) return false;
            last = b[3] < full;
            at += b[3];
            ++i;
        }
        return true;
    };
    if (!run(0x0A, 9) || !run(0x0D, 28)) return false;
    for (uint8_t g = 0; g < 2; ++g) {
        // A region without a list is skipped, but one that begins must be complete: entries 0 to
        // 2, then 3 and 4 in the very next report, as listPackets() splits them.
        if (!is(0xA8, 0x0F) || reports[i].bytes[2] != g) continue;
        const auto& a = reports[i].bytes;
        if (a[3] != 0x00 || a[4] != 0x03 || i + 1 >= reports.size()) return false;
        const auto& b = reports[i + 1].bytes;
        if (b[0] != 0xA8 || b[1] != 0x0F || b[2] != g || b[3] != 0x03 || b[4] != 0x02)
            return false;
        i += 2;
    }
    // Type 0 is the take-over's own: the hand-back writes only another.
    if (is(0xA8, 0x08)) {
        if (reports[i].bytes[2] == 0) return false;
        ++i;
    }
    // Value 2 has to come before value 1. In the opposite order this line passes over the 1, the
    // next line takes it, and the 2 is left unread.
    if (is(0x07, 0x03) && reports[i].bytes[2] == 0x02) ++i;
    if (is(0x07, 0x03) && reports[i].bytes[2] == 0x01) ++i;
    // Whatever was not consumed in order, such as a repeat or a misplaced report, leaves the index
    // short of the end and rejects the whole list.
    return i == reports.size();
}

// Ties the list to the report size of this interface: one stored as 32-byte reports is refused
// where the interface takes 64.
bool owedOnIface(const std::vector<OwedReport>& reports, const platform::HidDeviceInfo& iface) {
    return owedList(reports, outLenOf(iface));
}

// Expects `colours` to be cut to this chunk already, three bytes for each of the `n` LEDs; the
// packet's length comes from the span, not from `n`. The start and count must each fit in one
// byte.
std::vector<uint8_t> colourPacket(int s, int n, std::span<const uint8_t> colours) {
    std::vector<uint8_t> p(4 + colours.size(), 0);
    p[0] = 0xA8;
    p[1] = 0x0A;
    p[2] = uint8_t(s);
    p[3] = uint8_t(n);
    std::copy(colours.begin(), colours.end(), p.begin() + 4);
    return p;
}

// Builds a 40-byte list of five eight-byte entries, with the first filled and the other four zero.
// allowed() refuses a list whose first byte is above 23.
std::vector<uint8_t> oneList(uint8_t e, uint8_t a, uint8_t b) {
    std::vector<uint8_t> l(40, 0);
    const uint8_t head[8] = {e, a, 0xFF, b, 0x88, 0x13, 0x00, 0x00};
    std::copy(std::begin(head), std::end(head), l.begin());
    return l;
}

// Unlike colourPacket(), takes the whole table and cuts the chunk itself, so `s + n` must not
// exceed its size. With s = 28 and n = 28 it copies entries 28 to 55.
std::vector<uint8_t> regionPacket(int s, int n, std::span<const uint8_t> entries) {
    // Sized first and filled in place: growing a four-byte start trips a
    // false bounds warning of the optimiser.
    std::vector<uint8_t> p(4 + size_t(n));
    p[0] = 0xA8;
    p[1] = 0x0D;
    p[2] = uint8_t(s);
    p[3] = uint8_t(n);
    std::copy(entries.begin() + s, entries.begin() + s + n, p.begin() + 4);
    return p;
}

// Splits a list into three entries and two, since allowed() takes at most three per packet; the
// packets are 29 and 21 bytes long. `list` must hold at least 40 bytes. Keep the returned order,
// because owedList() expects it.
std::array<std::vector<uint8_t>, 2> listPackets(int region, std::span<const uint8_t> list) {
    std::vector<uint8_t> a(5 + 24);
    const uint8_t headA[5] = {0xA8, 0x0F, uint8_t(region), 0x00, 0x03};
    std::copy(std::begin(headA), std::end(headA), a.begin());
    std::copy(list.begin(), list.begin() + 24, a.begin() + 5);
    std::vector<uint8_t> b(5 + 16);
    const uint8_t headB[5] = {0xA8, 0x0F, uint8_t(region), 0x03, 0x02};
    std::copy(std::begin(headB), std::end(headB), b.begin());
    std::copy(list.begin() + 24, list.begin() + 40, b.begin() + 5);
    return {std::move(a), std::move(b)};
}

// Replaces any colour whose brightest channel lies under `darkBelow` with the one fixed dark
// value; hsvRaw() converts without that floor.
std::array<uint8_t, 3> hsv(uint8_t r, uint8_t g, uint8_t b) {
    if (std::max({r, g, b}) < darkBelow) return darkHSV;
    return hsvRaw(r, g, b);
}

// Converts to hue, saturation and value scaled to 0–255, with value being the brightest channel.
// For (200, 100, 50) the spread is 150, so k = 50/150, which gives hue 14, saturation 191 and
// value 200. Black returns early because saturation divides by the maximum.
std::array<uint8_t, 3> hsvRaw(uint8_t r, uint8_t g, uint8_t b) {
    const int mx = std::max({r, g, b});
    const int mn = std::min({r, g, b});
    if (mx == 0) return {0, 0, 0};
    const double d = mx - mn;
    double k = 0;
    // Greys have no spread, so the division is skipped and hue stays 0.
    if (d != 0) {
        if (mx == r)
            k = std::fmod((g - b) / d, 6.0);
        else if (mx == g)
            k = (b - r) / d + 2;
        else
            k = (r - g) / d + 4;
    }
    // fmod keeps the sign of its input, so reds that lean to blue come out negative; adding 1 and
    // reducing again brings them into 0 to 1. For (255, 0, 128), k is about -0.50, the fraction
    // becomes 0.916 and the hue 234.
    const double inner = std::fmod(k / 6.0, 1.0) + 1.0;
    const double f = std::fmod(inner, 1.0);
    const int hue = std::min(255, int(f * 255 + 0.5));
    const int sat = std::min(255, int(d / mx * 255 + 0.5));
    return {uint8_t(hue), uint8_t(sat), uint8_t(mx)};
}

}  // namespace Keychron

}  // namespace ovik
