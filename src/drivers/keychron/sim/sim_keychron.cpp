/*
 * Plays a Keychron keyboard's raw HID interface in memory, so a driver can take it over and hand
 * it back without hardware. The constructor seeds a state and adds a device; an output report then
 * runs through onReport(), which reads or changes that state and pushes one reply, unless the
 * report is too short, silenced or unknown. The getters, the fault switches and the colour view
 * work on the same state under its mutex. Key lists for three boards feed ledTable() and
 * keyCodes(), which build lookups in the form onReport() uses. Snapshots taken at construction let
 * handedBack() recognise a complete restore.
 */
#include "drivers/keychron/sim/sim_keychron.h"

#include <algorithm>
#include <cmath>

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

SimKeychron::SimKeychron(platform::SimHid& hid, SimKeychronProfile profile)
    : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.profile = std::move(profile);
    const int n = s.profile.leds;
    s.effect = s.profile.effect;
    s.brightness = s.profile.brightness;
    s.type = s.profile.type;
    // The keyboard's own colours: a hue ramp, so a backup that came from
    // anywhere else shows.
    for (int i = 0; i < n; ++i) {
        // The hue wraps at 256 while saturation stays within 200 to 249 and value within 150 to
        // 249. LED 40 gets hue 280 - 256 = 24, saturation 240 and value 190.
        s.colours.push_back(uint8_t(i * 7));
        s.colours.push_back(uint8_t(200 + i % 50));
        s.colours.push_back(uint8_t(150 + i % 100));
    }
    s.regions.assign(size_t(n), 0);
    // Every fifth LED starts in region 1, so a table restored as all zeros differs from the
    // keyboard's own.
    for (int i = 0; i < n; i += 5) s.regions[size_t(i)] = 1;
    for (int g = 0; g < 2; ++g) {
        s.lists[size_t(g)].assign(40, 0);
        for (int i = 0; i < 40; i += 8) {
            // Each list holds five entries of 8 bytes. List 0 starts its entries with 3 to 7 and
            // list 1 with 4 to 8, and the second byte differs too, so lists written back in the
            // wrong order show.
            s.lists[size_t(g)][size_t(i)] = uint8_t(3 + g + i / 8);
            s.lists[size_t(g)][size_t(i) + 1] = uint8_t(0x40 + g);
        }
    }
    // The snapshots must follow the seeding above: handedBack() compares the live state with them,
    // and onReport() leaves them alone.
    s.colours0 = s.colours;
    s.regions0 = s.regions;
    s.lists0 = s.lists;
    platform::SimDeviceProfile d;
    d.vendorId = 0x3434;
    d.productId = s.profile.pid;
    d.product = s.profile.product;
    d.usagePage = 0xFF60;
    d.usage = 0x61;
    d.maxInputReportSize = s.profile.reportSize;
    d.maxOutputReportSize = s.profile.reportSize;
    dev_ = hid.add(d);
    // The callback holds its own shared pointer to the state, so the state lives as long as the
    // callback does, even if this object goes first.
    dev_->onOutput([st = state_](SimDevice& dev, const SimReport& r) { st->onReport(dev, r); });
}

