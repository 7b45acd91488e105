/*
 * Simulates an Eweadn keyboard behind a simulated HID device. The constructor turns a profile into
 * a device and hooks its output callback; each report written to it lands in State::onOutput,
 * which updates the kept settings, colour table, direct colours and zone colours and pushes a
 * reply where the packet has one. The accessors read that same state under its mutex and return
 * copies. The board list at the end supplies ready profiles by board id.
 */
#include "drivers/eweadn/sim/sim_eweadn.h"

#include <algorithm>
#include <map>

namespace ovik::sim {

namespace {

constexpr size_t kReport = 64;
constexpr size_t kPages = 9;
constexpr size_t kPageLeds = 15;
constexpr uint8_t kTableMode = 0x14;

using Bytes = SimEweadn::Bytes;

Bytes reply(std::initializer_list<uint8_t> head) {
    Bytes r(head);
    r.resize(kReport, 0);
    return r;
}

}  // namespace

// Shared between the SimEweadn object and the device's output callback. The frame count and
// tableShown move only with the last page of a key-colour update, or through leaveTakenOver, so a
// half-written update changes neither.
struct SimEweadn::State {
    mutable std::mutex mu;  // guards every field below
    SimEweadnProfile profile;
    Bytes settings;                 // 10 bytes
    std::vector<Bytes> table;       // 9 pages of 60 bytes
    Bytes direct;                   // 126 LEDs of (b, g, r, alpha)
    std::map<int, Bytes> zoneLeds;  // per area, 4 bytes per zone LED
    std::vector<Bytes> settingsWrites;
    int frames = 0;
    int strange = 0;
    bool handedBack = false;
    bool tableShown = false;  // the last complete update went to the colour table
    int unplugIn = -1;

