/*
 * Plays the keyboard end of the ATK lighting protocol. The constructor registers a device with the
 * simulated HID service and routes its output reports to State::onReport, which decodes each one
 * under the mutex and then updates the mode, the LED colours and the counters, or builds an
 * answer. The setters and getters work on that same State under the same lock. On firmware below
 * 200 colour is taken only in host colour, so there the mode write has to come before the colour
 * packets.
 */
#include "drivers/atk/sim/sim_atk.h"
#include "sim/hand_back.h"

#include <algorithm>
#include <cstdio>

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

namespace {

// The switch to host colour, as the mode write carries it.
constexpr std::array<uint8_t, 6> kHostColour = {0x00, 0x7F, 0xFF, 0x00, 0xFF, 0x64};

}  // namespace

SimAtkProfile SimAtk::edge63() {
    return SimAtkProfile{};
}

SimAtkProfile SimAtk::rs7v2() {
    SimAtkProfile s;
    s.pid = 0x1174;
    s.product = "RS7 V2";
    s.cols = 15;
    s.leds = 90;
    return s;
}

SimAtkProfile SimAtk::fuzzy60v2() {
    SimAtkProfile s;
    s.pid = 0x1267;
    s.product = "FUZZY 60 V2";
    s.cols = 14;
    s.leds = 140;
    s.cmd = 0x20;
    // These lengths add up to 134 of the 140 grid places. The places cut from the ends of rows 4
    // to 7 keep their index but refuse colour packets.
    s.rowLens = {14, 14, 14, 14, 13, 13, 12, 12, 14, 14};
    return s;
}

SimAtkProfile SimAtk::hex80() {
    SimAtkProfile s;
    s.pid = 0x1176;
    s.product = "ATK x QK Hex80";
    s.cols = 17;
    s.leds = 102;
    return s;
}

std::vector<std::pair<std::string, SimAtkProfile>> SimAtk::boards() {
    struct Model {
        const char* tag;
        SimAtkProfile profile;
        std::vector<uint32_t> pids;
    };
    const Model models[] = {
        {"edge63", edge63(), {0x113B, 0x113C, 0x113D, 0x1168, 0x1169, 0x116A, 0x12B5, 0x135F}},
        {"rs7v2", rs7v2(), {0x1174, 0x11AD, 0x11AF, 0x11DF, 0x11DA, 0x11BA, 0x11A8,
                            0x1220, 0x1339, 0x1257, 0x1336, 0x1258, 0x1318, 0x1221,
                            0x122B, 0x1295, 0x1335, 0x1197, 0x1198, 0x11AE, 0x11B0}},
        {"fuzzy60v2", fuzzy60v2(), {0x1267, 0x125D}},
        {"hex80", hex80(), {0x1176, 0x1177, 0x1250}},
    };
    std::vector<std::pair<std::string, SimAtkProfile>> out;
    for (const Model& m : models) {
        for (size_t i = 0; i < m.pids.size(); ++i) {
            // The copy differs from its model in the product id alone, so the variants share one
            // grid and product name.
            SimAtkProfile s = m.profile;
            s.pid = m.pids[i];
            std::string id = m.tag;
            // The first id keeps the bare tag; later ones add theirs in hex, so 0x113C becomes
            // "edge63-113c".
            if (i > 0) {
                char suffix[8];
                std::snprintf(suffix, sizeof suffix, "-%04x", unsigned(m.pids[i]));
                id += suffix;
            }
            out.emplace_back(std::move(id), std::move(s));
        }
    }
    return out;
}

SimAtk::SimAtk(platform::SimHid& hid, SimAtkProfile def) : state_(std::make_shared<State>()) {
    state_->def = std::move(def);
    const SimAtkProfile& s = state_->def;
    state_->mode = s.mode;
    state_->leds.assign(size_t(s.leds) * 3, 0);
    platform::SimDeviceProfile d;
    d.vendorId = 0x373B;
    d.productId = s.pid;
    d.product = s.product;
    // Without the raw HID collection the device registers as a plain keyboard, which a search for
    // 0xFF60 / 0x61 passes over.
    d.usagePage = s.rawHid ? 0xFF60 : 0x01;
    d.usage = s.rawHid ? 0x61 : 0x06;
    d.maxOutputReportSize = s.maxOutputReportSize;
    d.maxInputReportSize = s.maxInputReportSize;
    d.missing = s.missing;
    dev_ = hid.add(d);
    // The callback holds its own reference to the state, so a report that arrives after this
    // object is gone still has valid memory to work on.
    dev_->onOutput([st = state_](SimDevice& dev, const SimReport& r) { st->onReport(dev, r); });
}

int SimAtk::State::rowLength(int row) const {
    int len = def.cols;
    if (!def.rowLens.empty()) len = row < int(def.rowLens.size()) ? def.rowLens[size_t(row)] : 0;
    // The last term cuts the row where the LEDs run out: with 15 columns and 90 LEDs, row 6 gives
    // 90 - 90 = 0. A row outside the grid thus has length 0 and can take no packet.
    return std::max(0, std::min({def.cols, len, def.leds - row * def.cols}));
}

