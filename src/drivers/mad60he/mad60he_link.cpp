/*
 * Shows frames as per-key colours and puts the keyboard's own effect and colour table back
 * afterwards. takeOver reads the effect and backs up the table, the first sendFrame switches the
 * effect, and stopBody or writeBackAtQuit writes both back. Requests go through q, which checks
 * them and waits for the matching reply; the write-back at quit writes to the handle directly.
 * Switched sessions sit in a process-wide map under a mutex, so they outlast a closed interface,
 * and owed_ keeps the write-back for the next start.
 */
#include "drivers/mad60he/mad60he_link.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>

#include "log/lights_log.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/hid_helpers.h"
#include "drivers/common/text_format.h"
#include "platform/threads/run_loop.h"

namespace ovik {

namespace Mad60He {

namespace {

// Keyed by product id. sendFrame adds the session once the effect is switched; it leaves when
// written back, or when the keyboard turns out to show another effect.
struct Shared {
    std::mutex lock;  // guards pendingBy
    std::map<int, Session> pendingBy;
};

// A function-local static is built on first use, so callers do not depend on the order of static
// initialisation.
Shared& shared() {
    static Shared s;
    return s;
}

}  // namespace

// A model without a nameKey is settled by report size and product id alone. Otherwise the product
// name is compared in capitals without spaces, so "Mad 60 he" becomes "MAD60HE" and nameKey has to
// be written that way.
bool matches(const platform::HidDeviceRef& d, const Mad60Model& m) {
    if (!d) return false;
    const auto& info = d->info();
    if (!info.has(platform::HidProperty::maxOutputReportSize) || info.maxOutputReportSize != 32) return false;
    if (std::find(m.pids.begin(), m.pids.end(), HidHelpers::pid(d)) == m.pids.end()) return false;
    if (!m.nameKey) return true;
    std::string name;
    for (const char c : HidHelpers::product(d)) {
        if (c == ' ') continue;
        // The cast matters for bytes above 0x7F, as toupper is undefined for negative values.
        name += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return name.find(*m.nameKey) != std::string::npos;
}

// The first interface that fits wins; null when none does.
platform::HidDeviceRef iface(int pid, const Mad60Model& m) {
    for (const auto& d : HidHelpers::ifaces(vid, pid, 0xFF60, 0x61)) {
        if (matches(d, m)) return d;
    }
    return nullptr;
}

bool isPresent(int pid, const Mad60Model& m) {
    return iface(pid, m) != nullptr;
}

// Hands out a copy, so the caller can use the session after the lock is released.
std::optional<Session> pending(int pid) {
    auto& s = shared();
    std::lock_guard hold(s.lock);
    const auto it = s.pendingBy.find(pid);
    if (it == s.pendingBy.end()) return std::nullopt;
    return it->second;
}

void setPending(int pid, std::optional<Session> session) {
    auto& s = shared();
    std::lock_guard hold(s.lock);
    if (session) {
        s.pendingBy[pid] = std::move(*session);
    } else {
        s.pendingBy.erase(pid);
    }
}

// Looking up and erasing under one lock gives the session to a single caller, even if two ask at
// once.
std::optional<Session> takePending(int pid) {
    auto& s = shared();
    std::lock_guard hold(s.lock);
    const auto it = s.pendingBy.find(pid);
    if (it == s.pendingBy.end()) return std::nullopt;
    Session out = std::move(it->second);
    s.pendingBy.erase(it);
    return out;
}

void resetForTesting() {
    auto& s = shared();
    std::lock_guard hold(s.lock);
    s.pendingBy.clear();
}

std::string owedKey(const Mad60Model& m, int pid) {
    return m.tag(pid) + ".pendingBack";
}

// The same packets the write-back at quit sends, so a later start can replay them.
std::vector<OwedReport> owedReports(const Session& s) {
    std::vector<OwedReport> out;
    for (Bytes& p : restorePackets(s)) out.push_back({.bytes = std::move(p)});
    return out;
}

bool owedAllowed(const OwedReport& r, int rows) {
    if (r.type != platform::HidReportType::output || r.id != 0) return false;
    const Bytes& p = r.bytes;
    // The length is tested first, because the byte tests and the copy of bytes 2 to 8 below rely
    // on it.
    if (p.size() != reportLen || p[0] != 0x07 || (p[1] != 0x41 && p[1] != 0x42)) return false;
    // The set-effect command is checked against a session that holds its own
    // effect: its form alone decides.
    const Session self{Bytes(p.begin() + 2, p.begin() + 9), Bytes(p.begin() + 2, p.begin() + 9),
                       {}};
    return allowed(p, self, rows);
}

void finishOwedAtLaunch() {
    for (const Mad60Model* m : models()) {
        for (const int pid : m->pids) {
            const int rows = m->rows;
            // One job for each model and product id. The callbacks keep the model's pointer and a
            // copy of rows, and not references to loop variables, so they stay valid after the
            // loop moves on.
            OwedReports::atLaunch({.key = owedKey(*m, pid),
                                   .tag = m->tag(pid),
                                   .find = [m, pid] { return iface(pid, *m); },
                                   .allowed = [rows](const OwedReport& r) {
                                       return owedAllowed(r, rows);
                                   },
                                   .gap = 0.003});
        }
    }
}

}  // namespace Mad60He

using platform::HidReportType;

namespace {

std::string hexOf(const std::vector<uint8_t>& b, size_t n) {
    return HexDump::hex(b, n);
}

}  // namespace

// The callbacks given to core_ capture this, so the link must not move or go away while core_ can
// still call them.
Mad60HeLink::Mad60HeLink(const Mad60Model& model, int pid, std::shared_ptr<LinkTime> time)
    : pid_(pid),
      tag_(model.tag(pid)),
      m_(model),
      time_(std::move(time)),
      owed_(Mad60He::owedKey(model, pid)),
      stats_(time_->now(), kStatWindow),
      core_({.tag = tag_,
             .time = time_,
             .retryGap = 1.0,
             .openFail = "找不到 / 打不开灯光接口(FF60 / 0x61,要插线)",
             .debt = &owed_},
            {.find =
                 [this] {
                     // Remembered because takeOver names the product in its log line.
                     found_ = Mad60He::iface(pid_, m_);
                     return found_;
                 },
             .opened = [this](platform::HidHandle&) { return takeOver(); },
             .input =
                 [this](std::span<const uint8_t> r) {
                     // Reports are only queued here; q pairs them with requests.
                     replies_.push(r);
                     time_->wake();
                 },
             .gone =
                 [this] {
                     // What the keyboard shows is unknown once it is gone. Clearing custom_ makes
                     // the effect be checked or switched again, and clearing prev_ keeps the next
                     // frame from being skipped as unchanged. The pending session stays.
                     custom_ = false;
                     prev_.reset();
                 },
             .handBack = [this](platform::HidHandle& dev) { writeBackAtQuit(dev); },
             // A session switched and not written back, even when a failed
             // write or a stop away from the keyboard closed the interface.
             .owed = [this] { return Mad60He::pending(pid_).has_value(); }}) {}

Mad60HeLink::~Mad60HeLink() = default;

void Mad60HeLink::log(const std::string& text) const {
    core_.log(text);
}

// Has three outcomes: a reply, an error, or neither when the wait ran out. Callers must tell the
// last two apart: an error closes or fails the connection, while a missing echo of a colour packet
// is merely counted.
Mad60HeLink::Answer Mad60HeLink::q(Bytes bytes, double wait) {
    using platform::HidResult::notOpen;
    using platform::HidResult::notPermitted;
    using platform::HidResult::removed;
    if (!core_.dev()) return {std::nullopt, HidHelpers::HidFail{notOpen}};
    const Bytes p = Mad60He::pkt(std::move(bytes));
    // The finished packet is checked against sess_, so sess_ has to hold the session before an
    // effect is written.
    if (!Mad60He::allowed(p, sess_, m_.rows)) {
        log("白名单拦下 " + hexOf(p, 5));
        return {std::nullopt, HidHelpers::HidFail{notPermitted}};
    }
    // A late reply to an earlier request must not pass for the answer to this one.
    replies_.clear();
    const double start = time_->now();
    const auto rc = core_.dev()->setReport(HidReportType::output, 0, p);
    if (rc != platform::HidResult::ok) return {std::nullopt, HidHelpers::HidFail{rc}};
    // The wait counts from before the write, but a write that itself took
    // longer (a slow hub) still has its answer looked for once: the keyboard
    // answered while the report was on its way, and that answer is not lost.
    do {
        time_->runLoop(0.001);
        while (std::optional<Bytes> next = replies_.pop()) {
            const Bytes r = std::move(*next);
            if (r.size() < 4 || r[0] != p[0] || r[1] != p[1]) continue;
            // Bytes 2 and 3 must match too, so a read of 08 45 02 08 does not accept the late
            // reply 08 45 02 00. Commands starting with 01 and the effect commands (41) are
            // exempt, as their replies may carry data there.
            if (r[0] != 0x01 && r[1] != 0x41 && (r[2] != p[2] || r[3] != p[3])) continue;
            const double rtt = time_->now() - start;
            Tally& t = stats_.tally();
            ++t.acks;
            t.rttSum += rtt;
            t.rttMax = std::max(t.rttMax, rtt);
            return {std::move(r), std::nullopt};
        }
        // A removal delivered by the loop dropped the handle.
        if (!core_.dev()) return {std::nullopt, HidHelpers::HidFail{removed}};
    } while (time_->now() < start + wait);
    ++stats_.tally().misses;
    return {};
}

// Returns false so that takeOver can return its result directly.
bool Mad60HeLink::refuse(const std::string& text) {
    log(text);
    // Not taken over: ten seconds until the next try.
    core_.retryAfter(10.0);
    return false;
}

bool Mad60HeLink::takeOver() {
    replies_.clear();
    // Opened only to write the session back: nothing is read.
    if (reopening_ || core_.quitting()) return true;
    // A session still pending was switched by this run, so the kept write-back is not paid first:
    // the effect read below decides whether to carry on with it.
    sess_ = Mad60He::pending(pid_);
    // The last run left the keyboard our effect and colours: they go back
    // first, or the backup below would keep them as its own.
    if (!sess_ && !finishOwed()) return false;
    const auto failed = [this](const HidHelpers::HidFail& e) {
        if (!core_.cutShort(e.rc)) log("连接失败:" + e.text());
        return false;
    };
    // Once the quit began the core refuses the take-over's next query:
    // nothing was switched yet, and it ends without a line.
    const Answer ver = q({0x01, 0x00}, 0.15);
    // A missing version reply is only logged; the effect query below is the one that must be
    // answered.
    if (ver.err) return failed(*ver.err);
    log("VIA 版本:" + (ver.reply ? hexOf(*ver.reply, 4) : std::string("没回包")));
    const Answer fx = q({0x08, 0x41}, 0.15);
    if (fx.err) return failed(*fx.err);
    if (!fx.reply) return refuse("08 41 没回包(" + m_.hub + " 网页驱动可能还开着),不接管");
    if (!Mad60He::fxOk(*fx.reply))
        return refuse("08 41 回包格式对不上(" + hexOf(*fx.reply, 10) + "),不接管");
    // The effect is the seven bytes 2 to 8, the same place they take in the 07 41 command.
    const Bytes cur(fx.reply->begin() + 2, fx.reply->begin() + 9);
    const auto stored = Mad60He::pending(pid_);
    // The keyboard still runs the effect we set, so its table holds our colours. Backing it up now
    // would lose the original one.
    if (stored && stored->start == cur) {
        sess_ = stored;
        custom_ = true;
        log("键盘还在 Ovik 切的自定义,沿用上次记下的原效果和逐键表");
    } else {
        if (stored) {
            log("键盘效果已经不是 Ovik 切的那个(拔插过 / 换过效果),丢掉上次的备份重新读");
            // The keyboard shows its own lighting again: nothing is owed.
            owed_.clear();
        }
        Mad60He::setPending(pid_, std::nullopt);
        // The effect just read is the one to restore, and startOf gives the one to switch to. The
        // session becomes pending only in sendFrame, since nothing has been changed yet.
        Mad60He::Session s{cur, Mad60He::startOf(cur), {}};
        sess_ = s;
        for (int row = 0; row < m_.rows; ++row) {
            // Each row is read in two halves of eight keys. Eight keys of three bytes make 24,
            // behind five header bytes, so the colours are bytes 5 to 28 and a reply needs at
            // least 29.
            for (const int col : {0, 8}) {
                const Answer a = q({0x08, 0x45, uint8_t(row), uint8_t(col), 0x08}, 0.15);
                if (a.err) return failed(*a.err);
                if (!a.reply || a.reply->size() < 29) {
                    return refuse("备份逐键表 行 " + std::to_string(row) + " 列 " +
                                  std::to_string(col) + " 没回包,不接管(没法保证写回)");
                }
                s.backup.push_back({row, col, Bytes(a.reply->begin() + 5, a.reply->begin() + 29)});
            }
        }
        sess_ = s;
        custom_ = false;
        log("原效果 " + hexOf(cur, 7) + ",已备份逐键表 " + std::to_string(2 * m_.rows) + " 包");
    }
    core_.setConnected(true);
    // Without a previous frame to compare with, the first one is sent in full.
    prev_.reset();
    missRun_ = 0;
    log(format("灯光接口已连上(373B:%04X「", unsigned(pid_)) + HidHelpers::product(found_) + "」)");
    return true;
}

bool Mad60HeLink::finishOwed() {
    // While the launch writes it the next attempt finds it done.
    const int rows = m_.rows;
    // Any result but done makes takeOver give up this attempt.
    return OwedReports::payFirst(
               *core_.dev(), owed_,
               [rows](const OwedReport& r) { return Mad60He::owedAllowed(r, rows); }, *time_, 0.003,
               [this](const std::string& l) { log(l); }) == OwedReports::FirstPay::done;
}

bool Mad60HeLink::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

// The first frame after a take-over switches the effect, unless takeOver found it still switched.
// Colours follow, two packets per row.
bool Mad60HeLink::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen() || !sess_) return false;
    if (!custom_) {
        // Kept before the switch, so that a write-back cut short anywhere
        // from here on is finished at the next start.
        (void)OwedReports::keep(owed_, Mad60He::owedReports(*sess_));
        Bytes set = {0x07, 0x41};
        set.insert(set.end(), sess_->start.begin(), sess_->start.end());
        const Answer a = q(set, 0.15);
        if (a.err) {
            core_.logSendFailedBecause(a.err->text());
            core_.drop();
            return false;
        }
        custom_ = true;
        // Recorded even when the echo is missing, since the keyboard may have taken the switch and
        // would then need the write-back.
        Mad60He::setPending(pid_, sess_);
        log("切到自定义(07 41 " + hexOf(sess_->start, 7) + ")" + (a.reply ? "" : ",没回显"));
    }
    const size_t rows = size_t(m_.rows), cols = size_t(m_.cols);
    // A short frame leaves the remaining keys black, and a long one is cut off.
    Bytes dev(rows * cols * 3, 0);
    std::copy_n(frame.begin(), std::min(frame.size(), dev.size()), dev.begin());
    // Gives LED led the colour of owner. Pairs outside the table are skipped: with 5 rows of 14
    // columns dev has 210 bytes, so 69 is the last index that fits (69 * 3 + 3 = 210).
    for (const auto& [led, owner] : m_.extra) {
        if (led < 0 || owner < 0 || size_t(led) * 3 + 3 > dev.size() ||
            size_t(owner) * 3 + 3 > dev.size())
            continue;
        std::copy_n(dev.begin() + owner * 3, 3, dev.begin() + led * 3);
    }
    double now = time_->now();
    // An unchanged picture is skipped for up to a second after the last send, then sent again.
    if (prev_ && *prev_ == dev && now - lastSent_ < 1.0) {
        ++stats_.tally().skipped;
        return true;
    }
    if (now - frameAt_ < 0.033) {
        // Frames start at least 33 ms apart: 20 ms after the last start this sleeps 13 ms, rounded
        // down to whole microseconds.
        time_->sleep(std::floor((0.033 - (now - frameAt_)) * 1e6) / 1e6);
    }
    frameAt_ = time_->now();
    int misses = 0;
    for (size_t r = 0; r < rows; ++r) {
        // The second packet covers columns 8 to 15. Positions past the last column go out as 0, so
        // with 14 columns its last two keys are black.
        for (const size_t col : {size_t(0), size_t(8)}) {
            Bytes p = {0x07, 0x42, uint8_t(r), uint8_t(col), 0x08};
            for (size_t i = 0; i < 8; ++i) {
                const size_t c = col + i;
                for (size_t k = 0; k < 3; ++k)
                    p.push_back(c < cols ? dev[3 * (r * cols + c) + k] : 0);
            }
            const Answer a = q(std::move(p), 0.1);
            if (a.err) {
                // A frame the quit cut leaves the keyboard a part of it: the
                // next, if any, is sent in full.
                prev_.reset();
                core_.logSendFailedBecause(a.err->text());
                core_.drop();
                return false;
            }
            // A missing echo does not stop the frame; the remaining packets still go out.
            if (!a.reply) ++misses;
        }
    }
    if (misses > 0) {
        // missRun_ adds up packets over successive frames until one frame is echoed in full. With
        // ten packets a frame and no echoes, the first two frames are logged (10, 20) and the
        // third reaches 30 and drops the connection.
        missRun_ += misses;
        prev_.reset();
        if (missRun_ <= 20) log("这帧 " + std::to_string(misses) + " 包没回显");
        if (missRun_ >= 30) {
            log("连续 " + std::to_string(missRun_) + " 包没回显,断开重连");
            core_.drop();
            return false;
        }
    } else {
        missRun_ = 0;
        // Kept only when each packet was echoed, so a frame is never skipped against a picture the
        // keyboard may not show.
        prev_ = std::move(dev);
    }
    now = time_->now();
    lastSent_ = now;
    // Yields a result only when a statistics window has ended; the time passed in is this frame's,
    // in milliseconds.
    const auto ended = stats_.sent(now, (now - frameAt_) * 1000);
    if (!ended) return true;
    const Tally& t = ended->tally;
    // Guards the division when no reply came in the whole window.
    const std::string avg =
        t.acks == 0 ? std::string("-") : format("%.2f", t.rttSum / t.acks * 1000);
    log("60 秒 " + std::to_string(ended->window.frames) + " 帧,回显平均 " + avg + " ms、最慢 " +
        std::to_string(int(t.rttMax * 1000)) + " ms,没回显 " + std::to_string(t.misses) +
        " 包,最慢一帧 " + std::to_string(int(ended->window.maxMs)) + " ms,画面没变跳过 " +
        std::to_string(t.skipped) + " 帧");
    return true;
}

