/*
 * Plays the device end of the MCHOSE protocol for tests: output reports written to a SimDevice are
 * decoded, stored and answered with input reports. The constructor registers a handler that passes
 * each report to State::onReport, which checks it, sorts it by command byte and keeps the result
 * in State. The getters and fault setters work on that same State under its mutex. Faults are
 * armed beforehand and take effect as later reports arrive.
 */
#include "drivers/k99/sim/sim_k99.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "boards/key_map.h"
#include "platform/threads/frame_path.h"
#include "sim/hand_back.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

namespace {
// The command byte of key frames; other values carry the side bar.
constexpr uint8_t kKeyCmd = 0xDD;

// The receiver's battery query: these five bytes, then zeros.
constexpr uint8_t kQueryHead[] = {0x55, 0x05, 0x00, 0x38, 0x38};
// Its answer: AA 05, bytes 5 and 6 zero, the battery and mode bytes here.
constexpr size_t kAnswerLen = 64;
// The link counts both positions from its payload, which starts at byte 8: 8 + 32 gives 40 for the
// battery and 8 + 34 gives 42 for the mode.
constexpr size_t kBatteryAt = 40;
constexpr size_t kModeAt = 42;

// The on-board keymap's commands: read the default keymap, read the user
// keymap, write one entry of the user keymap.
constexpr uint8_t kReadDefaults = 0x07;
constexpr uint8_t kReadUser = 0x08;
constexpr uint8_t kWriteEntry = 0x09;
// What the keyboard puts in the reply bytes nobody examines.
constexpr uint8_t kNoise = 0x5A;

bool isBatteryQuery(const std::vector<uint8_t>& b) {
    // The length is tested first, because the comparisons after it read from the start of the
    // report without a check of their own.
    return b.size() == 64 && std::equal(std::begin(kQueryHead), std::end(kQueryHead), b.begin()) &&
           std::all_of(b.begin() + std::size(kQueryHead), b.end(),
                       [](uint8_t v) { return v == 0; });
}
}  // namespace

SimK99Profile SimK99::receiverProfile() {
    return SimK99Profile{};
}

SimK99Profile SimK99::cableProfile() {
    SimK99Profile s;
    s.pid = 0x2020;
    s.product = "K99 V3";
    s.usagePage = 0xFF00;
    s.usage = 1;
    s.acks = true;
    return s;
}

SimK99Profile SimK99::sideFirmwareProfile() {
    SimK99Profile s = cableProfile();
    s.versionNumber = 0x4C28;
    s.leds = 112 + 62;
    return s;
}

SimKeyboardProfile SimK99::keyboardProfile(const SimK99Profile& def) {
    SimKeyboardProfile k;
    k.vid = def.vid;
    k.pid = def.pid;
    k.product = def.product;
    k.versionNumber = def.versionNumber;
    k.layout = SimKeyboardProfile::Layout::bitmap;
    k.reportId = 1;
    // 32 bytes are 256 bits, enough for usages 0x00 to 0xFF and so for the modifiers at 0xE0 to
    // 0xE7.
    k.bitmapBytes = 32;
    return k;
}

// The handler holds its own shared_ptr to State, so reports that arrive after this object is gone
// still find it. State keeps no pointer back to the device, which is handed in with each call, so
// the two form no ownership cycle.
SimK99::SimK99(platform::SimHid& hid, SimK99Profile def) : state_(std::make_shared<State>()) {
    state_->def = std::move(def);
    // Read from the stored profile, since def has been moved from by now.
    const SimK99Profile& s = state_->def;
    platform::SimDeviceProfile d;
    d.vendorId = s.vid;
    d.productId = s.pid;
    d.product = s.product;
    d.usagePage = s.usagePage;
    d.usage = s.usage;
    d.maxOutputReportSize = s.maxOutputReportSize;
    d.missing = s.missing;
    d.versionNumber = s.versionNumber;
    dev_ = hid.add(d);
    dev_->onOutput([st = state_](SimDevice& dev, const SimReport& r) { st->onReport(dev, r); });
    if (state_->def.stocked) stock();
}

