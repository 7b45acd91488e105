/*
 * Moves a keyboard profile to effect 0xFE and later puts the earlier effect back. takeOver() reads
 * the profile's record, checks it, stores a backup in the settings, writes the changed record and
 * reads it back; endNow() leads to restore(), which runs the same steps in reverse and drops the
 * backup last. Record traffic goes through q(), and take-over, probe and write-back share one turn
 * that is tried, not waited for. The stored backup links one process to the next, while held,
 * yielded and feProfile describe the current one. EvRegistry builds the controllers on first use
 * and looks for other lighting programs.
 */
#include "drivers/ev/ev_mode_link.h"

#include <cctype>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "boards/ev_modes.h"
#include "log/lights_log.h"
#include "drivers/common/quit_hand_back.h"
#include "drivers/common/text_format.h"
#include "drivers/ev/ev_link.h"
#include "platform/files/bounded_file.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"

namespace ovik {

namespace P = Lio87Proto;

EvSoftModeImpl::EvSoftModeImpl(EvLayout L, EvStream stream, std::string key, std::string name,
                               Finder find, std::shared_ptr<LinkTime> time)
    : L_(std::move(L)),
      stream_(stream),
      key_(std::move(key)),
      name_(std::move(name)),
      find_(std::move(find)),
      time_(std::move(time)) {}

EvSoftModeImpl::~EvSoftModeImpl() = default;

void EvSoftModeImpl::log(const std::string& m) const {
    LightsLog::write("[" + L_.tag + "] " + m);
}

// The log callback holds a weak reference and its own copy of the tag, so a channel that outlives
// the controller goes quiet instead of reading a destroyed L_. weak_from_this() needs an owning
// shared_ptr; without one the reference is empty and the lines are dropped.
std::unique_ptr<EvIO> EvSoftModeImpl::io(const platform::HidHandleRef& d) {
    std::weak_ptr<EvSoftModeImpl> weak = weak_from_this();
    const std::string tag = L_.tag;
    return std::make_unique<EvIO>(
        d,
        [weak, tag](const std::string& m) {
            if (weak.lock()) LightsLog::write("[" + tag + "] " + m);
        },
        time_);
}

// ------------------------------------------------------------ the backup

void EvSoftModeImpl::setPending(const std::optional<std::string>& text) {
    auto& s = platform::settings();
    if (text) {
        s.set(key_, *text);
    } else {
        s.remove(key_);
        // The whole-record backup goes together with the effect backup, so a later take-over
        // cannot pair a new effect with an old record.
        if (L_.strictRec) s.remove(recKey());
    }
}

std::optional<EvSoftModeImpl::Bytes> EvSoftModeImpl::origRec() const {
    if (!L_.strictRec) return std::nullopt;
    auto b = P::unhex(platform::settings().text(recKey()));
    // A text of another length counts as no record. Callers index byte 1 of the result, so a short
    // one must not get through.
    if (!b || int(b->size()) != L_.recLen) return std::nullopt;
    return b;
}

void EvSoftModeImpl::setOrigRec(const std::optional<Bytes>& rec) {
    auto& s = platform::settings();
    if (rec) {
        s.set(recKey(), P::hex(*rec));
    } else {
        s.remove(recKey());
    }
}

// Despite reading like a getter, this can rewrite the settings: an old text is replaced by its
// migrated form, and an unreadable one is copied aside first and then replaced.
std::optional<P::Pending> EvSoftModeImpl::pending() {
    auto& s = platform::settings();
    const std::optional<std::string> text = s.text(key_);
    const P::Migration m = P::migratePending(text, L_);
    if (m.mig == P::Mig::discarded && text) {
        // A text we cannot read is kept aside under a name of its own rather
        // than lost: it may be all that tells the user which effect the
        // keyboard had.
        const std::string aside = key_ + ".damaged." + std::to_string(long(std::time(nullptr)));
        // The name has a resolution of one second; if it is already in use, the copy made first is
        // kept.
        if (!s.contains(aside)) s.set(aside, *text);
    }
    if (m.mig == P::Mig::migrated || m.mig == P::Mig::discarded) {
        setPending(m.now);
        if (m.note) log(*m.note);
    }
    // Read again rather than reusing `text`, because the setPending() above may have changed or
    // removed the entry.
    return P::parsePending(s.text(key_), L_);
}

// ------------------------------------------------------------ exchanges

std::optional<EvSoftModeImpl::Bytes> EvSoftModeImpl::q(EvIO& io, const Bytes& pkt,
                                                       const std::string& label, double sec,
                                                       bool quiet) {
    // With strictRec a packet has to pass crush80Block, judged against the stored original record,
    // before it reaches the channel. A blocked packet gives the same empty result as an unanswered
    // one, so callers stop the same way.
    if (L_.strictRec) {
        if (auto reason = P::crush80Block(pkt, origRec())) {
            // Byte 4 is the payload length and 8 bytes precede the payload: with pkt[4] = 16, 24
            // bytes are logged and the rest of the packet is left out. A packet too short to have
            // byte 4 is logged whole.
            const int n = pkt.size() > 4 ? pkt[4] + 8 : int(pkt.size());
            log("拦下没发(" + *reason + "):" + label + " " + P::hex(pkt, n));
            return std::nullopt;
        }
    }
    return io.q(pkt, label, sec, quiet);
}

// The profile is the one passed in, else the one the keyboard reports if the layout can ask, else
// 0. The result is a complete record or nothing, never a partial one.
std::optional<EvSoftModeImpl::Rec> EvSoftModeImpl::readRec(EvIO& io, std::optional<int> profile) {
    int p = 0;
    if (profile) {
        p = *profile;
    } else if (L_.readsProfile) {
        const Bytes req = P::readPkt(1, 0);
        auto data = P::readData(q(io, req, "读当前配置号"), req);
        if (!data || data->empty()) return std::nullopt;
        // The profile number is multiplied by the stride to find the record, so a number out of
        // range would address memory that belongs to something else. With maxProfile 2, an answer
        // of 3 ends the read here.
        if ((*data)[0] > L_.maxProfile) {
            log("当前配置号 " + std::to_string((*data)[0]) + " 不在 0~" +
                std::to_string(L_.maxProfile) + ",不动");
            return std::nullopt;
        }
        p = (*data)[0];
    }
    Bytes rec;
    for (const Bytes& pkt : P::readRecPkts(p, L_)) {
        // The offset is little-endian in bytes 5 and 6: 0x40 and 0x01 give 0x140, or 320.
        const int off = pkt[5] | (pkt[6] << 8);
        auto data =
            P::readData(q(io, pkt,
                          "读 " + std::to_string(p) + " 号配置功能信息(偏移 " +
                              std::to_string(off) + "," + std::to_string(pkt[4]) + " 字节)"),
                        pkt);
        if (!data) return std::nullopt;
        rec.insert(rec.end(), data->begin(), data->end());
    }
    // Some layouts read the record a second time in a single request from the same start, and the
    // two readings must agree before anything is based on them.
    if (L_.verifyLen > 0) {
        const Bytes req = P::readPkt(L_.verifyLen, p * L_.stride);
        auto second = P::readData(q(io, req,
                                    "核对 " + std::to_string(p) + " 号配置功能信息(" +
                                        std::to_string(L_.verifyLen) + " 字节)"),
                                  req);
        if (!second) {
            log("核对读(" + std::to_string(L_.verifyLen) + " 字节)没读到,当读不到");
            return std::nullopt;
        }
        // Just the part covering the record is compared. With recLen 16 and a 32-byte answer, the
        // first 16 bytes count; a 12-byte answer stays 12 bytes long and so differs from a 16-byte
        // record, which fails the read.
        const size_t n = std::min(second->size(), size_t(L_.recLen));
        if (Bytes(second->begin(), second->begin() + long(n)) != rec) {
            log("两次读到的记录不一样:" + P::hex(rec) + " · " + P::hex(*second));
            return std::nullopt;
        }
    }
    return Rec{p, std::move(rec)};
}

// True means that the packets were acknowledged, not that the record is stored as sent;
// writeVerify() adds that check. If no packets can be built for the record, nothing is sent.
bool EvSoftModeImpl::writeRec(EvIO& io, int p, const Bytes& rec) {
    const auto packets = P::writeRecPkts(p, rec, L_);
    if (!packets) return false;
    if (L_.wraps) {
        auto r = q(io, P::beginPkt(), "开始包(01)");
        if (!r || !P::ok(*r)) {
            log("开始包没成功,不写");
            return false;
        }
    }
    bool allOk = true;
    for (const Bytes& pkt : *packets) {
        const int off = pkt[5] | (pkt[6] << 8);
        auto r = q(io, pkt,
                   format("写 %d 号配置功能信息(06,偏移 %d,%d 字节,灯效 %02X)", p, off, int(pkt[4]),
                          unsigned(rec.size() > 1 ? rec[1] : 0)));
        if (!r || !P::ok(*r)) {
            allOk = false;
            // Later chunks are not sent after a failed one. The record may then be partly written,
            // which the callers have to settle.
            break;
        }
    }
    if (!L_.wraps) {
        if (!allOk) log("写功能信息没成功");
        return allOk;
    }
    time_->sleep(0.01);
    // Sent even when a data packet failed, so that an accepted begin packet is still followed by
    // an end packet. The data failure is reported first, whatever the answer to this one.
    auto e = q(io, P::endPkt(), "结束包(02)");
    if (!allOk) {
        log("写功能信息没成功");
        return false;
    }
    if (!e || !P::ok(*e)) {
        log("结束包没成功");
        return false;
    }
    return true;
}

// False leaves the keyboard's state open: the record may be unchanged, partly written, or written
// but not readable. A caller must not drop its backup on false without reading again.
bool EvSoftModeImpl::writeVerify(EvIO& io, int p, const Bytes& rec) {
    if (!writeRec(io, p, rec)) return false;
    time_->sleep(0.05);
    // Passing p makes the read address the profile just written, even if the keyboard has switched
    // to another one meanwhile.
    auto back = readRec(io, p);
    if (back && back->rec == rec) {
        log("读回核对一致");
        return true;
    }
    log("读回核对不一致:想要 " + P::hex(rec) + " · 读到 " +
        P::hex(back ? std::optional<Bytes>(back->rec) : std::nullopt));
    return false;
}

// ------------------------------------------------------------ takeover

std::optional<EvSoftModeImpl::Taken> EvSoftModeImpl::takeOver(const platform::HidHandleRef& d,
                                                               bool* busy) {
    // Held until the method returns. Being declared before the channel, it is also released after
    // the channel is destroyed.
    const ExchangeTurns::Turn turn = turn_.tryTake(key_);
    if (busy) *busy = !turn;
    if (!turn) {
        log("正在和键盘通信,稍后再切软件模式");
        return std::nullopt;
    }
    feProfile = -1;
    auto ch = io(d);
    std::optional<Taken> result;
    // The steps sit in a lambda so that each early return still reaches ch->finish() below.
    [&] {
        auto got = readRec(*ch, std::nullopt);
        if (!got) {
            log("读不到功能信息,不切软件模式");
            return;
        }
        const int p = got->p;
        const Bytes rec = got->rec;
        if (auto fault = P::check(p, rec, L_)) {
            log("功能信息不像预期(" + *fault + "):" + P::hex(rec) + ",不切软件模式");
            return;
        }
        const auto stored = pending();
        // Three outcomes: apply writes 0xFE, adopt continues from a backup left at 0xFE, and
        // anything else leaves the keyboard as it is.
        const P::Plan plan = P::decide(p, rec[1], stored);
        if (plan == P::Plan::apply) {
            if (stored) {
                log(
                    format("存过的原灯效 %02X(配置 %d)作废:键盘现在是 %02X(暂停期间按 Fn "
                           "换过),按新的来、重新切 0xFE",
                           unsigned(stored->mode), stored->profile, unsigned(rec[1])));
                setPending(std::nullopt);
            }
            // The order matters. The whole record is stored before the effect, so an interruption
            // between the two leaves no effect backup that lacks its record, and both precede the
            // write because q() checks packets against the stored record.
            if (L_.strictRec) setOrigRec(rec);
            setPending(P::pending(p, rec[1], L_));
            log(format("切软件模式:配置 %d,原灯效 %02X → 新灯效 FE", p, unsigned(rec[1])));
            if (writeVerify(*ch, p, P::withMode(rec, P::softMode))) {
                // Set after the read-back has matched, so held is not raised on an acknowledgement
                // alone.
                held = true;
                feProfile = p;
                result = Taken{p, rec[1]};
                return;
            }
            // The failed write may or may not have changed something, so the keyboard is asked
            // again. An identical record means the backup is no longer needed; a different one, or
            // no answer, leads to writing the original back.
            auto again = readRec(*ch, p);
            if (again && again->rec == rec) {
                log("键盘没变(还是原记录)");
                setPending(std::nullopt);
            } else {
                log("没切成且记录变了,原样写回读到的原记录");
                // The backup is dropped after the verified write, not before: q() still needs the
                // stored record during it, and if the write fails the backup remains for a later
                // write-back.
                if (writeVerify(*ch, p, rec)) setPending(std::nullopt);
            }
            return;
        }
        // From here on the profile is already at 0xFE, and it is noted as such even when the last
        // case below returns no result.
        feProfile = p;
        if (plan == P::Plan::adopt) {
            if (L_.strictRec) {
                const auto orig = origRec();
                // restore() applies the same test before writing, so a profile adopted without a
                // matching record could not be given back later.
                if (!orig || (*orig)[1] != stored->mode) {
                    log("键盘已经是 0xFE、存着原灯效档但原记录整条没存好:不改,停止时也不写回(要"
                        "换灯效按 Fn + 灯效键)");
                    feProfile = -1;
                    return;
                }
            }
            held = true;
            log(format("键盘已经是 0xFE(上次没写回),原灯效按存下的 %02X", unsigned(stored->mode)));
            // The prior effect comes from the backup, since rec[1] now holds 0xFE. This relies on
            // adopt being chosen only when a backup exists.
            result = Taken{p, uint8_t(stored->mode)};
            return;
        }
        log("键盘已经是 0xFE,但不知道原来的灯效:不改,停止时也不写回(要换灯效按 Fn + 灯效键)");
    }();
    ch->finish();
    return result;
}

std::optional<uint8_t> EvSoftModeImpl::probe(EvIO& ch, int p) {
    const ExchangeTurns::Turn turn = turn_.tryTake(key_);
    // A taken turn looks the same to the caller as an unanswered request, so an empty result is no
    // evidence that the effect has changed.
    if (!turn) return std::nullopt;
    const Bytes pkt = P::probePkt(p, L_);
    const int off = pkt[5] | (pkt[6] << 8);
    auto r = q(ch, pkt, "确认灯效(05,偏移 " + std::to_string(off) + ")", stream_.ackSec, true);
    return P::probeMode(r, pkt);
}

void EvSoftModeImpl::yieldToFirmware(uint8_t mode) {
    // No exchange: only the flags and the stored backup change, on the
    // player thread while it streams, when no write-back runs (one leaves a
    // keyboard held alone).
    yielded = true;
    held = false;
    feProfile = -1;
    if (auto stored = pending()) {
        log(format("存的原灯效 %02X(配置 %d)作废:用户已经自己换了灯效", unsigned(stored->mode),
                   stored->profile));
    }
    // The backup describes an effect the user has since moved away from. Left in place, it could
    // be adopted as the prior effect the next time this profile is found at 0xFE.
    setPending(std::nullopt);
    log(
        format("推流中读到灯效变成 %02X(不是 FE,多半按了 Fn 换灯效):照官方停推,让给键盘自己的"
               "灯效;点「停止」再「播放」或重启 Ovik 才重新接管",
               unsigned(mode)));
}

// The caller must hold the turn. True means that nothing is left to write back, either because the
// record was restored or because the profile had already left 0xFE; on false the backup is kept.
bool EvSoftModeImpl::restore(const platform::HidHandleRef& d, int p, uint8_t orig) {
    auto ch = io(d);
    bool result = false;
    [&] {
        auto got = readRec(*ch, p);
        if (!got) {
            log("写回前读不到功能信息,下次启动再写回");
            return;
        }
        if (auto fault = P::check(got->p, got->rec, L_)) {
            log("写回前记录不像预期(" + *fault + "),不写");
            return;
        }
        // A profile that shows another effect was changed after the take-over, and writing the old
        // one would undo that choice. The backup has served its purpose and goes.
        if (got->rec[1] != P::softMode) {
            log(format("键盘已经不是 0xFE(现在 %02X),不写回", unsigned(got->rec[1])));
            setPending(std::nullopt);
            held = false;
            result = true;
            return;
        }
        log(format("写回原灯效:配置 %d,FE → %02X", got->p, unsigned(orig)));
        // Built from the record as it reads now, so other settings changed while at 0xFE are
        // carried over. With strictRec the stored record replaces it whole, and its byte 1 must
        // equal the effect to restore.
        Bytes record = P::withMode(got->rec, orig);
        if (L_.strictRec) {
            const auto stored = origRec();
            if (!stored || (*stored)[1] != orig) {
                log("存下的原记录整条读不出 / 和原灯效号对不上,不写(要换灯效按 Fn + 灯效键)");
                return;
            }
            record = *stored;
        }
        if (writeVerify(*ch, got->p, record)) {
            setPending(std::nullopt);
            held = false;
            result = true;
            return;
        }
        log("写回没成功,下次启动再试");
    }();
    ch->finish();
    return result;
}

void EvSoftModeImpl::endNow(const std::string& reason) {
    // exchange() clears the flag as it reads it, so the note is logged once and the next playback
    // may take over again.
    if (yielded.exchange(false)) {
        log(reason + ":之前让给了键盘自己的灯效,下次播放重新接管");
    }
    // For a restart the keyboard stays at 0xFE with its backup, which the next process's
    // takeOver() can adopt.
    if (keepForRestart) {
        if (auto stored = pending()) {
            log(reason + format(":要重启 Ovik,保持 0xFE(原灯效 %02X 还存着,新进程接着用)",
                                unsigned(stored->mode)));
        }
        return;
    }
    const ExchangeTurns::Turn turn = turn_.tryTake(key_);
    if (!turn) {
        // A take-over or another write-back is on its way; the stored backup
        // stays until a write-back succeeds, so nothing is lost.
        if (pending()) log(reason + ":正在和键盘通信,这次不写回(原灯效还存着)");
        return;
    }
    // Read once the turn is held, because a take-over that has just finished may have stored or
    // removed a backup.
    const auto stored = pending();
    if (!P::restoreOnEnd(keepForRestart, held, stored.has_value()) || !stored) return;
    platform::HidDeviceRef dev = find();
    // An absent device and a failed open both end as a null handle; in either case the backup
    // stays untouched for a later attempt.
    platform::HidHandleRef h = dev ? platform::hidOpen(dev) : nullptr;
    if (h) {
        log(reason + format(":写回原灯效 %02X", unsigned(stored->mode)));
        restore(h, stored->profile, uint8_t(stored->mode));
        h->close();
    } else {
        log(reason +
            format(":存着原灯效 %02X 没写回,键盘没插(有线),下次再写", unsigned(stored->mode)));
    }
}

void EvSoftModeImpl::quit() {
    // The quit closed the fence and waited for the last frame; a direct call
    // closes it here.
    fence->close();
    // restoreOnEnd() takes held as an input, so it is cleared before endNow() asks whether to
    // write back.
    held = false;
    endNow("退出 Ovik");
}

void EvSoftModeImpl::startup() {
    // Repeated calls end here, so the quit hook is enrolled once and at most one delayed
    // write-back is queued.
    if (hooked_.exchange(true)) return;
    // Enrolled before the check for a backup, because a take-over later in this run needs the hook
    // even when nothing is stored now. The weak reference keeps the hook from extending the
    // controller's life.
    quitToken_ = QuitHandBack::enrol(L_.tag, fence, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->quit();
    });
    if (!pending()) return;
    // Five seconds after the start, as delayed work on the EV queue: the
    // quit's drain drops it when the program ends before.
    platform::sharedQueue("ovik.ev").asyncAfter(5.0, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->restoreAtLaunch();
    });
}

