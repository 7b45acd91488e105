/*
 * Turns a key's usage number into the text shown for it by searching a constant table, and builds
 * a hexadecimal label when no row matches, so a number outside the table still yields readable
 * text.
 */
#include "boards/km_keys.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace ovik::KMKeys {

namespace {

struct Row {
    int64_t usage;
    // Views a string literal, which lives as long as the program; name() copies it into an owned
    // string.
    std::string_view name;
};

// Ascending by usage. 0x32 (non-US hash), 0x66 and 0x70..0xDF have no row.
constexpr std::array<Row, 114> kTable{{
    {0x04, "A"},        {0x05, "B"},      {0x06, "C"},         {0x07, "D"},
    {0x08, "E"},        {0x09, "F"},      {0x0A, "G"},         {0x0B, "H"},
    {0x0C, "I"},        {0x0D, "J"},      {0x0E, "K"},         {0x0F, "L"},
    {0x10, "M"},        {0x11, "N"},      {0x12, "O"},         {0x13, "P"},
    {0x14, "Q"},        {0x15, "R"},      {0x16, "S"},         {0x17, "T"},
    {0x18, "U"},        {0x19, "V"},      {0x1A, "W"},         {0x1B, "X"},
    {0x1C, "Y"},        {0x1D, "Z"},      {0x1E, "1"},         {0x1F, "2"},
    {0x20, "3"},        {0x21, "4"},      {0x22, "5"},         {0x23, "6"},
    {0x24, "7"},        {0x25, "8"},      {0x26, "9"},         {0x27, "0"},
    {0x28, "Enter"},    {0x29, "Esc"},    {0x2A, "Backspace"}, {0x2B, "Tab"},
    {0x2C, "Space"},    {0x2D, "-"},      {0x2E, "="},         {0x2F, "["},
    {0x30, "]"},        {0x31, "\\"},     {0x33, ";"},         {0x34, "'"},
    {0x35, "`"},        {0x36, ","},      {0x37, "."},         {0x38, "/"},
    {0x39, "CapsLock"}, {0x3A, "F1"},     {0x3B, "F2"},        {0x3C, "F3"},
    {0x3D, "F4"},       {0x3E, "F5"},     {0x3F, "F6"},        {0x40, "F7"},
    {0x41, "F8"},       {0x42, "F9"},     {0x43, "F10"},       {0x44, "F11"},
    {0x45, "F12"},      {0x46, "PrtSc"},  {0x47, "ScrLk"},     {0x48, "Pause"},
    {0x49, "Insert"},   {0x4A, "Home"},   {0x4B, "PgUp"},      {0x4C, "Delete"},
    {0x4D, "End"},      {0x4E, "PgDn"},   {0x4F, "→"},         {0x50, "←"},
    {0x51, "↓"},        {0x52, "↑"},      {0x53, "NumLock"},   {0x54, "Num /"},
    {0x55, "Num *"},    {0x56, "Num -"},  {0x57, "Num +"},     {0x58, "Num Enter"},
    {0x59, "Num 1"},    {0x5A, "Num 2"},  {0x5B, "Num 3"},     {0x5C, "Num 4"},
    {0x5D, "Num 5"},    {0x5E, "Num 6"},  {0x5F, "Num 7"},     {0x60, "Num 8"},
    {0x61, "Num 9"},    {0x62, "Num 0"},  {0x63, "Num ."},     {0x64, "§"},
    {0x65, "Menu"},     {0x67, "Num ="},  {0x68, "F13"},       {0x69, "F14"},
    {0x6A, "F15"},      {0x6B, "F16"},    {0x6C, "F17"},       {0x6D, "F18"},
    {0x6E, "F19"},      {0x6F, "F20"},    {0xE0, "左 Ctrl"},   {0xE1, "左 Shift"},
    {0xE2, "左 Alt"},   {0xE3, "左 Win"}, {0xE4, "右 Ctrl"},   {0xE5, "右 Shift"},
    {0xE6, "右 Alt"},   {0xE7, "右 Win"},
}};

}  // namespace

// Checks row by row from the front and doesn't depend on the table's order. 0x05 stops at the
// second row with "B"; 0x66 passes all 114 rows and comes out as "键码 0x66".
std::string name(int64_t usage) {
    for (const Row& r : kTable) {
        if (r.usage == usage) return std::string(r.name);
    }
    // The longest text fits: in UTF-8 the label takes 6 bytes, then a space, "0x", up to 16 digits
    // and the terminator, 26 in all.
    char buf[32];
    // The cast matches %llX; a negative usage therefore prints as its two's complement, -1 as
    // sixteen F digits. One-digit values are padded, so 1 reads 0x01.
    std::snprintf(buf, sizeof buf, "键码 0x%02llX", static_cast<unsigned long long>(usage));
    return buf;
}

}  // namespace ovik::KMKeys