// Handles one output report, whose bytes start at the command with no report id in front. Reports
// under four bytes are dropped uncounted, since the code below reads b[0] to b[3] directly; later
// bytes go through at(), which gives 0 past the end, or through a size check.
void SimKeychron::State::onReport(SimDevice& dev, const SimReport& r) {
    const auto& b = r.bytes;
    if (b.size() < 4) return;
    const auto at = [&](size_t i) -> int { return i < b.size() ? b[i] : 0; };
    std::vector<uint8_t> reply(profile.reportSize, 0);
    reply[0] = b[0];
    reply[1] = b[1];
    bool answer = true;
    {
        std::lock_guard lock(mu);
        const std::pair<int, int> key{b[0], b[1]};
        // Counting comes before the silence and refusal checks, so count() also includes commands
        // that were ignored, refused or unknown.
        ++counts[key];
        // A silenced command returns before the switch: it gets no reply and changes nothing in
        // the keyboard's state.
        if (!answering || silent.count(key) || silent.count({b[0], -1})) return;
        const bool refuse = refused.count(key) > 0;
        const int n = profile.leds;
        switch (b[0]) {
            case 0xA0:
                // The protocol number replaces the echoed second byte, so only the first byte of
                // this reply identifies the command.
                reply[1] = uint8_t(profile.protocol);
                reply[2] = 0x01;
                reply[3] = 0x02;
                break;
            case 0xA1:
                // The version text also starts at byte 1, over the echo. It is cut to the report
                // length less one, and the zero filling ends a shorter text.
                for (size_t i = 0; i < profile.version.size() && i + 1 < reply.size(); ++i)
                    reply[i + 1] = uint8_t(profile.version[i]);
                break;
            // Looks up the key code at row b[2], column b[3] and answers it high byte first: code
            // 230 comes back as 0x00, 0xE6. A position without a key, like a refusal, turns the
            // first byte into 0xFF.
            case 0x04: {
                auto it = profile.keyCodes.find({b[2], b[3]});
                if (it == profile.keyCodes.end() || refuse) {
                    reply[0] = 0xFF;
                } else {
                    reply[2] = b[2];
                    reply[3] = b[3];
                    reply[4] = uint8_t(it->second >> 8);
                    reply[5] = uint8_t(it->second);
                }
                break;
            }
            case 0x07:
                reply[2] = b[2];
                reply[3] = b[3];
                if (refuse) {
                    reply[0] = 0xFF;
                } else if (b[1] == 3 && b[2] == 1) {
                    // A brightness is written as the value kept plus one.
                    brightness = b[3] > 0 ? uint8_t(b[3] - 1) : 0;
                } else if (b[1] == 3 && b[2] == 2) {
                    effect = b[3];
                }
                break;
            // Reads give the kept value, which for brightness is one below the value written:
            // after 07 03 01 with 200, the answer is 199. A driver that read 199 must therefore
            // write 200 to restore it.
            case 0x08:
                reply[2] = b[2];
                if (refuse)
                    reply[0] = 0xFF;
                else if (b[1] == 3 && b[2] == 1)
                    reply[3] = brightness;
                else if (b[1] == 3 && b[2] == 2)
                    reply[3] = effect;
                break;
            case 0xA8: {
                // Commands under A8 report their status in byte 2, 0 for done and 1 for failed,
                // and their data starts at byte 3. A refusal leaves the switch here, before any
                // state is touched.
                reply[2] = refuse ? 1 : 0;
                if (refuse) break;
                const int s = at(2), c = at(3);
                switch (b[1]) {
                    case 0x05:
                        reply[3] = uint8_t(n);
                        break;
                    case 0x06:
                        if (!profile.table || s >= int(profile.table->size())) {
                            reply[2] = 1;
                            break;
                        }
                        // Sends one matrix row as 20 LED numbers in bytes 3 to 22. Columns past
                        // the end of a short row read 255, the mark for no LED.
                        for (size_t col = 0; col < 20 && 3 + col < reply.size(); ++col) {
                            const auto& row = (*profile.table)[size_t(s)];
                            reply[3 + col] = uint8_t(col < row.size() ? row[col] : 255);
                        }
                        break;
                    case 0x07:
                        reply[3] = type;
                        break;
                    case 0x08:
                        type = b[2];
                        break;
                    case 0x09:
                        // At most nine colours go in one packet: 3 + 9 * 3 = 30 bytes, which fits
                        // a 32-byte report. A range that runs past the last LED fails as a whole
                        // instead of being cut.
                        if (s + c > n || c > 9) {
                            reply[2] = 1;
                            break;
                        }
                        std::copy_n(colours.begin() + s * 3, c * 3, reply.begin() + 3);
                        break;
                    case 0x0A:
                        // A write also has to carry all the colours it announces. Nine need 4 + 27
                        // = 31 bytes; a shorter report fails before any colour changes.
                        if (s + c > n || c > 9 || 4 + size_t(c) * 3 > b.size()) {
                            reply[2] = 1;
                            break;
                        }
                        std::copy_n(b.begin() + 4, c * 3, colours.begin() + s * 3);
                        // A frame is counted by its packet starting at LED 0. An update that
                        // leaves that packet out, because its colours did not change, adds nothing
                        // to the count.
                        if (s == 0) ++frames;
                        break;
                    case 0x0B:
                        if (!profile.mixed) {
                            reply[2] = 1;
                            break;
                        }
                        reply[3] = uint8_t(profile.mixed->first);
                        reply[4] = uint8_t(profile.mixed->second);
                        break;
                    case 0x0C:
                        // Regions take one byte per LED, so 28 of them fill 3 + 28 = 31 bytes of
                        // the reply; the write below needs 4 + 28 = 32.
                        if (s + c > n || c > 28) {
                            reply[2] = 1;
                            break;
                        }
                        std::copy_n(regions.begin() + s, c, reply.begin() + 3);
                        break;
                    case 0x0D:
                        if (s + c > n || c > 28 || 4 + size_t(c) > b.size()) {
                            reply[2] = 1;
                            break;
                        }
                        std::copy_n(b.begin() + 4, c, regions.begin() + s);
                        break;
                    case 0x0E:
                    // Reading and writing share the addressing: list g, first entry, number of
                    // entries, with five entries of 8 bytes in a list. First 3 and count 2 cover
                    // bytes 24 to 39.
                    case 0x0F: {
                        const int g = at(2), first = at(3), k = at(4);
                        if (g > 1 || first + k > 5) {
                            reply[2] = 1;
                            break;
                        }
                        auto& list = lists[size_t(g)];
                        if (b[1] == 0x0E) {
                            // Three entries need 3 + 24 = 27 bytes, but all five need 43. With
                            // 32-byte reports a whole list therefore takes two reads.
                            if (3 + size_t(k) * 8 > reply.size()) {
                                reply[2] = 1;
                                break;
                            }
                            std::copy_n(list.begin() + first * 8, k * 8, reply.begin() + 3);
                        } else {
                            if (5 + size_t(k) * 8 > b.size()) {
                                reply[2] = 1;
                                break;
                            }
                            // The payload starts at byte 5, after the list, first entry and count.
                            // Entries outside the given range keep their bytes, so a list can be
                            // written in two parts.
                            std::copy_n(b.begin() + 5, k * 8, list.begin() + first * 8);
                        }
                        break;
                    }
                    default:
                        reply[2] = 1;
                }
                break;
            }
            default:
                answer = false;
        }
    }
    // The lock is released before the reply is pushed, so mu is not held while the device passes
    // the report on.
    if (answer) dev.pushInput(reply);
}