namespace {

// Shared ownership is required, not a convenience: io() and startup() depend on weak_from_this().
std::shared_ptr<EvSoftModeImpl> make(const EvLayout& L, const EvStream& s, const char* key,
                                     const char* name, EvSoftModeImpl::Finder find) {
    return std::make_shared<EvSoftModeImpl>(L, s, key, name, std::move(find));
}

std::mutex seenLock;  // guards seen() and programs()
// Returns a reference to shared state, so seenLock has to stay held for as long as the reference
// is in use, not just for the call.
std::optional<std::string>& seen() {
    static std::optional<std::string> s;
    return s;
}
EvRegistry::Programs& programs() {
    static EvRegistry::Programs p;
    return p;
}

// The last part of a path written with either kind of separator: programs
// run through a compatibility layer show Windows paths.
std::string baseName(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    // "Z:\apps\tool.exe" gives "tool.exe", a name without separators comes back whole, and a path
    // ending in a separator gives an empty string.
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string trimEnd(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\0')) s.pop_back();
    return s;
}

}  // namespace

// Built once, on first call. The key names the backup in the settings across runs, so after
// renaming it a backup stored under the old name would no longer be found.
const std::shared_ptr<EvSoftModeImpl>& EvRegistry::lio87() {
    static const auto m = make(EvLayout::lio87(), EvStream::lio87(), "lio87.pendingMode", "Lio87",
                               [] { return Lio87::iface(); });
    return m;
}
const std::shared_ptr<EvSoftModeImpl>& EvRegistry::v75x() {
    static const auto m = make(EvLayout::v75x(), EvStream::v75x(), "v75x.pendingMode", "V75X",
                               [] { return AtkV75x::iface(); });
    return m;
}
const std::shared_ptr<EvSoftModeImpl>& EvRegistry::v98() {
    static const auto m = make(EvLayout::v98(), EvStream::v98(), "vgn98.pendingMode", "V98Pro",
                               [] { return Vgn98::iface(false); });
    return m;
}
const std::shared_ptr<EvSoftModeImpl>& EvRegistry::crush80() {
    static const auto m = make(EvLayout::crush80(), EvStream::crush80(), "crush80.pendingMode",
                               "Crush 80", [] { return Crush80::iface(); });
    return m;
}
const std::shared_ptr<EvSoftModeImpl>& EvRegistry::z87() {
    static const auto m = make(EvLayout::z87(), EvStream::z87(), "z87.pendingMode", "Z87",
                               [] { return AtkZ87::iface(false); });
    return m;
}
const std::shared_ptr<EvSoftModeImpl>& EvRegistry::z87v2() {
    // Shares the stream parameters of z87() but has a layout, a settings key and a finder of its
    // own, so the two backups stay apart.
    static const auto m = make(EvLayout::z87v2(), EvStream::z87(), "z87v2.pendingMode", "Z87Pro V2",
                               [] { return AtkZ87::iface(true); });
    return m;
}

const std::vector<std::shared_ptr<EvSoftModeImpl>>& EvRegistry::all() {
    static const std::vector<std::shared_ptr<EvSoftModeImpl>> list = {lio87(),   v75x(), v98(),
                                                                      crush80(), z87(),  z87v2()};
    return list;
}

std::shared_ptr<EvSoftModeImpl> EvRegistry::of(const std::string& id) {
    if (id == "geekelite-lio87") return lio87();
    if (id == "atk-v75x") return v75x();
    if (id == "vgn98") return v98();
    if (id == "wobkey-crush80") return crush80();
    if (id == "atk-z87") return z87();
    if (id == "atk-z87v2") return z87v2();
    return nullptr;
}

void EvRegistry::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        EvModes::install(
            [](const std::string& id) -> std::shared_ptr<EvSoftMode> { return of(id); },
            [] {
                std::vector<std::shared_ptr<EvSoftMode>> out;
                for (const auto& m : all()) out.push_back(m);
                return out;
            });
    });
}