// The low byte of the sum of `n` bytes (a report's, at most 64). Every
// frame brings eight reports, so the bytes are taken a word at a time, two
// to each of four 16-bit lanes, which 64 bytes cannot fill.
OVIK_FRAME_PATH uint8_t SimK99::State::byteSum(const uint8_t* p, size_t n) {
    uint64_t pairs = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w = 0;
        std::memcpy(&w, p + i, 8);
        pairs += (w & 0x00FF00FF00FF00FFull) + ((w >> 8) & 0x00FF00FF00FF00FFull);
    }
    // Adds the four lanes. Only the low byte is returned, so whatever the shifts leave above bit 7
    // does not matter. For 60 bytes the loop takes seven words and the tail below adds the last
    // four bytes.
    uint64_t total = pairs + (pairs >> 16) + (pairs >> 32) + (pairs >> 48);
    for (; i < n; ++i) total += p[i];
    return uint8_t(total);
}

// A report that fails the checks only raises the bad count: it gets no answer and does not move
// the unplug and fail countdowns.
OVIK_FRAME_PATH void SimK99::State::onReport(SimDevice& dev, const SimReport& r) {
    const auto& b = r.bytes;
    bool ok = b.size() == 64 && b[0] == 0x55 && b[2] == 0x00;
    size_t n = ok ? b[4] : 0;
    // The data starts at byte 8 of 64, so 56 is the most a report can carry. This bound also keeps
    // the checksum and the copies below inside the report.
    ok = ok && n >= 1 && n <= 56;
    // The sum covers the length, the address, byte 7 and the data. For the battery query these are
    // 0x38 and then zeros, which gives the 0x38 in byte 3, so the query passes as an ordinary
    // report with n = 56.
    if (ok) ok = byteSum(b.data() + 4, 4 + n) == b[3];
    bool answer = false;
    std::optional<std::vector<uint8_t>> battery;
    std::vector<std::vector<uint8_t>> keymap;
    bool pull = false;
    platform::HidResult fail = platform::HidResult::ok;
    {
        // Answers and faults are only collected under the lock and handed to the device after it
        // is released. The mutex is not recursive, so a device call that led back into this state
        // would deadlock in here.
        std::lock_guard lock(mu);
        if (!ok) {
            ++bad;
            return;
        }
        const uint8_t cmd = b[1];
        if (cmd == kReadDefaults || cmd == kReadUser || cmd == kWriteEntry) {
            keymapRequests.push_back(b);
            // With answering off the request is recorded but not carried out: a write leaves the
            // user keymap as it was, and no pending drop is used up.
            if (answering) keymap = keymapAnswer(b);
        } else if (isBatteryQuery(b)) {
            // A question, not LED bytes.
            ++queries;
            if (def.battery && answering) {
                std::vector<uint8_t> a(kAnswerLen, 0);
                a[0] = 0xAA;
                a[1] = 0x05;
                a[kBatteryAt] = *def.battery;
                a[kModeAt] = def.mode;
                battery = std::move(a);
            }
        } else {
            // The offset is in bytes, low byte first: 0x50, 0x01 is 336, the first byte of slot
            // 112. The buffer grows to fit, with zeros in any gap.
            const size_t offset = size_t(b[5]) | (size_t(b[6]) << 8);
            auto& shownBytes = leds[cmd];
            if (shownBytes.size() < offset + n) shownBytes.resize(offset + n, 0);
            std::copy(b.begin() + 8, b.begin() + 8 + std::ptrdiff_t(n),
                      shownBytes.begin() + std::ptrdiff_t(offset));
            if (cmd == kKeyCmd && offset == 0) ++frames;
        }
        // Keymap requests and battery queries are counted here too, under their own command bytes.
        ++counts[cmd];
        answer = def.acks && answering;
        // A countdown fires on reaching 0 and then stays idle, so a value of 1 acts on the next
        // well-formed report, and 0 or less disarms it.
        if (unplugIn > 0 && --unplugIn == 0) pull = true;
        if (failIn > 0 && --failIn == 0) fail = failWith;
    }
    // Keymap replies go out ahead of the plain acknowledgement, and the unplugging comes last,
    // after everything this report brought has been pushed.
    for (auto& k : keymap) dev.pushInput(std::move(k));
    if (answer) dev.pushInput({0xAA, def.ackByte, 0x00, 0x00});
    if (battery) dev.pushInput(std::move(*battery));
    if (fail != platform::HidResult::ok) dev.failWrites(fail, 1);
    if (pull) dev.unplug();
}

std::vector<uint8_t> SimK99::shown(uint8_t cmd, size_t size) const {
    std::lock_guard lock(state_->mu);
    std::vector<uint8_t> out;
    out = state_->leds[cmd];
    if (out.size() < size) out.resize(size, 0);
    return out;
}

