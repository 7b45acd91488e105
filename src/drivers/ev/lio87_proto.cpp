/*
 * Builds and checks the 64-byte packets of the EV keyboards, and converts records and saved
 * effects to and from text. A request is built first, its reply is matched against that same
 * request, and only then is the data taken out, so callers must keep the request until the reply
 * arrives. Record offsets and sizes come from the EvLayout passed in, which lets one set of
 * functions serve all models. Failures come back as an empty optional, an empty packet or a
 * message, and no state is kept between calls.
 */
#include "drivers/ev/lio87_proto.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "drivers/common/text_format.h"

namespace ovik::Lio87Proto {

namespace {

// Sums bytes 3 to 63 into bytes 1 and 2, low byte first, so it must run after all other fields are
// set. A begin packet has just byte 3 = 1, giving 01 00. The largest sum, 61 * 255 = 15555, fits
// the two bytes.
void checksum(Bytes& p) {
    unsigned sum = 0;
    for (size_t i = 3; i < 64; ++i) sum += p[i];
    p[1] = uint8_t(sum & 0xFF);
    p[2] = uint8_t(sum >> 8);
}

bool allZero(const Bytes& p, size_t from, size_t to) {
    for (size_t i = from; i < to && i < p.size(); ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// Keeps empty fields so that callers can count them exactly: "0,5," gives three parts, the last
// empty, and an empty text gives one empty part.
std::vector<std::string> splitKeepEmpty(const std::string& s, char sep) {
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// A whole decimal integer (an optional minus, then digits only).
std::optional<int64_t> decimal(const std::string& s) {
    // Eighteen characters always fit an int64_t, so the later narrowing to int needs just the
    // callers' range checks.
    if (s.empty() || s.size() > 18) return std::nullopt;
    int64_t v = 0;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    if (*b == '+') return std::nullopt;
    auto [ptr, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || ptr != e) return std::nullopt;
    return v;
}

std::string lower(std::string s) {
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // can hold for bytes of non-ASCII names.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Layout: report id, two checksum bytes, command, length, offset low byte first, a zero status
// byte, then data from byte 8. With 56 data bytes this fills the 64 exactly. The stream command is
// refused here; streamPkt builds those packets itself.
std::optional<Bytes> pkt(uint8_t cmd, int len, int off, const std::optional<Bytes>& data) {
    if (cmd != begin && cmd != end && cmd != read && cmd != write) return std::nullopt;
    if (len < 0 || len > chunk || off < 0 || off >= 65536) return std::nullopt;
    // Data must be present for a write and absent for everything else.
    if (data.has_value() != (cmd == write)) return std::nullopt;
    if (data && (int(data->size()) < len || data->size() > size_t(chunk))) return std::nullopt;
    Bytes p(64, 0);
    p[0] = 0x04;
    p[3] = cmd;
    p[4] = uint8_t(len);
    p[5] = uint8_t(off & 0xFF);
    p[6] = uint8_t(off >> 8);
    if (data) std::copy(data->begin(), data->end(), p.begin() + 8);
    checksum(p);
    return p;
}

Bytes beginPkt() {
    // The fixed arguments pass all of pkt's checks, so the optional holds a packet. The same is
    // true of endPkt.
    return *pkt(begin, 0, 0);
}
Bytes endPkt() {
    return *pkt(end, 0, 0);
}
Bytes readPkt(int len, int off) {
    // A refused request becomes an empty packet, which isReply later matches to nothing.
    return pkt(read, len, off).value_or(Bytes{});
}

int recOff(int profile, const EvLayout& L) {
    return profile * L.stride;
}

std::vector<Bytes> readRecPkts(int profile, const EvLayout& L) {
    std::vector<Bytes> out;
    // Splits a record at 56 bytes. For the Lio87, whose records are 64 bytes, profile 1 gives 56
    // bytes at offset 64 and 8 bytes at offset 120.
    for (int a = 0; a < L.recLen; a += chunk) {
        if (auto p = pkt(read, std::min(L.recLen - a, chunk), profile * L.stride + a)) {
            out.push_back(std::move(*p));
        }
    }
    return out;
}

// The first packet of a record read is enough for a probe, since the effect number is byte 1 of
// the record.
Bytes probePkt(int profile, const EvLayout& L) {
    auto list = readRecPkts(profile, L);
    return list.empty() ? Bytes{} : list.front();
}

// All or nothing: a wrong record size, a profile outside the layout or one refused packet yields
// no list, so a caller never holds part of a record write.
std::optional<std::vector<Bytes>> writeRecPkts(int profile, const Bytes& rec, const EvLayout& L) {
    if (int(rec.size()) != L.recLen) return std::nullopt;
    if (profile < 0 || profile > L.maxProfile) return std::nullopt;
    std::vector<Bytes> out;
    for (size_t a = 0; a < rec.size(); a += chunk) {
        const size_t n = std::min(rec.size() - a, size_t(chunk));
        Bytes part(rec.begin() + long(a), rec.begin() + long(a + n));
        auto p = pkt(write, int(n), profile * L.stride + int(a), part);
        if (!p) return std::nullopt;
        out.push_back(std::move(*p));
    }
    return out;
}

// Frame bytes missing from a short frame are sent as zeros, while the length field still follows
// `bytes`. For 384 bytes, packet 6 starts at 336 (50 01 in bytes 5 and 6) and carries the last 48.
Bytes streamPkt(const Bytes& frame, int n, int bytes) {
    const int off = n * chunk;
    Bytes p(64, 0);
    p[0] = 0x04;
    p[3] = stream;
    const int len = std::clamp(bytes - off, 0, chunk);
    p[4] = uint8_t(len);
    p[5] = uint8_t(off & 0xFF);
    p[6] = uint8_t((off >> 8) & 0xFF);
    const int avail = std::min(len, int(frame.size()) - off);
    if (avail > 0) std::copy_n(frame.begin() + off, avail, p.begin() + 8);
    checksum(p);
    return p;
}

int streamPkts(int bytes) {
    // Rounds up to whole packets: 80 LEDs make 240 bytes, and (240 + 55) / 56 = 5, the last packet
    // carrying 16.
    return bytes <= 0 ? 0 : (bytes + 55) / 56;
}

Bytes withMode(Bytes rec, uint8_t mode) {
    if (rec.size() >= 2) rec[1] = mode;
    return rec;
}

bool isReply(const Bytes& r, const Bytes& req) {
    if (r.size() < 8 || r[0] != 0x04 || req.size() < 8) return false;
    if (r[3] != req[3]) return false;
    // Begin and end carry no length or offset worth comparing. Reads and writes must echo both, or
    // a late reply for one part of a record could be taken for another part.
    if (r[3] == begin || r[3] == end) return true;
    return r[4] == req[4] && r[5] == req[5] && r[6] == req[6];
}

std::optional<Bytes> readData(const std::optional<Bytes>& r, const Bytes& req) {
    if (!r || !isReply(*r, req)) return std::nullopt;
    // Status FE and FF mark a refusal, so whatever follows is not record data. isReply has already
    // ensured that byte 7 exists.
    if ((*r)[7] == 0xFE || (*r)[7] == 0xFF) return std::nullopt;
    if (req[3] != read) return std::nullopt;
    const size_t n = req[4];
    if (r->size() < n + 8) return std::nullopt;
    return Bytes(r->begin() + 8, r->begin() + 8 + long(n));
}

// Takes byte 1 of the data as the effect, so the request must start at a record's first byte and
// ask for at least two bytes, as probePkt's does.
std::optional<uint8_t> probeMode(const std::optional<Bytes>& r, const std::optional<Bytes>& req) {
    if (!req) return std::nullopt;
    auto d = readData(r, *req);
    if (!d || d->size() < 2) return std::nullopt;
    return (*d)[1];
}

// Looks at the status alone; whether the reply belongs to a request is isReply's business.
bool ok(const Bytes& r) {
    return r.size() >= 8 && r[7] < 0xFE;
}

bool isStreamReply(const Bytes& r, const Bytes& req, bool strictOff) {
    if (r.size() < 8 || r[0] != 0x04) return false;
    // With strictOff the acknowledgement must name the packet's own offset. Without it any 0x12
    // reply counts, which suits a keyboard that does not echo the offset.
    if (r[3] == stream && strictOff) return req.size() >= 7 && r[5] == req[5] && r[6] == req[6];
    return r[3] == stream;
}

std::optional<std::string> check(int profile, const std::optional<Bytes>& rec, const EvLayout& L) {
    if (!rec || int(rec->size()) != L.recLen) return std::string("记录长度不对");
    // The unsigned casts fold two tests into one: a negative profile becomes a huge number and
    // fails too.
    if (unsigned(profile) > unsigned(L.maxProfile)) {
        return "配置号 " + std::to_string(profile) + " 不在 0~" + std::to_string(L.maxProfile);
    }
    if ((*rec)[0] != profile) {
        return format("记录 [0] = %02X,和配置号 %d 对不上", unsigned((*rec)[0]), profile);
    }
    // Acceptable effects are 00 to 1F, plus FE for software mode. The pending texts are stricter
    // and refuse FE, because it is never an effect to go back to.
    if ((*rec)[1] < 0x20 || (*rec)[1] == softMode) return std::nullopt;
    return format("灯效号 %02X 没见过", unsigned((*rec)[1]));
}

// Judges a finished packet byte by byte, independently of the builder that made it. Nothing
// returned means it may be sent; otherwise the text says why not. `orig` is the record saved
// beforehand, without which no write passes.
std::optional<std::string> crush80Block(const Bytes& p, const std::optional<Bytes>& orig) {
    if (p.size() != 64 || p[0] != 0x04) return std::string("包长 / report ID 不对");
    Bytes sum = p;
    checksum(sum);
    if (sum[1] != p[1] || sum[2] != p[2] || p[7] != 0) return std::string("包头不对");
    const uint8_t cmd = p[3];
    const int len = p[4];
    const int off = p[5] | (p[6] << 8);
    if (cmd == begin || cmd == end) {
        if (len == 0 && off == 0 && allZero(p, 8, 64)) return std::nullopt;
        return format("%02X 带了参数", unsigned(cmd));
    }
    if (cmd == read) {
        // The three lengths are the one-byte profile read, the 39-byte record and the 56-byte
        // confirming read of this layout.
        if ((len == 1 || len == 39 || len == 56) && off == 0 && allZero(p, 8, 64)) {
            return std::nullopt;
        }
        return std::string("05 只许 len 1 / 39 / 56 @ 0");
    }
    if (cmd == write) {
        if (!orig || orig->size() != 39) return std::string("06:没有存下的原记录");
        if (len != 39 || off != 0 || !allZero(p, 47, 64)) return std::string("06 只许 len 39 @ 0");
        const Bytes data(p.begin() + 8, p.begin() + 47);
        // A write may change nothing except byte 1, and that only to FE. Any other difference from
        // the saved record is refused, so settings stored beside the effect cannot be altered.
        if (data == *orig || data == withMode(*orig, softMode)) return std::nullopt;
        return std::string("06 数据既不是原记录也不是原记录改 [1] = FE");
    }
    return format("命令 %02X 不在白名单", unsigned(cmd));
}

std::string hex(const std::optional<Bytes>& b, int n) {
    if (!b) return "(无)";
    const size_t count = n < 0 ? b->size() : std::min(b->size(), size_t(n));
    std::string out;
    out.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        if (i) out += ' ';
        out += format("%02X", unsigned((*b)[i]));
    }
    return out;
}

// Reads back what hex() writes, tolerating extra spaces and single digits: "4  FE" gives 04 FE.
// One bad part rejects the whole text, and so hex()'s placeholder for a missing value also reads
// as nothing.
std::optional<Bytes> unhex(const std::optional<std::string>& s) {
    if (!s || s->empty()) return std::nullopt;
    Bytes out;
    for (const std::string& part : splitKeepEmpty(*s, ' ')) {
        if (part.empty()) continue;
        if (part.size() > 2) return std::nullopt;
        unsigned v = 0;
        auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), v, 16);
        if (ec != std::errc() || ptr != part.data() + part.size() || v > 255) return std::nullopt;
        out.push_back(uint8_t(v));
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// The record length is stored as a third field to tie the text to its layout: profile 0 with
// effect 5 on the Lio87 is "0,5,64", which parsePending refuses for a 29-byte layout.
std::string pending(int profile, int mode, const EvLayout& L) {
    return std::to_string(profile) + "," + std::to_string(mode) + "," + std::to_string(L.recLen);
}

std::optional<Pending> parsePending(const std::optional<std::string>& s, const EvLayout& L) {
    const auto parts = splitKeepEmpty(s.value_or(""), ',');
    if (parts.size() != 3 || parts[2] != std::to_string(L.recLen)) return std::nullopt;
    const auto p = decimal(parts[0]);
    const auto m = decimal(parts[1]);
    if (!p || !m || *m < 0 || *m > 255) return std::nullopt;
    if (*p < 0 || *p > L.maxProfile || *m > 0x1F) return std::nullopt;
    return Pending{int(*p), int(*m)};
}

// A text in the current form is kept as it is. The older two-field form is considered for the
// Lio87 alone; whatever else is unreadable is discarded with a note.
Migration migratePending(const std::optional<std::string>& s, const EvLayout& L) {
    if (!s || s->empty()) return {};
    if (parsePending(s, L)) return {Mig::current, s, std::nullopt};
    const std::string unknown = "存的原灯效档 \"" + *s + "\" 认不出,作废、不写";
    if (L.tag != "lio87") return {Mig::discarded, std::nullopt, unknown};
    const auto parts = splitKeepEmpty(*s, ',');
    if (parts.size() != 2 || parts[0].empty() || parts[1].empty()) {
        return {Mig::discarded, std::nullopt, unknown};
    }
    const auto p = decimal(parts[0]);
    const auto m = decimal(parts[1]);
    if (!p || !m || *p < 0 || *p > 7 || *m < 0 || *m > 255 || *m > 0x1F) {
        return {Mig::discarded, std::nullopt, unknown};
    }
    // Old offsets were profile * 29 and new ones are profile * 64, so they agree only for profile
    // 0. An old "2,5" belonged to offset 58, inside today's record 0, and is dropped; "0,5"
    // becomes "0,5,64".
    if (*p != 0) {
        return {Mig::discarded, std::nullopt,
                "1.1.2 存的原灯效档 \"" + *s + "\" 是配置 " + std::to_string(*p) +
                    ":当时按 0x1D 布局写在偏移 " + std::to_string(*p * 29) +
                    "(0 号记录中间),按新布局写回会写错地方 → 作废、不写。要换回原灯效请按 Fn + "
                    "灯效键"};
    }
    return {Mig::migrated, pending(0, int(*m), EvLayout::lio87()),
            "1.1.2 存的原灯效档 \"" + *s +
                format("\"(0x1D 布局,配置 0)两种布局地址一样,换成新格式照用:原灯效 %02X",
                       unsigned(*m))};
}

// A keyboard already showing FE no longer tells its original effect. It is taken over only if that
// effect was stored for this same profile; otherwise there would be nothing to restore later.
Plan decide(int profile, uint8_t mode, const std::optional<Pending>& stored) {
    if (mode != softMode) return Plan::apply;
    if (stored && stored->profile == profile) return Plan::adopt;
    return Plan::skip;
}

bool restoreOnEnd(bool keepForRestart, bool held, bool hasPending) {
    return hasPending && !keepForRestart && !held;
}

double p95(std::vector<double> xs) {
    if (xs.empty()) return 0;
    std::sort(xs.begin(), xs.end());
    const size_t n = xs.size();
    // Nearest-rank percentile: 30 samples give ceil(28.5) - 1 = 28, the second largest. With fewer
    // than 20 samples it is the maximum.
    const size_t idx = size_t(std::ceil(double(n) * 0.95)) - 1;
    return xs[std::min(idx, n - 1)];
}

const std::vector<std::string>& officialProcs() {
    static const std::vector<std::string> names = {
        "game-power-service", "AudioRecord", "GeekElite-Lio87", "V98Pro Driver",
        "V98Pro_Driver",      "ATK HUB",     "ATKHUB",          "atk-hub"};
    return names;
}

// Ignores case and one trailing ".exe", then reports the listed spelling once: "atk hub.EXE" and
// "ATK HUB" together give a single "ATK HUB.exe". Hits follow the order of the candidates.
std::vector<std::string> officialHits(const std::vector<std::string>& candidates) {
    std::vector<std::string> hits;
    for (const std::string& c : candidates) {
        std::string s = lower(c);
        if (s.size() >= 4 && s.compare(s.size() - 4, 4, ".exe") == 0) s.resize(s.size() - 4);
        for (const std::string& name : officialProcs()) {
            if (lower(name) != s) continue;
            const std::string hit = name + ".exe";
            if (std::find(hits.begin(), hits.end(), hit) == hits.end()) hits.push_back(hit);
            break;
        }
    }
    return hits;
}

}  // namespace ovik::Lio87Proto
