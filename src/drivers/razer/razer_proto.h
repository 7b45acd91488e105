#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace ovik {

// The Razer V3 Pro TKL: 90-byte feature-report requests with a transaction
// id, command class and id, arguments and an XOR check byte; a frame is six
// row reports and one that shows them, none of them stored in the keyboard.
namespace RazerKb {

inline constexpr int vid = 0x1532;
inline constexpr int pid = 0x02A7;
inline constexpr int rows = 6;
inline constexpr int cols = 22;
inline constexpr int maxLeds = 128;
inline constexpr size_t reportLen = 90;
inline constexpr const char* hint =
    "只支持插线；Windows 先退出 Razer Synapse（托盘和 Razer "
    "开头的后台服务都要停）。灯位不对的话请用校准";

using Report = std::vector<uint8_t>;
using Extra = std::vector<std::pair<int64_t, int64_t>>;

// Effect id -> the data sizes a set-effect report may carry for it.
const std::map<uint8_t, std::vector<uint8_t>>& fxSizes();
Report packet(uint8_t tid, uint8_t cls, uint8_t cmd, uint8_t size, std::span<const uint8_t> args);
bool allowed(std::span<const uint8_t> report);
std::vector<Report> frame(uint8_t tid, std::span<const uint8_t> frame, const Extra& extra);
std::optional<Report> restorePacket(uint8_t tid, std::span<const uint8_t> reply);

}  // namespace RazerKb

}  // namespace ovik
