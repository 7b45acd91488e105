/*
 * Simulates the K20 GT speaker as two SimHid devices and records what the program sends it. Each
 * output report on the command interface goes to Inner::onReport, which checks the frame,
 * dispatches on the command byte to block, applySet or upload, and hands back at most one reply
 * for the constructor's handler to push. A picture upload has to run start, data messages from
 * number 0 upwards, then verify; a lyric line likewise arrives as numbered packets. Everything
 * received sits in one shared Inner behind its mutex, and the public accessors return copies of
 * it.
 */
#include "drivers/k20/sim/sim_k20.h"

#include <algorithm>
#include <optional>

namespace ovik::sim {

namespace {

// The speaker's own numbers, as its protocol tables give them.
constexpr uint32_t kVendor = 0x3837;
constexpr uint32_t kProduct = 0x60C6;
constexpr uint8_t kReportId = 0xBC;
constexpr uint8_t kMagic = 0xAA;
constexpr uint8_t kCmdRequest = 0x01;  // second command byte; the first is 00
constexpr uint8_t kCmdSet = 0x02;
constexpr uint8_t kCmdUpload = 0x03;
constexpr uint8_t kCmdNotify = 0x04;
constexpr size_t kPageBytes = 1024;
// With the four bytes that precede them in a data message, 51 picture bytes fill the 55 that a
// checked frame leaves for its payload: 64 minus eight header bytes and the checksum.
constexpr size_t kChunk = 51;

// The standard CRC-32 (IEEE 802.3, reflected, polynomial EDB88320), bit by
// bit, so the check owes nothing to the program's own code.
uint32_t crc32Bitwise(const std::vector<uint8_t>& bytes) {
    // The register starts at all ones and is inverted at the end, as the standard asks. Empty
    // input therefore gives 0, and the ASCII digits 123456789 give CBF43926, which is a quick test
    // after any change here.
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

}  // namespace

// Held by shared pointer, because the output handlers keep a copy and may run after the SimK20
// object is gone. Only onReport takes the mutex; block, applySet, takeLyric and upload rely on it
// being held already and must not lock it again.
struct SimK20::Inner {
    mutable std::mutex mu;  // guards every field below
    State st;
    std::vector<SetReport> sets;
    std::map<uint8_t, int> requests;
    std::vector<Picture> pictures;
    std::vector<LyricLine> lyricLines;
    // The lyric line being put together from its packets.
    std::optional<LyricLine> lyricPending;
    // Set by a line's first packet: the packet count and byte total that the later packets must
    // repeat, and the packet number expected next.
    int lyricCount = 0, lyricNext = 0, lyricTotal = 0;
    std::vector<int> clock;
    int strange = 0;
    int dataMessages = 0;
    uint8_t startStatus = 0;
    bool silent = false;
    std::map<int, int> failData;  // message index -> failures left
    // The upload in progress.
    bool uploading = false;
    // Accepted data messages append to this picture, and it is copied into pictures only when
    // verify succeeds. nextMessage is the number expected next, counted over the whole upload and
    // not per frame.
    Picture pending;
    int expectedMessages = 0;
    int nextMessage = 0;

    // The reply frame: same pair and parameter, no check byte.
    static Bytes reply(uint8_t cmd, uint8_t param, const Bytes& payload) {
        // The payload has to fit the 56 bytes behind the header. Names and texts that came in by
        // report do, since they arrived in a frame of the same size; strings given to setState
        // must be kept as short.
        Bytes r(64, 0);
        r[0] = kReportId;
        r[1] = kMagic;
        r[2] = 0x01;
        r[3] = 0;
        // The length byte counts the parameter as well as the payload, so an empty payload is sent
        // as 1.
        r[4] = uint8_t(payload.size() + 1);
        r[5] = 0x00;
        r[6] = cmd;
        r[7] = param;
        std::copy(payload.begin(), payload.end(), r.begin() + 8);
        return r;
    }