// Converts a firmware colour with all three parts in 0 to 255. Hue is stretched over six sectors,
// and the modulo folds 255, which lands on sector 6, back to red. Hue 170 with full saturation and
// value gives 0, 0, 255.
std::array<uint8_t, 3> SimKeychron::toRgb(uint8_t h, uint8_t s, uint8_t v) {
    const double hue = h / 255.0 * 6.0;
    const double sat = s / 255.0;
    const double val = v;
    const int sector = int(std::floor(hue)) % 6;
    const double f = hue - std::floor(hue);
    // In each sector one channel stays at val, one at the floor p, and the third falls along q or
    // rises along t. At zero saturation all of these equal val, which gives grey.
    const double p = val * (1 - sat), q = val * (1 - sat * f), t = val * (1 - sat * (1 - f));
    double r = 0, g = 0, bl = 0;
    switch (sector) {
        case 0:
            r = val, g = t, bl = p;
            break;
        case 1:
            r = q, g = val, bl = p;
            break;
        case 2:
            r = p, g = val, bl = t;
            break;
        case 3:
            r = p, g = q, bl = val;
            break;
        case 4:
            r = t, g = p, bl = val;
            break;
        default:
            r = val, g = p, bl = q;
            break;
    }
    const auto byte = [](double x) { return uint8_t(std::clamp(std::lround(x), 0L, 255L)); };
    return {byte(r), byte(g), byte(bl)};
}

