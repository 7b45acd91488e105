#include "drivers/spark1/spark1_link.h"

#include <QString>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "boards/hid_find.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"
#include "platform/files/settings.h"

namespace ovik {

namespace Spark1 {

namespace {

struct IssueBox {
    std::mutex mu;  // guards text
    std::optional<std::string> text;
};

IssueBox& issueBox() {
    static IssueBox b;
    return b;
}

// Set once a take-over of this process got past the debt of an earlier run:
// from then on a debt in the settings is this run's own, which a take-over
// after a drop leaves to the hand-back.
std::atomic<bool> gRunsDebtChecked{false};

}  // namespace

std::optional<std::string> issue() {
    std::lock_guard lock(issueBox().mu);
    return issueBox().text;
}

void setIssue(std::optional<std::string> text) {
    std::lock_guard lock(issueBox().mu);
    issueBox().text = std::move(text);
}

platform::HidDeviceRef iface() {
    for (const auto& d : HidFind::devices({.vendorId = uint32_t(vid),
                         .productId = uint32_t(pid),
                         .primaryUsagePage = 0xFFA0,
                         .primaryUsage = 1})) {
        const auto& info = d->info();
        if (!info.has(platform::HidProperty::maxOutputReportSize) || info.maxOutputReportSize < 64)
            continue;
        const auto name = info.has(platform::HidProperty::product)
                              ? std::optional<std::string>(info.product)
                              : std::nullopt;
        if (nameOk(name)) return d;
    }
    return nullptr;
}

bool isPresent() {
    return iface() != nullptr;
}

void forgetRunForTesting() {
    gRunsDebtChecked.store(false);
}

std::vector<OwedReport> owedReports(std::span<const uint8_t> keys,
                                    const std::map<uint8_t, Rgb>& backup) {
    std::vector<Entry> all;
    for (const uint8_t v : keys) {
        if (const auto b = backup.find(v); b != backup.end()) all.push_back({v, b->second});
    }
    std::vector<OwedReport> out;
    for (size_t from = 0; from < all.size(); from += perPacket) {
        const std::span<const Entry> run =
            std::span(all).subspan(from, std::min(perPacket, all.size() - from));
        const auto p = pkt(cmdKeyColour, wrMulti(run), 0xFF, mapValues());
        if (!p) return {};
        out.push_back({.bytes = std::vector<uint8_t>(p->begin(), p->end())});
    }
    return out;
}

bool owedAllowed(const OwedReport& r) {
    if (r.type != platform::HidReportType::output || r.id != 0) return false;
    const auto& b = r.bytes;
    if (b.size() != 64 || b[0] != 0x5C || b[1] < 5 || b[1] > 60 || b[2] != cmdKeyColour ||
        b[4] != 0x01)
        return false;
    // Exactly the packet the write-back builds from these entries: checksum
    // and fill included.
    const auto p = pkt(cmdKeyColour, std::span(b).subspan(4, b[1]), 0xFF, mapValues());
    return p && std::equal(p->begin(), p->end(), b.begin());
}

void finishOwedAtLaunch() {
    OwedReports::atLaunch({.key = owedKey,
                           .tag = tag,
                           .find = [] { return iface(); },
                           .allowed = owedAllowed,
                           .gap = 0.003});
}

}  // namespace Spark1

using platform::HidReportType;
using Spark1::Rgb;

namespace {

std::string hx(std::span<const uint8_t> b, size_t n, const char* fmt = "%02x") {
    std::string out;
    for (size_t i = 0; i < std::min(n, b.size()); ++i) {
        if (i) out += ' ';
        out += format(fmt, unsigned(b[i]));
    }
    return out;
}

// Bytes [from, to] of a reply as text: NULs dropped, UTF-8 with invalid
// sequences replaced, blanks and tabs trimmed.
std::string textOf(std::span<const uint8_t> r, size_t from, size_t to) {
    std::string raw;
    for (size_t i = from; i <= to && i < r.size(); ++i) {
        if (r[i] != 0) raw.push_back(char(r[i]));
    }
    QString s = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    qsizetype a = 0, b = s.size();
    while (a < b && (s[a] == QLatin1Char(' ') || s[a] == QLatin1Char('\t'))) ++a;
    while (b > a && (s[b - 1] == QLatin1Char(' ') || s[b - 1] == QLatin1Char('\t'))) --b;
    return s.mid(a, b - a).toStdString();
}

std::string rgbText(const Rgb& c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

int gap(const Rgb& a, const Rgb& b) {
    int d = 0;
    for (size_t i = 0; i < 3; ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
    return d;
}

std::string valuesText(const std::vector<uint8_t>& v) {
    return hx(v, v.size());
}

}  // namespace

namespace {

// The answers to the request awaited now, oldest first: the first is its
// reply. None is kept once it came or the wait ended; each request starts
// from an empty queue.
constexpr size_t kMaxReplies = 8;

void noReplyAwaited(ReplyQueue& rx) {
    rx.keepOnly([](const ReplyQueue::Bytes&) { return false; });
}

}  // namespace

Spark1Link::Spark1Link(std::shared_ptr<LinkTime> time)
    : time_(std::move(time)),
      rx_(std::make_shared<ReplyQueue>(kMaxReplies)),
      stats_(time_->now(), kStatPeriod),
      core_({.tag = Spark1::tag,
             .time = time_,
             .retryGap = 1.0,
             .openFail = "找不到 / 打不开灯光接口(0xFFA0 / 1,产品名要带 "
                         "AURORA65;只支持插线,先关掉星闪官方驱动网页)",
             .debt = &owed_},
            {.find = [] { return Spark1::iface(); },
             .opened = [this](platform::HidHandle&) { return takeOver(); },
             // Replies are taken where the device delivers them and handed
             // over under the queue's lock.
             .input =
                 [rx = rx_](std::span<const uint8_t> report) {
                     if (report.size() <= 3) return;
                     const auto r = Spark1::norm(report);
                     if (r && r->size() > 3 && (*r)[0] == 0x5C) rx->push(*r);
                 },
             // A keyboard still showing our colours keeps what writes its own
             // back: the quit may open it again for that.
             .gone =
                 [this] {
                     if (!owes_) forget();
                 },
             .handBack = [this](platform::HidHandle&) { restore("退出 Ovik"); },
             // Colours went out and no write-back wrote every key since, even
             // when a failed write closed the interface.
             .owed = [this] { return owes_; }}) {}

Spark1Link::~Spark1Link() {
    // Let go of a keyboard still taken over: its custom colours go back.
    release();
}

platform::HidResult Spark1Link::put(std::span<const uint8_t> p) {
    if (!core_.dev()) return platform::HidResult::notOpen;
    const bool shaped = p.size() == 64 && p[0] == 0x5C && p[1] <= 60 &&
                        Spark1::ok(p[2], p.subspan(4, p[1]), writable_);
    if (!shaped) {
        log("拦下白名单外的包 " + hx(p, 8, "%02X"));
        return platform::HidResult::notPermitted;
    }
    return core_.dev()->setReport(HidReportType::output, 0, p);
}

void Spark1Link::arm(uint8_t cmd) {
    rx_->keepOnly(
        [cmd](const ReplyQueue::Bytes& r) { return r[2] == cmd || r[2] == (cmd | 0x80); });
    rx_->clear();  // a late answer to an earlier request cannot count
}

std::optional<std::vector<uint8_t>> Spark1Link::awaitReply(double deadline) {
    // The loop turns at least once: a write that itself outlasted the wait
    // (a slow hub) was answered while it was on its way, and that answer,
    // waiting on the loop, counts.
    for (bool turned = false;; turned = true) {
        if (auto reply = rx_->pop()) {
            noReplyAwaited(*rx_);
            return reply;
        }
        const double now = time_->now();
        if (turned && now >= deadline) break;
        time_->runLoop(now < deadline ? std::min(kSlice, deadline - now) : kSlice);
    }
    noReplyAwaited(*rx_);
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> Spark1Link::ask(uint8_t cmd, std::span<const uint8_t> payload,
                                                    uint8_t fill, double wait, bool& fail) {
    const auto p = Spark1::pkt(cmd, payload, fill, writable_);
    if (!p) {
        log(format("白名单外的包不发:%02X", unsigned(cmd)));
        return std::nullopt;
    }
    arm(cmd);
    const platform::HidResult rc = put(*p);
    if (rc != platform::HidResult::ok) {
        core_.logSendFailed(rc, LinkCore::kReconnect);
        fail = true;
        noReplyAwaited(*rx_);
        return std::nullopt;
    }
    return awaitReply(time_->now() + wait);
}

void Spark1Link::refuse(const std::string& why, std::optional<std::string> ui, double retry) {
    if (why != refusedWhy_) log(why + ";" + std::to_string(int(retry)) + " 秒后再试");
    refusedWhy_ = why;
    core_.retryAfter(retry);
    Spark1::setIssue(std::move(ui));
}

void Spark1Link::forget() {
    backup_.clear();
    cur_.clear();
    unsure_.clear();
    order_.clear();
    writable_.clear();
}

bool Spark1Link::finishOwed() {
    if (Spark1::gRunsDebtChecked.load()) return true;
    const std::optional<std::string> text = owed_.stored();
    if (!text) {
        Spark1::gRunsDebtChecked.store(true);
        return true;
    }
    const ExchangeTurns::Turn turn = owed_.turn();
    // The launch is writing it just now: the next attempt finds it done.
    if (!turn) return false;
    const auto reports = OwedReports::parse(*text);
    bool ok = reports.has_value();
    if (ok) {
        for (const OwedReport& r : *reports) ok = ok && Spark1::owedAllowed(r);
    }
    if (!ok) {
        log("上次没交还完的灯光设置看不懂,不写(原文另存为 " + owed_.key() + ".damaged)");
        platform::settings().set(owed_.key() + ".damaged", *text);
        owed_.clear();
        Spark1::gRunsDebtChecked.store(true);
        return true;
    }
    // Each write waits for its acknowledgement, as the write-back's do, so
    // that none is taken for the answer to the colour reads that follow.
    for (const OwedReport& r : *reports) {
        bool acked = false;
        for (int attempt = 0; attempt < 2 && !acked; ++attempt) {
            arm(Spark1::cmdKeyColour);
            if (core_.dev()->setReport(HidReportType::output, 0, r.bytes) != platform::HidResult::ok) {
                noReplyAwaited(*rx_);
                log("上次退出没交还完:写回键盘自己的灯光失败,下次再写");
                return false;
            }
            acked = awaitReply(time_->now() + kRestoreWait).has_value();
        }
        if (!acked) {
            log("上次退出没交还完:写回键盘自己的灯光没等到回包,下次再写");
            return false;
        }
    }
    owed_.clear();
    log("上次退出没交还完:已写回键盘自己的灯光");
    Spark1::gRunsDebtChecked.store(true);
    return true;
}

void Spark1Link::keepOwed() {
    std::vector<uint8_t> keys;
    for (const Key& k : order_) keys.push_back(k.v);
    const auto reports = Spark1::owedReports(keys, backup_);
    kept_ = !reports.empty() && OwedReports::keep(owed_, reports);
}

bool Spark1Link::takeOver() {
    // Opened again by the quit or a release only to write the backup back:
    // a handshake now would back our colours up as the keyboard's own.
    if (core_.quitting() || handingBack_) return true;
    const double now = time_->now();
    kept_ = false;
    if (auto r = handshake()) {
        refuse(r->log, r->ui, r->retry);
        return false;
    }
    core_.setTakenOver(true);
    refusedWhy_.clear();
    Spark1::setIssue(std::nullopt);
    // The frames count from the take-over on; the calls' diagnosis runs on
    // to the next line.
    const Tally::Calls calls = stats_.tally().calls;
    stats_.reset(now);
    stats_.tally().calls = calls;
    firstAck_ = true;
    return true;
}

std::optional<Spark1Link::Refusal> Spark1Link::handshake() {
    // While the keyboard still shows colours of ours, what the first
    // take-over learnt stays, a refusal included: the hand-back needs it.
    if (!owes_) forget();
    bool fail = false;

    static const uint8_t syncPayload[] = {1, 2, 3, 4, 0xFF, 0xFF};
    const auto sync = ask(Spark1::cmdSync, syncPayload, 0x00, kAskWait, fail);
    if (!sync || sync->size() < 58)
        return Refusal{"01 同步没回包(官方驱动网页开着?),不发颜色",
                       "键盘没回应：先关掉星闪官方驱动网页，再拔插一次键盘", 10};
    if ((*sync)[11] == 0xFF)
        return Refusal{"同步回包说键盘在 Boot(升级)模式,什么都不再发",
                       "键盘在升级模式，拔插一次再试", 30};

    bool infoFail = false;
    static const uint8_t verPayload[] = {0x01, 0xFF, 0xFF};
    static const uint8_t namePayload[] = {0x26, 0xFF, 0xFF};
    const auto ver = ask(Spark1::cmdInfo, verPayload, 0x00, kAskWait, infoFail);
    const auto name = ask(Spark1::cmdInfo, namePayload, 0x00, kAskWait, infoFail);
    const std::string version = ver && ver->size() >= 8 ? std::to_string((*ver)[7] & 0x0F) + "." +
                                                              std::to_string((*ver)[6] >> 4) + "." +
                                                              std::to_string((*ver)[6] & 0x0F)
                                                        : "?";
    const std::string nameText = name && name->size() >= 38 ? textOf(*name, 6, 37) : "?";
    log("握手:App " + textOf(*sync, 30, 40) + " / build " + textOf(*sync, 47, 57) + ",协议 " +
        version + ",名字 " + nameText + ",同步 " + hx(*sync, 24));
    if (infoFail) return Refusal{"握手时发送失败", std::nullopt, 10};

    const auto light = ask(Spark1::cmdMainLight, Spark1::prgbRead(), 0x00, kAskWait, fail);
    if (!light || light->size() < 45) return Refusal{"18 读主灯没回包,不发颜色", std::nullopt, 10};
    const int mode = (*light)[43];
    log("主灯:开关 " + std::to_string((*light)[41] & 1) + "、亮度 " + std::to_string((*light)[42]) +
        "、mode " + std::to_string(mode) + "、速度 " + std::to_string((*light)[44]));
    if (mode != 21) {
        return Refusal{"当前灯效 mode " + std::to_string(mode) + " 不是 21(自定义),不推。" +
                           Spark1::needCustom + "(Ovik 不发 18 写:切模式会存进键盘)",
                       std::string(Spark1::needCustom), 10};
    }
    if (owes_) return readShown();

    uint8_t matrix[6][21] = {};
    bool readFail = false;
    for (uint8_t r = 0; r < 6; r += 2) {
        const uint8_t payload[] = {0x00, r, uint8_t(r + 1)};
        const auto m = ask(Spark1::cmdMatrix, payload, 0x00, kAskWait, readFail);
        if (!m || m->size() < 49) continue;
        if ((*m)[5] < 6) std::copy_n(m->begin() + 6, 21, matrix[(*m)[5]]);
        if ((*m)[27] < 6) std::copy_n(m->begin() + 28, 21, matrix[(*m)[27]]);
    }
    std::set<uint8_t> inMatrix;
    std::string rows;
    for (int r = 0; r < 6; ++r) {
        if (r) rows += " | ";
        rows += hx(std::span<const uint8_t>(matrix[r], 21), 21);
        for (uint8_t v : matrix[r]) {
            if (v) inMatrix.insert(v);
        }
    }
    log("键值矩阵 " + std::to_string(inMatrix.size()) + " 键:" + rows);
    const auto& mapped = Spark1::mapValues();
    if (!inMatrix.empty()) {
        std::vector<uint8_t> onlyMap, onlyMatrix;
        for (uint8_t v : mapped) {
            if (inMatrix.count(v)) {
                writable_.insert(v);
            } else {
                onlyMap.push_back(v);
            }
        }
        for (uint8_t v : inMatrix) {
            if (!mapped.count(v)) onlyMatrix.push_back(v);
        }
        if (!onlyMap.empty() || !onlyMatrix.empty()) {
            log("矩阵和键位表不一致:键位表有、矩阵没有 " + valuesText(onlyMap) +
                ";矩阵有、键位表没有 " + valuesText(onlyMatrix) + "(只写两边都有的)");
        }
    } else {
        writable_ = mapped;
        log("2B 矩阵没读到,按键位表的 " + std::to_string(mapped.size()) + " 键");
    }
    if (writable_.empty()) return Refusal{"没有能写的键,不发颜色", std::nullopt, 30};
    // An earlier run left the keyboard our colours: they go back first, or
    // the backup below would keep them as its own.
    if (!finishOwed()) return Refusal{"上次没交还完的颜色还没写回,先不发", std::nullopt, 1};

    std::vector<uint8_t> sorted(writable_.begin(), writable_.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](uint8_t a, uint8_t b) { return Spark1::slot(a) < Spark1::slot(b); });
    readColours(sorted, readFail,
                [this](uint8_t v, const Spark1::Rgb& rgb) { backup_[v] = rgb; });
    if (readFail) return Refusal{"读颜色时发送失败", std::nullopt, 10};
    if (backup_.empty())
        return Refusal{"2A 读键色没回包,备份不了原来的颜色,不发", std::nullopt, 10};

    std::vector<uint8_t> missing;
    for (uint8_t v : sorted) {
        if (!backup_.count(v)) missing.push_back(v);
    }
    const auto esc = backup_.find(0x29);
    std::string line = "已备份 " + std::to_string(backup_.size()) + " / " +
                       std::to_string(sorted.size()) + " 键的自定义颜色(Esc = " +
                       (esc != backup_.end() ? rgbText(esc->second) : std::string("-")) + ")";
    if (!missing.empty()) line += ";没读到、不推:" + valuesText(missing);
    log(line);
    cur_ = backup_;
    for (uint8_t v : sorted) {
        if (backup_.count(v)) order_.push_back({v, Spark1::slot(v)});
    }
    log("开始推流(测试版:2A 单键写只进内存,每帧只发变了的键,一包最多 14 键等 AA 回包,80ms "
        "没回就丢这一帧剩下的)");
    return std::nullopt;
}

std::optional<Spark1Link::Refusal> Spark1Link::readShown() {
    // Colours of ours are on the keys (a failed write closed the interface
    // before a write-back): read now, they would be backed up as the
    // keyboard's own. The first backup stays; what the keys show now is
    // only what the frames start from. A key left unread goes back at the
    // hand-back whatever it shows.
    bool readFail = false;
    size_t read = 0;
    std::vector<uint8_t> keys;
    keys.reserve(order_.size());
    for (const Key& k : order_) {
        keys.push_back(k.v);
        unsure_.insert(k.v);
    }
    readColours(keys, readFail, [this, &read](uint8_t v, const Spark1::Rgb& rgb) {
        if (!unsure_.erase(v)) return;
        cur_[v] = rgb;
        ++read;
    });
    if (readFail) return Refusal{"读颜色时发送失败", std::nullopt, 10};
    const auto esc = backup_.find(0x29);
    log("键盘上还是 Ovik 的颜色:留着先前备份的 " + std::to_string(backup_.size()) + " 键(Esc = " +
        (esc != backup_.end() ? rgbText(esc->second) : std::string("-")) + "),重读了 " +
        std::to_string(read) + " / " + std::to_string(order_.size()) + " 键现在的颜色");
    return std::nullopt;
}

void Spark1Link::readColours(std::span<const uint8_t> keys, bool& fail,
                             const std::function<void(uint8_t, const Spark1::Rgb&)>& got) {
    for (size_t start = 0; start < keys.size(); start += Spark1::perPacket) {
        const auto run = keys.subspan(start, std::min(Spark1::perPacket, keys.size() - start));
        const auto r = ask(Spark1::cmdKeyColour, Spark1::readReq(run), 0xFF, kAskWait, fail);
        if (!r || r->size() < 61) continue;
        for (size_t i = 0; i < Spark1::perPacket; ++i) {
            const uint8_t v = (*r)[5 + 4 * i];
            if (std::find(run.begin(), run.end(), v) == run.end()) continue;
            got(v, {(*r)[6 + 4 * i], (*r)[7 + 4 * i], (*r)[8 + 4 * i]});
        }
    }
}

void Spark1Link::diag(const Frame& frame) {
    Tally::Calls& t = stats_.tally().calls;
    ++t.calls;
    int moved = 0, worst = 0;
    bool black = true;
    for (const Key& k : order_) {
        const size_t at = size_t(3 * k.slot);
        if (at + 3 > frame.size()) continue;
        const Rgb c{frame[at], frame[at + 1], frame[at + 2]};
        if (at + 3 <= dPrev_.size() && !std::equal(c.begin(), c.end(), dPrev_.begin() + at))
            ++moved;
        if (auto it = cur_.find(k.v); it != cur_.end()) worst = std::max(worst, gap(c, it->second));
        if (c != Rgb{0, 0, 0}) black = false;
        if (k.v == 0x29) {
            const auto it = cur_.find(k.v);
            dEsc_ = "传进 " + rgbText(c) + " / 键盘 " +
                    (it != cur_.end() ? rgbText(it->second) : std::string("-"));
        }
    }
    if (moved > 0) ++t.moved;
    t.movedMax = std::max(t.movedMax, moved);
    t.gap = std::max(t.gap, worst);
    if (black) ++t.black;
    dPrev_ = frame;
}

bool Spark1Link::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool Spark1Link::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen() || !core_.dev()) return false;
    diag(frame);

