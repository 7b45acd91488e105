#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

// What a simulated MCHOSE-protocol device looks like.
struct SimK99Profile {
    uint32_t vid = 0x3837;
    uint32_t pid = 0x3033;
    std::string product = "2.4G Receiver";
    // The receiver shows its keyboard collection (1, 0), a cable keyboard
    // its vendor collection (0xFF00, 1).
    uint32_t usagePage = 1;
    uint32_t usage = 0;
    size_t maxOutputReportSize = 64;
    // A cable keyboard answers each report with AA `ackByte`.
    bool acks = false;
    uint8_t ackByte = 0xDD;
    // The battery byte a receiver answers its battery query with (bits 0-6
    // the level in percent, bit 7 set while charging) and its mode byte;
    // none: the query goes unanswered.
    std::optional<uint8_t> battery{};
    uint8_t mode = 0;
    std::vector<platform::HidProperty> missing{};
    // The keyboard's release number ("VersionNumber"); 0x4C28 on the cable
    // K99 V3 with the side-light firmware.
    uint32_t versionNumber = 0x0100;
    // LED slots the keyboard lights, in the key frame's numbering: 128, or
    // 174 with the side-light firmware, whose 62 bar LEDs take slots 112 to
    // 173 (sent with the key frame's command byte).
    size_t leds = 128;
    // The keymap memory starts as a K99 V3 from the shop with a few keys of
    // its first profile changed by its user (see SimK99::stock); otherwise
    // it starts all zero.
    bool stocked = false;
};

// A keyboard (or receiver) of the MCHOSE protocol on top of SimHid: it
// decodes every 64-byte output report on its own (magic, checksum, length,
// offset) and keeps the LED bytes it was told per command byte, so a test can
// compare what the keyboard shows with the frame that was rendered.
//
// A receiver given a `battery` answers the battery query (55 05 00 38 38,
// then zeros) with a 64-byte input report AA 05 .. whose bytes 5 and 6 are 0,
// the battery byte at 40 and the mode byte at 42; bytes no reader looks at
// are 0.
//
// As a SimBoard: key frames are the 0xDD reports, whose byte offsets are
// frame byte offsets, so slot n is LED bytes 3n .. 3n+2. The protocol marks
// no frame's end; a frame starts with the report at offset 0. It has no
// hand-back either: the link never closes the receiver while it runs, so the
// keyboard counts as handed back only once nothing holds it open (the
// program ended).
class SimK99 : public SimBoard {
  public:
    static SimK99Profile receiverProfile();
    static SimK99Profile cableProfile();  // the K99 V3 on its cable, 3837:2020
    // The cable K99 V3 with the side-light firmware.
    static SimK99Profile sideFirmwareProfile();
    // The keyboard interface beside the lighting one: its key state as the
    // bitmap report 1, one bit per usage.
    static SimKeyboardProfile keyboardProfile(const SimK99Profile& def);

    SimK99(platform::SimHid& hid, SimK99Profile def);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    // LED bytes by byte offset as told with this command; bytes never told
    // are 0. At least `size` bytes long.
    std::vector<uint8_t> shown(uint8_t cmd = 0xDD, size_t size = 0) const;
    // Reports that did not decode (wrong length, magic, checksum, n).
    int badReports() const;
    // Well-formed reports received, per command byte.
    int reportsWith(uint8_t cmd) const;
    // Battery queries received.
    int batteryQueries() const;
    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    size_t ledSlots() const override { return std::max(kFrameSlots, state_->def.leds); }

    // Stop (or resume) answering reports; the device still takes them.
    void setAnswering(bool on);
    // After `n` more well-formed reports the device is pulled out.
    void unplugAfter(int n);
    // After `n` more well-formed reports the next write ends with `result`.
    void failAfter(int n, platform::HidResult result);

    // --- the on-board keymap (commands 7, 8 and 9) ---
    // The keyboard's memory of profiles, layers and entries, as one address
    // space: the user keymap (read with 8, written with 9) and the default
    // one (read with 7). Both start all zero.
    void setKeymap(bool defaults, size_t address, const std::vector<uint8_t>& bytes);
    // Fills both keymaps as a stocked keyboard's: every profile and layer
    // holds each key of the K99 layout as itself (a modifier as its bit
    // alone, the Fn key as 0xF0, lighting keys empty), the Fn layers put
    // mute, volume down and up on F10 to F12; the user keymap of profile 1
    // differs in CapsLock (left Ctrl) and F9 (play / pause) of its Windows
    // default layer.
    void stock();
    std::vector<uint8_t> keymap(bool defaults, size_t address, size_t length) const;
    // Every keymap request received, as sent, in order.
    std::vector<std::vector<uint8_t>> keymapRequests() const;
    // Read replies carry at most `n` data bytes (and say so in byte 4).
    void capKeymapReplies(size_t n);
    // The next `n` keymap requests get no reply.
    void dropKeymapReplies(int n);
    // Before each reply, one for the same command at the next address.
    void strayKeymapReplies(bool on);
    // The next write of the entry at `address` stores `stored` instead of
    // what was sent; none: that write is answered but does not take.
    void overrideKeymapWrite(size_t address, std::optional<std::vector<uint8_t>> stored);

  private:
    // Shared with the device's responder, which may outlive this object.
    struct State {
        SimK99Profile def;
        mutable std::mutex mu;  // guards leds, counts, bad, answering
        // By command byte: every frame brings eight reports, each looked up.
        std::array<std::vector<uint8_t>, 256> leds;
        std::array<int, 256> counts{};
        int bad = 0;
        int queries = 0;
        int frames = 0;  // key frames begun (0xDD reports at offset 0)
        bool answering = true;
        int unplugIn = -1;
        int failIn = -1;
        platform::HidResult failWith = platform::HidResult::ok;
        std::vector<uint8_t> userMap = std::vector<uint8_t>(0x10000, 0);
        std::vector<uint8_t> defaultMap = std::vector<uint8_t>(0x10000, 0);
        std::vector<std::vector<uint8_t>> keymapRequests;
        size_t replyCap = 56;
        int dropIn = 0;
        bool stray = false;
        std::map<size_t, std::optional<std::vector<uint8_t>>> writeOverrides;
        // The answer to a keymap request; none when it goes unanswered.
        std::vector<std::vector<uint8_t>> keymapAnswer(const std::vector<uint8_t>& b);
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
        static uint8_t byteSum(const uint8_t* p, size_t n);
    };

    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
