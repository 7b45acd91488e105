#include "player/level_readout.h"

#include <algorithm>
#include <cmath>

#include "platform/threads/frame_path.h"
#include "platform/files/settings.h"
#include "player/byte_math.h"

namespace ovik::shaping {

namespace {

constexpr int64_t kUsage1 = 30;   // HID keyboard usage of "1"; "0" is 39
constexpr double kBarFloor = 20;  // every bar key glows at least this much
constexpr double kDim = 0.65;     // share of the picture's light taken at full strength

}  // namespace

bool osdOn() {
    return platform::settings().boolean(kOsdOnKey, true);
}

void setOsdOn(bool on) {
    platform::settings().set(kOsdOnKey, on);
}

uint32_t osdColor() {
    const int64_t v = platform::settings().integer(kOsdColorKey, kOsdDefault);
    return static_cast<uint32_t>(v) & 0xFFFFFF;
}

void setOsdColor(uint32_t rgb) {
    platform::settings().set(kOsdColorKey, static_cast<int64_t>(rgb & 0xFFFFFF));
}

std::optional<OsdFields> brightOsdRequest(double now) {
    if (!osdOn()) return std::nullopt;
    return OsdFields{now, -1};
}

std::optional<OsdFields> levelOsdRequest(double level, double now) {
    if (!osdOn()) return std::nullopt;
    const double l = std::isnan(level) ? 1.0 : std::clamp(level, 0.0, 1.0);
    return OsdFields{now, l};
}

OVIK_FRAME_PATH bool osdShowing(double at, double now) {
    const double age = now - at;
    return age >= 0 && age < kOsdHold + kOsdFade;
}

void brightOSD(Frame& frame, const ReadoutInput& in, const KeySlots& keys, bool mono, double now) {
    if (!osdShowing(in.osd.at, now)) return;
    if (!in.playing || in.bootRunning) return;
    brightOSD(frame, in, keys, mono, now, mono ? kOsdDefault : osdColor());
}

void brightOSD(Frame& frame, const ReadoutInput& in, const KeySlots& keys, bool mono, double now,
               uint32_t color) {
    if (!osdShowing(in.osd.at, now)) return;
    if (!in.playing || in.bootRunning) return;
    const double age = now - in.osd.at;
    const double a = age < kOsdHold ? 1.0 : 1 - (age - kOsdHold) / kOsdFade;
    const double level = in.osd.lvl >= 0 ? in.osd.lvl : std::min(in.bright, 1.0);

    double base[3];
    if (mono) {
        base[0] = base[1] = base[2] = 235;
    } else {
        const uint32_t c = color;
        base[0] = static_cast<double>((c >> 16) & 0xFF) - kBarFloor;
        base[1] = static_cast<double>((c >> 8) & 0xFF) - kBarFloor;
        base[2] = static_cast<double>(c & 0xFF) - kBarFloor;
    }

    const double keep = 1 - kDim * a;
    for (uint8_t& b : frame) b = roundByte(b * keep);

    const auto pixels = static_cast<int64_t>(frame.size() / 3);
    for (const KeySlot& k : keys) {
        const int64_t digit = k.code - kUsage1;
        if (digit < 0 || digit > 9) continue;
        if (k.slot < 0 || k.slot >= pixels) continue;
        const double fill = std::clamp(level * 10 - static_cast<double>(digit), 0.0, 1.0);
        const auto p = static_cast<size_t>(k.slot) * 3;
        for (size_t c = 0; c < 3; ++c) {
            frame[p + c] = roundByte((base[c] * fill + kBarFloor) * a + frame[p + c] * (1 - a));
        }
    }
}

}  // namespace ovik::shaping