namespace {

constexpr int kRows = 6, kCols = 20;
// Marks a matrix position without an LED in the table, so real LED numbers must stay below 255.
constexpr int kNoLed = 255;

// {usage, matrix row, matrix column, LED number or -1}, line by line as the
// keyboard's legends run; a key whose matrix row differs from its line's
// stands at the end of that line.
const std::vector<SimKeychronKey> kQ6Ultra = {
    {41, 0, 0, -1}, {58, 0, 1, -1}, {59, 0, 2, -1}, {60, 0, 3, -1}, {61, 0, 4, -1}, {62, 0, 5, -1}, {63, 0, 6, -1}, {64, 0, 7, -1}, {65, 0, 8, -1}, {66, 0, 9, -1}, {67, 0, 10, -1}, {68, 0, 11, -1}, {69, 0, 12, -1}, {70, 0, 14, -1}, {0, 0, 15, -1}, {0, 0, 16, -1}, {104, 0, 17, -1}, {105, 0, 18, -1}, {106, 0, 19, -1}, {107, 3, 16, -1},
    {53, 1, 0, -1}, {30, 1, 1, -1}, {31, 1, 2, -1}, {32, 1, 3, -1}, {33, 1, 4, -1}, {34, 1, 5, -1}, {35, 1, 6, -1}, {36, 1, 7, -1}, {37, 1, 8, -1}, {38, 1, 9, -1}, {39, 1, 10, -1}, {45, 1, 11, -1}, {46, 1, 12, -1}, {42, 1, 13, -1}, {73, 1, 14, -1}, {74, 1, 15, -1}, {75, 1, 16, -1}, {83, 1, 17, -1}, {84, 1, 18, -1}, {85, 1, 19, -1}, {86, 3, 15, -1},
    {43, 2, 0, -1}, {20, 2, 1, -1}, {26, 2, 2, -1}, {8, 2, 3, -1}, {21, 2, 4, -1}, {23, 2, 5, -1}, {28, 2, 6, -1}, {24, 2, 7, -1}, {12, 2, 8, -1}, {18, 2, 9, -1}, {19, 2, 10, -1}, {47, 2, 11, -1}, {48, 2, 12, -1}, {49, 2, 13, -1}, {76, 2, 14, -1}, {77, 2, 15, -1}, {78, 2, 16, -1}, {95, 2, 17, -1}, {96, 2, 18, -1}, {97, 2, 19, -1}, {87, 3, 14, 77},
    {57, 3, 0, -1}, {4, 3, 1, -1}, {22, 3, 2, -1}, {7, 3, 3, -1}, {9, 3, 4, -1}, {10, 3, 5, -1}, {11, 3, 6, -1}, {13, 3, 7, -1}, {14, 3, 8, -1}, {15, 3, 9, -1}, {51, 3, 10, -1}, {52, 3, 11, -1}, {40, 3, 12, -1}, {92, 3, 17, -1}, {93, 3, 18, -1}, {94, 3, 19, -1},
    {225, 4, 0, -1}, {29, 4, 2, -1}, {27, 4, 3, -1}, {6, 4, 4, -1}, {25, 4, 5, -1}, {5, 4, 6, -1}, {17, 4, 7, -1}, {16, 4, 8, -1}, {54, 4, 9, -1}, {55, 4, 10, -1}, {56, 4, 11, -1}, {229, 4, 12, -1}, {82, 4, 15, -1}, {89, 4, 17, -1}, {90, 4, 18, -1}, {91, 4, 19, -1}, {88, 5, 19, 107},
    {224, 5, 0, -1}, {227, 5, 1, -1}, {226, 5, 2, -1}, {44, 5, 6, -1}, {230, 5, 10, -1}, {231, 5, 11, -1}, {0, 5, 12, -1}, {228, 5, 13, -1}, {80, 5, 14, -1}, {81, 5, 15, -1}, {79, 5, 16, -1}, {98, 5, 17, -1}, {99, 5, 18, -1},
};

// The two keys with fixed numbers belong to an earlier matrix row than their line. The first three
// lines use up LEDs 0 to 53, so the key at row 2, column 18 has 54 and row 3 goes on from 55.
const std::vector<SimKeychronKey> kZ5Ultra = {
    {41, 0, 0, -1}, {58, 0, 1, -1}, {59, 0, 2, -1}, {60, 0, 3, -1}, {61, 0, 4, -1}, {62, 0, 5, -1}, {63, 0, 6, -1}, {64, 0, 7, -1}, {65, 0, 8, -1}, {66, 0, 9, -1}, {67, 0, 10, -1}, {68, 0, 11, -1}, {69, 0, 12, -1}, {76, 0, 13, -1}, {70, 0, 15, -1}, {71, 0, 16, -1}, {72, 0, 17, -1},
    {53, 1, 0, -1}, {30, 1, 1, -1}, {31, 1, 2, -1}, {32, 1, 3, -1}, {33, 1, 4, -1}, {34, 1, 5, -1}, {35, 1, 6, -1}, {36, 1, 7, -1}, {37, 1, 8, -1}, {38, 1, 9, -1}, {39, 1, 10, -1}, {45, 1, 11, -1}, {46, 1, 12, -1}, {42, 1, 13, -1}, {75, 1, 14, -1}, {83, 1, 15, -1}, {84, 1, 16, -1}, {85, 1, 17, -1}, {86, 1, 18, -1},
    {43, 2, 0, -1}, {20, 2, 1, -1}, {26, 2, 2, -1}, {8, 2, 3, -1}, {21, 2, 4, -1}, {23, 2, 5, -1}, {28, 2, 6, -1}, {24, 2, 7, -1}, {12, 2, 8, -1}, {18, 2, 9, -1}, {19, 2, 10, -1}, {47, 2, 11, -1}, {48, 2, 12, -1}, {49, 2, 13, -1}, {78, 2, 14, -1}, {95, 2, 15, -1}, {96, 2, 16, -1}, {97, 2, 17, -1},
    {57, 3, 0, -1}, {4, 3, 1, -1}, {22, 3, 2, -1}, {7, 3, 3, -1}, {9, 3, 4, -1}, {10, 3, 5, -1}, {11, 3, 6, -1}, {13, 3, 7, -1}, {14, 3, 8, -1}, {15, 3, 9, -1}, {51, 3, 10, -1}, {52, 3, 11, -1}, {40, 3, 12, -1}, {74, 3, 13, -1}, {92, 3, 15, -1}, {93, 3, 16, -1}, {94, 3, 17, -1}, {87, 2, 18, 54},
    {225, 4, 0, -1}, {29, 4, 2, -1}, {27, 4, 3, -1}, {6, 4, 4, -1}, {25, 4, 5, -1}, {5, 4, 6, -1}, {17, 4, 7, -1}, {16, 4, 8, -1}, {54, 4, 9, -1}, {55, 4, 10, -1}, {56, 4, 11, -1}, {229, 4, 12, -1}, {82, 4, 13, -1}, {89, 4, 15, -1}, {90, 4, 16, -1}, {91, 4, 17, -1},
    {224, 5, 0, -1}, {227, 5, 1, -1}, {226, 5, 2, -1}, {44, 5, 6, -1}, {230, 5, 9, -1}, {0, 5, 10, -1}, {228, 5, 11, -1}, {80, 5, 12, -1}, {81, 5, 13, -1}, {79, 5, 14, -1}, {98, 5, 16, -1}, {99, 5, 17, -1}, {88, 4, 18, 88},
};

// Usages repeat here: 5 and 44 each stand at two matrix positions, so a key is identified by its
// row and column and not by its usage. With no fixed numbers, LEDs simply follow the list order, 0
// to 88.
const std::vector<SimKeychronKey> kK15Max = {
    {41, 0, 1, -1}, {58, 0, 2, -1}, {59, 0, 3, -1}, {60, 0, 4, -1}, {61, 0, 5, -1}, {62, 0, 6, -1}, {63, 0, 7, -1}, {64, 0, 8, -1}, {65, 0, 9, -1}, {66, 0, 10, -1}, {67, 0, 11, -1}, {68, 0, 12, -1}, {69, 0, 13, -1}, {73, 0, 14, -1}, {76, 0, 15, -1},
    {0, 1, 0, -1}, {53, 1, 1, -1}, {30, 1, 2, -1}, {31, 1, 3, -1}, {32, 1, 4, -1}, {33, 1, 5, -1}, {34, 1, 6, -1}, {35, 1, 7, -1}, {36, 1, 8, -1}, {37, 1, 9, -1}, {38, 1, 10, -1}, {39, 1, 11, -1}, {45, 1, 12, -1}, {46, 1, 13, -1}, {42, 1, 14, -1}, {75, 1, 15, -1},
    {0, 2, 0, -1}, {43, 2, 1, -1}, {20, 2, 2, -1}, {26, 2, 3, -1}, {8, 2, 4, -1}, {21, 2, 5, -1}, {23, 2, 6, -1}, {28, 2, 7, -1}, {24, 2, 8, -1}, {12, 2, 9, -1}, {18, 2, 10, -1}, {19, 2, 11, -1}, {47, 2, 12, -1}, {48, 2, 13, -1}, {49, 2, 14, -1}, {78, 2, 15, -1},
    {0, 3, 0, -1}, {57, 3, 1, -1}, {4, 3, 2, -1}, {22, 3, 3, -1}, {7, 3, 4, -1}, {9, 3, 5, -1}, {10, 3, 7, -1}, {11, 3, 8, -1}, {13, 3, 9, -1}, {14, 3, 10, -1}, {15, 3, 11, -1}, {51, 3, 12, -1}, {52, 3, 13, -1}, {40, 3, 14, -1}, {74, 3, 15, -1},
    {0, 4, 0, -1}, {225, 4, 1, -1}, {29, 4, 3, -1}, {27, 4, 4, -1}, {6, 4, 5, -1}, {25, 4, 6, -1}, {5, 4, 7, -1}, {5, 4, 8, -1}, {17, 4, 9, -1}, {16, 4, 10, -1}, {54, 4, 11, -1}, {55, 4, 12, -1}, {56, 4, 13, -1}, {229, 4, 14, -1}, {82, 4, 15, -1},
    {0, 5, 0, -1}, {224, 5, 1, -1}, {227, 5, 2, -1}, {226, 5, 3, -1}, {44, 5, 5, -1}, {0, 5, 7, -1}, {44, 5, 9, -1}, {230, 5, 10, -1}, {228, 5, 11, -1}, {80, 5, 13, -1}, {81, 5, 14, -1}, {79, 5, 15, -1},
};

}  // namespace

