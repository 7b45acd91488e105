#include "drivers/eweadn/eweadn_link.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <utility>

#include "drivers/common/io_fail.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/text_format.h"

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
          const Eweadn::Model* m = Eweadn::model(pid);
          return m != nullptr && m->direct;
      }()),
      nexusPacer_([t = time_] { return t->now(); }, [t = time_](double s) { t->sleep(s); }),
      core_({.tag = tag_, .time = time_, .retryGap = kOpenGap, .openFail = "找不到 / 打不开灯光接口(要用有线连接)"},
            {.find = [pid] { return Eweadn::iface(pid); },
             .opened = [this](platform::HidHandle&) { return opened(); },
             .input =
                 [reply = reply_, t = time_](std::span<const uint8_t> r) {
                     reply->assign(r.begin(),
                                   r.begin() + std::ptrdiff_t(std::min(r.size(), P::kReportSize)));
                     t->wake();
                 },
             .gone = [this] { gone(); },
             .handBack = [this](platform::HidHandle& dev) { quit(dev); },
             // What was saved goes back at quit, on a handle opened for it
             // when none is open.
             .owed = [this] { return bool(base() || directBase()); }}) {
    reply_->reserve(P::kReportSize);
}

EweadnLink::~EweadnLink() = default;

double EweadnLink::frameInterval() const {
    if (pid_ == Eweadn::nexusPid) return NexusFramePacer::interval;
    return direct_ ? 0.016 : 0.032;
}

std::optional<EweadnLink::Bytes> EweadnLink::directBase() const {
    std::lock_guard lock(saved_->mu);
    return saved_->directBase;
}

std::optional<EweadnLink::Bytes> EweadnLink::base() const {
    std::lock_guard lock(saved_->mu);
    return saved_->base;
}

void EweadnLink::setState(State s) {
    state_ = s;
    core_.setConnected(s != State::closed);
}

bool EweadnLink::opened() {
    setState(State::open);
    havePrev_ = false;
    log("灯光接口已连上");
    return true;
}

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

bool EweadnLink::writeNow(std::span<const uint8_t> report) {
    if (!dev()) return false;
    const platform::HidResult r = dev()->setReport(platform::HidReportType::output, 0, report);
    if (r == platform::HidResult::ok) return true;
    log(format("发送失败 %s,断开重连", ioFailText(r).c_str()));
    drop();
    return false;
}

std::optional<EweadnLink::Bytes> EweadnLink::req(std::span<const uint8_t> packet, double wait) {
    if (!dev()) return std::nullopt;
    bool allowed;
    {
        std::lock_guard lock(saved_->mu);
        allowed = Eweadn::safe(packet, saved_->base ? saved_->base : saved_->directBase);
    }
    if (!allowed) {
        log("白名单外的包不发:" + HexDump::hex(packet, 6));
        return std::nullopt;
    }
    reply_->clear();
    if (!writeNow(EweadnCodec::pad(packet))) return std::nullopt;
    const double deadline = time_->now() + wait;
    for (;;) {
        if (answers(*reply_, packet)) return *reply_;
        const double left = deadline - time_->now();
        if (left <= 0) break;
        time_->runLoop(std::min(0.002, left));
    }
    return Bytes{};
}

bool EweadnLink::takeover() {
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
        pages.emplace_back(r->begin() + 4, r->begin() + 4 + P::kPageBytes);
    }
    {
        std::lock_guard lock(saved_->mu);
        saved_->base = *w;
        saved_->table = std::move(pages);
    }
    (void)req(EweadnCodec::takeoverWrite(*w), kProbeWait);
    log("接管灯光:原模式 " + std::to_string((*w)[P::kModeAt]) + ",已存颜色表");
    return true;
}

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
                    const unsigned usage = (*r)[4 + 2 * j] | unsigned((*r)[5 + 2 * j]) << 8;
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
    if (space && space->size() >= 4 && (*space)[3] <= 2) spaceLeds = 1 + 2 * (*space)[3];

    log("握手 proto " + shown(proto, 12) + " / info " + shown(info, 40) + " / feature " +
        shown(feature, 12) + " / areas " + shown(areas, 12) + " / base " + shown(settings, 12));
    std::string escText = esc ? std::to_string(*esc) : "没找到(按 21)";
    if (esc && *esc != 21) escText += "(键码表和默认不一样,灯位不对请校准)";
    log("双灯位 " + std::to_string(dual) + "、空格灯珠 " + std::to_string(spaceLeds) +
        "、Esc 灯号 " + escText + ";键码表 " + pagesText);

    if ((!proto || proto->empty()) && (!settings || settings->size() <= 9)) {
        log("01 01 / 05 01 都没回包(官方驱动开着?),不发颜色");
        return false;
    }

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
            const bool counted = r && r->size() >= P::kSettingsSize && (*r)[0] == 0x05 &&
                                 (*r)[1] == 0x01 && (*r)[2] == z.area;
            const bool off = counted && (*r)[P::kSwitchAt] == 0;
            decoOff = decoOff || off;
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
    lastBaseRead_ = time_->now();
    return true;
}

