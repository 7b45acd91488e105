/*
 * Plays the receiver on a simulated HID device: each output report is checked for length and
 * checksum, then matched against the three accepted bodies, and anything else is counted as bad.
 * What a report changes is written to the shared state under its lock, and the getters copy it out
 * under the same lock. A battery answer is prepared inside the lock but sent after it, so the
 * sending never runs with the lock held.
 */
#include "drivers/aula/sim/sim_aula_rx.h"

#include <algorithm>
#include <numeric>

#include "platform/hid/hid_descriptor_builder.h"

namespace ovik::sim {

using platform::HidDescriptorBuilder;
using platform::SimDevice;
using platform::SimReport;

namespace {

// The receiver's side: 32-byte reports, a 31-byte body and the low byte of
// its sum. Bodies: the battery query 20 01 and nothing else; the clock sync
// 0C 10 00 00 01 5A, yy MM dd hh mm ss, 00, wd, 00 00 00 AA 55 (19 bytes);
// the on-board lighting record 05 10 00 mode r g b 00 00 00 00 colourful
// bright speed dir 00 00 AA 55 (19 bytes). The rest of a body is 0x00.
constexpr size_t kPacketLen = 32, kBodyLen = 31, kRecordLen = 19;
constexpr uint8_t kClockHead[] = {0x0C, 0x10, 0x00, 0x00, 0x01, 0x5A};
constexpr uint8_t kRecordTail[] = {0xAA, 0x55};
constexpr size_t kYearAt = 6, kClockSpacerAt = 12, kWeekdayAt = 13;
constexpr size_t kOnboardHeadLen = 3, kColourfulAt = 11;

// The range is half-open: `to` itself is not tested. The vector must hold at least `to` bytes,
// which onReport makes sure of by checking the length first.
bool zeros(const std::vector<uint8_t>& b, size_t from, size_t to) {
    return std::all_of(b.begin() + long(from), b.begin() + long(to),
                       [](uint8_t v) { return v == 0; });
}

// The 19-byte bodies end AA 55 and carry nothing after it.
bool recordEnds(const std::vector<uint8_t>& b) {
    // The tail sits in bytes 17 and 18, and bytes 19 to 30 must be zero; byte 31 is the checksum
    // and is not looked at here.
    return b[kRecordLen - 2] == kRecordTail[0] && b[kRecordLen - 1] == kRecordTail[1] &&
           zeros(b, kRecordLen, kBodyLen);
}

// Bytes 6 to 11 hold the date and time and match with any value, while the spacer, the weekday and
// the zero bytes 14 to 16 decide whether the body is a clock sync.
bool isClockSync(const std::vector<uint8_t>& b) {
    return std::equal(std::begin(kClockHead), std::end(kClockHead), b.begin()) &&
           b[kClockSpacerAt] == 0 && b[kWeekdayAt] <= 6 && zeros(b, kWeekdayAt + 1, 17) &&
           recordEnds(b);
}

// Mode and colour (bytes 3 to 6) and brightness, speed and direction (bytes 12 to 14) may hold any
// value; the fixed bytes around them identify the record.
bool isOnboardRecord(const std::vector<uint8_t>& b) {
    return b[0] == 0x05 && b[1] == 0x10 && b[2] == 0x00 && zeros(b, 7, kColourfulAt) &&
           b[kColourfulAt] <= 1 && zeros(b, 15, 17) && recordEnds(b);
}

}  // namespace

SimAulaRx::SimAulaRx(platform::SimHid& hid, SimAulaRxProfile def)
    : state_(std::make_shared<State>()) {
    // The profile is stored before the callback is attached, so the first report already finds it
    // in place.
    state_->def = def;
    platform::SimDeviceProfile d;
    d.vendorId = 0x05AC;
    d.productId = 0x024F;
    d.product = def.product;
    d.descriptor = HidDescriptorBuilder::vendor(0xFF60, 0x61, 0, kPacketLen, kPacketLen, 0);
    dev_ = hid.add(d);
    dev_->onOutput([s = state_](SimDevice& dev, const SimReport& r) { s->onReport(dev, r); });
}

SimKeyboardProfile SimAulaRx::keyboardProfile(const SimAulaRxProfile& def) {
    // The keyboard behind the receiver reports its keys in the boot layout.
    SimKeyboardProfile k;
    // The same ids as the receiver's vendor interface, so the two differ by their interface and
    // not by vendor or product.
    k.vid = 0x05AC;
    k.pid = 0x024F;
    k.product = def.product;
    k.layout = SimKeyboardProfile::Layout::boot;
    return k;
}

void SimAulaRx::State::onReport(SimDevice& dev, const SimReport& r) {
    std::optional<std::vector<uint8_t>> answer;
    {
        std::lock_guard lock(mu);
        const auto& b = r.bytes;
        // The length test has to come first, because the sum reads 31 bytes and then compares with
        // byte 31. The sum is taken as unsigned int and cut to its low byte: a battery query adds
        // up to 0x20 + 0x01, so byte 31 must be 0x21.
        if (r.reportId != 0 || b.size() != kPacketLen ||
            uint8_t(std::accumulate(b.begin(), b.begin() + kBodyLen, 0u)) != b[kBodyLen]) {
            ++bad;
            return;
        }
        if (b[0] == 0x20 && b[1] == 0x01 && zeros(b, 2, kBodyLen)) {
            ++queries;
            // The query is counted before this test, so answerFrom = 3 leaves the first two silent
            // and answers the third.
            if (queries >= def.answerFrom) {
                // A fixed reply wins over the battery level and goes out as it is, with no
                // padding, so it can have any length.
                if (def.reply) {
                    answer = def.reply;
                } else if (def.battery) {
                    // 20 01, a byte nobody reads, the level.
                    answer = std::vector<uint8_t>{0x20, 0x01, 0x00, uint8_t(*def.battery)};
                    // Filled up with zeros to 32 bytes; unlike the reports taken in, the answer
                    // carries no checksum.
                    answer->resize(kPacketLen, 0);
                }
            }
        } else if (isClockSync(b)) {
            const size_t y = kYearAt;
            // The year byte counts from 2000, so 24 becomes 2024; the other fields are copied
            // unchanged.
            clock = SimAulaClock{2000 + b[y], b[y + 1], b[y + 2],     b[y + 3],
                                 b[y + 4],    b[y + 5], b[kWeekdayAt]};
            ++clockSyncs;
        } else if (isOnboardRecord(b)) {
            // Keeping 19 bytes loses nothing, since recordEnds has found the rest of the body to
            // be zero.
            onboard.assign(b.begin(), b.begin() + kRecordLen);
            ++onboardWrites;
        } else {
            // Pairing, firmware and anything else the program must never send.
            ++bad;
        }
    }
    // Sent with the lock released: the mutex is not recursive, so code set off by the input could
    // not call a getter on the same thread otherwise.
    if (answer) dev.pushInput(*answer);
}

int SimAulaRx::batteryQueries() const {
    std::lock_guard lock(state_->mu);
    return state_->queries;
}

int SimAulaRx::badReports() const {
    std::lock_guard lock(state_->mu);
    return state_->bad;
}

std::optional<SimAulaClock> SimAulaRx::clock() const {
    std::lock_guard lock(state_->mu);
    return state_->clock;
}

std::vector<uint8_t> SimAulaRx::onboard() const {
    std::lock_guard lock(state_->mu);
    return state_->onboard;
}

int SimAulaRx::clockSyncs() const {
    std::lock_guard lock(state_->mu);
    return state_->clockSyncs;
}

std::string SimAulaRx::notes() const {
    std::lock_guard lock(state_->mu);
    const State& s = *state_;
    // Builds JSON members without the outer braces. The fields are read directly under one lock,
    // which keeps them consistent with each other; calling clock() or onboard() here would lock
    // the mutex twice.
    std::string out = "\"badReports\":" + std::to_string(s.bad) +
                      ",\"batteryQueries\":" + std::to_string(s.queries) + ",\"clock\":";
    if (s.clock) {
        const SimAulaClock& c = *s.clock;
        out += "[";
        for (int v : {c.year, c.month, c.day, c.hour, c.minute, c.second, c.weekday}) {
            // Only the first value directly follows the bracket, so every later one gets a comma.
            if (out.back() != '[') out += ',';
            out += std::to_string(v);
        }
        out += "]";
    } else {
        out += "null";
    }
    out += ",\"clockSyncs\":" + std::to_string(s.clockSyncs) + ",\"onboard\":[";
    for (size_t i = 0; i < s.onboard.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(s.onboard[i]);
    }
    out += "],\"onboardWrites\":" + std::to_string(s.onboardWrites);
    return out;
}

void SimAulaRx::setBattery(std::optional<int> level) {
    std::lock_guard lock(state_->mu);
    // Counts from the next query on; an empty level silences the battery answer, but a fixed reply
    // in the profile is still sent.
    state_->def.battery = level;
}

}  // namespace ovik::sim