const std::vector<SimKeychronKey>& SimKeychron::q6Ultra() {
    return kQ6Ultra;
}

const std::vector<SimKeychronKey>& SimKeychron::z5Ultra() {
    return kZ5Ultra;
}

const std::vector<SimKeychronKey>& SimKeychron::k15Max(bool iso) {
    if (!iso) return kK15Max;
    // The ISO board: Enter in place of the backslash key (row 2), # in place
    // of Enter (row 3), a shorter left Shift with the ISO backslash key
    // after it (row 4, column 2). Every key is numbered in order.
    static const std::vector<SimKeychronKey> keys = [] {
        std::vector<SimKeychronKey> out;
        // The loop works on copies, so the ANSI list stays as it is. The ISO list is built once,
        // on first use, and the returned reference stays valid afterwards.
        for (SimKeychronKey k : kK15Max) {
            if (k.row == 2 && k.col == 14) k.code = 40;
            if (k.row == 3 && k.col == 14) k.code = 50;
            out.push_back(k);
            // The place in the list matters because ledTable() numbers by order. Shift keeps LED
            // 63, the added key takes 64, and the key after it moves from 64 to 65, as do all
            // later ones by one.
            if (k.row == 4 && k.col == 1) out.push_back({100, 4, 2, -1});
        }
        return out;
    }();
    return keys;
}

