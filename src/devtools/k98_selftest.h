#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "drivers/ipi/k98pro_proto.h"

namespace ovik {

// `--k98-selftest`: the IPI keyboard protocol that the K98 Pro, Aurora 65
// and HERO 68 HE share, fed with fixed byte fixtures (one of them captured
// from a real keyboard), and the key tables and catalogue entries of the
// Aurora 65, HERO 68 HE and PMO P75. Opens no device, writes no setting.

// The protocol routines the checks drive; the program's own unless a test
// hands in others to see that a fault is caught.
struct K98Routines {
    std::function<bool(uint8_t cmd, uint8_t param)> ok;
    std::function<std::vector<K98Pro::Packet>(uint8_t cmd, uint8_t param,
                                              std::span<const uint8_t> data, uint8_t rid)>
        packets;
    std::function<std::optional<K98Pro::Reply>(std::span<const uint8_t> report, uint8_t cmd,
                                               uint8_t param, uint8_t rid)>
        reply;
    std::function<std::vector<uint8_t>(std::span<const K98Pro::LedRecord>)> ipiData;

    static K98Routines standard();
};

// Prints one line per check and the summary; the exit status.
int runK98Selftest(std::ostream& out, const K98Routines& r = K98Routines::standard());

int k98SelftestSwitchBody(const std::vector<std::string>& args);

}  // namespace ovik