const std::string& EvRegistry::hint() {
    static const std::string h =
        "用之前先退出官方驱动 / ATK HUB(任务管理器里也别有 game-power-service.exe、"
        "AudioRecord.exe),不然两边抢着写灯会闪";
    return h;
}

std::vector<std::string> EvRegistry::procPrograms(const std::string& procRoot) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable root from throwing: the result is then
    // empty, and an error during the walk ends it with the names gathered so far.
    for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        // Process directories have all-digit names, so entries such as "self" or "sys" are passed
        // over. The unsigned char parameter matters because isdigit() is undefined for negative
        // values.
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; })) {
            continue;
        }
        const auto comm = platform::readBoundedFile(it->path() / "comm", 4096);
        // A process may exit between the listing and this read; it then adds an empty string, so
        // each process still contributes two entries.
        out.push_back(comm ? trimEnd(comm.bytes) : std::string());
        // The first argument names the program file, also for programs run
        // through a compatibility layer, whose own file is the loader's.
        const auto cmd = platform::readBoundedFile(it->path() / "cmdline", 64 * 1024);
        std::string arg0;
        // Arguments in cmdline are separated by NUL bytes and c_str() stops at the first:
        // "/usr/bin/app\0-v" gives "/usr/bin/app". Kernel threads have an empty cmdline and yield
        // an empty name.
        if (cmd) arg0 = std::string(cmd.bytes.c_str());
        out.push_back(baseName(arg0));
    }
    return out;
}

