/*
 * Turns a frame into the packets of one upload and reads the keyboard's status replies.
 * buildTable() fills the colour table, applySpare() may then add LED 4 a second time, and
 * tablePacket() cuts the result into reports, framed by the start and commit commands. allowed()
 * checks finished packets against the same layout, so a change to the record format has to be made
 * in both places.
 */
#include "drivers/sonix/sonix_proto.h"

#include <algorithm>
#include <set>

namespace ovik::SonixProto {

std::vector<uint8_t> head(int countAt) {
    // Sized so that the count is the last byte: countAt 8 gives nine bytes, 04 20, six zeros and
    // 08. countAt has to be at least 2, or the count lands on the 20.
    std::vector<uint8_t> out(size_t(std::max(countAt, 1)) + 1, 0);
    out[0] = kCmd;
    out[1] = kStart;
    out[out.size() - 1] = kPacketCount;
    return out;
}

namespace {

void putGuard(Packet& p, const Rgb& f3) {
    p[kGuardAt] = kF3Led;
    std::copy(f3.begin(), f3.end(), p.begin() + kGuardAt + 1);
}

}  // namespace

std::optional<Packet> startCommand(std::span<const uint8_t> h, std::optional<Rgb> guard) {
    if (h.size() > kPacketSize) return std::nullopt;
    Packet p{};
    std::copy(h.begin(), h.end(), p.begin());
    // The guard goes in last and replaces bytes 4 to 7 of the head, so the count has to lie
    // outside them.
    if (guard) putGuard(p, *guard);
    return p;
}

Packet commitCommand(std::optional<Rgb> guard) {
    Packet p{};
    p[0] = kCmd;
    p[1] = kCommit;
    if (guard) putGuard(p, *guard);
    return p;
}

void buildTable(std::span<const uint8_t> frame, Table& out) {
    // Clears what an earlier frame left, the spare record included.
    out.fill(0);
    for (int led = kFirstLed; led <= kLastLed; ++led) {
        const size_t at = size_t(led) * 3;
        // Later LEDs lie further on, so the first one missing ends the loop. A 30-byte frame holds
        // slots 0 to 9: LED 9 ends at byte 30, LED 10 would need 33.
        if (frame.size() < at + 3) break;
        uint8_t* rec = out.data() + size_t(led) * kRecordSize;
        rec[0] = uint8_t(led);
        rec[1] = frame[at];
        rec[2] = frame[at + 1];
        rec[3] = frame[at + 2];
    }
}

std::span<const uint8_t> tablePacket(const Table& table, size_t p) {
    // A view into `table`, which must outlive it; p must be below kTablePackets. Packet 1 carries
    // records 16 to 31.
    return std::span<const uint8_t>(table).subspan(p * kPacketSize, kPacketSize);
}

std::optional<int> spareRecord(const KeySlots& keys) {
    std::set<int64_t> used;
    for (const KeySlot& k : keys) used.insert(k.slot);
    for (int led = kSpareHigh; led >= kSpareLow; --led) {
        if (!used.count(led)) return led;
    }
    return std::nullopt;
}

void applySpare(Table& table, int spare, std::span<const uint8_t> frame) {
    if (spare < 0 || size_t(spare) >= kRecords) return;
    const auto f3 = f3Of(frame);
    if (!f3) return;
    uint8_t* rec = table.data() + size_t(spare) * kRecordSize;
    // Only the colour decides: a record that buildTable() numbered but left black counts as empty.
    // This must therefore run after buildTable(), which would also wipe the spare.
    if (rec[1] != 0 || rec[2] != 0 || rec[3] != 0) return;
    rec[0] = kF3Led;
    rec[1] = (*f3)[0];
    rec[2] = (*f3)[1];
    rec[3] = (*f3)[2];
}

std::optional<Rgb> f3Of(std::span<const uint8_t> frame) {
    const size_t at = size_t(kF3Led) * 3;
    if (frame.size() < at + 3) return std::nullopt;
    return Rgb{frame[at], frame[at + 1], frame[at + 2]};
}

bool ready(std::span<const uint8_t> status, bool readyAt4) {
    if (status.size() > kStatusReadyAt && status[kStatusReadyAt] == kReady) return true;
    return readyAt4 && status.size() > kStatusReadyAt4 && status[kStatusReadyAt4] == kReady;
}

bool dropped(std::span<const uint8_t> status) {
    return status.size() > kStatusReadyAt && status[kStatusReadyAt] == kDropped;
}

bool allowed(PacketKind kind, std::span<const uint8_t> bytes, size_t packetIndex) {
    if (bytes.size() > kPacketSize) return false;
    switch (kind) {
        case PacketKind::command: {
            if (bytes.size() < 2) return false;
            return std::any_of(kCommands.begin(), kCommands.end(),
                               [&](const auto& c) { return bytes[0] == c[0] && bytes[1] == c[1]; });
        }
        case PacketKind::table: {
            if (packetIndex >= kTablePackets) return false;
            const size_t perPacket = kPacketSize / kRecordSize;
            for (size_t i = 0; i * kRecordSize < bytes.size(); ++i) {
                // The record's number in the whole table: entry 3 of packet 2 is record 2 * 16 + 3
                // = 35, so its LED byte may be 0, 35 or 4.
                const size_t record = packetIndex * perPacket + i;
                const uint8_t led = bytes[i * kRecordSize];
                if (led != 0 && led != record && led != kF3Led) return false;
            }
            return true;
        }
        case PacketKind::empty:
            return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
    }
    return false;
}

}  // namespace ovik::SonixProto
