#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ovik {

// Report bytes as driver log lines show them.
struct HexDump {
    // The first `n` bytes as two upper-case hex digits each, joined by one
    // blank ("AA 35 00"). A shorter list gives all its bytes and nothing in
    // place of the missing ones.
    static std::string hex(std::span<const uint8_t> bytes, size_t n);
};

}  // namespace ovik
