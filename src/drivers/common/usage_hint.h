#pragma once

#include <optional>
#include <string>

// Pieces of the usage hints that several families share.
namespace ovik::UsageHint {

// The only hint of tri-mode keyboards that need nothing else said.
inline constexpr const char* stopBeforeUnplug = "三模键盘拔线前先点「停止」，避免键盘卡住";

// The Valkyrie keyboards, whichever protocol they speak.
inline constexpr const char* valkyrie =
    "只支持插线；用前先完全退出瓦尔基里驱动（Valkyrie Driver）和 vkhub 网页；灯位不对请用校准";

// The MCHOSE keyboards that are driven over their cable only, whichever
// protocol they speak.
inline constexpr const char* mchoseWired =
    "只支持插线，2.4G / 蓝牙不支持；先关掉迈从 M HUB 网页驱动；拔线前先点「停止」，避免键盘卡住";

// A hint followed by the family's current problem: "<hint>。现在：<issue>";
// the bare hint while there is no problem, none without a hint.
inline std::optional<std::string> withIssue(std::optional<std::string> hint,
                                            const std::optional<std::string>& issue) {
    if (!hint) return std::nullopt;
    if (issue) *hint += "。现在：" + *issue;
    return hint;
}

}  // namespace ovik::UsageHint
