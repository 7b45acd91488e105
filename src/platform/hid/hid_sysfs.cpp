#include "platform/hid/hid_sysfs.h"

#include <algorithm>
#include <charconv>

namespace ovik::platform {

namespace {

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

template <typename T>
std::optional<T> parseNumber(std::string_view s, int base) {
    if (s.empty()) return std::nullopt;
    T v{};
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc{} || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<uint32_t> parseHex(std::string_view text) {
    auto s = trim(text);
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    return parseNumber<uint32_t>(s, 16);
}

std::optional<uint32_t> parseDec(std::string_view text) {
    return parseNumber<uint32_t>(trim(text), 10);
}

std::optional<HidId> parseHidId(std::string_view text) {
    const auto s = trim(text);
    const size_t a = s.find(':');
    if (a == std::string_view::npos) return std::nullopt;
    const size_t b = s.find(':', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    const auto bus = parseNumber<uint32_t>(s.substr(0, a), 16);
    const auto vendor = parseNumber<uint32_t>(s.substr(a + 1, b - a - 1), 16);
    const auto product = parseNumber<uint32_t>(s.substr(b + 1), 16);
    if (!bus || !vendor || !product) return std::nullopt;
    // Vendor and product ids are 16-bit on every bus HID runs on.
    if (*vendor > 0xFFFF || *product > 0xFFFF) return std::nullopt;
    return HidId{*bus, *vendor, *product};
}

std::optional<uint64_t> parseHidInstance(std::string_view sysname) {
    const size_t dot = sysname.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    return parseNumber<uint64_t>(sysname.substr(dot + 1), 16);
}

std::map<std::string, std::string> parseUevent(std::string_view text) {
    std::map<std::string, std::string> out;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        const auto line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        out[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    }
    return out;
}

uint32_t usbLocationId(uint32_t busnum, std::string_view devpath) {
    uint32_t loc = (busnum & 0xFF) << 24;
    int shift = 20;
    auto rest = trim(devpath);
    while (!rest.empty() && shift >= 0) {
        const size_t dot = rest.find('.');
        const auto part = rest.substr(0, dot);
        rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
        const auto port = parseNumber<uint32_t>(part, 10);
        if (!port) break;
        loc |= (*port & 0xF) << shift;
        shift -= 4;
    }
    return loc;
}

std::string hidTransport(uint32_t bus) {
    switch (bus) {
        case 0x03:
            return "USB";
        case 0x05:
            return "Bluetooth";
        case 0x06:
            return "Virtual";
        case 0x18:
            return "I2C";
        case 0x1C:
            return "SPI";
        default:
            return "";
    }
}

bool hidAccessGranted(const std::vector<HidAccessProbe>& probes) {
    bool anyKeyboard = false;
    for (const auto& p : probes) {
        if (!p.usbKeyboard) continue;
        if (p.opened) return true;
        anyKeyboard = true;
    }
    return !anyKeyboard;
}

}  // namespace ovik::platform
