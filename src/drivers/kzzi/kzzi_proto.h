#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boards/frame_link.h"

namespace ovik {

// The KZZI i98 (258A:029B): per-key colour into its RAM through one 520-byte
// feature report per frame. Its identity (firmware build and slot layout) is
// checked with two queries before the first colour; nothing is ever written
// to its stored configuration. Its ids, the queries, the frame report and
// the identity check of the replies; no I/O.
namespace KzziI98 {

using Bytes = std::vector<uint8_t>;
inline constexpr int vid = 0x258A;
inline constexpr int pid = 0x029B;
inline constexpr const char* tag = "kzzi-i98";

bool nameOK(const std::string& product);
Bytes query(uint8_t cmd, size_t length = 520);
Bytes pack(const Frame& frame, size_t length = 520);
bool reply(const Bytes& r, uint8_t cmd);
bool identity(const std::optional<Bytes>& r82, const std::optional<Bytes>& r83);

}  // namespace KzziI98

}  // namespace ovik
