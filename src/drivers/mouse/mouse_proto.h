#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ovik {

// The gaming mouse whose single LED follows the keyboard: its model and
// connections, the command bytes, the whitelist every outgoing packet must
// pass, the 64-byte report framing and the reading of replies. Pure
// functions, no state.
namespace MouseProto {

struct Conn {
    int pid;
    std::string kind;  // "usb", "omni" or "rx24"
    uint8_t rid;
    bool wireless;
    std::string title;
};

struct Model {
    std::string id;
    int vid;
    int page;
    int leds;
    std::vector<Conn> conns;
};

const std::vector<Model>& models();

inline constexpr int wiredFps = 60;
inline constexpr int wirelessFpsDef = 60;

using Bytes = std::vector<uint8_t>;

Bytes ver();
Bytes bat();
Bytes alive();
Bytes model();
Bytes direct(uint8_t r, uint8_t g, uint8_t b);

// The command name of a whitelisted packet ("ver", "bat", "alive", "model",
// "direct"), or none.
std::optional<std::string> guardPacket(std::span<const uint8_t> p, const std::string& kind);
// The 64-byte output report of a command on a connection, or none when the
// command is too long or not whitelisted there.
std::optional<Bytes> frame(std::span<const uint8_t> command, const Conn& conn);
std::optional<bool> aliveReply(std::span<const uint8_t> reply);
Bytes payload(std::span<const uint8_t> reply, uint8_t rid);

}  // namespace MouseProto

}  // namespace ovik
