#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ovik {

// The keymap the K99 V3 keeps in its own memory: 4 profiles of 4 layers
// (Windows default, Windows Fn, Mac default, Mac Fn) of 128 entries of 3
// bytes, read and written over its HID interface with three commands only.
namespace MchoseKeymap {

inline constexpr uint8_t cmdReadDefault = 7;  // the keyboard's own default keymap
inline constexpr uint8_t cmdReadUser = 8;     // the user keymap
inline constexpr uint8_t cmdWriteKey = 9;     // one entry of the user keymap
// Everything else the keyboard understands is out of bounds here: a stray
// command could rewrite its firmware settings.
bool allowed(uint8_t cmd);
bool forbidden(uint8_t cmd);  // 0xEE, refused whatever allowed() says
inline constexpr int areaSize = 512;
inline constexpr int maxLayer = 4;
inline constexpr int maxProfile = 4;
inline constexpr int maxKeys = 128;
inline constexpr uint32_t vid = 0x3837;
inline constexpr uint32_t rxPid = 0x3033;
inline constexpr uint32_t wiredPid = 0x2020;

int layerOffset(int profile, int layer);
int keyOffset(int profile, int layer, int index);
// The 64-byte request; none when it is not allowed (command, address, data
// or length out of bounds).
std::optional<std::vector<uint8_t>> packet(uint8_t cmd, int offset,
                                           const std::optional<std::vector<uint8_t>>& data,
                                           int readLen);
// Whether a reply answers the request of `cmd` at `offset` asking `len` bytes.
bool matches(const std::vector<uint8_t>& reply, uint8_t cmd, int offset, int len);

}  // namespace MchoseKeymap

}  // namespace ovik
