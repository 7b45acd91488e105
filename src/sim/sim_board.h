#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/hid/sim_hid.h"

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
};

// Makes the simulated device(s) of board `boardId` on `hid`; null when the
// family does not know that id.
using SimBoardFactory =
    std::function<std::unique_ptr<SimBoard>(platform::SimHid& hid, const std::string& boardId)>;

struct SimFamily {
    std::string name;                   // the protocol family, for the log
    std::vector<std::string> boardIds;  // catalogue ids it can stand in for
    SimBoardFactory make;
};

// Every family that has a simulated device, in one table (sim_registry.cpp).
const std::vector<SimFamily>& simFamilies();

}  // namespace ovik::sim
