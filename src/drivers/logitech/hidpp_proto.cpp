/*
 * Turns lighting requests into fixed-size report bytes, reads facts out of replies, and tests
 * whether a finished report has a permitted form. packetTo lays out the long reports, and the
 * builders for both keyboards and the battery scan go through it; only the 64-byte key-group
 * report is laid out separately. The allowed functions check bytes independently of the builders,
 * so a change to a report's layout must be made on both sides. Planner is the one type that keeps
 * state, as buffers reused between frames; the caller owns the colours last sent.
 */
#include "drivers/logitech/hidpp_proto.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ovik {

namespace HidppCodec {

// Bytes not filled by parameters stay zero from the initialiser, and both allowed functions rely
// on that padding. Function 1 with software id 0x0A gives byte 3 the value 0x1A.
Long packetTo(uint8_t device, uint8_t swId, uint8_t index, uint8_t function,
              std::span<const uint8_t> params) {
    Long r{};
    r[0] = HidppLong::reportId;
    r[1] = device;
    r[2] = index;
    r[3] = HidppLong::fnByte(function, swId);
    const size_t n = std::min(params.size(), HidppLong::maxParams);
    std::copy_n(params.begin(), n, r.begin() + HidppLong::paramsAt);
    return r;
}

Long packet(uint8_t swId, uint8_t index, uint8_t function, std::span<const uint8_t> params) {
    return packetTo(HidppLong::deviceIndex, swId, index, function, params);
}

bool isReply(std::span<const uint8_t> input) {
    // Masking the lowest bit lets 0x10 and 0x11 pass with one comparison. The length test comes
    // first so that bytes 0 to 3 exist, which isError needs for byte 2.
    return input.size() > 3 && (input[0] & 0xFE) == HidppLong::shortId;
}

bool isError(std::span<const uint8_t> reply) {
    return isReply(reply) && reply[2] == HidppLong::errorIndex;
}

}  // namespace HidppCodec

