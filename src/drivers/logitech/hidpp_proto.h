#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drivers/logitech/hidpp_table.h"

namespace ovik {

// Pure functions from frames and state to the Logitech keyboards' report
// bytes, and from their replies to facts. Nothing here touches a device.
namespace HidppCodec {

using Long = std::array<uint8_t, HidppLong::length>;

// 0x11, 0xFF, feature index, function << 4 | software id, the parameters,
// zeros up to 20 bytes. Parameters past the 16 that fit are not sent.
Long packet(uint8_t swId, uint8_t index, uint8_t function, std::span<const uint8_t> params = {});
// A long report to another device index (a receiver's devices 1 to 6).
Long packetTo(uint8_t device, uint8_t swId, uint8_t index, uint8_t function,
              std::span<const uint8_t> params = {});

// An input report is a HID++ reply: more than 3 bytes, a short (0x10) or a
// long (0x11) report. Byte 2 is the feature index it answers, 0xFF for an
// error reply.
bool isReply(std::span<const uint8_t> input);
bool isError(std::span<const uint8_t> reply);

}  // namespace HidppCodec

namespace G813Codec {

using Report = HidppCodec::Long;

// A request with the G813's software id.
Report packet(uint8_t index, uint8_t function, std::span<const uint8_t> params = {});
// The root lookup of a feature id.
Report lookup(uint16_t featureId);
// Reply to a lookup: the feature's index, 0 when the keyboard lacks it, the
// reply is an error or too short.
uint8_t featureIndexOf(std::span<const uint8_t> reply);
// Switch between host control and the keyboard's own lighting.
Report setMode(uint8_t ob, uint8_t mode);
Report frameEnd(uint8_t pk);

// Whether a report is one this program may send to the G813: a root lookup
// of the two lighting features, an on-board mode switch to host control or
// back, or a per-key write (set keys, one colour to keys, end of frame). The
// indexes are those the keyboard gave for the two features.
bool allowed(std::span<const uint8_t> report, uint8_t pk, uint8_t ob);

// Turns frames into per-key reports. Keeps its buffers, so planning a frame
// allocates nothing once it has seen one.
class Planner {
  public:
    // `zones`: the per-key lighting id of frame slot i, for every lit key.
    explicit Planner(std::span<const uint8_t> zones);

    // The reports that bring the keyboard from `prev` to `frame` (end of
    // frame not included). A key goes out when `full` is set or one of its
    // channels moved by 6 or more; its colour is then copied into `prev`,
    // which must be as long as the frame. Keys past the frame's end are left
    // alone. Colours shared by 4 or more keys go out first, 13 keys a
    // report; the other keys follow, 4 to a report.
    const std::vector<Report>& plan(std::span<const uint8_t> frame, std::span<uint8_t> prev,
                                    bool full, uint8_t pk);

  private:
    struct Change {
        uint32_t colour;
        uint16_t order;  // the key's slot, keeping one colour's keys in slot order
        uint8_t zone;
    };
    std::vector<uint8_t> zones_;
    std::vector<Change> changes_;
    std::vector<uint8_t> singles_;
    std::vector<Report> reports_;
};

}  // namespace G813Codec

namespace G610Codec {

using Group = std::array<uint8_t, G610Proto::groupLength>;
using Apply = HidppCodec::Long;

struct Entry {
    uint8_t code;  // key id in its group
    uint8_t level;
};

// One key-group report; `entries` holds 1 to 14 entries (more are cut).
Group groupReport(uint8_t group, std::span<const Entry> entries);
// The report that shows what the key-group reports set.
Apply applyReport();

// Whether a report is a well-formed key-group or apply report.
bool allowed(std::span<const uint8_t> report);

}  // namespace G610Codec

// The constants and report codec of the battery scan over HID++ 2.0 (the
// session and the scan that use them sit with the link).
namespace Hidpp {

inline constexpr uint8_t SW = 5;
inline constexpr uint8_t kLongReport = HidppLong::reportId;
inline constexpr size_t kLongLen = HidppLong::length;
inline constexpr uint16_t kVendor = 0x046D;
inline constexpr uint32_t kVendorPage = 0xFF00;

// Features used.
inline constexpr uint16_t kRoot = 0x0000;
inline constexpr uint16_t kDeviceName = 0x0005;
inline constexpr uint16_t kUnifiedBattery = 0x1004;
inline constexpr uint16_t kBatteryStatus = 0x1000;
inline constexpr uint16_t kBatteryVoltage = 0x1001;

inline constexpr double kCallTimeout = 0.7;
inline constexpr double kPingWait = 0.5;
inline constexpr double kSlice = 0.02;
inline constexpr uint8_t kPingMark = 0x5A;

// --- Codec -------------------------------------------------------------------

// A long report: 0x11, device index, feature index, function << 4 | SW, the
// parameters, zeros up to 20 bytes (parameters beyond that are cut).
std::array<uint8_t, kLongLen> longReport(uint8_t dev, uint8_t feature, uint8_t function,
                                         std::span<const uint8_t> params = {});

// What one input report says about a request.
enum class Match {
    other,  // not about this request: keep waiting
    reply,  // the answer; its results start at byte 4
    error,  // an error reply for this request
};
Match match(std::span<const uint8_t> report, uint8_t dev, uint8_t feature, uint8_t fnByte);

// Percent from a battery voltage in millivolts (the device's discharge curve).
int percentFromMillivolts(int mv);

// The device is a mouse by its name.
bool isMouseName(const std::string& name);

}  // namespace Hidpp

}  // namespace ovik
