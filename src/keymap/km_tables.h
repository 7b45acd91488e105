#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "boards/km_keys.h"

namespace ovik {

// The constant tables that join the three ways the remapping side names a
// key: its HID keyboard-page usage (how keyboards report it and how every
// record stores it), its virtual key code (how events are posted and read),
// and the short name the user sees. The lookups are built once, on first
// use, and never change, so every thread reads them without a lock.
namespace KMKeys {

// One row of the key table.
struct K {
    int64_t usage = 0;
    int64_t vk = 0;
    std::string name;
};

// The 114 rows, ascending by usage.
const std::vector<K>& table();
// The virtual key code of a usage; none when the table lacks it.
std::optional<int64_t> vk(int64_t usage);
// The usage of a virtual key code; the first row wins where codes repeat
// (PrtSc, ScrLk and Pause share the codes of F13 to F15 and win them).
std::optional<int64_t> usage(int64_t vk);
// Right Ctrl, right Alt and right Win: the modifiers that may hold the
// function layer (right Shift may not).
const std::unordered_set<int64_t>& rightModLayerKeys();
// Any non-modifier usage; of the modifiers only the right-hand three above.
bool layerKeyAllowed(int64_t usage);

}  // namespace KMKeys

// The four modifier names stored in records, their event flags and symbols.
namespace KMMods {

inline constexpr uint64_t ctrlFlag = 0x40000;
inline constexpr uint64_t shiftFlag = 0x20000;
inline constexpr uint64_t altFlag = 0x80000;
inline constexpr uint64_t cmdFlag = 0x100000;

// "ctrl", "shift", "alt", "cmd".
const std::vector<std::string>& all();
// The union of the flags of the names; unknown names (case matters) count
// for nothing.
uint64_t flags(const std::vector<std::string>& names);
// The names present, each followed by "+", always in the order Ctrl, Alt,
// Shift, Win: "Ctrl+Shift+" for a combination caption.
std::string symbol(const std::vector<std::string>& names);
// "左 Ctrl" ... "右 Win" for the eight modifier usages; none for any other.
std::optional<std::string> symbolOf(int64_t usage);

}  // namespace KMMods

// The media keys an action can press.
namespace KMMedia {

struct Row {
    std::string id;
    uint32_t nxKeyType = 0;  // the system's media key type posted for it
    std::string title;
};

const std::vector<Row>& list();
// The title of the row with that id; the id itself when none has it.
std::string title(const std::string& id);

}  // namespace KMMedia

// Which modifier key is down, from the raw flags of a key event.
namespace KMModKeys {

struct Info {
    uint64_t flag = 0;       // the shared (device-independent) flag
    uint64_t deviceBit = 0;  // the key's own bit in the low word
};

// The union of the eight device bits.
inline constexpr uint64_t deviceMask = 0x207F;

const std::unordered_map<int64_t, Info>& info();
// Whether the modifier `usage` is down by `rawFlags`; none for a usage that
// is not a modifier. Device bits tell left from right; without any, the
// shared flag decides and both keys of a pair read as down together.
std::optional<bool> isDown(int64_t usage, uint64_t rawFlags);

}  // namespace KMModKeys

}  // namespace ovik
