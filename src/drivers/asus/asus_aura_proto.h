#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace ovik {

// The ASUS ROG keyboards that take direct-colour reports "C0 81", wired and,
// for the AZOTH, through the ROG Omni 2.4 GHz receiver. LED slot = 8 x column
// + row: the slot is both the LED's index on the wire and the frame slot
// whose colour it shows. The models, their LED tables and the reports; no
// I/O.
namespace AuraKb {

inline constexpr int vid = 0x0B05;
inline constexpr int perPacket = 15;
inline constexpr int maxLeds = 126;
inline constexpr const char* omniId = "asus-azoth-omni";
inline constexpr int omniPid = 0x1ACE;
inline constexpr int omniAzoth = 0x1A83;
inline constexpr int omniPerPacket = 14;
inline constexpr int omniLen = 63;
inline constexpr const char* hint =
    "只支持插线；先退出 Armoury Crate。停止后要拔插一下 USB，键盘才会回到原来的灯效";
inline constexpr const char* omniHint =
    "2.4G 要插 ROG Omni 接收器；先退出 Armoury "
    "Crate。停止后键盘停在最后一帧，拔插接收器也不会变，把键盘拨一次有线档再拨回 "
    "2.4G（或关机再开）才回到原来的灯效";

struct Model {
    std::string id;
    std::string title;
    std::vector<int> pids;  // the first is the main one
    std::string map;        // template key map
    int maxLeds;
    std::vector<int> more;  // LED slots lit besides the keys
    int scanRows;           // matrix rows the calibration scan covers
};
const std::vector<Model>& models();

// The 83 slots the Omni path may address, row by row, and as a set.
const std::vector<int>& azLeds();
const std::set<int>& azSet();

const char* hintFor(const std::string& boardId);

using Packet = std::vector<uint8_t>;
// The C0 81 packets of one frame: `per` entries each, `len` bytes.
std::vector<Packet> packets(std::span<const int> list, std::span<const uint8_t> frame,
                            int per = perPacket, size_t len = 64);
bool allowed(std::span<const uint8_t> p);
bool omniAllowed(std::span<const uint8_t> p);

// The question to the Omni receiver which keyboard is paired to it: output
// report 1, 01 A0 and zeros to 64 bytes.
std::vector<uint8_t> omniAsk();
// The product id in an answer to it (input report 1: A0, its leading 01
// dropped, at least 6 bytes; the id in bytes 4 and 5, low byte first);
// none for any other report.
std::optional<int> omniPaired(uint8_t reportId, std::span<const uint8_t> report);

}  // namespace AuraKb

}  // namespace ovik