// Closes the interface without writing back. The session stays pending, so the next takeOver can
// recognise the effect and carry on.
void Mad60HeLink::release() {
    // Once the quit has begun it has the keyboard: nothing is touched here.
    (void)core_.write([this] {
        if (core_.dev()) {
            log(std::string("暂停发送") +
                (custom_ ? "(留在自定义,原效果还记着,真正停了才写回)" : ""));
        }
        core_.drop();
        return true;
    });
}

void Mad60HeLink::stopped() {
    // Once the quit has begun, nothing more reaches the keyboard: the quit
    // writes it back.
    (void)core_.write([this] {
        stopBody();
        return true;
    });
}

// Writes the session back in a fixed order: colour table, then effect, then a read-back. With no
// session pending nothing was switched, and the interface is just closed.
void Mad60HeLink::stopBody() {
    const auto stored = Mad60He::pending(pid_);
    if (!stored) {
        core_.drop();
        return;
    }
    if (!core_.dev()) {
        // Makes takeOver return early, so that this opening neither queries the keyboard nor
        // replaces the session about to be written.
        reopening_ = true;
        const bool opened = core_.openNow();
        reopening_ = false;
        if (!opened) {
            log("停止:打不开接口,没写回(拔插一次 USB 线即可)");
            core_.drop();
            return;
        }
    }
    sess_ = stored;
    const auto failed = [this](const HidHelpers::HidFail& e) {
        log("写回失败:" + e.text());
        core_.drop();
    };
    // custom_ is false here when the interface was lost after the switch. The keyboard may have
    // been replugged or given another effect since, and writing the old one back would overwrite
    // that.
    if (!custom_) {
        const Answer a = q({0x08, 0x41}, 0.15);
        if (a.err) return failed(*a.err);
        if (!a.reply || !Mad60He::fxOk(*a.reply) ||
            Bytes(a.reply->begin() + 2, a.reply->begin() + 9) != stored->start) {
            log("停止:键盘已经不在 Ovik 切的自定义,不写回");
            Mad60He::setPending(pid_, std::nullopt);
            owed_.clear();
            core_.drop();
            return;
        }
    }
    int misses = 0;
    // The effect goes last: if the table is cut short, the keyboard still shows our effect, and a
    // later attempt can recognise the session by it.
    for (const auto& e : stored->backup) {
        // The quit came: it writes the whole session back itself, which
        // stays pending until the effect went back.
        if (core_.quitting()) {
            core_.drop();
            return;
        }
        Bytes p = {0x07, 0x42, uint8_t(e.row), uint8_t(e.col), 0x08};
        p.insert(p.end(), e.rgb.begin(), e.rgb.end());
        const Answer a = q(std::move(p), 0.15);
        // The session stays pending after a failed write, so the write-back can be tried again.
        if (a.err) return failed(*a.err);
        if (!a.reply) ++misses;
    }
    Bytes fx = {0x07, 0x41};
    fx.insert(fx.end(), stored->orig.begin(), stored->orig.end());
    const Answer set = q(std::move(fx), 0.15);
    if (set.err) return failed(*set.err);
    // The debt ends once the effect was written. The read-back below does not bring it back.
    Mad60He::setPending(pid_, std::nullopt);
    owed_.clear();
    custom_ = false;
    const Answer check = q({0x08, 0x41}, 0.15);
    if (check.err) return failed(*check.err);
    const bool same = check.reply && Mad60He::fxOk(*check.reply) &&
                      Bytes(check.reply->begin() + 2, check.reply->begin() + 9) == stored->orig;
    log("已写回逐键表(" +
        (misses > 0 ? std::to_string(misses) + " 包没回显"
                    : std::to_string(stored->backup.size()) + " 包都有回显") +
        ")和原效果" + (same ? ",08 41 读回一致" : ",08 41 读回不一致 / 没回包 → 拔插一次 USB 线"));
    core_.drop();
}

// Takes the session out of the map first, so it is not written back twice. Echoes are not awaited;
// a 3 ms pause after each packet spaces the writes instead.
void Mad60HeLink::writeBackAtQuit(platform::HidHandle& dev) {
    const auto session = Mad60He::takePending(pid_);
    if (!session) return;
    for (const Bytes& p : Mad60He::restorePackets(*session)) {
        if (!Mad60He::allowed(p, session, m_.rows)) continue;
        // A write the keyboard did not take ends the write-back: what it owes
        // stays kept for the next start.
        if (const platform::HidResult r = dev.setReport(HidReportType::output, 0, p);
            r != platform::HidResult::ok) {
            log(format("退出 Ovik:写回失败 %s,下次启动再写回逐键表和原效果",
                       HidHelpers::HidFail::of(r).text().c_str()));
            return;
        }
        time_->sleep(0.003);
    }
    // Reached only when no write failed, so an early return above leaves the kept reports in
    // place.
    owed_.clear();
    custom_ = false;
    log("退出 Ovik:已写回逐键表和原效果");
}

}  // namespace ovik