    // Builds the payload of one state block from st. An unknown number yields an empty payload,
    // which onReport still sends, so the requester gets an answer without data.
    Bytes block(uint8_t n) const {
        switch (n) {
            case 0x00: {
                Bytes b(14, 0);
                b[0] = st.flags;
                b[1] = st.eq;
                b[2] = st.lightMode;
                b[3] = st.brightness;
                b[4] = st.cycle;
                b[11] = st.r;
                b[12] = st.g;
                b[13] = st.b;
                return b;
            }
            case 0x01: {
                Bytes b(24, 0);
                b[0] = st.screenOn;
                b[1] = st.sg;
                b[2] = st.sr;
                b[3] = st.sb;
                b[4] = st.screenMode;
                b[5] = st.theme;
                // The first eight themes fill two runs, switches at 6 to 13 and picture indexes at
                // 14 to 21. The ninth follows as a pair at 22 and 23, so the loop must stop at
                // eight.
                for (int t = 0; t < 8; ++t) {
                    b[6 + t] = st.themeOn[t];
                    b[14 + t] = st.themeIndex[t];
                }
                b[22] = st.themeOn[8];
                b[23] = st.themeIndex[8];
                return b;
            }
            case 0x10: {
                Bytes b{uint8_t(st.imageName.size())};
                b.insert(b.end(), st.imageName.begin(), st.imageName.end());
                return b;
            }
            case 0x11: {
                Bytes b{0};
                b.insert(b.end(), std::begin(st.lyric), std::end(st.lyric));
                return b;
            }
            case 0x12: {
                Bytes b(std::begin(st.textHeader), std::end(st.textHeader));
                b.push_back(uint8_t(st.text.size()));
                b.insert(b.end(), st.text.begin(), st.text.end());
                return b;
            }
            default:
                return {};
        }
    }

    // Takes one setting into the state; false for one it does not know.
    bool applySet(uint8_t param, const Bytes& p) {
        // Guards the indexing in each case below: a payload that is too short is refused before
        // the state is touched. Longer payloads pass, and the surplus bytes are ignored.
        const auto need = [&p](size_t n) { return p.size() >= n; };
        switch (param) {
            case 0x01:
                if (!need(1)) return false;
                st.eq = p[0];
                return true;
            case 0x02:
                if (!need(1)) return false;
                // Replaces bit 6 and keeps the other flags: with flags 0x83, a nonzero byte gives
                // 0xC3 and a zero byte leaves 0x83. Parameter 0x06 does the same with bit 7.
                st.flags = uint8_t((st.flags & ~0x40) | (p[0] ? 0x40 : 0));
                return true;
            case 0x03:
                if (!need(4)) return false;
                st.lightMode = p[0];
                st.brightness = p[1];
                st.cycle = p[2];
                return true;
            case 0x06:
                if (!need(1)) return false;
                st.flags = uint8_t((st.flags & ~0x80) | (p[0] ? 0x80 : 0));
                return true;
            case 0x07:
                if (!need(1)) return false;
                st.lightMode = p[0];
                return true;
            case 0x08:
                if (!need(1) || p[0] != 0x02) return false;
                // Once off, requests are still counted but get no answer, until setState supplies
                // a state with on set.
                st.on = false;
                return true;
            case 0x09:
                if (!need(7)) return false;
                st.screenOn = p[0];
                st.sg = p[1];
                st.sr = p[2];
                st.sb = p[3];
                st.screenMode = p[4];
                st.theme = p[5];
                // The index belongs to the theme named in p[5]. A theme number of 9 or more has no
                // entry, so only the index is dropped while the other screen settings stand.
                if (p[5] < 9) st.themeIndex[p[5]] = p[6];
                return true;
            case 0x0A:
                // A short list changes just the leading themes, and entries past the ninth are
                // ignored; an empty payload is accepted and changes nothing.
                for (size_t i = 0; i < p.size() && i < 9; ++i) st.themeOn[i] = p[i] != 0;
                return true;
            case 0x0E:
                if (!need(5) || p[0] != 0x00 || p[1] != 0x01) return false;
                // Colours are written green, red, blue, whereas block 0x00 reports them red,
                // green, blue. Parameter 0x1F uses the same write order.
                st.g = p[2];
                st.r = p[3];
                st.b = p[4];
                return true;
            case 0x1F:
                if (!need(3)) return false;
                st.g = p[0];
                st.r = p[1];
                st.b = p[2];
                return true;
            case 0x0F:
                if (!need(8)) return false;
                // The first two bytes form one number, high byte first, so eight payload bytes
                // become seven values.
                clock = {p[0] * 256 + p[1], p[2], p[3], p[4], p[5], p[6], p[7]};
                return true;
            case 0x27:
                return takeLyric(p);
            case 0x28: {
                // Six header bytes, a length byte, then the text: a length of 5 needs at least 12
                // payload bytes. The size test must come first, as the copies below read up to
                // that length.
                if (!need(7) || p.size() < size_t(7 + p[6])) return false;
                std::copy_n(p.begin(), 6, std::begin(st.textHeader));
                st.text.assign(p.begin() + 7, p.begin() + 7 + p[6]);
                return true;
            }
            default:
                return false;
        }
    }

