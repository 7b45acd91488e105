#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/reading.h"
#include "boards/receiver_query.h"
#include "drivers/common/link_time.h"
#include "drivers/k99/k99_proto.h"

namespace ovik {

// The MCHOSE 2.4 GHz receiver of the K99 family and the G87 V2: the presence
// tests the catalogue tells its boards apart with, and the battery query that
// asks the receiver for its keyboard's charge.
namespace Mchose {

// The battery request: a 64-byte output report, report id 0.
inline constexpr uint8_t kRequestHead[] = {0x55, 0x05, 0x00, 0x38, 0x38};
inline constexpr size_t kRequestLen = 64;
// The answer: at least 48 bytes, AA 05 at 0 and 1, 00 at 5 and 6. Its payload
// starts at byte 8; payload byte 32 is the battery (bits 0-6 percent, bit 7
// charging), payload byte 34 the receiver's mode.
inline constexpr size_t kAnswerMin = 48;
inline constexpr size_t kPayloadAt = 8;
inline constexpr size_t kBatteryAt = 32;
inline constexpr size_t kModeAt = 34;
// Tries and the wait for each.
inline constexpr int kAttempts = 3;
inline constexpr double kAttemptWait = 0.8;
inline constexpr double kSlice = 0.02;

// --- Codec -------------------------------------------------------------------

// The 64-byte request.
std::vector<uint8_t> request();
// The payload of an input report that answers the request, or none.
std::optional<std::span<const uint8_t>> answerPayload(std::span<const uint8_t> report);
// The name shown for a receiver: its product name without a leading
// "MCHOSE " and a trailing " 2.4G"; "MCHOSE" when it has none.
std::string shortName(const std::optional<std::string>& product);
// The reading a battery byte gives (none for 0, which the receiver answers
// while its keyboard is off or out of range).
std::optional<Reading> reading(uint8_t battery, const std::optional<std::string>& product,
                               double now);

// --- Device operations -------------------------------------------------------

// A receiver (0x3837:0x3033, generic desktop page 0x01, usage 0x00) is
// attached whose product name contains `like` and does not contain `except`,
// letter case ignored. Opens nothing.
bool isPresent(const std::optional<std::string>& like = std::nullopt,
               const std::optional<std::string>& except = std::nullopt);
// The keyboard is on its cable (0x3837:0x2020).
bool isWiredPresent();

// Asks the receiver for its keyboard's battery: at most one reading. Blocks
// for up to three times 0.8 s, turning the calling thread's run loop, and
// always replaces diag().
std::vector<Reading> scan(LinkTime& time = *LinkTime::system());

// The text of the last query (its steps joined by " | "), or of the battery
// worker's skip; "(未扫描)" before either. Any thread.
std::string diag();
void setDiag(std::string text);

// The battery query as the HID worker runs it: the K99 V3 and the G87 V2
// share the receiver, and while the G87 V2 sleeps its idleness decides,
// whatever the K99 does.
ReceiverQuery receiverQuery();

}  // namespace Mchose

}  // namespace ovik
