#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_map.h"
#include "drivers/nuvoton/nuvoton_table.h"

namespace ovik::NuvotonProto {

using Report = std::array<uint8_t, reportSize>;

// The report of one command; none when the data do not fit (more than 58
// bytes).
std::optional<Report> build(uint8_t command, uint8_t bank, uint8_t index,
                            std::span<const uint8_t> data);

// The whitelist every outgoing report passes: report id 1, byte 3 zero,
// nothing after the data, and one of the protocol's own forms: the
// real-time switch (0x01 or 0x00), a colour block of bank 0 with its exact
// length, one of the two black packets of bank 1, or the model query.
bool allowed(std::span<const uint8_t> report);

// The LED buffer of a frame (396 bytes, reused): LED n from slot n as far as
// the frame goes, then every (LED, slot) pair whose slot the frame holds and
// whose LED the buffer holds, in order.
void fillLeds(const Frame& frame, const ExtraLeds& extra, std::vector<uint8_t>& out);

// The model text of a reply, when it is one (at least 7 bytes, byte 1 = 0x0D,
// byte 4 = 0x00): bytes from 6 up to the first 0x00, as UTF-8 with invalid
// sequences replaced.
std::optional<std::string> modelText(std::span<const uint8_t> reply);

}  // namespace ovik::NuvotonProto
