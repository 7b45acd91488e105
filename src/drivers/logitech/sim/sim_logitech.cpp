/*
 * Simulates the two keyboards on a simulated HID service, from their descriptors to the colours
 * their keys would show. Output reports reach State::onReport through a callback; it checks the
 * bytes, stages key colours and moves them to the shown state when a frame ends. The G813 also
 * answers requests, while the G610 only listens. The public methods read that state or set up
 * faults such as silence and unplugging. State is shared with the callback and guarded by its
 * mutex, so the methods may run on another thread than the reports.
 */
#include "drivers/logitech/sim/sim_logitech.h"

#include <algorithm>

#include "platform/hid/hid_descriptor_builder.h"

namespace ovik::sim {

using platform::HidDescriptorBuilder;
using platform::SimDevice;
using platform::SimReport;

// clang-format off
const std::array<LogitechKey, 114> kLogitechKeys = {{
    {0, 180}, {0, 181}, {0, 182}, {0, 183}, {0, 184}, {0, 210}, {0, 158}, {0, 155}, {0, 157}, {0, 156}, {41, 38}, {58, 55}, {59, 56}, {60, 57}, {61, 58}, {62, 59}, {63, 60}, {64, 61}, {65, 62}, {66, 63}, {67, 64}, {68, 65}, {69, 66}, {70, 67}, {71, 68}, {72, 69}, {53, 50}, {30, 27}, {31, 28}, {32, 29}, {33, 30}, {34, 31}, {35, 32}, {36, 33}, {37, 34}, {38, 35}, {39, 36}, {45, 42}, {46, 43}, {42, 39}, {73, 70}, {74, 71}, {75, 72}, {83, 80}, {84, 81}, {85, 82}, {86, 83}, {43, 40}, {20, 17}, {26, 23}, {8, 5}, {21, 18}, {23, 20}, {28, 25}, {24, 21}, {12, 9}, {18, 15}, {19, 16}, {47, 44}, {48, 45}, {49, 46}, {76, 73}, {77, 74}, {78, 75}, {95, 92}, {96, 93}, {97, 94}, {87, 84}, {57, 54}, {4, 1}, {22, 19}, {7, 4}, {9, 6}, {10, 7}, {11, 8}, {13, 10}, {14, 11}, {15, 12}, {51, 48}, {52, 49}, {40, 37}, {92, 89}, {93, 90}, {94, 91}, {225, 105}, {29, 26}, {27, 24}, {6, 3}, {25, 22}, {5, 2}, {17, 14}, {16, 13}, {54, 51}, {55, 52}, {56, 53}, {229, 109}, {82, 79}, {89, 86}, {90, 87}, {91, 88}, {88, 85}, {224, 104}, {227, 107}, {226, 106}, {44, 41}, {230, 110}, {0, 111}, {101, 98}, {228, 108}, {80, 77}, {81, 78}, {79, 76}, {98, 95}, {99, 96}}};
// clang-format on

namespace {

constexpr uint32_t kPage = 0xFF43;

// 19 is the 20-byte long report without its id byte.
std::vector<uint8_t> longCollection() {
    return HidDescriptorBuilder::vendor(kPage, 0x0602, 0x11, 19, 19, 0);
}
// 63 is the 64-byte key-group report without its id byte.
std::vector<uint8_t> groupCollection() {
    return HidDescriptorBuilder::vendor(kPage, 0x0604, 0x12, 63, 63, 0);
}
// Joins the two collections end to end, so one interface takes both report sizes.
std::vector<uint8_t> both() {
    std::vector<uint8_t> d = longCollection();
    const auto g = groupCollection();
    d.insert(d.end(), g.begin(), g.end());
    return d;
}

// The first test keeps the iterator within the vector. A full key-group report needs it: with 14
// entries the start is 8 + 56 = 64, the vector's length.
bool zerosFrom(const std::vector<uint8_t>& b, size_t at) {
    return at >= b.size() ||
           std::all_of(b.begin() + std::ptrdiff_t(at), b.end(), [](uint8_t x) { return x == 0; });
}

}  // namespace

// --- G813 ----------------------------------------------------------------------

SimG813::SimG813(platform::SimHid& hid, SimG813Profile profile)
    : state_(std::make_shared<State>()) {
    state_->profile = profile;
    // The optional plain keyboard interface has the same vendor and product ids as the lighting
    // one, so a search by ids alone finds both.
    if (profile.keyboardInterface) {
        platform::SimDeviceProfile k;
        k.vendorId = 0x046D;
        k.productId = profile.pid;
        k.product = "G813 RGB MECHANICAL GAMING KEYBOARD";
        k.descriptor = HidDescriptorBuilder::bootKeyboard();
        k.interfaceNumber = 0;
        kbd_ = hid.add(k);
    }
    platform::SimDeviceProfile d;
    d.vendorId = 0x046D;
    d.productId = profile.pid;
    d.product = "G813 RGB MECHANICAL GAMING KEYBOARD";
    d.descriptor = both();
    d.interfaceNumber = 1;
    dev_ = hid.add(d);
    // The callback holds its own reference to the state, not to this object, so a report arriving
    // after the SimG813 is gone still finds valid state.
    dev_->onOutput([st = state_](SimDevice& dev, const SimReport& r) { st->onReport(dev, r); });
}

// Handles one report in two stages: under the lock it updates the state and composes the answer,
// then it sends the answer and unplugs with the lock released.
void SimG813::State::onReport(SimDevice& dev, const SimReport& r) {
    const auto& b = r.bytes;
    // Every report of a frame is answered: the answer is built in place.
    std::array<uint8_t, 20> answer{};
    bool answered = true;
    bool pull = false;
    {
        std::lock_guard lock(mu);
        // Wrongly framed reports get no answer and do not count towards the unplug countdown. The
        // size test must stay first, as the code below reads up to byte 19.
        if (b.size() != 20 || b[0] != 0x11 || b[1] != 0xFF) {
            ++strange;
            return;
        }
        const uint8_t index = b[2];
        const uint8_t function = b[3] >> 4;
        // Echoing the first four bytes returns the feature index and the function byte with its
        // software id, by which a sender recognises its reply.
        std::copy(b.begin(), b.begin() + 4, answer.begin());
        bool known = true;
        bool keys = false;
        if (index == 0 && function == 0) {
            ++lookups;
            const uint16_t id = uint16_t(b[4] << 8 | b[5]);
            // Any other feature id gets index 0, which featureIndexOf reads as an absent feature.
            answer[4] = id == 0x8081   ? profile.perKeyIndex
                        : id == 0x8100 ? profile.onboardIndex
                                       : 0;
        } else if (index != 0 && index == profile.onboardIndex && function == 1 &&
                   (b[4] == 0x01 || b[4] == 0x02)) {
            if (b[4] == 0x02 && refuseHost) {
                // The refusal works once: clearing the flag here lets the next switch to host
                // control succeed.
                refuseHost = false;
                // Error reply: FF, then the request's index and function byte, then the error code.
                answer = {0x11, 0xFF, 0xFF, index, b[3], 0x05};
            } else if (b[4] == 0x02) {
                ++toHost;
                host = true;
                handedBack = false;
            } else {
                ++toOnboard;
                host = false;
                handedBack = true;
            }
        } else if (index != 0 && index == profile.perKeyIndex &&
                   (function == 1 || function == 6 || function == 7)) {
            // Set before the contents are judged, so an end of frame with stray parameters is also
            // silenced when key answers are off.
            keys = true;
            ++perKey[function];
            if (function == 1) {
                // Entries of key id, red, green, blue; key id 0 is padding.
                for (size_t at = 4; at + 4 <= 20 && b[at] != 0; at += 4) {
                    stage(b[at], {b[at + 1], b[at + 2], b[at + 3]});
                }
            } else if (function == 6) {
                // Bytes 4 to 6 hold the colour, leaving room for 13 ids from byte 7. A zero id is
                // padding and ends the list.
                for (size_t at = 7; at < 20 && b[at] != 0; ++at) stage(b[at], {b[4], b[5], b[6]});
            } else if (zerosFrom(b, 4)) {
                // Only staged keys change; the others keep what they showed. The copy must come
                // before the mark is cleared, or shown would take over a cleared mark and
                // slotColors would skip the key.
                for (const uint8_t id : stagedIds) {
                    shown[id] = staged[id];
                    staged[id].set = false;
                }
                stagedIds.clear();
                // Colours are taken over in either mode, but a frame counts only under host
                // control.
                if (host) {
                    ++frames;
                    handedBack = false;
                }
            } else {
                known = false;
            }
        } else {
            known = false;
        }
        if (!known) {
            // An unknown request is counted and its prepared answer replaced by an error reply,
            // with the feature index and function byte moved to bytes 3 and 4.
            ++strange;
            answer = {0x11, 0xFF, 0xFF, index, b[3], 0x02};
        }
        // With only key answers off, lookups and mode switches are still answered. The report has
        // taken effect by now, so silence hides the reply and not the change.
        if (!answering || (keys && !answeringKeys)) answered = false;
        // With the countdown at 3, the third report from then on pulls the plug. Once at zero it
        // stays off until unplugAfter sets it again.
        if (unplugIn > 0 && --unplugIn == 0) pull = true;
    }
    // Both calls come after the lock is released, so code they run may use methods that take it.
    // The answer goes first, so the last report before an unplug can still be answered.
    if (answered) dev.pushInput(std::span<const uint8_t>(answer));
    if (pull) dev.unplug();
}

// Translates from lighting ids, by which shown is indexed, to slots in table order, three bytes
// each. Keys never set and slots past the table stay black.
std::vector<uint8_t> SimG813::slotColors(size_t slotCount) const {
    std::vector<uint8_t> out(slotCount * 3, 0);
    std::lock_guard lock(state_->mu);
    for (size_t i = 0; i < slotCount && i < kLogitechKeys.size(); ++i) {
        const State::Led& led = state_->shown[kLogitechKeys[i].zone];
        if (!led.set) continue;
        std::copy(led.rgb.begin(), led.rgb.end(), out.begin() + std::ptrdiff_t(3 * i));
    }
    return out;
}

int SimG813::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

bool SimG813::handedBack() const {
    std::lock_guard lock(state_->mu);
    return state_->handedBack;
}

// Puts the state directly into what an interrupted run leaves behind. No report passes through, so
// the switch and lookup counters do not move.
bool SimG813::leaveTakenOver() {
    std::lock_guard lock(state_->mu);
    State& s = *state_;
    s.host = true;
    s.handedBack = false;
    // A dim grey on every key, as a last frame of ours.
    for (const LogitechKey& k : kLogitechKeys) s.shown[k.zone] = {true, {0x40, 0x40, 0x40}};
    // Raises the count to at least one frame without lowering a higher one.
    s.frames = std::max(s.frames, 1);
    return true;
}

bool SimG813::hostMode() const {
    std::lock_guard lock(state_->mu);
    return state_->host;
}

int SimG813::lookups() const {
    std::lock_guard lock(state_->mu);
    return state_->lookups;
}

int SimG813::hostSwitches() const {
    std::lock_guard lock(state_->mu);
    return state_->toHost;
}

int SimG813::onboardSwitches() const {
    std::lock_guard lock(state_->mu);
    return state_->toOnboard;
}

int SimG813::perKey(uint8_t function) const {
    std::lock_guard lock(state_->mu);
    // A lookup with find leaves the map unchanged for a function not seen yet, which indexing
    // would not.
    auto it = state_->perKey.find(function);
    return it == state_->perKey.end() ? 0 : it->second;
}

int SimG813::strange() const {
    std::lock_guard lock(state_->mu);
    return state_->strange;
}

// Switching this off suppresses every reply, error replies included, while reports are still
// carried out.
void SimG813::setAnswering(bool on) {
    std::lock_guard lock(state_->mu);
    state_->answering = on;
}

void SimG813::setAnsweringKeys(bool on) {
    std::lock_guard lock(state_->mu);
    state_->answeringKeys = on;
}

// The setting waits for the next request for host control; switches back to on-board mode leave it
// in place.
void SimG813::refuseHost(bool on) {
    std::lock_guard lock(state_->mu);
    state_->refuseHost = on;
}

void SimG813::unplugAfter(int n) {
    std::lock_guard lock(state_->mu);
    state_->unplugIn = n;
}

// --- G610 ----------------------------------------------------------------------

SimG610::SimG610(platform::SimHid& hid, SimG610Profile profile)
    : state_(std::make_shared<State>()) {
    platform::SimDeviceProfile d;
    d.vendorId = 0x046D;
    d.productId = profile.pid;
    d.product = "Gaming Keyboard G610";
    d.interfaceNumber = 1;
    // A split keyboard shows its two collections as two interfaces; otherwise a single interface
    // carries both.
    d.descriptor = profile.split ? groupCollection() : both();
    d.serialNumber = profile.serial;
    big_ = hid.add(d);
    if (profile.split) {
        // The profile is reused, so the second interface keeps the same ids, product name and
        // serial number.
        d.descriptor = longCollection();
        d.interfaceNumber = 2;
        // Another interface of the same keyboard, on the same port.
        d.locationId = big_->info().locationId;
        small_ = hid.add(d);
    } else {
        small_ = big_;
    }
    // The state refers to the devices weakly, as onReport's lock() shows. The handler given to
    // them holds the state, so strong references here would form a cycle that never frees.
    state_->devices = {big_, small_};
    const auto take = [st = state_](SimDevice&, const SimReport& r) { st->onReport(r); };
    big_->onOutput(take);
    // Without a split both pointers name one device, which already has its handler.
    if (small_ != big_) small_->onOutput(take);
}

void SimG610::State::onReport(const SimReport& r) {
    const auto& b = r.bytes;
    bool pull = false;
    {
        std::lock_guard lock(mu);
        // The order of the tests matters: the size makes the fixed positions readable, and the
        // count limit of 14 keeps the entries within 64 bytes.
        const bool group = b.size() == 64 && b[0] == 0x12 && b[1] == 0xFF && b[2] == 0x0C &&
                           b[3] == 0x3D && b[4] == 0 && (b[5] == 1 || b[5] == 2) && b[6] == 0 &&
                           b[7] >= 1 && b[7] <= 14 && zerosFrom(b, 8 + 4 * size_t(b[7]));
        const bool apply = b.size() == 20 && b[0] == 0x11 && b[1] == 0xFF && b[2] == 0x0C &&
                           b[3] == 0x5D && zerosFrom(b, 4);
        if (group) {
            ++groups[b[5]];
            for (size_t i = 0; i < b[7]; ++i) {
                const size_t at = 8 + 4 * i;
                ++entries[b[5]];
                // Keys are staged by group and id, so a repeated key keeps its last level. Only
                // the first of the three level bytes is stored.
                staged[{b[5], b[at]}] = b[at + 1];
            }
        } else if (apply) {
            // Media keys by their place from the left: Stop, Previous, Play, Next.
            static constexpr std::pair<uint8_t, size_t> media[] = {
                {0xB7, 6}, {0xB6, 7}, {0xCD, 8}, {0xB5, 9}};
            // An apply report moves the staged levels to their slots. Group 1 matches by key code
            // and skips code 0, which several slots share; Fn is such a slot and is reached
            // through 0xE7, a code no table row has. Group 2 uses the media table.
            for (const auto& [key, level] : staged) {
                const auto [g, id] = key;
                for (size_t s = 0; s < kLogitechKeys.size(); ++s) {
                    const int code = kLogitechKeys[s].code;
                    const bool fn = s == 106;  // Fn, lit under the right GUI key's id
                    if (g == 1 && ((code > 0 && code == id) || (fn && id == 0xE7)))
                        shown[s] = level;
                }
                if (g == 2) {
                    for (const auto& [c, slot] : media)
                        if (c == id) shown[slot] = level;
                }
            }
            // Clearing keeps old levels out of the next frame. An apply report with nothing staged
            // still counts as a frame.
            staged.clear();
            ++frames;
        } else {
            // A malformed report leaves before the countdown, so only accepted reports bring an
            // unplug closer.
            ++strange;
            return;
        }
        if (unplugIn > 0 && --unplugIn == 0) pull = true;
    }
    // Unplugging waits until the lock is released. Both entries may be the same device, and the
    // plugged() test then skips the second.
    if (pull) {
        for (const auto& w : devices)
            if (auto d = w.lock(); d && d->plugged()) d->unplug();
    }
}

std::vector<uint8_t> SimG610::slotColors(size_t slotCount) const {
    std::vector<uint8_t> out(slotCount * 3, 0);
    std::lock_guard lock(state_->mu);
    for (size_t i = 0; i < slotCount && i < state_->shown.size(); ++i) {
        const int v = state_->shown[i];
        // A negative level marks a slot without a level, which stays black.
        if (v < 0) continue;
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = uint8_t(v);
    }
    return out;
}

int SimG610::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

// There is no mode switch to look at, so the answer comes from the levels: every lit key must show
// 255 and at least one frame must have arrived. One key at 254 is enough for false.
bool SimG610::handedBack() const {
    std::lock_guard lock(state_->mu);
    // The keyboard's own lighting is its plain backlight: every lit key at full white.
    int lit = 0;
    for (size_t s = 0; s < kLogitechKeys.size(); ++s) {
        // Code 0 normally means no key to light; the exceptions are Fn at slot 106 and the media
        // keys at slots 6 to 9. leaveTakenOver repeats this test, and the two must agree.
        const bool hasKey = kLogitechKeys[s].code > 0 || s == 106 || (s >= 6 && s <= 9);
        if (!hasKey) continue;
        ++lit;
        if (state_->shown[s] != 255) return false;
    }
    return lit > 0 && state_->frames > 0;
}

// Writes a dim level to the lit keys without any report, so handedBack stays false until frames
// bring them all to 255.
bool SimG610::leaveTakenOver() {
    std::lock_guard lock(state_->mu);
    for (size_t s = 0; s < kLogitechKeys.size(); ++s) {
        const bool hasKey = kLogitechKeys[s].code > 0 || s == 106 || (s >= 6 && s <= 9);
        if (hasKey) state_->shown[s] = 0x40;
    }
    // Drops levels from an unfinished frame, which the next apply report would otherwise show.
    state_->staged.clear();
    state_->frames = std::max(state_->frames, 1);
    return true;
}

// A slot past the end gives -1, a value no received level can take.
int SimG610::levelAt(size_t slot) const {
    std::lock_guard lock(state_->mu);
    return slot < state_->shown.size() ? state_->shown[slot] : -1;
}

int SimG610::groupReports(uint8_t group) const {
    std::lock_guard lock(state_->mu);
    auto it = state_->groups.find(group);
    return it == state_->groups.end() ? 0 : it->second;
}

// Counts entries, not reports: two reports for one group with 14 and 3 entries give 17 here and 2
// in groupReports.
int SimG610::entries(uint8_t group) const {
    std::lock_guard lock(state_->mu);
    auto it = state_->entries.find(group);
    return it == state_->entries.end() ? 0 : it->second;
}

int SimG610::strange() const {
    std::lock_guard lock(state_->mu);
    return state_->strange;
}

// Key-group and apply reports both count. With n at 2, a key-group report and its apply are taken
// in full before the keyboard goes away; 0 cancels the countdown.
void SimG610::unplugAfter(int n) {
    std::lock_guard lock(state_->mu);
    state_->unplugIn = n;
}

}  // namespace ovik::sim