    struct Change {
        int d;
        Spark1::Entry e;
    };
    std::vector<Change> changes;
    for (const Key& k : order_) {
        const size_t at = size_t(3 * k.slot);
        const Rgb c =
            at + 3 <= frame.size() ? Rgb{frame[at], frame[at + 1], frame[at + 2]} : Rgb{0, 0, 0};
        const auto it = cur_.find(k.v);
        if (it == cur_.end()) continue;
        if (Spark1::changed(it->second, c)) changes.push_back({gap(it->second, c), {k.v, c}});
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.d > b.d; });

    const double start = time_->now();
    int packets = 0;
    for (size_t from = 0; from < changes.size(); from += Spark1::perPacket) {
        // Once the quit began the rest of the frame stays out, as after a
        // failed write: on a slow hub a frame of many packets, each waiting
        // for its answer, outlasts the quit's wait for the frame on its way.
        // The keys whose packets were answered stay known.
        if (core_.quitting()) return false;
        if (packets > 0 && time_->now() - start >= frameBudget) {
            ++stats_.tally().calls.budgetCuts;
            break;
        }
        std::vector<Spark1::Entry> run;
        for (size_t i = from; i < std::min(changes.size(), from + Spark1::perPacket); ++i)
            run.push_back(changes[i].e);
        const auto p = Spark1::pkt(Spark1::cmdKeyColour, Spark1::wrMulti(run), 0xFF, writable_);
        if (!p) {
            log(format("白名单外的包不发:%02X", unsigned(Spark1::cmdKeyColour)));
            ++packets;
            ++stats_.tally().sent.timeouts;
            break;
        }
        // Kept before the first colour write, so that a write-back cut short
        // anywhere from here on is finished at the next start.
        if (!kept_) keepOwed();
        owes_ = true;
        arm(Spark1::cmdKeyColour);
        const double t0 = time_->now();
        const platform::HidResult rc = put(*p);
        if (rc != platform::HidResult::ok) {
            core_.logSendFailed(rc, LinkCore::kReconnect);
            core_.drop();
            return false;
        }
        const auto reply = awaitReply(t0 + kAckWait);
        ++packets;
        if (!reply) {
            // Written but unanswered: the keyboard may have taken it. The
            // next frames send these keys again from their old `cur_`.
            for (const auto& e : run) unsure_.insert(e.v);
            ++stats_.tally().sent.timeouts;
            break;
        }
        stats_.tally().sent.ackSeconds += time_->now() - t0;
        if (firstAck_) {
            firstAck_ = false;
            log("第一包回包 " + hx(*reply, 12));
        }
        for (const auto& e : run) {
            cur_[e.v] = {e.c[0] == 0xFE ? uint8_t(0xFD) : e.c[0], e.c[1], e.c[2]};
            unsure_.erase(e.v);
        }
    }
    if (packets > 0) {
        stats_.count();
        Tally::Sent& t = stats_.tally().sent;
        t.packets += packets;
        t.maxPackets = std::max(t.maxPackets, packets);
    }

