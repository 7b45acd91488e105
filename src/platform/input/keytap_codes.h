#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ovik::platform {

// The three names a key has in this program. The remapping engine stores
// keys by their HID keyboard-page usage and reasons about events in the key
// codes and flag bits of its own event vocabulary (the virtual key codes of
// the desktop the design comes from); the kernel reports and takes keys as
// evdev codes. This table is the one place that ties them together.
struct KeyCodeRow {
    uint16_t usage = 0;  // HID keyboard page (7)
    uint16_t vk = 0;     // virtual key code of the event vocabulary
    uint16_t evdev = 0;  // KEY_* code of linux/input-event-codes.h
};

namespace KeyCodes {

// Every row, in ascending order of usage. Some virtual key codes stand for
// two usages (PrtSc and F13 share one, as do ScrLk/F14 and Pause/F15): the
// lookup by virtual key code gives the earlier row.
std::span<const KeyCodeRow> table();

const KeyCodeRow* byUsage(uint32_t usage);
const KeyCodeRow* byVk(uint32_t vk);
const KeyCodeRow* byEvdev(uint32_t code);

// How log lines name a key: its evdev name ("KEY_LEFTCTRL"); for a code of
// the event vocabulary, the evdev name of its row, or "KEY_?(未知)" when it
// has none.
std::string evdevName(uint32_t code);
std::string nameOfVk(int64_t vk);

}  // namespace KeyCodes

// Event flags of the vocabulary: one generic bit per modifier kind and one
// device bit per physical modifier key (which side).
namespace KeyFlags {

inline constexpr uint64_t alphaShift = 0x10000;  // Caps Lock is on
inline constexpr uint64_t shift = 0x20000;
inline constexpr uint64_t control = 0x40000;
inline constexpr uint64_t alternate = 0x80000;
inline constexpr uint64_t command = 0x100000;
inline constexpr uint64_t generic = shift | control | alternate | command;
inline constexpr uint64_t deviceBits = 0x207F;

// One modifier key: its usage (0xE0 to 0xE7), evdev code, generic flag and
// device bit.
struct Modifier {
    uint16_t usage;
    uint16_t evdev;
    uint64_t flag;
    uint64_t device;
};

// The eight modifier keys, left Ctrl first, in usage order.
std::span<const Modifier> modifiers();
const Modifier* modifierByEvdev(uint32_t code);
const Modifier* modifierByUsage(uint32_t usage);

// The set of modifier keys (bit i for modifiers()[i]) that an event with
// these flags says are held. A device bit names its side; a generic flag
// with no device bit of its kind means the left key.
uint8_t heldModifiers(uint64_t flags);
// The flags a set of held modifier keys gives (generic and device bits).
uint64_t flagsOf(uint8_t held);
// How log lines name the modifier keys these flags hold: their evdev names
// joined by "+" ("KEY_LEFTCTRL+KEY_RIGHTSHIFT"), "无修饰键" when none.
std::string heldText(uint64_t flags);

}  // namespace KeyFlags

}  // namespace ovik::platform