namespace G813Codec {

namespace {

bool zerosFrom(std::span<const uint8_t> r, size_t at) {
    // The start is clamped to the length, so an offset past the end gives an empty range and the
    // answer true.
    return std::all_of(r.begin() + std::ptrdiff_t(std::min(at, r.size())), r.end(),
                       [](uint8_t b) { return b == 0; });
}

}  // namespace

Report packet(uint8_t index, uint8_t function, std::span<const uint8_t> params) {
    return HidppCodec::packet(G813Proto::swId, index, function, params);
}

Report lookup(uint16_t featureId) {
    // The id travels high byte first: 0x8081 becomes 0x80, 0x81 in bytes 4 and 5.
    const uint8_t id[2] = {uint8_t(featureId >> 8), uint8_t(featureId & 0xFF)};
    return packet(HidppFeature::rootIndex, HidppFeature::rootGetFeature, id);
}

uint8_t featureIndexOf(std::span<const uint8_t> reply) {
    // An error reply has 0xFF in byte 2 instead of the root index, so the same comparison turns it
    // away.
    if (!HidppCodec::isReply(reply) || reply[2] != HidppFeature::rootIndex || reply.size() < 5)
        return 0;
    return reply[4];
}

Report setMode(uint8_t ob, uint8_t mode) {
    const uint8_t p[1] = {mode};
    return packet(ob, HidppFeature::setMode, p);
}

Report frameEnd(uint8_t pk) {
    return packet(pk, HidppFeature::frameEnd);
}

bool allowed(std::span<const uint8_t> r, uint8_t pk, uint8_t ob) {
    namespace F = HidppFeature;
    // The length is tested first because everything below reads fixed positions up to byte 19.
    if (r.size() != HidppLong::length || r[0] != HidppLong::reportId ||
        r[1] != HidppLong::deviceIndex || (r[3] & 0x0F) != G813Proto::swId)
        return false;
    const uint8_t index = r[2];
    const uint8_t function = r[3] >> 4;
    if (index == F::rootIndex) {
        // A lookup uses bytes 4 and 5 for the id, so the zeros must start at byte 6.
        if (function != F::rootGetFeature || !zerosFrom(r, 6)) return false;
        const uint16_t id = uint16_t(r[4] << 8 | r[5]);
        return id == F::onboardMode || id == F::perKeyLighting;
    }
    bool ok = false;
    // A zero ob or pk means the keyboard has no such feature, and then no report passes for it.
    if (ob != 0 && index == ob && function == F::setMode) {
        ok = (r[4] == F::modeOnboard || r[4] == F::modeHost) && zerosFrom(r, 5);
    }
    // Starting from the earlier ok keeps a mode switch accepted if both features were given the
    // same index. Key writes are accepted whatever their parameters; an end of frame must carry
    // none.
    if (pk != 0 && index == pk) {
        ok = ok || function == F::setKeys || function == F::setKeysOneColour ||
             (function == F::frameEnd && zerosFrom(r, HidppLong::paramsAt));
    }
    return ok;
}

Planner::Planner(std::span<const uint8_t> zones) : zones_(zones.begin(), zones.end()) {
    // These sizes are upper bounds: a slot yields at most one change, a single takes four bytes,
    // and a report carries at least one changed key.
    changes_.reserve(zones_.size());
    singles_.reserve(zones_.size() * 4);
    reports_.reserve(zones_.size());
}

// The result refers to a member buffer, so it holds only until the next call. prev is updated
// while planning, before anything is sent.
const std::vector<Report>& Planner::plan(std::span<const uint8_t> frame, std::span<uint8_t> prev,
                                         bool full, uint8_t pk) {
    using HidppFeature::entriesPerSetKeys;
    using HidppFeature::idsPerOneColour;
    using HidppFeature::setKeys;
    using HidppFeature::setKeysOneColour;
    changes_.clear();
    singles_.clear();
    reports_.clear();
    for (size_t i = 0; i < zones_.size(); ++i) {
        const size_t at = 3 * i;
        if (frame.size() < at + 3 || prev.size() < at + 3) break;
        const uint8_t r = frame[at], g = frame[at + 1], b = frame[at + 2];
        const int d =
            std::max({std::abs(int(r) - int(prev[at])), std::abs(int(g) - int(prev[at + 1])),
                      std::abs(int(b) - int(prev[at + 2]))});
        // prev keeps the last planned colour when a key is skipped, so slow drift adds up: from
        // 100, a channel at 105 is held back and at 106 goes out.
        if (!full && d < G813Proto::changeThreshold) continue;
        prev[at] = r;
        prev[at + 1] = g;
        prev[at + 2] = b;
        changes_.push_back({uint32_t(r) << 16 | uint32_t(g) << 8 | b, uint16_t(i), zones_[i]});
    }
    // Sorting by colour puts equal colours side by side for the run search below. std::sort is not
    // stable, hence the slot number as tie-break.
    std::sort(changes_.begin(), changes_.end(), [](const Change& a, const Change& b) {
        return a.colour != b.colour ? a.colour < b.colour : a.order < b.order;
    });

    uint8_t params[HidppLong::maxParams];
    for (size_t run = 0; run < changes_.size();) {
        size_t end = run;
        while (end < changes_.size() && changes_[end].colour == changes_[run].colour) ++end;
        const uint32_t c = changes_[run].colour;
        if (end - run >= G813Proto::groupAt) {
            // A run of 30 keys gives reports of 13, 13 and 4 ids. The last may fall below groupAt,
            // since that limit applies to the whole run.
            for (size_t at = run; at < end; at += idsPerOneColour) {
                const size_t n = std::min(idsPerOneColour, end - at);
                params[0] = uint8_t(c >> 16);
                params[1] = uint8_t(c >> 8);
                params[2] = uint8_t(c);
                for (size_t k = 0; k < n; ++k) params[3 + k] = changes_[at + k].zone;
                reports_.push_back(packet(pk, setKeysOneColour, std::span(params, 3 + n)));
            }
        } else {
            for (size_t k = run; k < end; ++k) {
                singles_.push_back(changes_[k].zone);
                singles_.push_back(uint8_t(c >> 16));
                singles_.push_back(uint8_t(c >> 8));
                singles_.push_back(uint8_t(c));
            }
        }
        run = end;
    }
    // Slices are 16 bytes, so no entry is split between reports: 6 single keys make 24 bytes, sent
    // as 16 and 8.
    const size_t slice = entriesPerSetKeys * 4;
    for (size_t at = 0; at < singles_.size(); at += slice) {
        const size_t n = std::min(slice, singles_.size() - at);
        reports_.push_back(packet(pk, setKeys, std::span(singles_).subspan(at, n)));
    }
    return reports_;
}

}  // namespace G813Codec