    const double now = time_->now();
    if (core_.quitting()) return true;
    if (const auto ended = stats_.due(now)) {
        stats(*ended);
        bool fail = false;
        const auto light = ask(Spark1::cmdMainLight, Spark1::prgbRead(), 0x00, kPollWait, fail);
        if (fail) {
            core_.drop();
            return false;
        }
        if (light && light->size() >= 45 && (*light)[43] != 21) {
            const int mode = (*light)[43];
            log("灯效被换成 mode " + std::to_string(mode) + ",不是自定义了:写回备份、停推");
            restore("灯效换了");
            core_.drop();
            refuse("当前灯效 mode " + std::to_string(mode) + " 不是 21(自定义),不推。" +
                       Spark1::needCustom,
                   std::string(Spark1::needCustom), 10);
            return false;
        }
    }
    return true;
}

void Spark1Link::stats(const TalliedWindows<Tally>::Ended& ended) {
    const int frames = ended.window.frames;
    const Tally::Sent& s = ended.tally.sent;
    const Tally::Calls& c = ended.tally.calls;
    log(format(
        "10 秒:发了 %d 帧(%.1f 帧/秒),共 %d 包(平均 %.1f 包/帧,最多 %d),超时 %d,"
        "没发完留到下一帧 %d 次,平均回包 %.1f ms",
        frames, ended.window.rate(), s.packets, frames > 0 ? double(s.packets) / frames : 0.0,
        s.maxPackets, s.timeouts, c.budgetCuts,
        s.packets > s.timeouts ? s.ackSeconds * 1000 / (s.packets - s.timeouts) : 0.0));
    log("诊断 10 秒:调用 " + std::to_string(c.calls) + " 次,画面在变 " + std::to_string(c.moved) +
        " 帧(一帧最多变 " + std::to_string(c.movedMax) + " 键),全黑 " + std::to_string(c.black) +
        " 帧,和键盘当前颜色最大差 " + std::to_string(c.gap) + ",推流 " +
        std::to_string(order_.size()) + " 键,Esc " + dEsc_);
}