void SimAtk::State::onReport(SimDevice& dev, const SimReport& r) {
    const auto& b = r.bytes;
    std::vector<uint8_t> answer;
    bool pull = false;
    {
        std::lock_guard lock(mu);
        // Every report is the whole output report, with report id 0.
        if (r.reportId != 0 || b.size() != def.maxOutputReportSize || b.size() < 4) {
            ++bad;
            return;
        }
        // The version bytes read as decimal digits, 01 10 being 110, so a first byte of 2 or more
        // means 200 or later.
        const bool newFirmware = def.version[0] >= 2;
        if (b[0] == 0x02 && b[1] == 0x96) {
            // A muted query is still a valid report: it gets no answer and does not count as bad.
            if (answering && def.answersVersion) {
                answer.assign(def.maxInputReportSize, 0);
                answer[0] = 0x02;
                answer[1] = 0x96;
                answer[5] = def.version[0];
                answer[6] = def.version[1];
            }
        } else if (b[0] == 0x08 && b[1] == 0x41 && b[2] == 0x2E) {
            if (answering && def.answersMode) {
                answer.assign(def.maxInputReportSize, 0);
                answer[0] = 0x08;
                answer[1] = 0x41;
                answer[2] = 0x2E;
                std::copy(mode.begin(), mode.end(), answer.begin() + 3);
            }
        } else if (b[0] == 0x07 && b[1] == 0x41 && b[2] == 0x2E && b.size() >= 9) {
            std::copy(b.begin() + 3, b.begin() + 9, mode.begin());
            writes.push_back(mode);
            // A hand-back is recognised by its value: writing the profile's own mode sets the
            // flag, and the switch to host colour clears it.
            handed = mode == def.mode;
        } else if ((def.cmd == 0x1D && b[0] == 0x1D) ||
                   (def.cmd == 0x20 && b[0] == 0x20 && b[1] == 0x01)) {
            const size_t head = def.cmd == 0x20 ? 5 : 4;
            // Row, start and count are the last three head bytes, at 1 to 3 for 0x1D and 2 to 4
            // for 0x20.
            const int row = b[head - 3];
            const int start = b[head - 2];
            const int n = b[head - 1];
            // These bounds keep the copy below inside both buffers. A 64-byte report with a
            // four-byte head holds at most 20 LEDs, as 4 + 20 x 3 = 64.
            if (n < 1 || start + n > rowLength(row) || head + size_t(n) * 3 > b.size()) {
                ++bad;
                return;
            }
            if (!newFirmware && mode != kHostColour) {
                ++ignored;
                return;
            }
            // Rows are stored at full grid width even when shorter: row 2, start 3 on 14 columns
            // is LED 31, byte 93.
            const size_t at = (size_t(row) * size_t(def.cols) + size_t(start)) * 3;
            std::copy_n(b.begin() + std::ptrdiff_t(head), size_t(n) * 3,
                        leds.begin() + std::ptrdiff_t(at));
            ++colour;
            handed = false;
            // Rounds up to the last row that holds LEDs: 70 on 14 columns gives row 4. A frame is
            // counted when a packet reaches the end of that row, whatever came before it.
            int last = (def.leds + def.cols - 1) / def.cols - 1;
            while (last > 0 && rowLength(last) == 0) --last;
            if (row == last && start + n == rowLength(last)) ++frames;
            if (unplugIn > 0 && --unplugIn == 0) pull = true;
        } else {
            ++bad;
            return;
        }
    }
    // The answer and the unplug wait until the lock is released, since mu is not recursive and
    // code they call into may need it.
    if (!answer.empty()) dev.pushInput(std::move(answer));
    if (pull) dev.unplug();
}

std::vector<uint8_t> SimAtk::slotColors(size_t slotCount) const {
    std::lock_guard lock(state_->mu);
    std::vector<uint8_t> out(slotCount * 3, 0);
    // Slots beyond the LED count stay black, and LEDs beyond the slot count are left out.
    std::copy_n(state_->leds.begin(), std::min(out.size(), state_->leds.size()), out.begin());
    return out;
}

int SimAtk::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

bool SimAtk::handedBack() const {
    std::lock_guard lock(state_->mu);
    if (state_->def.version[0] >= 2) {
        // Newer firmware is never switched: the keyboard is its own again
        // once the interface is let go.
        return state_->frames > 0 && closedByTheProgram(*dev_);
    }
    // Starts false and is cleared by each colour packet taken, so an untouched keyboard does not
    // pass as handed back.
    return state_->handed;
}

bool SimAtk::leaveTakenOver() {
    std::lock_guard lock(state_->mu);
    // Newer firmware is never switched: there is nothing to leave owed.
    if (state_->def.version[0] >= 2) return false;
    // Set directly rather than through a report, so modeWrites() does not list it.
    state_->mode = kHostColour;
    state_->handed = false;
    // A dim grey on every LED.
    std::fill(state_->leds.begin(), state_->leds.end(), uint8_t(0x40));
    // Raises a count of 0 to 1 and leaves a higher one as it is.
    state_->frames = std::max(state_->frames, 1);
    return true;
}

std::array<uint8_t, 6> SimAtk::mode() const {
    std::lock_guard lock(state_->mu);
    return state_->mode;
}

bool SimAtk::hostColour() const {
    std::lock_guard lock(state_->mu);
    return state_->mode == kHostColour;
}

int SimAtk::badReports() const {
    std::lock_guard lock(state_->mu);
    return state_->bad;
}

int SimAtk::ignoredColour() const {
    std::lock_guard lock(state_->mu);
    return state_->ignored;
}

std::vector<std::array<uint8_t, 6>> SimAtk::modeWrites() const {
    std::lock_guard lock(state_->mu);
    return state_->writes;
}

int SimAtk::colourPackets() const {
    std::lock_guard lock(state_->mu);
    return state_->colour;
}

void SimAtk::setAnswering(bool on) {
    std::lock_guard lock(state_->mu);
    state_->answering = on;
}

void SimAtk::unplugAfterColour(int n) {
    std::lock_guard lock(state_->mu);
    // Only colour packets that were taken count down: 3 unplugs after the third, while 0 or less
    // never does.
    state_->unplugIn = n;
}

}  // namespace ovik::sim