    // One lyric packet: a 10-byte header (shown, five settings, packet count
    // 1-5, the line's byte count up to 200, this packet's number from 1 and
    // its byte count up to 45), then its bytes. A line is taken once its
    // last packet came, in order, with every byte the header promised.
    bool takeLyric(const Bytes& p) {
        if (p.size() < 10) return false;
        const int count = p[6], total = p[7], number = p[8], n = p[9];
        // A malformed packet also discards the line collected so far, so its later packets are
        // refused until a new packet 1 arrives.
        if (count < 1 || count > 5 || total > 200 || number < 1 || number > count || n > 45 ||
            p.size() != size_t(10 + n)) {
            lyricPending.reset();
            return false;
        }
        // Packet 1 starts afresh even if another line was unfinished. The shown flag and the
        // settings are read from this packet alone.
        if (number == 1) {
            LyricLine l;
            l.shown = p[0] == 1;
            std::copy(p.begin() + 1, p.begin() + 6, l.settings.begin());
            lyricPending = l;
            lyricCount = count;
            lyricTotal = total;
            lyricNext = 1;
        }
        // A skipped or repeated later packet, or one whose count or total differs from the first,
        // breaks the line.
        if (!lyricPending || number != lyricNext || count != lyricCount || total != lyricTotal) {
            lyricPending.reset();
            return false;
        }
        lyricPending->text.append(p.begin() + 10, p.end());
        ++lyricNext;
        if (number < count) return true;
        // The byte total can be judged only at the end: 100 bytes may come as 45, 45 and 10. A
        // single packet with a total of 0 is a whole line too, with empty text.
        const bool whole = int(lyricPending->text.size()) == total;
        if (whole) lyricLines.push_back(*lyricPending);
        lyricPending.reset();
        return whole;
    }