void Spark1Link::restore(const std::string& reason) {
    if (!core_.dev()) return;
    std::vector<Spark1::Entry> list;
    for (const Key& k : order_) {
        const auto b = backup_.find(k.v);
        if (b == backup_.end()) continue;
        const auto c = cur_.find(k.v);
        if (c == cur_.end() || c->second != b->second || unsure_.count(k.v))
            list.push_back({k.v, b->second});
    }
    int written = 0, missed = 0;
    bool failed = false;
    for (size_t from = 0; from < list.size() && !failed; from += Spark1::perPacket) {
        const std::vector<Spark1::Entry> run(
            list.begin() + std::ptrdiff_t(from),
            list.begin() + std::ptrdiff_t(std::min(list.size(), from + Spark1::perPacket)));
        bool done = false;
        for (int attempt = 0; attempt < 2 && !done && !failed; ++attempt) {
            const auto p = Spark1::pkt(Spark1::cmdKeyColour, Spark1::wrMulti(run), 0xFF, writable_);
            if (!p) {
                log(format("白名单外的包不发:%02X", unsigned(Spark1::cmdKeyColour)));
                continue;
            }
            arm(Spark1::cmdKeyColour);
            const platform::HidResult rc = put(*p);
            if (rc != platform::HidResult::ok) {
                core_.logSendFailed(rc, LinkCore::kReconnect);
                failed = true;
                break;
            }
            if (awaitReply(time_->now() + kRestoreWait)) {
                for (const auto& e : run) {
                    cur_[e.v] = e.c;
                    unsure_.erase(e.v);
                }
                written += int(run.size());
                done = true;
            }
        }
        if (!done && !failed) missed += int(run.size());
    }
    std::string line = reason + ":写回备份颜色 " + std::to_string(written) + " 键";
    if (missed > 0) line += "," + std::to_string(missed) + " 键没等到回包";
    if (failed) line += ",发送失败(键盘拔了?拔插后会自己回原来的灯效)";
    log(line);
    // Every key has its own colour again: nothing is owed any more.
    if (!failed && missed == 0) {
        owed_.clear();
        kept_ = false;
        owes_ = false;
    }
}

void Spark1Link::release() {
    (void)core_.write([this] {
        if (core_.takenOver()) {
            restore("停止");
        } else if (owes_ && !core_.dev()) {
            // A failed write closed the interface while the keys showed ours.
            handingBack_ = true;
            if (core_.openNow()) restore("停止");
            handingBack_ = false;
        }
        core_.drop();
        return true;
    });
}

}  // namespace ovik
