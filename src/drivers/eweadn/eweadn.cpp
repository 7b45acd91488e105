/*
 * Knows the Eweadn keyboards and the rules for talking to them: it finds a model's HID interface,
 * decides which packets may be written, checks settings replies and derives hints and underglow
 * zones from what the keyboard reports. The settings record that sane() accepts has the form that
 * safe() compares a restoring write with. Zones from decoAreas() give the rows and columns that
 * decoSample() spreads over the key slots. The hint state is shared by all boards and guarded by
 * one mutex.
 */
#include "drivers/eweadn/eweadn.h"

#include <QString>
#include <algorithm>
#include <limits>
#include <mutex>
#include <set>

#include "boards/hid_find.h"
#include "drivers/eweadn/eweadn_table.h"

namespace ovik::Eweadn {

namespace P = EweadnProto;

// Product ids must stay unique, since model() returns the first match; two ids may share a display
// name and key map, as both DK63 V2 rows do. The table is static, so pointers into it stay valid.
const std::vector<Model>& models() {
    static const std::vector<Model> table = {
        {0x1C2B, "dk68", "DK68 Star", "dk68_map", false, std::nullopt, true, false, 0x1CA6},
        {0x5E01, "dk63", "DK63", "dk63_map", false, std::nullopt, true, false, 0x1CA6},
        {0x1C4D, "dk63v2", "DK63 V2", "dk63v2_map", false, std::nullopt, true, false, 0x1CA6},
        {0x1C49, "dk63v2d", "DK63 V2", "dk63v2_map", false, std::nullopt, true, false, 0x1CA6},
        {0x3009, "su66", "SU66 MAX", "su66_map", true, "SU66", true, false, 0x1CA6},
        {0x1C04, "smart875he", "SMART875 HE", "smart875he_map", true, "SMART875", true, false,
         0x1CA6},
        {0x0529, "mg75max", "MG75 MAX", "mg75max_map", true, "MG75", true, false, 0x1CA6},
        {0x4405, "meta60", "META60", "meta60_map", true, "META60", true, false, 0x1CA6},
        {0x300A, "ae64pro", "AE64 Pro", "ae64pro_map", true, "AE64", false, true, 0x1CA6},
        {0x1E04, "chase80rtpro", "Chase80 RT Pro", "chase80rtpro_map", true, std::nullopt, true,
         false, 0x1CA6},
        {0x300B, "ae61pro", "AE61 Pro", "ae61pro_map", true, "AE61", false, false, 0x1CA6},
        {0x300D, "ae64max", "AE64 MAX", "ae64max_map", true, "AE64", false, true, 0x1CA6},
        {0x2904, "galaxy600", "GALAXY 600 · 测试", "galaxy600_map", true, "GALAXY", true, false,
         0x38A6},
        {0x6A05, "nexus61aura", "YODALL Nexus 61 Aura · 测试", "nexus61aura_map", true,
         std::nullopt, false, true, 0x1CA6},
    };
    return table;
}

const Model* model(int pid) {
    for (const Model& m : models()) {
        if (m.pid == pid) return &m;
    }
    return nullptr;
}

// "MG75-Max" becomes "MG75MAX", so the names in the model table have to be upper case without
// spaces or hyphens to match. Empty means no device or no product name.
std::string normName(const platform::HidDeviceRef& device) {
    if (!device) return {};
    const auto& info = device->info();
    if (!info.has(platform::HidProperty::product)) return {};
    QString s = QString::fromStdString(info.product).toUpper();
    s.remove(QLatin1Char(' '));
    s.remove(QLatin1Char('-'));
    return s.toStdString();
}

platform::HidDeviceRef iface(int pid) {
    const Model* m = model(pid);
    const bool direct = m && m->direct;
    // Page 0xFFB0 is preferred and 0xFF80 is the fallback; direct models accept only 0xFFB0 with
    // usage 1. A product id outside the table is searched under the default vendor id, without a
    // name check.
    for (const uint32_t page : {0xFFB0u, 0xFF80u}) {
        if (direct && page != 0xFFB0u) break;
        platform::HidMatch match{.vendorId = uint32_t(m ? m->vid : vid),
                                 .productId = uint32_t(pid),
                                 .primaryUsagePage = page};
        if (direct) match.primaryUsage = 1;
        for (const auto& d : HIDFind::devices(match)) {
            if (m && m->name) {
                const std::string n = normName(d);
                // A device that reports no name is accepted; one that does must contain the
                // model's name, as "MG75MAX" contains "MG75".
                if (!n.empty() && n.find(*m->name) == std::string::npos) continue;
            }
            return d;
        }
    }
    return nullptr;
}

bool isPresent(int pid) {
    return iface(pid) != nullptr;
}

namespace {

// Bytes past the end read as 0, so a short packet is judged like the same packet padded with
// zeros.
uint8_t at(std::span<const uint8_t> p, size_t i) {
    return i < p.size() ? p[i] : 0;
}

bool equalsPadded(std::span<const uint8_t> packet, std::span<const uint8_t> read) {
    // Going to the longer of the two lengths means an oversized packet must also be zero after the
    // expected bytes.
    const size_t n = std::max(P::kReportSize, packet.size());
    for (size_t i = 0; i < n; ++i) {
        if (at(packet, i) != at(read, i)) return false;
    }
    return true;
}

// The settings write: the takeover form, or exactly the saved record.
bool settingsWriteAllowed(std::span<const uint8_t> p,
                          const std::optional<std::vector<uint8_t>>& base) {
    if (at(p, 2) != 0 || at(p, 3) != 0) return false;
    // The takeover form is recognised by its table mode and a switch value from 1 to kMaxSwitch. A
    // write with switch 0 is therefore accepted only as an exact copy of the saved record.
    const uint8_t sw = at(p, P::kSwitchAt);
    if (p.size() >= 6 && at(p, P::kModeAt) == P::kTableMode && sw >= 1 && sw <= P::kMaxSwitch)
        return true;
    if (!base || base->size() < P::kSettingsSize) return false;
    // The first four bytes are left out because the record starts with its read header 05 01,
    // while the write starts with 05 02. Anything after the record must be zero.
    for (size_t i = 4; i < P::kSettingsSize; ++i) {
        if (at(p, i) != (*base)[i]) return false;
    }
    for (size_t i = P::kSettingsSize; i < p.size(); ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

}  // namespace

// An allow list by group byte and command byte: what isn't listed is refused, including an empty
// packet. For example 05 03 00 passes with a page below kPages, while 05 06 fails whatever
// follows. `base` matters only for the settings write 05 02; without it just the takeover form is
// accepted.
bool safe(std::span<const uint8_t> p, const std::optional<std::vector<uint8_t>>& base) {
    if (p.empty()) return false;
    const uint8_t b0 = p[0], b1 = at(p, 1), b2 = at(p, 2), b3 = at(p, 3);
    switch (b0) {
        case 0x01:
            return (b1 >= 0x01 && b1 <= 0x03) && b2 == 0;
        case 0x02:
            return (b1 == 0x08 || b1 == 0x0A || b1 == 0x0B) && b2 == 0 && b3 == 0;
        case 0x03:
            return b1 == 0x01 && b2 == 0 && b3 < P::kKeyCodePages;
        case 0x05:
            switch (b1) {
                case 0x01:
                    return b2 <= P::kMaxArea && b3 == 0;
                case 0x02:
                    return settingsWriteAllowed(p, base);
                case 0x03:
                case 0x04:
                    return b2 == 0 && b3 < P::kPages;
                case 0x05:
                    return b2 <= P::kMaxArea && b3 < P::kPages;
                default:
                    return false;
            }
        case P::nexusGroup:
            // This group has no ranges: the packet must equal one of three fixed reads, byte for
            // byte after padding.
            return equalsPadded(p, P::nexusRead1) || equalsPadded(p, P::nexusRead2) ||
                   equalsPadded(p, P::nexusRead3);
        default:
            return false;
    }
}

// Accepts only a reply to the settings read of area 0 with switch and mode in range, so a stray
// answer to another command can't become the record that is written back. The result is cut to
// exactly kSettingsSize bytes.
std::optional<std::vector<uint8_t>> sane(const std::optional<std::vector<uint8_t>>& reply) {
    if (!reply || reply->size() < P::kSettingsSize) return std::nullopt;
    const auto& r = *reply;
    if (r[0] != 0x05 || r[1] != 0x01 || r[2] != 0 || r[3] != 0) return std::nullopt;
    if (r[P::kSwitchAt] > P::kMaxSwitch || r[P::kModeAt] > P::kMaxMode) return std::nullopt;
    return std::vector<uint8_t>(r.begin(), r.begin() + P::kSettingsSize);
}

namespace {

// One hint at a time for every Eweadn board: the player threads write it,
// the lights page reads it.
struct NoteState {
    std::mutex mu;  // guards note, board and until
    Hint note;
    std::string board;
    double until = 0;
};

NoteState& noteState() {
    static NoteState* s = new NoteState;  // never destroyed: read until the process ends
    return *s;
}

}  // namespace

// Low brightness takes precedence over the given hint. Either one replaces the current note,
// whichever board set it, and holds for 15 on the given clock, so noteUntil() has to be compared
// with that same clock.
void setNote(const std::string& board, int bright, const std::optional<Hint>& hint,
             const platform::Clock& clock) {
    NoteState& s = noteState();
    const double now = clock.now();
    std::lock_guard lock(s.mu);
    if (bright < lowBright) {
        s.note = {"键盘自己的亮度只有 " + std::to_string(bright) + "%，灯效会跟着变暗",
                  "用 Fn + 亮度键把键盘亮度调到最高"};
        s.board = board;
        s.until = now + 15;
    } else if (hint) {
        s.note = *hint;
        s.board = board;
        s.until = now + 15;
    } else if (s.board == board) {
        // A board with nothing to report ends only its own note, leaving another board's in place.
        // The text stays stored; the zero deadline is what marks it as over.
        s.until = 0;
    }
}

Hint note() {
    NoteState& s = noteState();
    std::lock_guard lock(s.mu);
    return s.note;
}

std::string noteBoard() {
    NoteState& s = noteState();
    std::lock_guard lock(s.mu);
    return s.board;
}

double noteUntil() {
    NoteState& s = noteState();
    std::lock_guard lock(s.mu);
    return s.until;
}

void resetNote() {
    NoteState& s = noteState();
    std::lock_guard lock(s.mu);
    s.note = {};
    s.board.clear();
    s.until = 0;
}

// The lamp-layer hint comes first, so with one layer off and the underglow off too only the layer
// is mentioned. Values of `open` other than 1 and 2 give no layer hint.
std::optional<Hint> lampHint(int dual, uint8_t open, bool decoOff) {
    if (dual == 1 && (open == 1 || open == 2)) {
        return Hint{
            std::string("键盘只开了") + (open == 1 ? "下" : "上") + "灯位，另一层灯 Ovik 点不亮",
            "在官方驱动里把上灯位、下灯位开关都打开"};
    }
    if (decoOff) {
        return Hint{"键盘的底灯是关着的，底灯不会跟 Ovik 变", "在官方驱动里把底灯（背面灯）打开"};
    }
    return std::nullopt;
}

// Byte 3 holds the entry count and four-byte entries start at byte 4: area, a byte not used here,
// rows, columns. An entry 01 00 02 0A gives area 1 with 2 rows of 10.
std::vector<DecoArea> decoAreas(const std::optional<std::vector<uint8_t>>& reply) {
    std::vector<DecoArea> out;
    if (!reply || reply->size() < 8) return out;
    const auto& r = *reply;
    if (r[0] != P::zoneList.group || r[1] != P::zoneList.cmd) return out;
    const int n = std::min<int>(r[3], P::kMaxZoneEntries);
    for (int i = 0; i < n; ++i) {
        const size_t base = 4 + 4 * size_t(i);
        // The count may promise more entries than the reply carries; a partial last entry is not
        // read.
        if (base + 3 >= r.size()) break;
        const DecoArea z{r[base], r[base + 2], r[base + 3]};
        if (z.area < 1 || z.area > P::kMaxArea || z.rows == 0 || z.cols == 0 ||
            z.rows * z.cols >= P::kMaxZoneLeds)
            continue;
        // The first entry for an area wins, so each area appears once in the result.
        if (std::any_of(out.begin(), out.end(),
                        [&](const DecoArea& o) { return o.area == z.area; }))
            continue;
        out.push_back(z);
    }
    return out;
}

// Returns, for each zone LED in row order, the key slots it takes its colour from. The zone is
// stretched over the rectangle the keys occupy, and every LED gets the slots its cell overlaps.
// Without usable keys the lists are all empty, but their number still matches the LED count.
std::vector<std::vector<int>> decoSample(const KeySlots& keys, int rows, int cols) {
    if (rows <= 0 || cols <= 0) return {};
    const size_t count = size_t(rows) * size_t(cols);
    // The top LED row (the function row) takes no part: zones light under
    // the main block.
    std::set<int> distinct;
    for (const KeySlot& k : keys) {
        if (k.slot >= int64_t(P::kColumns) && k.slot < int64_t(P::kLeds))
            distinct.insert(int(k.slot));
    }
    std::vector<std::vector<int>> out(count);
    if (distinct.empty()) return out;
    const std::vector<int> s(distinct.begin(), distinct.end());
    const int C = int(P::kColumns);
    int rowMin = std::numeric_limits<int>::max(), rowMax = -1;
    int colMin = std::numeric_limits<int>::max(), colMax = -1;
    for (int v : s) {
        rowMin = std::min(rowMin, v / C);
        rowMax = std::max(rowMax, v / C);
        colMin = std::min(colMin, v % C);
        colMax = std::max(colMax, v % C);
    }
    const double rowSpan = rowMax + 1 - rowMin;
    const double colSpan = colMax + 1 - colMin;
    for (size_t j = 0; j < count; ++j) {
        const int r = int(j) / cols, c = int(j) % cols;
        // With keys in columns 0 to 14 and 10 zone columns, LED column 3 covers 4.5 to 6.0 and so
        // takes key columns 4 and 5; merely touching an edge, as column 6 does, isn't an overlap.
        const double loR = rowMin + rowSpan * r / rows, hiR = rowMin + rowSpan * (r + 1) / rows;
        const double loC = colMin + colSpan * c / cols, hiC = colMin + colSpan * (c + 1) / cols;
        auto& list = out[j];
        for (int v : s) {
            const int row = v / C, col = v % C;
            if (loR < row + 1 && row < hiR && loC < col + 1 && col < hiC) list.push_back(v);
        }
        // A cell over a gap in the layout overlaps no key, so it borrows the slot whose centre is
        // nearest and the LED doesn't end up without a source.
        if (!list.empty()) continue;
        const double cr = (loR + hiR) / 2, cc = (loC + hiC) / 2;
        int best = s.front();
        double bestD = std::numeric_limits<double>::infinity();
        for (int v : s) {  // ascending: a tie keeps the lower slot
            const double dr = v / C + 0.5 - cr, dc = v % C + 0.5 - cc;
            const double d = dr * dr + dc * dc;
            if (d < bestD) {
                bestD = d;
                best = v;
            }
        }
        list.push_back(best);
    }
    return out;
}

}  // namespace ovik::Eweadn