int SimK99::badReports() const {
    std::lock_guard lock(state_->mu);
    return state_->bad;
}

int SimK99::reportsWith(uint8_t cmd) const {
    std::lock_guard lock(state_->mu);
    return state_->counts[cmd];
}

int SimK99::batteryQueries() const {
    std::lock_guard lock(state_->mu);
    return state_->queries;
}

void SimK99::setAnswering(bool on) {
    std::lock_guard lock(state_->mu);
    state_->answering = on;
}

}  // namespace ovik::sim

namespace ovik::sim {

std::vector<uint8_t> SimK99::slotColors(size_t slotCount) const {
    std::vector<uint8_t> out = shown(kKeyCmd, slotCount * 3);
    // shown() only lengthens its result, so a buffer that holds more slots than asked for is cut
    // here.
    out.resize(slotCount * 3);
    return out;
}

int SimK99::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

bool SimK99::handedBack() const {
    return handedBackByClosing(*dev_, frames());
}

void SimK99::unplugAfter(int n) {
    std::lock_guard lock(state_->mu);
    state_->unplugIn = n;
}

// Count and result are set under one lock, so onReport cannot pair a new count with an old result.
void SimK99::failAfter(int n, platform::HidResult result) {
    std::lock_guard lock(state_->mu);
    state_->failIn = n;
    state_->failWith = result;
}

}  // namespace ovik::sim

