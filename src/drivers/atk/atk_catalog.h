#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/board.h"
#include "boards/key_map.h"
#include "boards/key_slot.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// One ATK keyboard model that takes per-key colour through its raw HID
// interface (0xFF60 / 0x61): its frame grid, product ids and key map.
struct AtkModel {
    std::string tag;                            // board id stem and settings word
    std::string title;                          // display name of every board of the model
    int cols = 0;                               // LED slots per row of the frame grid
    int leds = 0;                               // LED slots of the keyboard
    std::vector<int> pids;                      // the first is the primary one
    std::string map;                            // key map "res/" + map + ".json"
    uint8_t cmd = 0x1D;                         // 0x1D: four-byte packet head; 0x20: five-byte head
    std::optional<std::vector<int>> rowLens{};  // LEDs per row where rows are shorter
    bool boost = false;                         // colour bytes pass through ATK::boostLUT()
    int minVersion = 0;                         // lowest firmware that may be streamed to; 0: none

    // The key list and extra LEDs of the model's map (empty when the map is
    // missing).
    const KeySlots& keys() const;
    const ExtraLeds& extra() const;
};

namespace ATK {

inline constexpr int vid = 0x373B;

const AtkModel& edge63();
const AtkModel& rs7v2();
const AtkModel& fuzzy60v2();
const AtkModel& hex80();

// The four map names, read once on first use from any thread.
struct MapEntry {
    KeySlots keys;
    ExtraLeds extra;
};
const MapEntry* map(const std::string& name);

// 255 * (i / 255)^0.7, rounded half up: lifts dark values for boards whose
// LEDs swallow them.
const std::array<uint8_t, 256>& boostLUT();

// The raw HID interface of a product id, or none. Opens nothing.
platform::HidDeviceRef iface(int pid);
bool isPresent(int pid);

// One board per product id of the model, in the order of its list.
std::vector<std::shared_ptr<const Board>> boards(const AtkModel& m);

}  // namespace ATK

}  // namespace ovik

namespace ovik::catalog {

// The catalogue entries of the ATK raw-HID keyboards: one board per product
// id of each model, built once on first use.
const std::vector<std::shared_ptr<const Board>>& edge63();
const std::vector<std::shared_ptr<const Board>>& rs7v2();
const std::vector<std::shared_ptr<const Board>>& fuzzy60v2();
const std::vector<std::shared_ptr<const Board>>& hex80();

}  // namespace ovik::catalog