namespace G610Codec {

// Fourteen entries end exactly at byte 64 (8 + 4 * 14). An empty list still builds a report with
// count 0, which allowed refuses.
Group groupReport(uint8_t group, std::span<const Entry> entries) {
    Group r{};
    r[0] = G610Proto::groupReportId;
    r[1] = HidppLong::deviceIndex;
    r[2] = G610Proto::featureIndex;
    r[3] = HidppLong::fnByte(G610Proto::groupFunction, G610Proto::swId);
    r[G610Proto::groupAt] = group;
    const size_t n = std::min(entries.size(), G610Proto::entriesPerReport);
    r[G610Proto::countAt] = uint8_t(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t at = G610Proto::entriesAt + 4 * i;
        r[at] = entries[i].code;
        // The level fills all three colour bytes; allowed rejects entries whose bytes differ.
        r[at + 1] = r[at + 2] = r[at + 3] = entries[i].level;
    }
    return r;
}

Apply applyReport() {
    return HidppCodec::packet(G610Proto::swId, G610Proto::featureIndex, G610Proto::applyFunction);
}

bool allowed(std::span<const uint8_t> r) {
    if (r.size() < 4 || r[1] != HidppLong::deviceIndex || r[2] != G610Proto::featureIndex)
        return false;
    if (r.size() == HidppLong::length && r[0] == HidppLong::reportId) {
        return r[3] == HidppLong::fnByte(G610Proto::applyFunction, G610Proto::swId) &&
               std::all_of(r.begin() + 4, r.end(), [](uint8_t b) { return b == 0; });
    }
    if (r.size() != G610Proto::groupLength || r[0] != G610Proto::groupReportId ||
        r[3] != HidppLong::fnByte(G610Proto::groupFunction, G610Proto::swId) || r[4] != 0 ||
        r[6] != 0)
        return false;
    const uint8_t group = r[G610Proto::groupAt];
    const size_t n = r[G610Proto::countAt];
    // The count must be bounded before the loop, because it decides how far the entry reads go.
    if ((group != G610Proto::groupKeys && group != G610Proto::groupMedia) || n < 1 ||
        n > G610Proto::entriesPerReport)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const size_t at = G610Proto::entriesAt + 4 * i;
        if (r[at + 1] != r[at + 2] || r[at + 2] != r[at + 3]) return false;  // white only
    }
    return std::all_of(r.begin() + std::ptrdiff_t(G610Proto::entriesAt + 4 * n), r.end(),
                       [](uint8_t b) { return b == 0; });
}

}  // namespace G610Codec

namespace Hidpp {

namespace {

// Neighbouring points must fall in millivolts, since percentFromMillivolts walks down the list and
// divides by their difference.
struct CurvePoint {
    int mv;
    int pct;
};
// The discharge curve, highest point first.
constexpr CurvePoint kCurve[] = {{4186, 100}, {4067, 90}, {3989, 80}, {3922, 70},
                                 {3859, 60},  {3811, 50}, {3753, 40}, {3717, 30},
                                 {3671, 20},  {3646, 10}, {3579, 0}};

}  // namespace

std::array<uint8_t, kLongLen> longReport(uint8_t dev, uint8_t feature, uint8_t function,
                                         std::span<const uint8_t> params) {
    return HidppCodec::packetTo(dev, SW, feature, function, params);
}

// An error reply moves the request's feature and function bytes one place along, to bytes 3 and 4.
// The function byte includes the software id, so an answer to another program's request with a
// different id comes out as other.
Match match(std::span<const uint8_t> report, uint8_t dev, uint8_t feature, uint8_t fnByte) {
    if (report.size() < 5 || report[1] != dev) return Match::other;
    if (report[2] == 0xFF && report[3] == feature && report[4] == fnByte) return Match::error;
    if (report[2] == feature && report[3] == fnByte) return Match::reply;
    return Match::other;
}

int percentFromMillivolts(int mv) {
    if (mv > 4185) return 100;
    if (mv < 3580) return 0;
    // The segment is the one whose lower point lies below mv.
    for (size_t i = 1; i < std::size(kCurve); ++i) {
        const CurvePoint hi = kCurve[i - 1];
        const CurvePoint lo = kCurve[i];
        // For whole millivolts this includes the lower point itself, so 3922 gives exactly 70. A
        // reading of 3900 falls between 3922 and 3859: 60 + 41 / 63 * 10 is 66.5, rounded to 67.
        if (mv > lo.mv - 1 || i + 1 == std::size(kCurve)) {
            const double pct =
                lo.pct + double(mv - lo.mv) / double(hi.mv - lo.mv) * double(hi.pct - lo.pct);
            return static_cast<int>(std::lround(pct));
        }
    }
    return 0;
}

bool isMouseName(const std::string& name) {
    // Lower-casing makes the search ignore case; either fragment anywhere in the name is enough.
    const QString lower = QString::fromStdString(name).toLower();
    return lower.contains(QStringLiteral("mouse")) || lower.contains(QStringLiteral("mx"));
}

}  // namespace Hidpp

}  // namespace ovik
