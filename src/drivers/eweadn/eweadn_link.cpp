/*
 * Drives the lighting of these keyboards over HID and puts their own settings back afterwards. The
 * free functions hold the rules: which device to open, which packets may go out, which replies to
 * believe, and one lock-guarded hint shared by all boards. The link opens the device on the first
 * frame, then either saves the colour table and settings and switches modes (table path), or
 * probes and streams colours directly. What it saved is also kept on disk before the keyboard is
 * changed. Release, replugging and quitting write the saved state back, and the disk copy is
 * cleared after a complete write-back.
 */
#include "drivers/eweadn/eweadn_link.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "boards/hid_find.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"
#include "drivers/eweadn/eweadn_table.h"

namespace ovik::Eweadn {

namespace P = EweadnProto;

// Two rows may share a title and a key map, as both DK63 V2 rows do; the id is what tells them
// apart. Name filters are written the way normName returns names: upper case, no blanks, no
// dashes.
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

// The pointer goes into the static table, which is never changed after it is built, so callers may
// hold on to it.
const Model* model(int pid) {
    for (const Model& m : models()) {
        if (m.pid == pid) return &m;
    }
    return nullptr;
}

// With "SU-66 Max" as product text the result is "SU66MAX", which contains the filter "SU66".
std::string normName(const platform::HidDeviceRef& device) {
    if (!device) return {};
    const auto& info = device->info();
    if (!info.has(platform::HidProperty::product)) return {};
    QString s = QString::fromStdString(info.product).toUpper();
    s.remove(QLatin1Char(' '));
    s.remove(QLatin1Char('-'));
    return s.toStdString();
}

// Direct models are taken on page 0xFFB0 with usage 1 and nowhere else. Other models, and ids
// missing from the table, accept any usage and fall back to page 0xFF80 when 0xFFB0 gives nothing.
platform::HidDeviceRef iface(int pid) {
    const Model* m = model(pid);
    const bool direct = m && m->direct;
    for (const uint32_t page : {0xFFB0u, 0xFF80u}) {
        if (direct && page != 0xFFB0u) break;
        platform::HidMatch match{.vendorId = uint32_t(m ? m->vid : vid),
                                 .productId = uint32_t(pid),
                                 .primaryUsagePage = page};
        if (direct) match.primaryUsage = 1;
        for (const auto& d : HidFind::devices(match)) {
            if (m && m->name) {
                const std::string n = normName(d);
                // A device that reports no product text is accepted; the filter turns away names
                // that are known and do not contain the text.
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

// Bytes past the end read as 0, so a short packet and the same packet with trailing zeros are
// judged alike.
uint8_t at(std::span<const uint8_t> p, size_t i) {
    return i < p.size() ? p[i] : 0;
}

// Compares over the full report length, so a stray non-zero byte after the known read is enough to
// refuse the packet.
bool equalsPadded(std::span<const uint8_t> packet, std::span<const uint8_t> read) {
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
    const uint8_t sw = at(p, P::kSwitchAt);
    // The takeover form is recognised by its length, mode and switch. A switch of 0 does not
    // qualify and goes on to the comparison with the saved record.
    if (p.size() >= 6 && at(p, P::kModeAt) == P::kTableMode && sw >= 1 && sw <= P::kMaxSwitch)
        return true;
    if (!base || base->size() < P::kSettingsSize) return false;
    // The comparison starts at byte 4 because the record is a reply with the header 05 01 while
    // the packet is 05 02; the header bytes have been checked by now.
    for (size_t i = 4; i < P::kSettingsSize; ++i) {
        if (at(p, i) != (*base)[i]) return false;
    }
    // The saved record ends here, so whatever follows it in a padded packet has to be zero.
    for (size_t i = P::kSettingsSize; i < p.size(); ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

}  // namespace

// Anything not listed is refused. The first bytes carry the command, zone and page, and for colour
// and table pages they are all that is checked, since the colours behind them are free. Settings
// writes and the Nexus reads are compared in full.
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
            return equalsPadded(p, P::nexusRead1) || equalsPadded(p, P::nexusRead2) ||
                   equalsPadded(p, P::nexusRead3);
        default:
            return false;
    }
}

// Judges one report read back from disk before it may be written. The size test comes first
// because the indexing and the tail check below rely on a full report.
bool owedReport(const OwedReport& r, bool direct) {
    if (r.type != platform::HidReportType::output || r.id != 0 || r.bytes.size() != P::kReportSize)
        return false;
    const auto& b = r.bytes;
    if (b[0] != P::settingsWrite.group || b[2] != 0) return false;
    // Colour-table pages belong to the takeover path, so a direct model never gets one back.
    if (b[1] == P::tableWrite.cmd) return !direct && b[3] < P::kPages;
    if (b[1] != P::settingsWrite.cmd || b[3] != 0) return false;
    // A record with switch 1 in table mode is not accepted as a state to give back.
    if (b[P::kSwitchAt] == 0x01 && b[P::kModeAt] == P::kTableMode) return false;
    return std::all_of(b.begin() + P::kSettingsSize, b.end(), [](uint8_t v) { return v == 0; });
}

// Two shapes pass: a single settings record, or for table models the pages 0 to kPages - 1 in
// order with the record last. That is the order owedReports builds. Pages 1, 0 instead of 0, 1 are
// refused, and so is an empty list.
bool owedList(const std::vector<OwedReport>& reports, bool direct) {
    const auto isRecord = [direct](const OwedReport& r) {
        return owedReport(r, direct) && r.bytes[1] == P::settingsWrite.cmd;
    };
    if (reports.size() == 1) return isRecord(reports[0]);
    // The size is compared before back() is called, so an empty list never gets that far.
    if (direct || reports.size() != P::kPages + 1 || !isRecord(reports.back())) return false;
    for (size_t p = 0; p < P::kPages; ++p) {
        const OwedReport& r = reports[p];
        if (!owedReport(r, direct) || r.bytes[1] != P::tableWrite.cmd || r.bytes[3] != p)
            return false;
    }
    return true;
}

// Byte 2 must be 0, so the settings reply of a decoration zone does not pass; probe checks those
// itself. Switch and mode have to be within range because the record is later written back as it
// stands.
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

// Low brightness wins over the lamp hint, and either replaces a hint of another board. A reading
// of 60 at time 1000 shows until 1015. A reading of 80 without a lamp hint counts as good and ends
// this board's hint.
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
        // Only the board that owns the hint may end it, or a good reading from one keyboard would
        // hide the warning about another. The text stays in place; the end time alone decides
        // whether it shows.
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

// The switch hint needs a keyboard with dual 1 and just one layer on: open 1 names the upper layer
// as missing from the lit ones, 2 the lower. It takes precedence over the decoration hint, as only
// one can be returned.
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

std::vector<DecoArea> decoAreas(const std::optional<std::vector<uint8_t>>& reply) {
    std::vector<DecoArea> out;
    if (!reply || reply->size() < 8) return out;
    const auto& r = *reply;
    if (r[0] != P::zoneList.group || r[1] != P::zoneList.cmd) return out;
    // Byte 3 holds the number of entries, and entries of 4 bytes start at byte 4. The reply 02 08
    // 00 01 01 00 02 05 reads as one entry: area 1, 2 rows, 5 columns.
    const int n = std::min<int>(r[3], P::kMaxZoneEntries);
    for (int i = 0; i < n; ++i) {
        const size_t base = 4 + 4 * size_t(i);
        // A count larger than the reply can hold ends at the last whole entry.
        if (base + 3 >= r.size()) break;
        const DecoArea z{r[base], r[base + 2], r[base + 3]};
        // An entry out of range is skipped without giving up on those after it. Empty zones must
        // go, because the sampling has nothing to divide among zero rows or columns.
        if (z.area < 1 || z.area > P::kMaxArea || z.rows == 0 || z.cols == 0 ||
            z.rows * z.cols >= P::kMaxZoneLeds)
            continue;
        // When an area is listed twice the first entry stands, so a zone is not sent two sets of
        // colours per frame.
        if (std::any_of(out.begin(), out.end(),
                        [&](const DecoArea& o) { return o.area == z.area; }))
            continue;
        out.push_back(z);
    }
    return out;
}

std::vector<std::vector<int>> decoSample(const KeySlots& keys, int rows, int cols) {
    if (rows <= 0 || cols <= 0) return {};
    const size_t count = size_t(rows) * size_t(cols);
    // The top LED row (the function row) takes no part: zones light under
    // the main block.
    std::set<int> distinct;
    // The set removes slots shared by several keys, which would otherwise count twice, and leaves
    // them in ascending order for the tie rule below.
    for (const KeySlot& k : keys) {
        if (k.slot >= int64_t(P::kColumns) && k.slot < int64_t(P::kLeds))
            distinct.insert(int(k.slot));
    }
    std::vector<std::vector<int>> out(count);
    // Without usable slots each LED still gets an entry, an empty one, so the result keeps one
    // list per LED.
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
    // A slot fills a whole cell, hence the + 1: keys all in one row still give a span of 1 and not
    // 0.
    const double rowSpan = rowMax + 1 - rowMin;
    const double colSpan = colMax + 1 - colMin;
    for (size_t j = 0; j < count; ++j) {
        const int r = int(j) / cols, c = int(j) % cols;
        const double loR = rowMin + rowSpan * r / rows, hiR = rowMin + rowSpan * (r + 1) / rows;
        const double loC = colMin + colSpan * c / cols, hiC = colMin + colSpan * (c + 1) / cols;
        auto& list = out[j];
        for (int v : s) {
            const int row = v / C, col = v % C;
            // The comparisons are strict, so a cell that merely touches the window's edge is left
            // out. A window starting at 3 does not take row 2, whose cell ends at 3.
            if (loR < row + 1 && row < hiR && loC < col + 1 && col < hiC) list.push_back(v);
        }
        if (!list.empty()) continue;
        // The window fell into a gap of the layout. The LED then takes the slot whose cell centre,
        // at + 0.5 in both directions, is nearest to the window's centre, so no LED is left
        // without a colour source.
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

namespace ovik {

namespace P = EweadnProto;

namespace {

// A reply as the probe logs it: "无回包" when nothing came.
std::string shown(const std::optional<EweadnLink::Bytes>& reply, size_t n) {
    if (!reply || reply->empty()) return "无回包";
    return HexDump::hex(*reply, n);
}

// Byte i of a reply in decimal, "?" when the reply is shorter.
std::string byteText(const std::optional<EweadnLink::Bytes>& reply, size_t i) {
    if (!reply || i >= reply->size()) return "?";
    return std::to_string((*reply)[i]);
}

// Only the group and command bytes are compared, not the page or zone. Replies to two pages of one
// command therefore look alike, and req has to empty the buffer before it writes.
bool answers(const EweadnLink::Bytes& reply, std::span<const uint8_t> packet) {
    return reply.size() >= 2 && packet.size() >= 2 && reply[0] == packet[0] &&
           reply[1] == packet[1];
}

// The link's time as the clock the hint state reads.
class TimeClock final : public platform::Clock {
  public:
    explicit TimeClock(LinkTime& t) : t_(t) {}
    double now() const override { return t_.now(); }
    void sleepFor(double seconds) override { t_.sleep(seconds); }

  private:
    // A reference, so the clock must not outlive the link's time; the link creates it on the stack
    // for a single setNote call.
    LinkTime& t_;
};

}  // namespace

EweadnLink::EweadnLink(int pid, KeySlots keys, ExtraLeds extra, std::string tag,
                       std::shared_ptr<LinkTime> time)
    : pid_(pid),
      keys_(std::move(keys)),
      extra_(std::move(extra)),
      tag_(std::move(tag)),
      time_(std::move(time)),
      direct_([pid] {
          // Settled once for the life of the link, as it selects the frame path, the write-back
          // and the form of the kept reports. An id missing from the table gets the takeover path.
          const Eweadn::Model* m = Eweadn::model(pid);
          return m != nullptr && m->direct;
      }()),
      nexusPacer_([t = time_] { return t->now(); }, [t = time_](double s) { t->sleep(s); }),
      core_({.tag = tag_,
             .time = time_,
             .retryGap = kOpenGap,
             .openFail = "找不到 / 打不开灯光接口(要用有线连接)",
             .debt = &debt_},
            {.find = [pid] { return Eweadn::iface(pid); },
             .opened = [this](platform::HidHandle&) { return opened(); },
             .input =
                 [reply = reply_, t = time_](std::span<const uint8_t> r) {
                     // A new report replaces the one before it, and bytes beyond the report size
                     // are cut off. The callback captures copies of reply_ and time_ and not the
                     // link itself.
                     reply->assign(r.begin(),
                                   r.begin() + std::ptrdiff_t(std::min(r.size(), P::kReportSize)));
                     t->wake();
                 },
             .gone = [this] { gone(); },
             .handBack = [this](platform::HidHandle& dev) { quit(dev); },
             // What was saved goes back at quit, on a handle opened for it
             // when none is open.
             .owed = [this] { return bool(base() || directBase()); }}) {
    // Room for a full report is reserved up front; the input callback never stores more than that.
    reply_->reserve(P::kReportSize);
}

EweadnLink::~EweadnLink() = default;

// Seconds per frame: 0.016 is about 62 frames a second, 0.032 about 31. The Nexus is tested first
// because it is a direct model too and would otherwise get 0.016.
double EweadnLink::frameInterval() const {
    if (pid_ == Eweadn::nexusPid) return NexusFramePacer::interval;
    return direct_ ? 0.016 : 0.032;
}

// Returns a copy, so the caller can go on to req, which takes the same lock, without holding it.
std::optional<EweadnLink::Bytes> EweadnLink::directBase() const {
    std::lock_guard lock(saved_->mu);
    return saved_->directBase;
}

std::optional<EweadnLink::Bytes> EweadnLink::base() const {
    std::lock_guard lock(saved_->mu);
    return saved_->base;
}

// Both open and ready count as connected; ready also means that the takeover or the probe has been
// done on this handle.
void EweadnLink::setState(State s) {
    state_ = s;
    core_.setConnected(s != State::closed);
}

bool EweadnLink::opened() {
    setState(State::open);
    // A newly opened keyboard may show anything, so the next frame goes out even if it equals the
    // last one sent.
    havePrev_ = false;
    log("灯光接口已连上");
    return true;
}

// The flag tells gone that the link closes the device itself. Without it an ordinary close would
// be taken for an unplugging and mark the saved settings as owed.
void EweadnLink::drop() {
    dropping_ = true;
    core_.drop();
    dropping_ = false;
}

void EweadnLink::gone() {
    setState(State::closed);
    nexusPacer_.reset();
    if (dropping_) return;
    // Unplugged (a drop the link did not ask for): the keyboard keeps what
    // we wrote into it, so what was saved is kept too and goes back when the
    // keyboard returns.
    std::lock_guard lock(saved_->mu);
    if (saved_->base || saved_->directBase) owed_ = true;
}

// A failed write closes the handle, so after false the caller has to stop or test dev() again. The
// whitelist is not applied here; callers check the packet first.
bool EweadnLink::writeNow(std::span<const uint8_t> report) {
    if (!dev()) return false;
    const platform::HidResult r = dev()->setReport(platform::HidReportType::output, 0, report);
    if (r == platform::HidResult::ok) return true;
    core_.logSendFailed(r, LinkCore::kReconnect);
    drop();
    return false;
}

// Has three outcomes. No value means the packet was refused, there is no device or the write
// failed; an empty reply means it was sent but not answered in time; otherwise the reply is
// returned. Callers that need data check the size, those that just write are content with any
// value.
std::optional<EweadnLink::Bytes> EweadnLink::req(std::span<const uint8_t> packet, double wait) {
    if (!dev()) return std::nullopt;
    bool allowed;
    {
        std::lock_guard lock(saved_->mu);
        // The lock covers the check alone and is released before the write and the wait. The saved
        // record is needed here because a settings write may pass only by matching it.
        allowed = Eweadn::safe(packet, saved_->base ? saved_->base : saved_->directBase);
    }
    if (!allowed) {
        log("白名单外的包不发:" + HexDump::hex(packet, 6));
        return std::nullopt;
    }
    // Emptied before the write: a leftover reply to the same command would be taken for the answer
    // to this one.
    reply_->clear();
    if (!writeNow(EweadnCodec::pad(packet))) return std::nullopt;
    const double deadline = time_->now() + wait;
    for (;;) {
        if (answers(*reply_, packet)) return *reply_;
        const double left = deadline - time_->now();
        if (left <= 0) break;
        // Waits in slices of at most 2 ms so that an answer is noticed soon, and never past the
        // deadline.
        time_->runLoop(std::min(0.002, left));
    }
    return Bytes{};
}

// Everything is read before anything of ours is written, so a failed read leaves the keyboard in
// its own mode and the next frame can try again. Settings and all table pages are needed, since a
// partly saved table could not be restored.
bool EweadnLink::takeover() {
    // The last run left the keyboard our table: it goes back first, or the
    // take-over would keep it as the keyboard's own.
    if (!payDebt()) return false;
    const auto w = req(EweadnCodec::request(P::settingsRead), kProbeWait);
    if (!w || w->size() < P::kSettingsSize) {
        log("读不到灯光设置,不接管");
        return false;
    }
    std::vector<Bytes> pages;
    for (uint8_t p = 0; p < P::kPages; ++p) {
        const auto r = req(EweadnCodec::request(P::tableRead, 0, p), kProbeWait);
        if (!r || r->size() < P::kReportSize) {
            log("读不到颜色表第 " + std::to_string(p) + " 包,不接管");
            return false;
        }
        // Only the colour bytes are stored, without the 4 header bytes; tablePage is given the
        // page number again when they go back.
        pages.emplace_back(r->begin() + 4, r->begin() + 4 + P::kPageBytes);
    }
    {
        // Record and table are set under one lock, so whoever reads them sees both or neither.
        std::lock_guard lock(saved_->mu);
        saved_->base = *w;
        saved_->table = std::move(pages);
    }
    // Kept before the switch, so that a hand-back cut short anywhere from
    // here on is finished at the next start.
    keepDebt();
    (void)req(EweadnCodec::takeoverWrite(*w), kProbeWait);
    // The answer to the switch is not examined. If the write failed the handle is closed, which
    // sendFrame tests right after this returns.
    log("接管灯光:原模式 " + std::to_string((*w)[P::kModeAt]) + ",已存颜色表");
    return true;
}

// Asks questions and writes no settings. Most answers just go to the log; those that matter later
// are the settings record, the decoration zones and the lamp hint. It runs again whenever the
// device was reopened, so it sets these afresh. When the device drops midway the remaining
// questions return at once without a value.
bool EweadnLink::probe() {
    const auto ask = [this](P::Cmd c, uint8_t b2 = 0, uint8_t b3 = 0) {
        return req(EweadnCodec::request(c, b2, b3), kProbeWait);
    };
    const auto proto = ask(P::handshakeProto);
    const auto info = ask(P::handshakeInfo);
    const auto feature = ask(P::handshakeFeature);
    const auto areas = ask(P::zoneList);
    const auto layers = ask(P::lampLayers);
    const auto space = ask(P::spaceLeds);
    const auto settings = ask(P::settingsRead);

    const Eweadn::Model* m = Eweadn::model(pid_);
    std::optional<int> esc;
    std::string pagesText;
    if (m == nullptr || m->keyRead) {
        for (uint8_t p = 0; p < P::kKeyCodePages; ++p) {
            const auto r = ask(P::keyCodePage, 0, p);
            std::string text = "-";
            if (r && r->size() > 45) {
                text.clear();
                for (size_t j = 0; j < P::kKeyCodesPerPage; ++j) {
                    // Key codes are stored low byte first: the bytes 29 00 give 0x0029, logged as
                    // 41.
                    const unsigned usage = (*r)[4 + 2 * j] | unsigned((*r)[5 + 2 * j]) << 8;
                    // 0x29 is the HID usage of Escape. The first match counts, numbered across
                    // pages as page times codes per page plus the position. The result is only
                    // logged and moves no LED slots.
                    if (!esc && (usage & 0xFF) == 0x29) esc = int(p * P::kKeyCodesPerPage + j);
                    if (j > 0) text += ",";
                    text += std::to_string(usage);
                }
            }
            if (p > 0) pagesText += " | ";
            pagesText += text;
        }
    }
    const int dual = layers && layers->size() >= 4 ? (*layers)[3] : 0;
    int spaceLeds = 0;
    // The values 0, 1 and 2 stand for 1, 3 and 5 LEDs. 0 in the log means no usable answer.
    if (space && space->size() >= 4 && (*space)[3] <= 2) spaceLeds = 1 + 2 * (*space)[3];

    log("握手 proto " + shown(proto, 12) + " / info " + shown(info, 40) + " / feature " +
        shown(feature, 12) + " / areas " + shown(areas, 12) + " / base " + shown(settings, 12));
    std::string escText = esc ? std::to_string(*esc) : "没找到(按 21)";
    if (esc && *esc != 21) escText += "(键码表和默认不一样,灯位不对请校准)";
    log("双灯位 " + std::to_string(dual) + "、空格灯珠 " + std::to_string(spaceLeds) +
        "、Esc 灯号 " + escText + ";键码表 " + pagesText);

    // Either answer is enough to go on. The probe fails only when the handshake stayed silent and
    // the settings reply is also shorter than 10 bytes.
    if ((!proto || proto->empty()) && (!settings || settings->size() <= 9)) {
        log("01 01 / 05 01 都没回包(官方驱动开着?),不发颜色");
        return false;
    }

    // Colours are still sent when the record is unusable. There is then nothing to write back,
    // nothing to keep on disk and no periodic refresh.
    const auto record = Eweadn::sane(settings);
    {
        std::lock_guard lock(saved_->mu);
        saved_->directBase = record;
    }
    if (record) {
        const auto& b = *record;
        log("原模式 " + std::to_string(b[P::kModeAt]) + "(开关 " + std::to_string(b[P::kSwitchAt]) +
            "、亮度 " + std::to_string(b[P::kBrightAt]) + "),停止时写回");
    } else {
        log("05 01 回包不像样,停止时不写回");
    }

    decos_.clear();
    bool decoOff = false;
    if (m != nullptr && m->deco) {
        for (const auto& z : Eweadn::decoAreas(areas)) {
            const auto r = ask(P::settingsRead, uint8_t(z.area), 0);
            // The reply must name the zone that was asked for. A missing or foreign reply does not
            // count as switched off, so it raises no hint.
            const bool counted = r && r->size() >= P::kSettingsSize && (*r)[0] == 0x05 &&
                                 (*r)[1] == 0x01 && (*r)[2] == z.area;
            const bool off = counted && (*r)[P::kSwitchAt] == 0;
            decoOff = decoOff || off;
            // A zone that is switched off is still driven, so it follows the colours as soon as
            // the user turns it on.
            decos_.push_back(Deco{z.area, Eweadn::decoSample(keys_, z.rows, z.cols)});
            const int n = z.rows * z.cols;
            log("底灯区 " + std::to_string(z.area) + ":" + std::to_string(z.rows) + "×" +
                std::to_string(z.cols) + " = " + std::to_string(n) + " 颗,05 05 0" +
                std::to_string(z.area) + " 补发 " +
                std::to_string(EweadnCodec::decoPages(size_t(n))) + " 包;设置 " + shown(r, 12) +
                (off ? "(开关 0:底灯在键盘里是关的)" : ""));
        }
        if (decos_.empty()) log("02 08 没读到装饰灯区,只推主键区");
    }

    if (pid_ == Eweadn::nexusPid) {
        const auto r1 = req(P::nexusRead1, kProbeWait);
        const auto r2 = req(P::nexusRead2, kProbeWait);
        const auto r3 = req(P::nexusRead3, kProbeWait);
        log("Nexus 下灯:双灯异色 " + byteText(r1, 4) + "、底灯同步 " + byteText(r2, 4) + ";能力 " +
            shown(r3, 14) + "(版本 " + byteText(r3, 7) + " 异色 " + byteText(r3, 8) + " 底灯同步 " +
            byteText(r3, 9) + " 音乐直驱 " + byteText(r3, 10) + " 下灯跟随上灯 " +
            byteText(r3, 12) + ")");
    }

    // Without a record 3 is passed as the switch value, which lampHint does not treat as a missing
    // layer. The hint is stored because refreshBase passes it on with later readings.
    lampHint_ = Eweadn::lampHint(dual, record ? (*record)[P::kSwitchAt] : 3, decoOff);
    if (lampHint_) {
        log("提示:" + lampHint_->first + "。" + lampHint_->second + "(Ovik 不发 05 02 改开关)");
    }
    if (record) {
        const int bright = (*record)[P::kBrightAt];
        TimeClock clock(*time_);
        Eweadn::setNote(tag_, bright, lampHint_, clock);
        if (bright < Eweadn::lowBright) {
            log("键盘亮度 " + std::to_string(bright) + " < " + std::to_string(Eweadn::lowBright) +
                ",直驱颜色会被压暗:提示用 Fn + 亮度键调高(不发 05 02 改亮度)");
        }
    }
    // The probe counts as a settings reading, so the first refresh is due one full gap later.
    lastBaseRead_ = time_->now();
    return true;
}

// Follows changes the user makes on the keyboard while colours are streaming, so that stopping
// does not undo them. A missing or implausible reply leaves the saved record as it was.
void EweadnLink::refreshBase(double wait) {
    const auto n = Eweadn::sane(req(EweadnCodec::request(P::settingsRead), wait));
    if (!n) return;
    // Moved only by a good reading; after a failed one the next frame sent tries again.
    lastBaseRead_ = time_->now();
    const auto old = directBase();
    if (!old) return;
    const Bytes& o = *old;
    const Bytes& v = *n;
    // A new record is adopted only if switch and mode are unchanged. Brightness going from 60 to
    // 100 in the same mode is written back as 100; a different mode leaves the original record in
    // force.
    if (v[P::kSwitchAt] == o[P::kSwitchAt] && v[P::kModeAt] == o[P::kModeAt]) {
        if (v == o) return;
        log("键盘灯光设置变了(Fn 调过?):亮度 " + std::to_string(o[P::kBrightAt]) + " → " +
            std::to_string(v[P::kBrightAt]) + "、模式 " + std::to_string(o[P::kModeAt]) + " → " +
            std::to_string(v[P::kModeAt]) + ",停止时按新值写回");
        {
            std::lock_guard lock(saved_->mu);
            saved_->directBase = v;
        }
        // The copy on disk has to follow the one in memory, or the next start would restore the
        // old values after a run cut short.
        keepDebt();
        TimeClock clock(*time_);
        Eweadn::setNote(tag_, v[P::kBrightAt], lampHint_, clock);
        return;
    }
    if (!loggedOdd_) {
        loggedOdd_ = true;
        log("直驱中读到的开关 / 模式和原来不一样(" + std::to_string(v[P::kSwitchAt]) + " / " +
            std::to_string(v[P::kModeAt]) + "),停止时仍按原值写回");
    }
}

bool EweadnLink::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

// The order matters: open the device, return what is owed from before an unplugging, do the
// one-time setup for this handle, then encode and send. The steps talk to the device and may lose
// it, hence the repeated dev() tests.
bool EweadnLink::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen()) return false;
    if (owed_) {
        // Back after an unplugging: first give it what it had, then start
        // afresh from there.
        writeBack("重新插上:");
        if (!dev()) return false;
    }
    if (!direct_) {
        // Takes over only while nothing is saved. With a base in hand the table on the keyboard
        // may already be ours, and reading it again would replace the saved original.
        if (!base() && !takeover()) return false;
        if (!dev()) return false;
        setState(State::ready);
    } else if (state_ != State::ready) {
        // What the last run still owes goes back before the probe reads the
        // settings. An unplugging during the probe leaves nothing to drive.
        if (!payDebt() || !dev() || !probe() || !dev()) {
            drop();
            return false;
        }
        // Kept before the first colours: they stay on the keyboard until
        // its settings are written back.
        keepDebt();
        setState(State::ready);
        log("05 05 直驱开始(不切模式、不写颜色表)");
        if (pid_ == Eweadn::nexusPid) {
            log("Nexus25 测试已启用:25fps上限/40ms，静态去重与150ms保活，待实机按键复测");
        }
    }
    EweadnCodec::keyFrame(frame, extra_, f_);
    return direct_ ? sendDirect() : sendTable();
}

// Returns true for a skipped frame as well, because false stands for a failure. An unchanged frame
// is repeated once the gap has passed.
bool EweadnLink::sendDirect() {
    const bool unchanged = havePrev_ && f_ == prev_;
    if (pid_ == Eweadn::nexusPid) {
        // The Nexus leaves the decision to its pacer, which is also asked about changed frames;
        // other models send these at once.
        if (!nexusPacer_.shouldSend(unchanged, [this] { return time_->now() - lastSent_; }))
            return true;
    } else if (unchanged && time_->now() - lastSent_ < kSameGapDirect) {
        return true;
    }
    for (uint8_t p = 0; p < P::kPages; ++p) {
        EweadnCodec::keyPage(f_, P::directColours, p, report_);
        // These pages bypass req, so the whitelist is applied here. With no record given, a
        // settings write cannot pass as a write-back.
        if (!Eweadn::safe(report_, std::nullopt)) return false;
        // Once the quit began the rest of the frame stays out, as after a
        // failed write: on a slow hub a frame of many pages outlasts the
        // quit's wait for the frame on its way.
        if (closing()) return false;
        if (!writeNow(report_)) return false;
    }
    // Zones follow the key pages and draw their colours from the same encoded frame.
    for (const Deco& d : decos_) {
        const size_t pages = EweadnCodec::decoPages(d.leds.size());
        for (size_t p = 0; p < pages; ++p) {
            EweadnCodec::decoPage(f_, d.leds, uint8_t(d.area), uint8_t(p), report_);
            if (!Eweadn::safe(report_, std::nullopt)) return false;
            if (closing()) return false;
            if (!writeNow(report_)) return false;
        }
    }
    // Take in what the keyboard sent meanwhile (a removal among it).
    time_->runLoop(0);
    // Remembered only after all pages went out, so a frame that broke off is not mistaken for one
    // already shown.
    prev_ = f_;
    havePrev_ = true;
    const double now = time_->now();
    lastSent_ = now;
    // Done after the frame, as the wait for the reply would otherwise delay its colours.
    if (directBase() && now - lastBaseRead_ > kRefreshGap) refreshBase(kRefreshWait);
    return true;
}

bool EweadnLink::sendTable() {
    const double now = time_->now();
    if (havePrev_ && f_ == prev_ && now - lastSent_ < kSameGapTable) return true;
    for (uint8_t p = 0; p < P::kPages; ++p) {
        EweadnCodec::keyPage(f_, P::tableWrite, p, report_);
        // The quit's hand-back writes the keyboard's own table back whole.
        if (closing()) return false;
        // A page without an answer counts as sent, since req returns an empty reply for it. Only a
        // refused packet or a failed write ends the frame.
        if (!req(report_, kPageWait)) return false;
    }
    prev_ = f_;
    havePrev_ = true;
    lastSent_ = now;
    return true;
}

void EweadnLink::release() {
    // After the quit gave the keyboard back nothing more is written.
    (void)core_.write([this] {
        releaseNow();
        return true;
    });
}

void EweadnLink::releaseNow() {
    // The lock is held just for this look; opening and writing back below take it again.
    const bool saved = [this] {
        std::lock_guard lock(saved_->mu);
        return saved_->base || saved_->directBase;
    }();
    // A device dropped after a write error still holds what we changed:
    // open it once more to give it back.
    if (!dev() && saved) (void)core_.openNow();
    if (!dev() && saved) {
        // Unplugged: what was saved waits for the keyboard's return (the
        // next frame, the next release or the quit gives it back).
        owed_ = true;
        log("键盘不在,存着的灯光设置等它插回来再写回");
    } else {
        writeBack("");
    }
    havePrev_ = false;
    // Closed by the link itself, so gone does not change owed_, which was settled above.
    drop();
}

// Works on a copy of the saved state. A link holds either a direct record or a base with its
// table, so one of the two branches applies, and with nothing saved neither writes.
void EweadnLink::writeBack(const std::string& when) {
    auto [base, table, direct] = [this] {
        std::lock_guard lock(saved_->mu);
        return std::tuple(saved_->base, saved_->table, saved_->directBase);
    }();
    // Written in full clears what is kept on disk; anything less leaves it
    // for the next take-over or the next start.
    bool written = false;
    if (dev() && !base && direct) {
        // One last reading, so that a brightness changed since the last refresh is what goes back.
        // If it fails, the record already saved is used.
        refreshBase(0.3);
        const Bytes saved = directBase().value_or(*direct);
        if (req(EweadnCodec::restoreWrite(saved), kProbeWait)) {
            written = true;
            log(when + "已写回原模式 " + std::to_string(saved[P::kModeAt]) + "(亮度 " +
                std::to_string(saved[P::kBrightAt]) + ")");
        }
    }
    {
        // Cleared only after the write, because req lets a settings write through by comparing it
        // with this record.
        std::lock_guard lock(saved_->mu);
        saved_->directBase.reset();
    }
    if (dev() && base) {
        bool ok = true;
        if (table) {
            // The table goes first and the mode last, and the first failed page ends both, so the
            // original mode is not restored over a half-written table.
            for (size_t p = 0; p < table->size() && ok; ++p) {
                ok = req(EweadnCodec::tablePage(uint8_t(p), (*table)[p]), kPageWait).has_value();
            }
        }
        if (ok && req(EweadnCodec::restoreWrite(*base), kProbeWait)) {
            written = true;
            log(when + "已写回颜色表和原模式 " + std::to_string((*base)[P::kModeAt]));
        }
    }
    {
        // Memory is emptied even after a failed write. The next frame then begins with a new
        // takeover, which first pays what is still kept on disk.
        std::lock_guard lock(saved_->mu);
        saved_->base.reset();
        saved_->table.reset();
    }
    if (written) debt_.clear();
    owed_ = false;
}

// Writes on the handle it is given and avoids req, which would wait for replies. Pages and record
// go out in the same order as in writeBack.
void EweadnLink::quit(platform::HidHandle& dev) {
    std::optional<Bytes> base, direct;
    std::optional<std::vector<Bytes>> table;
    {
        std::lock_guard lock(saved_->mu);
        base = saved_->base;
        table = saved_->table;
        direct = saved_->directBase;
    }
    const std::optional<Bytes> saved = base ? base : direct;
    if (!saved) return;
    // No reply is awaited: the quit has little time for every keyboard. A
    // keyboard that stopped taking reports gets no more of them: what it is
    // still owed stays kept for the next start.
    platform::HidResult failed = platform::HidResult::ok;
    const auto put = [&](const Bytes& packet) {
        // The first failure turns all later calls into no-ops. The record is passed along because
        // the restoring write is allowed only as an exact match.
        if (failed != platform::HidResult::ok || !Eweadn::safe(packet, saved)) return;
        failed = dev.setReport(platform::HidReportType::output, 0, EweadnCodec::pad(packet));
        time_->sleep(kQuitGap);
    };
    if (base && table) {
        for (size_t p = 0; p < table->size(); ++p)
            put(EweadnCodec::tablePage(uint8_t(p), (*table)[p]));
    }
    put(EweadnCodec::restoreWrite(*saved));
    if (failed != platform::HidResult::ok) {
        log(std::string("退出 Ovik:写回") + (base ? "颜色表和原模式" : "原模式") + "失败 " +
            ioFailText(failed) + ",下次启动再写回");
        return;
    }
    // Reached only when no write reported an error; otherwise the disk copy stays for the next
    // start.
    debt_.clear();
    if (!base) log("退出 Ovik:已写回原模式 " + std::to_string((*saved)[P::kModeAt]));
}

// Builds the reports that would restore the keyboard, padded to full length and in the order
// owedList demands: pages from 0 upwards, then the record. A direct link yields one report, and
// with nothing saved the list is empty.
std::vector<OwedReport> EweadnLink::owedReports() const {
    std::optional<Bytes> base, direct;
    std::optional<std::vector<Bytes>> table;
    {
        std::lock_guard lock(saved_->mu);
        base = saved_->base;
        table = saved_->table;
        direct = saved_->directBase;
    }
    std::vector<OwedReport> out;
    const auto add = [&out](const Bytes& packet) {
        const EweadnCodec::Report r = EweadnCodec::pad(packet);
        out.push_back(
            {.type = platform::HidReportType::output, .id = 0, .bytes = Bytes(r.begin(), r.end())});
    };
    if (base) {
        if (table) {
            for (size_t p = 0; p < table->size(); ++p)
                add(EweadnCodec::tablePage(uint8_t(p), (*table)[p]));
        }
        add(EweadnCodec::restoreWrite(*base));
    } else if (direct) {
        add(EweadnCodec::restoreWrite(*direct));
    }
    return out;
}

void EweadnLink::keepDebt() {
    const std::vector<OwedReport> reports = owedReports();
    // With nothing saved the disk is left alone, so an older debt is not overwritten by an empty
    // list.
    if (!reports.empty()) (void)OwedReports::keep(debt_, reports);
}

// True means that nothing is owed any more and the keyboard's settings may be read as its own. On
// false the caller must not go on to read them.
bool EweadnLink::payDebt() {
    if (!debt_.present()) return true;
    // The turn is held until the function returns, so the launch and this link do not write the
    // same debt at once.
    const ExchangeTurns::Turn turn = debt_.turn();
    // The launch is writing it back just now: a later frame takes over.
    if (!turn || !dev()) return false;
    const bool direct = direct_;
    // What comes from disk passes the same list check as at launch before any of it is sent.
    const auto allowed = [direct](const std::vector<OwedReport>& r) {
        return Eweadn::owedList(r, direct);
    };
    if (OwedReports::pay(*dev(), debt_, allowed, *time_, kOwedGap,
                         [this](const std::string& line) { log(line); }))
        return true;
    // The handle is closed after a failed payment, so a later frame reopens the device and starts
    // with the debt again.
    drop();
    return false;
}

}  // namespace ovik