// Builds the matrix of LED numbers that command A8 06 serves row by row. Keys with a fixed number
// keep it; the others take the lowest number still free, in list order.
std::vector<std::vector<int>> SimKeychron::ledTable(const std::vector<SimKeychronKey>& layout) {
    // Fixed numbers are gathered in a pass of their own, because automatic numbering can reach one
    // before its key comes up in the list. Without this, two keys could share an LED.
    std::set<int> named;
    for (const SimKeychronKey& k : layout) {
        if (k.led >= 0) named.insert(k.led);
    }
    std::vector<std::vector<int>> table(kRows, std::vector<int>(kCols, kNoLed));
    int next = 0;
    for (const SimKeychronKey& k : layout) {
        int led = k.led;
        if (led < 0) {
            while (named.count(next)) ++next;
            led = next++;
        }
        // A key outside the 6 by 20 matrix is left out of the table but has already used up its
        // number, so the keys after it are numbered as if it were there.
        if (k.row >= 0 && k.row < kRows && k.col >= 0 && k.col < kCols) {
            table[size_t(k.row)][size_t(k.col)] = led;
        }
    }
    return table;
}

std::map<std::pair<int, int>, int> SimKeychron::keyCodes(const std::vector<SimKeychronKey>& layout) {
    std::map<std::pair<int, int>, int> codes;
    // Keys with usage 0 are entered too, so reading one succeeds with code 0, whereas a position
    // without a key is answered as failed. If a position occurs twice, the later entry wins.
    for (const SimKeychronKey& k : layout) codes[{k.row, k.col}] = k.code;
    return codes;
}

