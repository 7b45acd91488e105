#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"

namespace ovik {

// The 258A feature-report protocol: a whole lighting frame in one feature
// report, and the model query that tells the keyboards of one USB id apart.
// Every constant the links, probes and tests use comes from here.
namespace FeatureTable {

// --- Whole-frame report -------------------------------------------------------
// head | 126 LED cells of 3 colour bytes | 0x00 up to the report length.
// Byte 0 of `head` is the report id.
inline constexpr std::array<uint8_t, 8> head = {0x06, 0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01};
inline constexpr size_t length = 520;
// LED cells a report carries (LED numbers 0 to 125).
inline constexpr int max = 126;
inline constexpr size_t cellBytes = 3;
inline constexpr size_t cellsBytes = max * cellBytes;  // 378
// Largest byte difference that still counts as an unchanged picture.
inline constexpr int nearDiff = 2;

// --- Lighting interface -----------------------------------------------------------
inline constexpr uint32_t usagePage = 0xFF00;
// An interface whose feature reports are shorter cannot take a frame.
inline constexpr size_t minFeatureSize = 520;

// --- Model query (report id 0x06, written and read back as feature reports) -----
inline constexpr uint8_t modelReportId = 0x06;
inline constexpr std::array<uint8_t, 7> modelQuery = {0x06, 0x82, 0x01, 0x00, 0x01, 0x00, 0x06};
// Byte 1 + d of the reply, d = 0 when byte 0 repeats the report id, else -1.
inline constexpr uint8_t modelAnswer = 0x82;  // the command echoed
inline constexpr uint8_t frameEcho = 0x08;    // the buffer holds a lighting frame instead
inline constexpr size_t modelReplyMin = 14;
inline constexpr size_t modelHigh = 12;  // + d
inline constexpr size_t modelLow = 13;   // + d

// --- Whitelist ----------------------------------------------------------------------
// What may follow the report id of any report this family writes. The report
// id itself varies (0x06, or what a G5 descriptor declares), the command
// bytes do not.
inline constexpr std::array<uint8_t, 7> frameBody = {0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01};
// The shorter frame head of the GK102 firmware, which the same link drives.
inline constexpr std::array<uint8_t, 3> shortFrameBody = {0x0A, 0x7A, 0x01};
inline constexpr std::array<uint8_t, 6> modelQueryBody = {0x82, 0x01, 0x00, 0x01, 0x00, 0x06};

// True when the report (report id first) starts with one of the heads above.
bool whitelisted(std::span<const uint8_t> report);
// True when it starts with one of the two frame heads.
bool frameHead(std::span<const uint8_t> report);

}  // namespace FeatureTable

// The codec of the whole-frame feature report: which LEDs a frame writes and
// how the report body is laid out. Pure functions, no state.
struct F87Used {
    static constexpr int max = FeatureTable::max;

    // The LEDs a link writes, and where they came from.
    struct Set3 {
        std::vector<int> lights;  // ascending, each 0 to 125
        int keys = 0;             // how many came from the key list
        int cal = 0;              // how many the calibration added
        int extra = 0;            // how many the extra LEDs added

        // "写的灯号 N 个(键 K + 校准 C + 副灯 E)"
        std::string note() const;
        bool operator==(const Set3&) const = default;
    };

    // The report for one frame: `head` (report id first), then LED n's red,
    // green and blue at head.size() + 3n + order[0..2] for every listed LED
    // (all 126 when `lights` is absent), 0x00 everywhere else, at least
    // head.size() + 378 bytes long. LED n takes frame slot n. LEDs of 126 or
    // more, and LEDs whose three bytes lie beyond the frame, are skipped. An
    // order that is not three positions 0 to 2 counts as 0, 1, 2.
    static std::vector<uint8_t> pack(std::span<const uint8_t> head,
                                     std::optional<std::span<const int>> lights,
                                     std::span<const uint8_t> rgb, size_t length,
                                     std::span<const int> order);
    // The same into a buffer the caller keeps, so a frame costs no allocation
    // once the buffer has grown to the report length.
    static void packInto(std::vector<uint8_t>& out, std::span<const uint8_t> head,
                         std::optional<std::span<const int>> lights, std::span<const uint8_t> rgb,
                         size_t length, std::span<const int> order);

    // The union of key, calibration and extra LEDs, each list cut to 0..125,
    // counting what each list added to the ones before it.
    static Set3 unite(std::span<const int64_t> keys, std::span<const int64_t> cal,
                      std::span<const int64_t> extra);

    // The largest difference of two bytes at the same position, 255 when the
    // lengths differ. Stops at the first difference above `nearDiff`, so
    // anything above it only says "not near".
    static int maxDiff(std::span<const uint8_t> a, std::span<const uint8_t> b);

    // The order actually used for a requested one.
    static std::array<int, 3> orderOf(std::span<const int> order);

    // The frame a report carries: 3 bytes per LED cell (126 cells), red,
    // green, blue, read back through `order`.
    static Frame colours(std::span<const uint8_t> report, size_t headLength,
                         std::span<const int> order);
};

}  // namespace ovik
