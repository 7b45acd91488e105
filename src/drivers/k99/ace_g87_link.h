#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "boards/extra_link.h"
#include "boards/key_slot.h"
#include "boards/unit_key_map.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// Keyboards driven by the MCHOSE link (ACE 75, the ACE 68 family, G87 V2
// on its cable or through the MCHOSE receiver) and by the whole-frame
// feature-report link (G87 V1, G87 V2 1K, GK102): their ids, key maps and
// interface rules. Key maps load once, on first use.

// The interface of vid:pid the link of board `tag` holds (BYGate), else the
// first one whose largest feature report has at least `minFeature` bytes and
// that no other link holds. Opens nothing.
platform::HidDeviceRef featureIfaceAtLeast(int vid, int pid, size_t minFeature,
                                           const std::string& tag);
// Any interface of vid:pid is attached.
bool anyAttached(int vid, int pid);

namespace ACE75 {
inline constexpr int vid = 0x3837;
inline constexpr int pid8k = 0x303C;
inline constexpr int pid16k = 0x301D;
const UnitKeyMap::Loaded& map();  // "ace75_map"
const KeySlots& keys();
const ExtraLink::Pairs& extra();
bool isPresent(int pid);
}  // namespace ACE75

namespace ACE68 {
struct Model {
    std::string id;
    std::string title;
    int vid = 0;
    int pid = 0;
    std::string map;  // key map file
};
const std::vector<Model>& models();
bool isPresent(const Model& m);
}  // namespace ACE68

namespace G87V1 {
inline constexpr int vid = 0x41E4;
inline constexpr int pid = 0x2201;
inline constexpr size_t kMinFeature = 520;
inline constexpr const char* tag = "g87v1";
const KeySlots& keys();  // "g87v1_map"
platform::HidDeviceRef iface();
bool isPresent();
}  // namespace G87V1

namespace G87V2 {
inline constexpr int vid = 0x3837;
inline constexpr int pid8k = 0x2015;  // 8K, on its cable
inline constexpr int pid1k = 0x201A;  // 1K, on its cable
inline constexpr int rx1k = 0x201B;   // the 2.4 GHz receiver of the 1K edition
inline constexpr const char* tag1k = "g87v2k1";
inline constexpr size_t kMinFeature = 520;
// The Product name of the keyboard behind the MCHOSE receiver.
inline constexpr const char* rxName = "G87 V2";
// The two LEDs beside the space bar show the space bar's colour.
const ExtraLink::Pairs& spaceExtra();
// The report head of the 1K edition (report id 9).
inline constexpr std::array<uint8_t, 8> head1k = {0x09, 0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01};
const KeySlots& keys();    // "g87v2_map"
const KeySlots& keys1k();  // "g87v2_1k_map"
bool isWiredPresent();
platform::HidDeviceRef iface1k();
// Only the 1K edition's receiver is plugged in (which cannot take live
// frames): logs why once per process. Main thread.
bool isRx1kOnly();
void resetForTesting();
}  // namespace G87V2

namespace GK102 {
inline constexpr int vid = 0x258A;
inline constexpr int pid = 0x0049;
inline constexpr size_t kMinFeature = 382;
inline constexpr const char* tag = "gk102";
inline constexpr std::array<uint8_t, 4> head = {0x08, 0x0A, 0x7A, 0x01};
const KeySlots& keys();  // "gk102_map"
platform::HidDeviceRef iface();
bool isPresent();
}  // namespace GK102

}  // namespace ovik