    // The upload's messages; answers the status, or none for a message
    // that gets no answer.
    std::optional<uint8_t> upload(uint8_t param, const Bytes& p) {
        // Status 0 means accepted and 1 is the failure ordered through failData. Each refusal has
        // its own value from 0xFE down to 0xF7, which tells a test which check stopped the
        // message.
        switch (param) {
            case 0x01: {
                if (p.size() != 13) return 0xFE;
                // A status set by setStartStatus is used once, and only for a start message of the
                // right size. It returns before the upload fields change, so no upload is opened
                // by it.
                if (startStatus != 0) {
                    const uint8_t s = startStatus;
                    startStatus = 0;
                    return s;
                }
                const uint32_t total =
                    uint32_t(p[5]) << 24 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 8 | p[8];
                if (p[9] != 0x01 || p[10] != 0x00 || p[11] != 0x20 || p[0] < 3 ||
                    total != p[2] * kPageBytes) {
                    return 0xFD;
                }
                uploading = true;
                pending = Picture{};
                pending.theme = uint8_t(p[0] - 3);
                pending.slot = p[1];
                pending.frames = p[2];
                pending.delay = p[3] << 8 | p[4];
                // 1024 bytes in chunks of 51 make 21 messages, twenty full ones and a last one of
                // 4 bytes. p[12] holds only the low byte of the total: 13 frames need 273
                // messages, sent as 17.
                const int perFrame = int((kPageBytes + kChunk - 1) / kChunk);
                expectedMessages = p[2] * perFrame;
                if ((expectedMessages & 0xFF) != p[12]) return 0xFC;
                nextMessage = 0;
                return 0;
            }
            case 0x02: {
                ++dataMessages;
                if (!uploading || p.size() < 4) return 0xFB;
                const int frame = p[0];
                const int number = p[1] << 8 | p[2];
                const size_t n = p[3];
                // Ordered failures come before the order checks and store nothing, so the sender
                // can repeat the same number and have it accepted once the failures are used up.
                if (auto it = failData.find(number); it != failData.end() && it->second > 0) {
                    --it->second;
                    return 1;
                }
                // A repeated message (its acknowledgement was lost) is taken once.
                if (number == nextMessage - 1) return 0;
                // Works out what this number must carry. Message 41 gives 41 % 21 = 20, hence
                // offset 1020 and 4 bytes, and 41 / 21 = 1 must match the frame byte.
                const int perFrame = int((kPageBytes + kChunk - 1) / kChunk);
                const size_t at = size_t(number % perFrame) * kChunk;
                const size_t want = std::min(kChunk, kPageBytes - at);
                if (number != nextMessage || frame != number / perFrame || n != want ||
                    p.size() != 4 + n) {
                    return 0xFA;
                }
                pending.paged.insert(pending.paged.end(), p.begin() + 4, p.end());
                ++nextMessage;
                return 0;
            }
            case 0x03: {
                if (!uploading || p.size() != 4) return 0xF9;
                // Cleared before the checks, so a failed verify ends the upload as well and the
                // sender has to begin again with a start message.
                uploading = false;
                const uint32_t got =
                    uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
                if (nextMessage != expectedMessages) return 0xF8;
                const uint32_t crc = crc32Bitwise(pending.paged);
                if (got != crc) return 0xF7;
                pending.crc = crc;
                pictures.push_back(pending);
                return 0;
            }
            case 0x05: {
                // The first byte is the name's length. The name is taken whether or not an upload
                // is running, and neither outcome is answered.
                if (!p.empty() && p.size() >= size_t(1 + p[0])) {
                    st.imageName.assign(p.begin() + 1, p.begin() + 1 + p[0]);
                } else {
                    ++strange;
                }
                return std::nullopt;
            }
            default:
                ++strange;
                return std::nullopt;
        }
    }