// Describes a keyboard interface with the same vendor id, product id and product name as the raw
// HID device the constructor adds, so the two can appear as one product.
SimKeyboardProfile SimKeychron::keyboardProfile(const SimKeychronProfile& profile) {
    SimKeyboardProfile k;
    k.vid = 0x3434;
    k.pid = profile.pid;
    k.product = profile.product;
    k.layout = SimKeyboardProfile::Layout::numberedBoot;
    k.reportId = 1;
    return k;
}

// Returns two JSON members without the enclosing braces, which the caller has to supply. Key code
// reads are summed over every second byte of command 04, table reads only over A8 06.
std::string SimKeychron::notes() const {
    std::lock_guard lock(state_->mu);
    int codeReads = 0;
    for (const auto& [key, n] : state_->counts) {
        if (key.first == 0x04) codeReads += n;
    }
    const auto it = state_->counts.find({0xA8, 0x06});
    const int tableReads = it == state_->counts.end() ? 0 : it->second;
    return "\"keyCodeReads\":" + std::to_string(codeReads) +
           ",\"ledTableReads\":" + std::to_string(tableReads);
}

uint8_t SimKeychron::effect() const {
    std::lock_guard lock(state_->mu);
    return state_->effect;
}
uint8_t SimKeychron::brightness() const {
    std::lock_guard lock(state_->mu);
    return state_->brightness;
}
uint8_t SimKeychron::type() const {
    std::lock_guard lock(state_->mu);
    return state_->type;
}
// Gives a copy in the firmware's hue, saturation and value, three bytes per LED; slotColors()
// gives the RGB view.
std::vector<uint8_t> SimKeychron::colours() const {
    std::lock_guard lock(state_->mu);
    return state_->colours;
}
std::vector<uint8_t> SimKeychron::regions() const {
    std::lock_guard lock(state_->mu);
    return state_->regions;
}
std::array<std::vector<uint8_t>, 2> SimKeychron::lists() const {
    std::lock_guard lock(state_->mu);
    return state_->lists;
}
std::vector<uint8_t> SimKeychron::initialColours() const {
    std::lock_guard lock(state_->mu);
    return state_->colours0;
}
int SimKeychron::count(uint8_t b0, uint8_t b1) const {
    std::lock_guard lock(state_->mu);
    auto it = state_->counts.find({b0, b1});
    return it == state_->counts.end() ? 0 : it->second;
}
// From now on the command is answered as failed and changes nothing: 0xFF in byte 0 for 04, 07 and
// 08, status 1 for A8. Commands A0 and A1 do not look at this. No method here takes a refusal
// back.
void SimKeychron::refuse(uint8_t b0, uint8_t b1) {
    std::lock_guard lock(state_->mu);
    state_->refused.insert({b0, b1});
}
void SimKeychron::silence(uint8_t b0, uint8_t b1) {
    std::lock_guard lock(state_->mu);
    state_->silent.insert({b0, b1});
}
// Switching off makes the keyboard ignore every command while still counting them. The state is
// kept, so switching on again resumes where it stood.
void SimKeychron::setAnswering(bool on) {
    std::lock_guard lock(state_->mu);
    state_->answering = on;
}