void EvRegistry::setPrograms(Programs fn) {
    std::lock_guard hold(seenLock);
    // Storing an empty function returns officialRunning() to the /proc scan.
    programs() = std::move(fn);
}

std::vector<std::string> EvRegistry::officialRunning() {
    Programs fn;
    {
        std::lock_guard hold(seenLock);
        // Copied so that the scan below runs without the lock; officialSeen() is not held up by
        // it, and a source that calls back into these methods does not deadlock.
        fn = programs();
    }
    const std::vector<std::string> hits = Lio87Proto::officialHits(fn ? fn() : procPrograms());
    std::string joined;
    for (const auto& h : hits) joined += (joined.empty() ? "" : "、") + h;
    std::lock_guard hold(seenLock);
    // A detection without hits clears the earlier sighting. When two detections overlap, the one
    // that finishes last decides what officialSeen() reports.
    seen() = hits.empty() ? std::nullopt : std::optional<std::string>(joined);
    return hits;
}

std::optional<std::string> EvRegistry::officialSeen() {
    std::lock_guard hold(seenLock);
    return seen();
}

std::optional<std::string> EvRegistry::usageHint(const std::string& boardId) {
    // Uses the result of the last detection and starts none, so the suffix can lag behind what is
    // running now.
    const auto seenNow = officialSeen();
    const std::string suffix = seenNow ? "。刚才检测到在运行：" + *seenNow : std::string();
    // The Z87s are driven over their cable only.
    if (boardId.starts_with("atk-z87")) return "只支持插线；用前先退出 ATK HUB" + suffix;
    if (!EvModes::of(boardId)) return std::nullopt;
    return hint() + suffix;
}

}  // namespace ovik