void EweadnLink::refreshBase(double wait) {
    const auto n = Eweadn::sane(req(EweadnCodec::request(P::settingsRead), wait));
    if (!n) return;
    lastBaseRead_ = time_->now();
    const auto old = directBase();
    if (!old) return;
    const Bytes& o = *old;
    const Bytes& v = *n;
    if (v[P::kSwitchAt] == o[P::kSwitchAt] && v[P::kModeAt] == o[P::kModeAt]) {
        if (v == o) return;
        log("键盘灯光设置变了(Fn 调过?):亮度 " + std::to_string(o[P::kBrightAt]) + " → " +
            std::to_string(v[P::kBrightAt]) + "、模式 " + std::to_string(o[P::kModeAt]) + " → " +
            std::to_string(v[P::kModeAt]) + ",停止时按新值写回");
        {
            std::lock_guard lock(saved_->mu);
            saved_->directBase = v;
        }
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

bool EweadnLink::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen()) return false;
    if (owed_) {
        // Back after an unplugging: first give it what it had, then start
        // afresh from there.
        writeBack("重新插上:");
        if (!dev()) return false;
    }
    if (!direct_) {
        if (!base() && !takeover()) return false;
        if (!dev()) return false;
        setState(State::ready);
    } else if (state_ != State::ready) {
        // An unplugging during the probe leaves nothing to drive.
        if (!probe() || !dev()) {
            drop();
            return false;
        }
        setState(State::ready);
        log("05 05 直驱开始(不切模式、不写颜色表)");
        if (pid_ == Eweadn::nexusPid) {
            log("Nexus25 测试已启用:25fps上限/40ms，静态去重与150ms保活，待实机按键复测");
        }
    }
    EweadnCodec::keyFrame(frame, extra_, f_);
    return direct_ ? sendDirect() : sendTable();
}

bool EweadnLink::sendDirect() {
    const bool unchanged = havePrev_ && f_ == prev_;
    if (pid_ == Eweadn::nexusPid) {
        if (!nexusPacer_.shouldSend(unchanged, [this] { return time_->now() - lastSent_; }))
            return true;
    } else if (unchanged && time_->now() - lastSent_ < kSameGapDirect) {
        return true;
    }
    for (uint8_t p = 0; p < P::kPages; ++p) {
        EweadnCodec::keyPage(f_, P::directColours, p, report_);
        if (!Eweadn::safe(report_, std::nullopt)) return false;
        if (!writeNow(report_)) return false;
    }
    for (const Deco& d : decos_) {
        const size_t pages = EweadnCodec::decoPages(d.leds.size());
        for (size_t p = 0; p < pages; ++p) {
            EweadnCodec::decoPage(f_, d.leds, uint8_t(d.area), uint8_t(p), report_);
            if (!Eweadn::safe(report_, std::nullopt)) return false;
            if (!writeNow(report_)) return false;
        }
    }
    // Take in what the keyboard sent meanwhile (a removal among it).
    time_->runLoop(0);
    prev_ = f_;
    havePrev_ = true;
    const double now = time_->now();
    lastSent_ = now;
    if (directBase() && now - lastBaseRead_ > kRefreshGap) refreshBase(kRefreshWait);
    return true;
}

bool EweadnLink::sendTable() {
    const double now = time_->now();
    if (havePrev_ && f_ == prev_ && now - lastSent_ < kSameGapTable) return true;
    for (uint8_t p = 0; p < P::kPages; ++p) {
        EweadnCodec::keyPage(f_, P::tableWrite, p, report_);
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
    drop();
}

void EweadnLink::writeBack(const std::string& when) {
    auto [base, table, direct] = [this] {
        std::lock_guard lock(saved_->mu);
        return std::tuple(saved_->base, saved_->table, saved_->directBase);
    }();
    if (dev() && !base && direct) {
        refreshBase(0.3);
        const Bytes saved = directBase().value_or(*direct);
        if (req(EweadnCodec::restoreWrite(saved), kProbeWait)) {
            log(when + "已写回原模式 " + std::to_string(saved[P::kModeAt]) + "(亮度 " +
                std::to_string(saved[P::kBrightAt]) + ")");
        }
    }
    {
        std::lock_guard lock(saved_->mu);
        saved_->directBase.reset();
    }
    if (dev() && base) {
        bool ok = true;
        if (table) {
            for (size_t p = 0; p < table->size() && ok; ++p) {
                ok = req(EweadnCodec::tablePage(uint8_t(p), (*table)[p]), kPageWait).has_value();
            }
        }
        if (ok && req(EweadnCodec::restoreWrite(*base), kProbeWait)) {
            log(when + "已写回颜色表和原模式 " + std::to_string((*base)[P::kModeAt]));
        }
    }
    {
        std::lock_guard lock(saved_->mu);
        saved_->base.reset();
        saved_->table.reset();
    }
    owed_ = false;
}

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
    // No reply is awaited: the quit has little time for every keyboard.
    const auto put = [&](const Bytes& packet) {
        if (!Eweadn::safe(packet, saved)) return;
        (void)dev.setReport(platform::HidReportType::output, 0, EweadnCodec::pad(packet));
        time_->sleep(kQuitGap);
    };
    if (base && table) {
        for (size_t p = 0; p < table->size(); ++p)
            put(EweadnCodec::tablePage(uint8_t(p), (*table)[p]));
    }
    put(EweadnCodec::restoreWrite(*saved));
    if (!base) log("退出 Ovik:已写回原模式 " + std::to_string((*saved)[P::kModeAt]));
}

}  // namespace ovik
