#include "platform/input/keytap_codes.h"

#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>

#include <array>

namespace ovik::platform {

namespace {

// Usage, virtual key code, evdev code. The virtual key code is that of the
// key carrying the usage on an ANSI keyboard; the non-US backslash key takes
// the ISO section key's code, Insert that of Help, Menu 0x6E, and PrtSc,
// ScrLk and Pause those of F13, F14 and F15.
constexpr KeyCodeRow kRows[] = {
    {0x04, 0x00, KEY_A},          {0x05, 0x0B, KEY_B},         {0x06, 0x08, KEY_C},
    {0x07, 0x02, KEY_D},          {0x08, 0x0E, KEY_E},         {0x09, 0x03, KEY_F},
    {0x0A, 0x05, KEY_G},          {0x0B, 0x04, KEY_H},         {0x0C, 0x22, KEY_I},
    {0x0D, 0x26, KEY_J},          {0x0E, 0x28, KEY_K},         {0x0F, 0x25, KEY_L},
    {0x10, 0x2E, KEY_M},          {0x11, 0x2D, KEY_N},         {0x12, 0x1F, KEY_O},
    {0x13, 0x23, KEY_P},          {0x14, 0x0C, KEY_Q},         {0x15, 0x0F, KEY_R},
    {0x16, 0x01, KEY_S},          {0x17, 0x11, KEY_T},         {0x18, 0x20, KEY_U},
    {0x19, 0x09, KEY_V},          {0x1A, 0x0D, KEY_W},         {0x1B, 0x07, KEY_X},
    {0x1C, 0x10, KEY_Y},          {0x1D, 0x06, KEY_Z},         {0x1E, 0x12, KEY_1},
    {0x1F, 0x13, KEY_2},          {0x20, 0x14, KEY_3},         {0x21, 0x15, KEY_4},
    {0x22, 0x17, KEY_5},          {0x23, 0x16, KEY_6},         {0x24, 0x1A, KEY_7},
    {0x25, 0x1C, KEY_8},          {0x26, 0x19, KEY_9},         {0x27, 0x1D, KEY_0},
    {0x28, 0x24, KEY_ENTER},      {0x29, 0x35, KEY_ESC},       {0x2A, 0x33, KEY_BACKSPACE},
    {0x2B, 0x30, KEY_TAB},        {0x2C, 0x31, KEY_SPACE},     {0x2D, 0x1B, KEY_MINUS},
    {0x2E, 0x18, KEY_EQUAL},      {0x2F, 0x21, KEY_LEFTBRACE}, {0x30, 0x1E, KEY_RIGHTBRACE},
    {0x31, 0x2A, KEY_BACKSLASH},  {0x33, 0x29, KEY_SEMICOLON}, {0x34, 0x27, KEY_APOSTROPHE},
    {0x35, 0x32, KEY_GRAVE},      {0x36, 0x2B, KEY_COMMA},     {0x37, 0x2F, KEY_DOT},
    {0x38, 0x2C, KEY_SLASH},      {0x39, 0x39, KEY_CAPSLOCK},  {0x3A, 0x7A, KEY_F1},
    {0x3B, 0x78, KEY_F2},         {0x3C, 0x63, KEY_F3},        {0x3D, 0x76, KEY_F4},
    {0x3E, 0x60, KEY_F5},         {0x3F, 0x61, KEY_F6},        {0x40, 0x62, KEY_F7},
    {0x41, 0x64, KEY_F8},         {0x42, 0x65, KEY_F9},        {0x43, 0x6D, KEY_F10},
    {0x44, 0x67, KEY_F11},        {0x45, 0x6F, KEY_F12},       {0x46, 0x69, KEY_SYSRQ},
    {0x47, 0x6B, KEY_SCROLLLOCK}, {0x48, 0x71, KEY_PAUSE},     {0x49, 0x72, KEY_INSERT},
    {0x4A, 0x73, KEY_HOME},       {0x4B, 0x74, KEY_PAGEUP},    {0x4C, 0x75, KEY_DELETE},
    {0x4D, 0x77, KEY_END},        {0x4E, 0x79, KEY_PAGEDOWN},  {0x4F, 0x7C, KEY_RIGHT},
    {0x50, 0x7B, KEY_LEFT},       {0x51, 0x7D, KEY_DOWN},      {0x52, 0x7E, KEY_UP},
    {0x53, 0x47, KEY_NUMLOCK},    {0x54, 0x4B, KEY_KPSLASH},   {0x55, 0x43, KEY_KPASTERISK},
    {0x56, 0x4E, KEY_KPMINUS},    {0x57, 0x45, KEY_KPPLUS},    {0x58, 0x4C, KEY_KPENTER},
    {0x59, 0x53, KEY_KP1},        {0x5A, 0x54, KEY_KP2},       {0x5B, 0x55, KEY_KP3},
    {0x5C, 0x56, KEY_KP4},        {0x5D, 0x57, KEY_KP5},       {0x5E, 0x58, KEY_KP6},
    {0x5F, 0x59, KEY_KP7},        {0x60, 0x5B, KEY_KP8},       {0x61, 0x5C, KEY_KP9},
    {0x62, 0x52, KEY_KP0},        {0x63, 0x41, KEY_KPDOT},     {0x64, 0x0A, KEY_102ND},
    {0x65, 0x6E, KEY_COMPOSE},    {0x67, 0x51, KEY_KPEQUAL},   {0x68, 0x69, KEY_F13},
    {0x69, 0x6B, KEY_F14},        {0x6A, 0x71, KEY_F15},       {0x6B, 0x6A, KEY_F16},
    {0x6C, 0x40, KEY_F17},        {0x6D, 0x4F, KEY_F18},       {0x6E, 0x50, KEY_F19},
    {0x6F, 0x5A, KEY_F20},        {0xE0, 0x3B, KEY_LEFTCTRL},  {0xE1, 0x38, KEY_LEFTSHIFT},
    {0xE2, 0x3A, KEY_LEFTALT},    {0xE3, 0x37, KEY_LEFTMETA},  {0xE4, 0x3E, KEY_RIGHTCTRL},
    {0xE5, 0x3C, KEY_RIGHTSHIFT}, {0xE6, 0x3D, KEY_RIGHTALT},  {0xE7, 0x36, KEY_RIGHTMETA},
};

constexpr KeyFlags::Modifier kModifiers[] = {
    {0xE0, KEY_LEFTCTRL, KeyFlags::control, 0x1},
    {0xE1, KEY_LEFTSHIFT, KeyFlags::shift, 0x2},
    {0xE2, KEY_LEFTALT, KeyFlags::alternate, 0x20},
    {0xE3, KEY_LEFTMETA, KeyFlags::command, 0x8},
    {0xE4, KEY_RIGHTCTRL, KeyFlags::control, 0x2000},
    {0xE5, KEY_RIGHTSHIFT, KeyFlags::shift, 0x4},
    {0xE6, KEY_RIGHTALT, KeyFlags::alternate, 0x40},
    {0xE7, KEY_RIGHTMETA, KeyFlags::command, 0x10},
};

// Index tables built at compile time: every lookup is one array read, safe
// from any thread without a one-time build.
constexpr size_t kRowCount = sizeof kRows / sizeof kRows[0];
constexpr int16_t kNone = -1;

template <size_t N, typename Key>
constexpr std::array<int16_t, N> indexBy(Key key) {
    std::array<int16_t, N> out{};
    for (auto& v : out) v = kNone;
    for (size_t i = 0; i < kRowCount; ++i) {
        const size_t k = key(kRows[i]);
        if (k < N && out[k] == kNone) out[k] = static_cast<int16_t>(i);  // first row wins
    }
    return out;
}

constexpr auto kByUsage = indexBy<256>([](const KeyCodeRow& r) -> size_t { return r.usage; });
constexpr auto kByVk = indexBy<128>([](const KeyCodeRow& r) -> size_t { return r.vk; });
constexpr auto kByEvdev = indexBy<256>([](const KeyCodeRow& r) -> size_t { return r.evdev; });

template <size_t N>
const KeyCodeRow* lookup(const std::array<int16_t, N>& index, uint32_t key) {
    if (key >= N || index[key] == kNone) return nullptr;
    return &kRows[static_cast<size_t>(index[key])];
}

}  // namespace

namespace KeyCodes {

std::span<const KeyCodeRow> table() {
    return kRows;
}
const KeyCodeRow* byUsage(uint32_t usage) {
    return lookup(kByUsage, usage);
}
const KeyCodeRow* byVk(uint32_t vk) {
    return lookup(kByVk, vk);
}
std::string evdevName(uint32_t code) {
    if (const char* name = libevdev_event_code_get_name(EV_KEY, code)) return name;
    return "KEY_" + std::to_string(code);
}

std::string nameOfVk(int64_t vk) {
    if (vk >= 0 && vk <= 0xFFFF) {
        if (const KeyCodeRow* row = byVk(static_cast<uint32_t>(vk))) return evdevName(row->evdev);
    }
    return "KEY_?(未知)";
}

const KeyCodeRow* byEvdev(uint32_t code) {
    return lookup(kByEvdev, code);
}

}  // namespace KeyCodes

namespace KeyFlags {

std::span<const Modifier> modifiers() {
    return kModifiers;
}

const Modifier* modifierByEvdev(uint32_t code) {
    for (const Modifier& m : kModifiers) {
        if (m.evdev == code) return &m;
    }
    return nullptr;
}

const Modifier* modifierByUsage(uint32_t usage) {
    if (usage < 0xE0 || usage > 0xE7) return nullptr;
    return &kModifiers[usage - 0xE0];
}

std::string heldText(uint64_t flags) {
    const uint8_t held = heldModifiers(flags);
    std::string out;
    for (size_t i = 0; i < std::size(kModifiers); ++i) {
        if ((held & (1u << i)) == 0) continue;
        if (!out.empty()) out += "+";
        out += KeyCodes::evdevName(kModifiers[i].evdev);
    }
    return out.empty() ? std::string("无修饰键") : out;
}

uint8_t heldModifiers(uint64_t flags) {
    uint8_t held = 0;
    for (size_t i = 0; i < 8; ++i) {
        const Modifier& m = kModifiers[i];
        if ((flags & m.flag) == 0) continue;
        if (flags & m.device) held |= static_cast<uint8_t>(1u << i);
    }
    // A kind whose generic flag is set with neither side's device bit: the
    // left key (index 0 to 3).
    for (size_t i = 0; i < 4; ++i) {
        const Modifier& left = kModifiers[i];
        const Modifier& right = kModifiers[i + 4];
        if ((flags & left.flag) && !(flags & (left.device | right.device))) {
            held |= static_cast<uint8_t>(1u << i);
        }
    }
    return held;
}

uint64_t flagsOf(uint8_t held) {
    uint64_t flags = 0;
    for (size_t i = 0; i < 8; ++i) {
        if (held & (1u << i)) flags |= kModifiers[i].flag | kModifiers[i].device;
    }
    return flags;
}

}  // namespace KeyFlags

}  // namespace ovik::platform
