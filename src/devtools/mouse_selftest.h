#pragma once

#include <array>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/mouse/mouse_proto.h"

namespace ovik {

// `--mouse-selftest`: the protocol layer of the mouse follower checked
// without a mouse: its connections, the framing of colour and query packets,
// the whitelist (all 2^24 three-byte heads), reply reading, and the colour
// averaging and smoothing.

// The routines the checks drive; the program's own unless a test hands in
// others to see that a fault is caught.
struct MouseRoutines {
    std::function<std::vector<MouseProto::Conn>()> conns;
    std::function<std::optional<MouseProto::Bytes>(std::span<const uint8_t>,
                                                   const MouseProto::Conn&)>
        frame;
    // A plain function: the sweep calls it 2^24 times.
    std::optional<std::string> (*guardPacket)(std::span<const uint8_t>,
                                              const std::string&) = nullptr;
    std::function<std::optional<bool>(std::span<const uint8_t>)> aliveReply;
    std::function<MouseProto::Bytes(std::span<const uint8_t>, uint8_t)> payload;
    std::function<std::array<double, 3>(const Frame&, const std::vector<int64_t>&)> wavg;
    std::function<double(double)> smoothK;

    static MouseRoutines standard();
};

// Prints one line per check and the summary; the exit status.
int runMouseSelftest(std::ostream& out, const MouseRoutines& r = MouseRoutines::standard());

int mouseSelftestSwitchBody(const std::vector<std::string>& args);

}  // namespace ovik