namespace ovik::sim {

// Request: 55, command, 0, checksum, length, address low, high, 0, then for a
// write the entry's three bytes. Reply: AA, command, two bytes nobody reads,
// the number of data bytes, the address as asked, one byte nobody reads, the
// data.
std::vector<std::vector<uint8_t>> SimK99::State::keymapAnswer(const std::vector<uint8_t>& b) {
    // A dropped request has no effect at all: a write among them is not stored either.
    if (dropIn > 0) {
        --dropIn;
        return {};
    }
    const uint8_t cmd = b[1];
    const size_t n = b[4];
    const size_t address = size_t(b[5]) | (size_t(b[6]) << 8);
    const auto reply = [&](size_t at, size_t count, const std::vector<uint8_t>* from) {
        std::vector<uint8_t> r(64, 0);
        r[0] = 0xAA;
        r[1] = cmd;
        r[2] = kNoise;
        r[3] = kNoise;
        r[4] = static_cast<uint8_t>(count);
        r[5] = static_cast<uint8_t>(at & 0xFF);
        r[6] = static_cast<uint8_t>((at >> 8) & 0xFF);
        r[7] = kNoise;
        // Data past the end of the map stays zero, while the count in byte 4 still says what was
        // asked for.
        for (size_t i = 0; from != nullptr && i < count && at + i < from->size(); ++i) {
            r[8 + i] = (*from)[at + i];
        }
        return r;
    };
    std::vector<std::vector<uint8_t>> out;
    if (cmd == kWriteEntry) {
        if (n != 3) return {};
        std::optional<std::vector<uint8_t>> stored =
            std::vector<uint8_t>(b.begin() + 8, b.begin() + 11);
        // An override serves one write and is then erased. One that holds none clears `stored`, so
        // the copy is skipped but the reply still goes out.
        if (const auto it = writeOverrides.find(address); it != writeOverrides.end()) {
            stored = it->second;
            writeOverrides.erase(it);
        }
        if (stored && address + 3 <= userMap.size()) {
            std::copy(stored->begin(), stored->end(), userMap.begin() + std::ptrdiff_t(address));
        }
        if (stray) out.push_back(reply(address + 1, 3, nullptr));
        // The reply to a write carries zeros as data, not the stored entry, so only a later read
        // shows what was kept.
        out.push_back(reply(address, 3, nullptr));
        return out;
    }
    const std::vector<uint8_t>& from = cmd == kReadDefaults ? defaultMap : userMap;
    if (stray) out.push_back(reply(address + 1, std::min(n, replyCap), &from));
    out.push_back(reply(address, std::min(n, replyCap), &from));
    return out;
}

void SimK99::stock() {
    std::vector<uint8_t> layer(384, 0);
    // Slots outside the 128 of a layer are ignored, which also covers the -1 of a key the layout
    // lacks.
    const auto put = [](std::vector<uint8_t>& l, int64_t slot, std::array<uint8_t, 3> e) {
        if (slot < 0 || slot >= 128) return;
        std::copy(e.begin(), e.end(), l.begin() + std::ptrdiff_t(slot * 3));
    };
    int64_t capsSlot = -1, f9 = -1, f10 = -1, f11 = -1, f12 = -1;
    for (const KeySlot& k : KeyMap::k99()) {
        const int64_t c = k.code;
        if (k.name == "Fn") {
            put(layer, k.slot, {0xF0, 0, 0});
        } else if (c >= 0xE0 && c <= 0xE7) {
            // Usage 0xE0 becomes bit 0 and 0xE7 becomes 0x80.
            put(layer, k.slot, {0x10, uint8_t(1u << (c - 0xE0)), 0});
        } else if (c > 0 && c < 0xE0) {
            put(layer, k.slot, {0x10, 0, uint8_t(c)});
        }
        if (c == 0x39) capsSlot = k.slot;
        if (c == 0x42) f9 = k.slot;
        if (c == 0x43) f10 = k.slot;
        if (c == 0x44) f11 = k.slot;
        if (c == 0x45) f12 = k.slot;
    }
    std::vector<uint8_t> fnLayer = layer;
    put(fnLayer, f10, {0x30, 0xE2, 0x00});
    put(fnLayer, f11, {0x30, 0xEA, 0x00});
    put(fnLayer, f12, {0x30, 0xE9, 0x00});
    std::lock_guard lock(state_->mu);
    for (int p = 0; p < 4; ++p) {
        for (int l = 0; l < 4; ++l) {
            const auto& src = (l % 2 == 1) ? fnLayer : layer;
            // Layers lie 512 bytes apart, four to a profile, of which the first 384 are filled:
            // profile 1, layer 2 (from 0) starts at 6 * 512 = 3072. Odd layers are the Fn layers.
            const size_t at = size_t((p * 4 + l) * 512);
            std::copy(src.begin(), src.end(), state_->defaultMap.begin() + std::ptrdiff_t(at));
            std::copy(src.begin(), src.end(), state_->userMap.begin() + std::ptrdiff_t(at));
        }
    }
    // These edits add no layer offset, so they fall in the first layer of the first profile and
    // leave the default map alone.
    std::vector<uint8_t>& user = state_->userMap;
    if (capsSlot >= 0) {
        const size_t at = size_t(capsSlot * 3);
        user[at] = 0x10;
        user[at + 1] = 0x01;
        user[at + 2] = 0x00;
    }
    if (f9 >= 0) {
        const size_t at = size_t(f9 * 3);
        user[at] = 0x30;
        user[at + 1] = 0xCD;
        user[at + 2] = 0x00;
    }
}

void SimK99::setKeymap(bool defaults, size_t address, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(state_->mu);
    auto& m = defaults ? state_->defaultMap : state_->userMap;
    for (size_t i = 0; i < bytes.size() && address + i < m.size(); ++i) m[address + i] = bytes[i];
}

// Returns fewer than `length` bytes when the range runs past the end of the map.
std::vector<uint8_t> SimK99::keymap(bool defaults, size_t address, size_t length) const {
    std::lock_guard lock(state_->mu);
    const auto& m = defaults ? state_->defaultMap : state_->userMap;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < length && address + i < m.size(); ++i) out.push_back(m[address + i]);
    return out;
}

std::vector<std::vector<uint8_t>> SimK99::keymapRequests() const {
    std::lock_guard lock(state_->mu);
    return state_->keymapRequests;
}

// A cap above 56 changes nothing, as no accepted request asks for more.
void SimK99::capKeymapReplies(size_t n) {
    std::lock_guard lock(state_->mu);
    state_->replyCap = n;
}

void SimK99::dropKeymapReplies(int n) {
    std::lock_guard lock(state_->mu);
    state_->dropIn = n;
}

void SimK99::strayKeymapReplies(bool on) {
    std::lock_guard lock(state_->mu);
    state_->stray = on;
}

// `stored` has to be one entry of three bytes, the size the bounds check in keymapAnswer allows
// for. A second call for the same address replaces the first.
void SimK99::overrideKeymapWrite(size_t address, std::optional<std::vector<uint8_t>> stored) {
    std::lock_guard lock(state_->mu);
    state_->writeOverrides[address] = std::move(stored);
}

}  // namespace ovik::sim