    // Checks one output report and answers it; the reply to push, if any.
    std::optional<Bytes> onReport(const platform::SimReport& r) {
        std::lock_guard lock(mu);
        const Bytes& b = r.bytes;
        // A length byte of 0 must be refused here, because the subtraction below would wrap
        // around.
        if (b.size() != 64 || b[0] != kReportId || b[1] != kMagic || b[2] != 0x01 || b[4] == 0 ||
            b[5] != 0x00 || b[3] > 1) {
            ++strange;
            return std::nullopt;
        }
        const size_t n = size_t(b[4]) - 1;
        if (8 + n + (b[3] ? 1 : 0) > 64) {
            ++strange;
            return std::nullopt;
        }
        if (b[3] == 1) {
            uint8_t x = 0;
            // The checksum covers the check flag up to the last payload byte and leaves out the
            // first three bytes. Setting 0x01 with payload 05 XORs 01 02 00 02 01 05 to 05,
            // expected at byte 9.
            for (size_t i = 3; i < 8 + n; ++i) x ^= b[i];
            if (x != b[8 + n]) {
                ++strange;
                return std::nullopt;
            }
        }
        const uint8_t cmd = b[6], param = b[7];
        const Bytes payload(b.begin() + 8, b.begin() + 8 + std::ptrdiff_t(n));
        if (cmd == kCmdRequest) {
            // Counted before the silence test, so requests() shows unanswered attempts and retries
            // too.
            ++requests[param];
            if (silent || !st.on) return std::nullopt;
            return reply(kCmdRequest, param, block(param));
        }
        if (cmd == kCmdSet) {
            // Recorded before it is applied, so sets() also lists settings that applySet refuses;
            // those raise the strange counter besides.
            sets.push_back({param, payload});
            if (!applySet(param, payload)) ++strange;
            return std::nullopt;
        }
        if (cmd == kCmdUpload) {
            // Start, data and verify carry a check byte.
            if (param != 0x05 && b[3] != 1) {
                ++strange;
                return std::nullopt;
            }
            const auto status = upload(param, payload);
            if (!status) return std::nullopt;
            return reply(kCmdUpload, param, Bytes{*status});
        }
        ++strange;
        return std::nullopt;
    }
};

SimK20::SimK20(platform::SimHid& hid) : in_(std::make_shared<Inner>()) {
    const auto numbered = [](platform::HidDeviceInfo& d) {
        d.usesReportIds = true;
        d.inputReportIds = {kReportId};
        d.outputReportIds = {kReportId};
    };
    platform::SimDeviceProfile d;
    d.vendorId = kVendor;
    d.productId = kProduct;
    d.product = "K20 GT";
    d.usagePage = 0xFF13;
    d.usage = 0x01;
    d.maxInputReportSize = 64;
    d.maxOutputReportSize = 64;
    d.interfaceNumber = 1;
    d.tweak = numbered;
    dev_ = hid.add(d);
    // onReport has released the mutex by the time the reply is pushed. Pushing under the lock
    // could deadlock if a receiver called one of the accessors.
    dev_->onOutput([in = in_](platform::SimDevice& dev, const platform::SimReport& r) {
        if (auto reply = in->onReport(r)) dev.pushInput(std::move(*reply));
    });
    // The other interface takes 35-byte reports and says nothing.
    platform::SimDeviceProfile o = d;
    o.usagePage = 0xFF12;
    o.maxInputReportSize = 35;
    o.maxOutputReportSize = 35;
    o.interfaceNumber = 0;
    other_ = hid.add(o);
    other_->onOutput([in = in_](platform::SimDevice&, const platform::SimReport&) {
        std::lock_guard lock(in->mu);
        ++in->strange;
    });
}

// Reports black for each slot, three bytes apiece, since no lighting frames are modelled.
std::vector<uint8_t> SimK20::slotColors(size_t slotCount) const {
    return std::vector<uint8_t>(3 * slotCount, 0);
}

SimK20::State SimK20::state() const {
    std::lock_guard lock(in_->mu);
    return in_->st;
}

// Replaces the whole state, so to change one field take state(), edit it and pass it back.
// Counters, recorded reports and a running upload stay as they are.
void SimK20::setState(const State& s) {
    std::lock_guard lock(in_->mu);
    in_->st = s;
}

std::vector<SimK20::SetReport> SimK20::sets() const {
    std::lock_guard lock(in_->mu);
    return in_->sets;
}

std::vector<SimK20::LyricLine> SimK20::lyricLines() const {
    std::lock_guard lock(in_->mu);
    return in_->lyricLines;
}

std::map<uint8_t, int> SimK20::requests() const {
    std::lock_guard lock(in_->mu);
    return in_->requests;
}

int SimK20::requestCount() const {
    std::lock_guard lock(in_->mu);
    int n = 0;
    for (const auto& [block, count] : in_->requests) n += count;
    return n;
}

std::vector<SimK20::Picture> SimK20::pictures() const {
    std::lock_guard lock(in_->mu);
    return in_->pictures;
}

int SimK20::strange() const {
    std::lock_guard lock(in_->mu);
    return in_->strange;
}

int SimK20::dataMessages() const {
    std::lock_guard lock(in_->mu);
    return in_->dataMessages;
}

std::vector<int> SimK20::clock() const {
    std::lock_guard lock(in_->mu);
    return in_->clock;
}

// Length 1 means no payload, and the zero in byte 3 says there is no checksum. The push happens
// without the mutex, as for replies.
void SimK20::notify(uint8_t code) {
    Bytes r(64, 0);
    r[0] = kReportId;
    r[1] = kMagic;
    r[2] = 0x01;
    r[4] = 0x01;
    r[5] = 0x00;
    r[6] = kCmdNotify;
    r[7] = code;
    dev_->pushInput(std::move(r));
}

void SimK20::setStartStatus(uint8_t status) {
    std::lock_guard lock(in_->mu);
    in_->startStatus = status;
}

// The index runs over the whole upload from 0, so 21 is the first message of the second frame. A
// new call replaces the remaining count, 0 cancels it, and a start message does not clear it.
void SimK20::failData(int index, int times) {
    std::lock_guard lock(in_->mu);
    in_->failData[index] = times;
}

void SimK20::setSilent(bool silent) {
    std::lock_guard lock(in_->mu);
    in_->silent = silent;
}

}  // namespace ovik::sim
