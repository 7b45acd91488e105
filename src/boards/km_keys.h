#pragma once

#include <cstdint>
#include <string>

namespace ovik {

// How the remapping side names keys: by their HID keyboard-page usage (page 7),
// with the short display names the user sees in the keymap window and in log
// lines. Constant data, safe from any thread.
namespace KMKeys {

// The key's display name ("A", "F1", "左 Ctrl", "Num Enter" ...); a usage the
// table lacks reads "键码 0x%02X" with the usage in upper-case hexadecimal.
std::string name(int64_t usage);

// The eight modifier usages, 0xE0 (left Ctrl) to 0xE7 (right Win).
inline bool isModifier(int64_t usage) {
    return usage >= 0xE0 && usage <= 0xE7;
}

}  // namespace KMKeys

}  // namespace ovik
