#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "boards/key_slot.h"
#include "drivers/common/owed_reports.h"
#include "platform/threads/clock.h"

namespace ovik {

// One key of a Keychron layout: caption, HID keyboard-page usage (0 for
// Fn, macro and lighting keys), its place in the firmware's key matrix, the
// firmware LED index (the frame slot) and its rectangle in key units.
struct KeychronKey {
    std::string name;
    int code = 0;
    int row = 0;
    int col = 0;
    int led = 0;
    double x = 0, y = 0, w = 1, h = 1;
};

// One supported Keychron model. The first seven fields are fixed; the rest
// refine how the model is found and driven.
struct KeychronModel {
    std::string tag;
    std::string title;
    int pid = 0;  // 0: any product id, told apart by name
    int leds = 0;
    std::string nameLike;  // fragments joined by '|'
    bool enabled = true;
    const std::vector<KeychronKey>* layout = nullptr;
    std::optional<std::pair<int, int>> ledRange{};  // further LED counts accepted
    bool byCode = false;
    std::optional<std::string> settingsTag{};
    std::optional<std::string> yieldTo{};
    std::vector<int> skipPids{};
    std::optional<std::string> fwHint{};

    const std::vector<KeychronKey>& keys() const;
    // The board's LED count: the larger of `leds` and the range's top.
    int boardLeds() const { return std::max(leds, ledRange ? ledRange->second : 0); }
    bool ledsFit(int n) const {
        return n == leds || (ledRange && n >= ledRange->first && n <= ledRange->second);
    }
};

// The Keychron family (VIA raw HID with the per-key extension): models,
// layouts and colour conversion. No instances;
// only the status note changes at run time.
namespace Keychron {

inline constexpr int vid = 0x3434;
inline constexpr uint32_t usagePage = 0xFF60;
inline constexpr uint32_t usage = 0x61;
inline constexpr int rows = 6;
inline constexpr int cols = 20;
inline constexpr uint8_t perKeyEffect = 23;
inline constexpr uint8_t mixedEffect = 24;
inline constexpr uint8_t blackEffect = 19;
inline constexpr int darkBelow = 24;
inline constexpr int offBelow = 8;
inline constexpr std::array<uint8_t, 3> darkHSV = {0xAA, 0xFF, 0xFF};

using Note = std::pair<std::string, std::string>;
const Note& noteLegacy();
const Note& notePerKey();
const Note& noteBlack();

// The status note the lights page shows for a Keychron board while now is
// before noteUntil(); written by the link, read anywhere (under one lock).
Note note();
double noteUntil();
void setNote(const Note& note, double until);
void setNoteUntil(double until);

// The web address of the maker's firmware updater (a setting) and the K15
// Max hint built around it.
std::string updaterUrl();
std::string k15Hint();

const std::vector<KeychronModel>& models();
const KeychronModel* model(const std::string& tag);
const std::vector<KeychronKey>& q6ansi();
const std::vector<KeychronKey>& z5ansi();
const std::vector<KeychronKey>& k15ansi();
const std::vector<KeychronKey>& k15iso();

// True when `like` (fragments joined by '|') has a non-empty fragment that
// occurs in `name`, ignoring letter case.
bool nameOK(const std::string& name, const std::string& like);
// The model's key slots, drawn in the K99 board's box.
KeySlots keys(const KeychronModel& m);

// The command whitelist: true when `cmd` is one of the family's forms.
bool allowed(std::span<const uint8_t> cmd);
// Whether a report kept from a hand-back cut short may be written back: an
// output report (id 0, at most 64 bytes) holding one command the hand-back
// writes (per-key colours A8 0A, region table A8 0D, effect lists A8 0F,
// per-key type A8 08, effect 07 03 02, brightness 07 03 01), zeros after it.
[[nodiscard]] bool owedReport(const OwedReport& report);
// Whether a kept debt is a hand-back as it writes one, on an interface of
// `outLen`-byte output reports: every report owedReport() and that long, in
// the hand-back's order (the colours nine LEDs a packet from LED 0, the
// region table 28 a chunk from LED 0, each effect list's two writes, list 0
// before list 1, then a type other than the take-over's 0, the effect and
// the brightness, each once).
[[nodiscard]] bool owedList(const std::vector<OwedReport>& reports, size_t outLen);
// The output report length of a Keychron interface: its own, else 32.
size_t outLenOf(const platform::HidDeviceInfo& info);
// owedList() on the interface the debt is about to go to.
[[nodiscard]] bool owedOnIface(const std::vector<OwedReport>& reports,
                               const platform::HidDeviceInfo& iface);
// Where a model's debt of a hand-back cut short is kept.
inline std::string owedKey(const std::string& tag) {
    return tag + ".pendingBack";
}

// The per-key colour packet A8 0A s n + colours.
std::vector<uint8_t> colourPacket(int s, int n, std::span<const uint8_t> colours);
// An effect list of 40 bytes: one entry (effect, a, 0xFF, b, 5000 little-endian)
// and four empty ones.
std::vector<uint8_t> oneList(uint8_t e, uint8_t a, uint8_t b);
// The region table packet A8 0D s n + the n entries of `entries` from s.
std::vector<uint8_t> regionPacket(int s, int n, std::span<const uint8_t> entries);
// The two packets that write a 40-byte effect list of `region`: A8 0F region
// 00 03 + its first 24 bytes, then A8 0F region 03 02 + the last 16.
std::array<std::vector<uint8_t>, 2> listPackets(int region, std::span<const uint8_t> list);

// Firmware hue, saturation and value of a colour; dark colours become
// darkHSV (legacy firmware cannot turn a single key off).
std::array<uint8_t, 3> hsv(uint8_t r, uint8_t g, uint8_t b);
std::array<uint8_t, 3> hsvRaw(uint8_t r, uint8_t g, uint8_t b);

}  // namespace Keychron

}  // namespace ovik
