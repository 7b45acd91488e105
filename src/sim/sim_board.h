#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "platform/hid/sim_hid.h"
#include "sim/sim_keys.h"

namespace ovik::sim {

// One simulated keyboard as the simulated-device mode (OVIK_SIM) and the
// end-to-end tests see it, whatever protocol it speaks: what it shows now and
// whether it was given its own lighting back. Every family's simulated device
// offers this beside its own, protocol-specific checks.
class SimBoard {
public:
    virtual ~SimBoard() = default;

    // The colours the keyboard shows now, three bytes (r, g, b) per frame
    // slot 0 .. slotCount-1, decoded from the reports it took and placed by
    // the protocol's own LED order (written from the protocol's tables, never
    // by calling the driver). Slots the keyboard never heard of are 0.
    virtual std::vector<uint8_t> slotColors(size_t slotCount) const = 0;
    // Complete colour updates the keyboard has taken.
    virtual int frames() const = 0;
    // True when the last thing the keyboard was told gave it back its own
    // lighting (the family's hand-back), and false again once a new frame
    // arrives.
    virtual bool handedBack() const = 0;
    // False for a device that never takes colour frames (a receiver that
    // only carries a battery query, a clock and on-board settings).
    virtual bool takesFrames() const { return true; }
    // How many slots the keyboard has lights for, its keys and whatever
    // strips or bars the link fills beyond the player's frame: the state
    // file shows every one of them. Never fewer than a frame's slots.
    virtual size_t ledSlots() const { return kFrameSlots; }
    // What else the keyboard was told or asked beside colours, as JSON
    // members ("name":value, comma-separated, names in ascending order), for
    // the state file; empty when the family keeps nothing of the kind.
    virtual std::string notes() const { return {}; }
    // Puts the keyboard in the state a run whose hand-back was cut short
    // left it in: still showing what the take-over made it show, with frames
    // taken. False for a family whose keyboards keep nothing of a take-over
    // (they are their own again once the process is gone).
    virtual bool leaveTakenOver() { return false; }
};

// Makes the simulated device(s) of board `boardId` on `hid`; null when the
// family does not know that id.
using SimBoardFactory =
    std::function<std::unique_ptr<SimBoard>(platform::SimHid& hid, const std::string& boardId)>;

// Makes the keyboard interface of board `boardId` on `hid`, beside its
// simulated device; null when the board sends no key reports here.
using SimKeyboardFactory =
    std::function<std::unique_ptr<SimKeyboard>(platform::SimHid& hid, const std::string& boardId)>;

// How near the colours a family's keyboards show come to the frame its
// player sent: the bits of each channel (red, green, blue) the protocol
// carries, and how many steps a channel may be off beyond that (dithering, a
// palette, hue bytes, changes a link leaves out until its refresh).
struct ShownColours {
    int bits[3] = {8, 8, 8};
    int slack = 0;
};

struct SimFamily {
    std::string name;                   // the protocol family, for the log
    std::vector<std::string> boardIds;  // catalogue ids it can stand in for
    SimBoardFactory make;
    // Ids of another build of a catalogue board (other firmware, say), each
    // with the catalogue id whose controller drives it; other ids are
    // catalogue ids themselves.
    std::map<std::string, std::string> variantOf{};
    // The families whose keyboards a test can press keys on.
    SimKeyboardFactory keyboard{};
    // What its keyboards show of a frame; exactly the frame when left out.
    ShownColours shown{};
    // Its keyboards are given back by a write (their own effect, colours,
    // brightness or record sent back, a mode switched off), not only by the
    // program letting go of them; in a family with keyboards of both kinds,
    // some of them are.
    bool handBackWrites = false;
};

// Every family that has a simulated device, in one table (sim_registry.cpp).
const std::vector<SimFamily>& simFamilies();

}  // namespace ovik::sim