    void onOutput(platform::SimDevice& dev, const platform::SimReport& r);
};

// Cells are blue, green, red, 0xFF: the first LED of page 0 is 80 20 00 FF, the last cell of page
// 8 is CE 2E 08 FF. The result must be the same on every call, because handedBack compares the
// current table with a fresh one.
std::vector<Bytes> SimEweadn::factoryTable() {
    std::vector<Bytes> pages(kPages, Bytes(kPageLeds * 4));
    for (size_t p = 0; p < kPages; ++p) {
        for (size_t k = 0; k < kPageLeds; ++k) {
            // A soft blue wave: what the keyboard shows out of the box.
            pages[p][4 * k] = uint8_t(0x80 + p * 8 + k);
            pages[p][4 * k + 1] = uint8_t(0x20 + k);
            pages[p][4 * k + 2] = uint8_t(p);
            pages[p][4 * k + 3] = 0xFF;
        }
    }
    return pages;
}

SimEweadn::SimEweadn(platform::SimHid& hid, SimEweadnProfile profile)
    : state_(std::make_shared<State>()) {
    state_->profile = profile;
    // Kept in the form of a 05 01 reply, head included, so a settings read only has to pad it to
    // 64 bytes. Writes replace bytes 4 to 9 and leave the head alone.
    state_->settings = {0x05,
                        0x01,
                        0x00,
                        0x00,
                        profile.lampSwitch,
                        profile.mode,
                        profile.bright,
                        profile.tail[0],
                        profile.tail[1],
                        profile.tail[2]};
    state_->table = factoryTable();
    state_->direct.assign(kLeds * 4, 0);
    for (const auto& z : profile.zones)
        state_->zoneLeds[z.area].assign(size_t(z.rows) * z.cols * 4, 0);

    platform::SimDeviceProfile def;
    def.vendorId = profile.vid;
    def.productId = profile.pid;
    def.product = profile.product;
    def.usagePage = profile.usagePage;
    def.usage = profile.usage;
    def.maxInputReportSize = kReport;
    def.maxOutputReportSize = kReport;
    dev_ = hid.add(def);
    // The callback captures the shared state rather than this object, so the state lives as long
    // as either still holds it.
    dev_->onOutput([s = state_](platform::SimDevice& dev, const platform::SimReport& r) {
        s->onOutput(dev, r);
    });
}

// Applies one report and picks its answer under the lock, then counts down to a planned
// unplugging, then calls the device. The lock is free again before unplug or pushInput, so
// whatever those calls set off can take the mutex itself.
void SimEweadn::State::onOutput(platform::SimDevice& dev, const platform::SimReport& r) {
    Bytes p = r.bytes;
    // Requests may be as short as four bytes; padding lets the branches below index up to byte 63
    // without checks.
    p.resize(kReport, 0);
    std::optional<Bytes> answer;
    {
        std::lock_guard g(mu);
        const uint8_t g0 = p[0], c = p[1], b2 = p[2], b3 = p[3];
        if (g0 == 0x01 && c >= 1 && c <= 3) {
            if (profile.answersHandshake) answer = reply({0x01, c, 0x00, 0x10, 0x20, 0x30});
        } else if (g0 == 0x02 && c == 0x08) {
            Bytes a = reply({0x02, 0x08, 0x00, uint8_t(profile.zones.size())});
            // Each entry takes four bytes from byte 4 on, so the bound stops after fifteen: entry
            // 14 ends at byte 63.
            for (size_t i = 0; i < profile.zones.size() && 7 + 4 * i < kReport; ++i) {
                a[4 + 4 * i] = profile.zones[i].area;
                a[6 + 4 * i] = profile.zones[i].rows;
                a[7 + 4 * i] = profile.zones[i].cols;
            }
            answer = a;
        } else if (g0 == 0x02 && c == 0x0A) {
            answer = reply({0x02, 0x0A, 0x00, profile.dual});
        } else if (g0 == 0x02 && c == 0x0B) {
            answer = reply({0x02, 0x0B, 0x00, profile.spaceCode});
        } else if (g0 == 0x03 && c == 0x01 && b3 < 6) {
            Bytes a = reply({0x03, 0x01, 0x00, b3});
            for (size_t j = 0; j < 21; ++j) {
                const int led = b3 * 21 + int(j);
                // Codes go out low byte first. LED 22 is entry 1 of page 1 and gets 0x0416, sent
                // as 16 04 in bytes 6 and 7; the LED chosen as escLed gets 29 00 instead.
                const unsigned usage = led == profile.escLed ? 0x29u : 0x0400u + unsigned(led);
                a[4 + 2 * j] = uint8_t(usage & 0xFF);
                a[5 + 2 * j] = uint8_t(usage >> 8);
            }
            answer = a;
        } else if (g0 == 0x05 && c == 0x01) {
            if (profile.answersSettings) {
                if (b2 == 0) {
                    Bytes a = settings;
                    a.resize(kReport, 0);
                    answer = a;
                } else {
                    // An area the profile does not have gets no answer, and the read is not
                    // counted as strange either.
                    for (const auto& z : profile.zones) {
                        if (z.area == b2)
                            answer = reply({0x05, 0x01, b2, 0x00, z.on, 0x02, 0x64, 0, 0, 0});
                    }
                }
            }
        } else if (g0 == 0x05 && c == 0x02 && b2 == 0 && b3 == 0) {
            // The keyboard keeps what it is told: switch, mode, brightness and the rest.
            std::copy(p.begin() + 4, p.begin() + 10, settings.begin() + 4);
            settingsWrites.emplace_back(p.begin() + 4, p.begin() + 10);
            // Leaving table mode is what marks a hand-back. Switching into it does not clear the
            // flag; the last page of the next frame does.
            if (settings[5] != kTableMode) handedBack = true;
            answer = reply({0x05, 0x02, 0x00, 0x00});
        } else if (g0 == 0x05 && c == 0x03 && b2 == 0 && b3 < kPages) {
            Bytes a = {0x05, 0x03, 0x00, b3};
            // The 4-byte head and the 60-byte page make exactly 64 bytes, so no padding is needed.
            a.insert(a.end(), table[b3].begin(), table[b3].end());
            answer = a;
        } else if (g0 == 0x05 && c == 0x04 && b2 == 0 && b3 < kPages) {
            std::copy(p.begin() + 4, p.begin() + 64, table[b3].begin());
            // Pages are stored in any mode, but only page 8 in table mode completes a frame.
            // Restoring the table while still in that mode therefore counts as a frame and clears
            // handedBack, so the settings record has to follow the pages for the hand-back to
            // register.
            if (b3 == kPages - 1 && settings[5] == kTableMode) {
                ++frames;
                handedBack = false;
                tableShown = true;
            }
            answer = reply({0x05, 0x04, 0x00, b3});
        } else if (g0 == 0x05 && c == 0x05 && b3 < kPages) {
            if (b2 == 0) {
                for (size_t k = 0; k < kPageLeds; ++k) {
                    const size_t n = b3 * kPageLeds + k;
                    // Page 8 covers positions 120 to 134; those past LED 125 are dropped.
                    if (n < kLeds) std::copy_n(p.begin() + 4 + 4 * k, 4, direct.begin() + 4 * n);
                }
                if (b3 == kPages - 1) {
                    ++frames;
                    handedBack = false;
                    tableShown = false;
                }
            } else if (auto it = zoneLeds.find(b2); it != zoneLeds.end()) {
                for (size_t k = 0; k < kPageLeds; ++k) {
                    const size_t i = b3 * kPageLeds + k;
                    // A cell is copied only if it fits whole: in a zone of 8 LEDs, i = 7 ends at
                    // byte 32 and is kept, i = 8 is skipped. Zone pages do not count as frames.
                    if (4 * i + 4 <= it->second.size())
                        std::copy_n(p.begin() + 4 + 4 * k, 4, it->second.begin() + 4 * i);
                }
            } else {
                ++strange;
            }
        } else if (g0 == 0x0A && c == 0x01 && b2 == 0x01) {
            answer =
                reply({0x0A, 0x01, 0x01, b3, 0x01, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x00, 0x01});
        } else {
            // Known commands with a page out of range end up here too, such as 05 04 with page 9,
            // because the range is part of the branch conditions.
            ++strange;
        }
    }
    bool pull = false;
    {
        std::lock_guard g(mu);
        // Every report counts, strange ones included. The one that reaches zero has already
        // changed the state, but its reply is lost because the device goes first.
        if (unplugIn > 0 && --unplugIn == 0) pull = true;
    }
    if (pull) {
        dev.unplug();
        return;
    }
    if (answer) dev.pushInput(std::move(*answer));
}

// With n = 1 the next report is the last one taken; zero or a negative n cancels a pending
// unplugging.
void SimEweadn::unplugAfter(int n) {
    std::lock_guard g(state_->mu);
    state_->unplugIn = n;
}

Bytes SimEweadn::settings() const {
    std::lock_guard g(state_->mu);
    return state_->settings;
}

// Changes the record directly, without a packet: settingsWrites and handedBack stay as they were.
void SimEweadn::setSettings(uint8_t lampSwitch, uint8_t mode, uint8_t bright) {
    std::lock_guard g(state_->mu);
    state_->settings[4] = lampSwitch;
    state_->settings[5] = mode;
    state_->settings[6] = bright;
}

std::vector<Bytes> SimEweadn::table() const {
    std::lock_guard g(state_->mu);
    return state_->table;
}

std::array<uint8_t, 3> SimEweadn::directLed(size_t n) const {
    std::lock_guard g(state_->mu);
    if (n >= kLeds) return {0, 0, 0};
    const uint8_t* c = state_->direct.data() + 4 * n;
    return {c[2], c[1], c[0]};
}

std::array<uint8_t, 3> SimEweadn::zoneLed(int area, size_t i) const {
    std::lock_guard g(state_->mu);
    const auto it = state_->zoneLeds.find(area);
    if (it == state_->zoneLeds.end() || 4 * i + 4 > it->second.size()) return {0, 0, 0};
    const uint8_t* c = it->second.data() + 4 * i;
    return {c[2], c[1], c[0]};
}

// Tells a dark LED from one not written: decoPage sends dark LEDs as 00 00 00 FF, giving 255 here,
// while an untouched cell or one past the zone's end gives 0. zoneLed returns black for all of
// them.
uint8_t SimEweadn::zoneAlpha(int area, size_t i) const {
    std::lock_guard g(state_->mu);
    const auto it = state_->zoneLeds.find(area);
    if (it == state_->zoneLeds.end() || 4 * i + 4 > it->second.size()) return 0;
    return it->second[4 * i + 3];
}

std::vector<Bytes> SimEweadn::settingsWrites() const {
    std::lock_guard g(state_->mu);
    return state_->settingsWrites;
}

int SimEweadn::strangePackets() const {
    std::lock_guard g(state_->mu);
    return state_->strange;
}

std::vector<uint8_t> SimEweadn::slotColors(size_t slotCount) const {
    std::lock_guard g(state_->mu);
    std::vector<uint8_t> out(slotCount * 3, 0);
    for (size_t n = 0; n < std::min(slotCount, kLeds); ++n) {
        // Reads whichever buffer the last complete update went to. LED 20 is cell 5 of table page
        // 1, at byte 20 there, but at byte 80 of the flat direct buffer. Slots past LED 125 stay
        // black.
        const uint8_t* c = state_->tableShown
                               ? state_->table[n / kPageLeds].data() + 4 * (n % kPageLeds)
                               : state_->direct.data() + 4 * n;
        out[3 * n] = c[2];
        out[3 * n + 1] = c[1];
        out[3 * n + 2] = c[0];
    }
    return out;
}

int SimEweadn::frames() const {
    std::lock_guard g(state_->mu);
    return state_->frames;
}

bool SimEweadn::handedBack() const {
    std::lock_guard g(state_->mu);
    // Both parts are needed: the flag shows that a settings write left table mode after the last
    // frame, and the comparison fails if even one table page was not put back.
    return state_->handedBack && state_->table == factoryTable();
}

// Puts the keyboard in the state of a run that ended without giving it back. The usage page tells
// the two kinds apart: colour-table boards get the table mode and a grey table, the others only
// grey direct colours, with settings and table untouched. No packet is involved, so settingsWrites
// does not grow.
bool SimEweadn::leaveTakenOver() {
    std::lock_guard g(state_->mu);
    State& s = *state_;
    if (s.profile.usagePage == 0xFF80) {
        s.settings[4] = 1;
        s.settings[5] = kTableMode;
        // A dim grey its own blue wave never has.
        for (Bytes& page : s.table) {
            for (size_t k = 0; k < kPageLeds; ++k) {
                std::fill_n(page.begin() + std::ptrdiff_t(4 * k), 3, uint8_t(0x40));
                page[4 * k + 3] = 0xFF;
            }
        }
        s.tableShown = true;
    } else {
        for (size_t n = 0; n < kLeds; ++n) {
            std::fill_n(s.direct.begin() + std::ptrdiff_t(4 * n), 3, uint8_t(0x40));
            s.direct[4 * n + 3] = 0xFF;
        }
        s.tableShown = false;
    }
    // At least one frame must seem to have been shown; a higher count is kept.
    s.frames = std::max(s.frames, 1);
    s.handedBack = false;
    return true;
}

namespace {

struct Row {
    const char* id;
    uint32_t vid, pid;
    const char* product;
    bool direct, deco;
};

// The family's keyboards as they show up on the bus.
constexpr Row kRows[] = {
    {"dk68", 0x1CA6, 0x1C2B, "DK68 Star", false, false},
    {"dk63", 0x1CA6, 0x5E01, "DK63", false, false},
    {"dk63v2", 0x1CA6, 0x1C4D, "DK63 V2", false, false},
    {"dk63v2d", 0x1CA6, 0x1C49, "DK63 V2", false, false},
    {"su66", 0x1CA6, 0x3009, "SU66 MAX", true, false},
    {"smart875he", 0x1CA6, 0x1C04, "SMART875 HE", true, false},
    {"mg75max", 0x1CA6, 0x0529, "MG75 MAX", true, false},
    {"meta60", 0x1CA6, 0x4405, "META60", true, false},
    {"ae64pro", 0x1CA6, 0x300A, "AE64 Pro", true, true},
    {"chase80rtpro", 0x1CA6, 0x1E04, "Chase80 RT Pro", true, false},
    {"ae61pro", 0x1CA6, 0x300B, "AE61 Pro", true, false},
    {"ae64max", 0x1CA6, 0x300D, "AE64 MAX", true, true},
    {"galaxy600", 0x38A6, 0x2904, "GALAXY 600", true, false},
    {"nexus61aura", 0x1CA6, 0x6A05, "Nexus 61 Aura", true, true},
};

}  // namespace

std::optional<SimEweadnProfile> simEweadnProfile(const std::string& boardId) {
    for (const Row& r : kRows) {
        if (boardId != r.id) continue;
        SimEweadnProfile s;
        s.vid = r.vid;
        s.pid = r.pid;
        s.product = r.product;
        // leaveTakenOver tests for 0xFF80 to recognise a colour-table board, so the two places
        // must change together.
        s.usagePage = r.direct ? 0xFFB0 : 0xFF80;
        s.usage = 1;
        if (r.deco) s.zones = {{1, 2, 16, 1}, {2, 1, 8, 1}};
        return s;
    }
    return std::nullopt;
}

// Built once, on the first call, in the order of kRows; the returned reference stays valid until
// the program's static objects are destroyed.
const std::vector<std::string>& simEweadnIds() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out;
        for (const Row& r : kRows) out.emplace_back(r.id);
        return out;
    }();
    return ids;
}

}  // namespace ovik::sim