// Shows what the LEDs would display as RGB, three bytes per slot. Slots beyond the LED count stay
// black, and brightness is not applied.
std::vector<uint8_t> SimKeychron::slotColors(size_t slotCount) const {
    std::lock_guard lock(state_->mu);
    const State& s = *state_;
    std::vector<uint8_t> out(slotCount * 3, 0);
    const bool mixed = s.effect == 24;
    for (size_t i = 0; i < slotCount && i < size_t(s.profile.leds); ++i) {
        // Under effect 24 an LED in region 1 is taken as dark, whatever colour is stored for it.
        // The entries in the effect lists are not consulted.
        if (mixed && s.regions[i] == 1) continue;
        const auto c = toRgb(s.colours[i * 3], s.colours[i * 3 + 1], s.colours[i * 3 + 2]);
        std::copy(c.begin(), c.end(), out.begin() + std::ptrdiff_t(i * 3));
    }
    return out;
}

int SimKeychron::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

// True once everything a driver may change is back at its starting value. At least one frame must
// have been counted, or a keyboard nobody touched would pass as handed back.
bool SimKeychron::handedBack() const {
    std::lock_guard lock(state_->mu);
    const State& s = *state_;
    return s.frames > 0 && s.effect == s.profile.effect && s.brightness == s.profile.brightness &&
           s.type == s.profile.type && s.colours == s.colours0 && s.regions == s.regions0 &&
           s.lists == s.lists0;
}

// Puts the keyboard in the state left by a session that ended without its hand-back. The snapshots
// stay untouched, so handedBack() still measures against the keyboard's own settings.
bool SimKeychron::leaveTakenOver() {
    std::lock_guard lock(state_->mu);
    State& s = *state_;
    const bool perKey = s.profile.version.find("-QV") != std::string::npos;
    // The dark-region setup needs a version without "-QV" and a mixed pair of exactly 2 and 5.
    // Other profiles only get effect 23, leaving regions, lists and brightness as they were.
    const bool black = !perKey && s.profile.mixed == std::pair{2, 5};
    s.type = 0;
    // A dim grey the hue ramp of its own never has.
    for (size_t i = 0; i < s.colours.size(); i += 3) {
        s.colours[i] = 0;
        s.colours[i + 1] = 0;
        s.colours[i + 2] = 0x40;
    }
    if (black) {
        s.effect = 24;
        std::fill(s.regions.begin(), s.regions.end(), uint8_t(1));
        // Region 0 per-key (23, 0, FF, 128, 5000), region 1 dark (19, 170, FF, 255, 5000).
        s.lists[0] = {23, 0, 0xFF, 128, 0x88, 0x13, 0, 0};
        s.lists[1] = {19, 170, 0xFF, 255, 0x88, 0x13, 0, 0};
        // Each list above has one 8-byte entry, with 0x88, 0x13 being 5000 low byte first. Padding
        // to 40 adds four empty entries and keeps the length that A8 0E and A8 0F index into.
        s.lists[0].resize(40, 0);
        s.lists[1].resize(40, 0);
        // This is what remains after a write of 255, since a brightness is kept one lower than
        // written.
        s.brightness = 254;
    } else {
        s.effect = 23;
    }
    // Guarantees a counted frame without lowering a higher count, so handedBack() depends on the
    // restored values alone.
    s.frames = std::max(s.frames, 1);
    return true;
}

}  // namespace ovik::sim
