/*
 * Turns colour frames into ATK packets and reads facts out of replies, without any I/O. A frame
 * first goes through ledBytes(), whose flat RGB buffer colourPacket() then slices by row; rows(),
 * rowLength() and perPacket() give the limits for those slices. allowed() checks a packet before
 * report() pads it, since the padding would break its exact length tests.
 */
#include "drivers/atk/atk_proto.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/atk/atk_table.h"

namespace ovik::AtkCodec {

namespace T = AtkTable;

namespace {

bool startsWith(std::span<const uint8_t> bytes, std::span<const uint8_t> head) {
    return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin());
}

}  // namespace

bool allowed(std::span<const uint8_t> p) {
    if (p.empty()) return false;
    if (std::ranges::equal(p, T::versionQuery)) return true;
    if (std::ranges::equal(p, T::modeRead)) return true;
    if (startsWith(p, T::modeWrite)) return p.size() == T::modeWrite.size() + T::modeLength;
    if (p[0] == T::colour1D) {
        // The size test comes first so that the count byte exists when it is read. Two LEDs after
        // the four-byte head make exactly 10 bytes.
        return p.size() >= T::head1D && p[3] >= 1 && p.size() == T::head1D + 3 * size_t(p[3]);
    }
    if (p[0] == T::colour20) {
        return p.size() >= T::head20 && p[1] == T::colour20Second && p[4] >= 1 &&
               p.size() == T::head20 + 3 * size_t(p[4]);
    }
    return false;
}

void report(std::span<const uint8_t> packet, size_t length, std::vector<uint8_t>& out) {
    // The packet must not be a view of `out`, which is overwritten here before the copy.
    out.assign(length, 0);
    std::copy_n(packet.begin(), std::min(length, packet.size()), out.begin());
}

int version(std::span<const uint8_t> reply) {
    if (reply.size() < T::versionAt + 2) return 0;
    char text[8];
    std::snprintf(text, sizeof text, "%x%02x", unsigned(reply[T::versionAt]),
                  unsigned(reply[T::versionAt + 1]));
    int v = 0;
    for (const char* c = text; *c; ++c) {
        // Hex letters have no decimal reading: 02 05 gives 205, but 0A 05 gives 0.
        if (*c < '0' || *c > '9') return 0;
        v = v * 10 + (*c - '0');
    }
    return v;
}

std::optional<Mode> mode(std::span<const uint8_t> reply) {
    // The head is checked too, so a reply to another command is not taken for mode bytes.
    if (reply.size() < T::modeAt + T::modeLength || !startsWith(reply, T::modeRead)) {
        return std::nullopt;
    }
    Mode m{};
    std::copy_n(reply.begin() + T::modeAt, T::modeLength, m.begin());
    return m;
}

std::array<uint8_t, 9> modeRestore(const Mode& m) {
    // Nine bytes leave room for a three-byte head and the six mode bytes; a longer head would
    // write past the end.
    std::array<uint8_t, 9> p{};
    std::copy(T::modeWrite.begin(), T::modeWrite.end(), p.begin());
    std::copy(m.begin(), m.end(), p.begin() + T::modeWrite.size());
    return p;
}

int perPacket(uint8_t cmd, int outLen, int version) {
    // An outLen of 65 leaves 64 bytes: (64 - 5) / 3 = 19 LEDs here, while the four-byte head below
    // has room for 20 before the firmware's cap.
    if (cmd == T::colour20) return (outLen - 1 - int(T::head20)) / 3;
    const int cap = version < T::newFirmware ? T::capOld : T::capNew;
    return std::min((outLen - 1 - int(T::head1D)) / 3, cap);
}

int rows(const AtkModel& m) {
    // Rounds up so that a partly filled last row counts: 70 LEDs in 14 columns give 5 rows, 71
    // give 6.
    return m.cols > 0 ? (m.leds + m.cols - 1) / m.cols : 0;
}

int rowLength(const AtkModel& m, int r) {
    int len = m.cols;
    if (m.rowLens) len = r < int(m.rowLens->size()) ? (*m.rowLens)[size_t(r)] : 0;
    // The last term cuts the row at the end of the LEDs and goes negative for rows beyond them,
    // hence the floor at 0.
    return std::max(0, std::min({m.cols, len, m.leds - r * m.cols}));
}

void ledBytes(const AtkModel& m, const Frame& frame, bool builtinExtra, std::vector<uint8_t>& out) {
    const size_t size = size_t(std::max(0, m.leds)) * 3;
    out.assign(size, 0);
    std::copy_n(frame.begin(), std::min(size, frame.size()), out.begin());
    if (builtinExtra) {
        for (const auto& [led, owner] : m.extra()) {
            if (led < 0 || owner < 0) continue;
            if (frame.size() < size_t(owner + 1) * 3 || out.size() < size_t(led + 1) * 3) continue;
            uint8_t* own = out.data() + led * 3;
            // An extra LED shows its owner only where the effect left it dark.
            if (own[0] != 0 || own[1] != 0 || own[2] != 0) continue;
            // Read from the frame and not from `out`, so an extra LED filled earlier in this loop
            // never passes its colour on.
            std::copy_n(frame.begin() + owner * 3, 3, own);
        }
    }
    // Boosting comes last, so that copied owner colours are lifted exactly once like the rest.
    if (m.boost) {
        const auto& lut = Atk::boostLUT();
        for (uint8_t& b : out) b = lut[b];
    }
}

void colourPacket(uint8_t cmd, int row, int start, int n, int cols, std::span<const uint8_t> leds,
                  std::vector<uint8_t>& out) {
    out.clear();
    if (cmd == T::colour20) {
        out = {T::colour20, T::colour20Second, uint8_t(row), uint8_t(start), uint8_t(n)};
    } else {
        out = {T::colour1D, uint8_t(row), uint8_t(start), uint8_t(n)};
    }
    // Rows lie `cols` slots apart even where they are shorter: with 14 columns, row 1 starts at
    // byte 42.
    const size_t from = (size_t(row) * size_t(cols) + size_t(start)) * 3;
    for (size_t i = 0; i < size_t(n) * 3; ++i) {
        // LEDs past the buffer are sent black, which keeps the length in step with the count that
        // allowed() checks. n has to fit in a byte, or the two would differ.
        out.push_back(from + i < leds.size() ? leds[from + i] : 0);
    }
}

}  // namespace ovik::AtkCodec

namespace ovik::Atk {

const std::array<uint8_t, 256>& boostLUT() {
    static const std::array<uint8_t, 256> lut = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            // 0 and 255 map to themselves, while 64 becomes 97.
            const double v = 255.0 * std::pow(i / 255.0, 0.7);
            t[size_t(i)] = uint8_t(std::min(255.0, std::floor(v + 0.5)));
        }
        return t;
    }();
    return lut;
}

}  // namespace ovik::Atk
