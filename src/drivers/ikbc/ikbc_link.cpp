#include "drivers/ikbc/ikbc_link.h"

#include <QString>
#include <algorithm>
#include <atomic>
#include <mutex>

#include "drivers/common/io_fail.h"
#include "boards/hid_find.h"
#include "drivers/common/text_format.h"
#include "platform/files/settings.h"

namespace ovik {

using platform::HidProperty;

namespace Ikbc108 {

namespace {

struct Shared {
    std::mutex mu;  // guards issue
    std::optional<std::string> issue;
    std::atomic<double> lastAuto{LinkTime::past};
};

Shared& shared() {
    static Shared s;
    return s;
}

}  // namespace

platform::HidDeviceRef iface() {
    for (const auto& d : HidFind::devices({.vendorId = uint32_t(vid),
                         .productId = uint32_t(pid),
                         .primaryUsagePage = 0xFF02,
                         .primaryUsage = 2})) {
        const auto& info = d->info();
        if (!info.has(HidProperty::maxOutputReportSize) || info.maxOutputReportSize != 64) continue;
        const QString name = info.has(HidProperty::product)
                                 ? QString::fromStdString(info.product).trimmed().toUpper()
                                 : QString();
        if (name == QLatin1String("IKBC USB") || name == QLatin1String("108S-USB")) return d;
    }
    return nullptr;
}

bool isPresent() {
    return iface() != nullptr;
}

std::optional<std::string> issue() {
    std::lock_guard lock(shared().mu);
    return shared().issue;
}

void setIssue(std::optional<std::string> text) {
    std::lock_guard lock(shared().mu);
    shared().issue = std::move(text);
}

double lastAuto() {
    return shared().lastAuto.load();
}

void setLastAuto(double t) {
    shared().lastAuto.store(t);
}

}  // namespace Ikbc108

Ikbc108Link::Ikbc108Link(std::shared_ptr<LinkTime> time)
    : Hola87Link(Ikbc108::pid, Ikbc108::tag, std::move(time),
                 "找不到 / 打不开灯光接口(FF02 / 2,产品名 ikbc USB / 108S-USB,要插线)") {}

Ikbc108Link::~Ikbc108Link() {
    shutDown();
}

bool Ikbc108Link::allowedReport(std::span<const uint8_t> r) const {
    // The way back names exactly the effect the keyboard had: no other
    // effect number passes.
    if (restoreTo_ && r.size() == 64 && r[4] == 0x07) {
        const auto back = Ikbc108::effect07(uint8_t(*restoreTo_));
        if (std::equal(r.begin(), r.end(), back.begin())) return true;
    }
    return Ikbc108::allowed(r);
}

void Ikbc108Link::giveBack() {
    if (!restoreTo_) return;
    const auto effect = uint8_t(*restoreTo_);
    const char* when = atQuit_ ? "退出 Ovik:" : "";
    // A device dropped after a failed write, or unplugged and back, is
    // opened once more for this.
    platform::HidHandleRef owned;
    platform::HidHandle* h = dev() && dev()->isOpen() ? dev() : nullptr;
    bool own = false;
    if (!h) {
        const auto d = find();
        owned = d ? platform::hidOpen(d) : nullptr;
        h = owned.get();
        own = h != nullptr;
    }
    if (!h) {
        log(format("%s键盘不在,原灯效 0x%02X 等下次连上后停止时再写回", when, unsigned(effect)));
        return;
    }
    const auto back = Ikbc108::effect07(effect);
    platform::HidResult rc = platform::HidResult::notPermitted;
    if (allowedReport(back)) {
        rc = h->setReport(platform::HidReportType::output, 0, back);
    }
    if (own) h->close();
    if (rc == platform::HidResult::ok) {
        clearOwed();
        log(format("%s已发 07 %02X,写回自动切换前的灯效 0x%02X", when, unsigned(effect),
                   unsigned(effect)));
        restoreTo_.reset();
        return;
    }
    log(format("%s写回原灯效 0x%02X 失败 %s,等下次连上后停止时再写回", when, unsigned(effect),
               ioFailText(rc).c_str()));
}

platform::HidDeviceRef Ikbc108Link::find() const {
    return Ikbc108::iface();
}

std::optional<int> Ikbc108Link::readMode() {
    platform::HidHandle* const d = dev();
    if (!d) return std::nullopt;
    // The reply is taken where the device delivers it; nothing else of the
    // player thread runs while the query waits.
    auto holder = std::make_shared<std::pair<std::mutex, std::optional<int>>>();
    d->setInputCallback([holder](uint8_t, std::span<const uint8_t> report) {
        const std::optional<int> m = Ikbc108::modeOf(report);
        if (!m) return;
        std::lock_guard lock(holder->first);
        holder->second = m;
    });
    d->schedule([](std::function<void()> fn) { fn(); });
    std::optional<int> mode;
    if (put(Hola87::report(0x0E)) == platform::HidResult::ok) {
        const double deadline = time_->now() + 0.25;
        for (;;) {
            {
                std::lock_guard lock(holder->first);
                if (holder->second) {
                    mode = holder->second;
                    break;
                }
            }
            const double now = time_->now();
            if (now >= deadline) break;
            time_->sleep(std::min(0.01, deadline - now));
        }
    }
    d->setInputCallback({});
    d->unschedule();
    return mode;
}

std::optional<int> Ikbc108Link::checkMode() {
    modeAt_ = time_->now();
    const auto m = readMode();
    if (m && (!lastMode_ || *lastMode_ != *m)) {
        log("键盘灯效 " + (*m == 0xAA
                               ? std::string("音乐律动(能控灯)")
                               : format("0x%02X(不是音乐律动,推的帧不会显示)", unsigned(*m))));
        lastMode_ = m;
    } else if (!m && lastMode_) {
        log("键盘灯效 0E 没回包");
        lastMode_.reset();
    }
    Ikbc108::setIssue(m && *m != 0xAA ? std::optional<std::string>(Ikbc108::modeHint)
                                      : std::nullopt);
    return m;
}

void Ikbc108Link::autoMusic(std::optional<int> mode) {
    if (!mode || *mode == 0xAA || autoTried_) return;
    autoTried_ = true;
    const double now = time_->now();
    if (now - Ikbc108::lastAuto() < Ikbc108::autoEvery) {
        log(format(
            "键盘灯效 0x%02X,%.0f 秒前刚自动切过(30 秒内最多 1 次),这次不发 07,请用户去官方驱动切",
            unsigned(*mode), now - Ikbc108::lastAuto()));
        Ikbc108::setIssue(std::string(Ikbc108::modeHint));
        return;
    }
    Ikbc108::setIssue(std::string(Ikbc108::switchingHint));
    Ikbc108::setLastAuto(now);
    // Kept before the switch, so that a hand-back cut short anywhere from
    // here on is finished at the next start.
    const bool owing = restoreTo_.has_value();
    const auto back = uint8_t(owing ? *restoreTo_ : *mode);
    // The effect first: a debt is never there without it.
    platform::settings().set(effectKeyOf(owed_.key()), format("%02X", unsigned(back)));
    (void)OwedReports::keep(owed_, {owedReport(back)});
    const platform::HidResult rc = put(Ikbc108::music07());
    if (rc != platform::HidResult::ok) {
        log(format("发 07 AA(切音乐律动)失败 %s", ioFailText(rc).c_str()));
        Ikbc108::setIssue(std::string(Ikbc108::modeHint));
        // Not switched: nothing new is owed.
        if (!owing) clearOwed();
        return;
    }
    // The first effect found is the user's own: a later switch after a
    // reconnection must not replace it with one of ours.
    if (!restoreTo_) restoreTo_ = *mode;
    log(format("键盘灯效 0x%02X,已发一次 07 AA(同官方网页驱动切「音乐律动」),等 1 秒确认",
               unsigned(*mode)));
    time_->sleep(1.05);
    const auto after = checkMode();
    if (after && *after == 0xAA) {
        log(format("已自动切到音乐律动(0E[14] = AA);停止时发 07 %02X 写回原灯效",
                   unsigned(*restoreTo_)));
        return;
    }
    log("切换后 0E 仍不是 AA(" +
        (after ? format("0x%02X", unsigned(*after)) : std::string("没回包")) +
        "),不再自动发,提示用户去官方驱动切");
    Ikbc108::setIssue(std::string(Ikbc108::modeHint));
}

OwedReport Ikbc108Link::owedReport(uint8_t effect) {
    return {.type = platform::HidReportType::output, .id = 0, .bytes = Ikbc108::effect07(effect)};
}

bool Ikbc108Link::owedAllowed(const OwedReport& r) {
    return r.type == platform::HidReportType::output && r.id == 0 && r.bytes.size() == 64 &&
           r.bytes[5] != 0xAA && r.bytes == Ikbc108::effect07(r.bytes[5]);
}

std::string Ikbc108Link::effectKeyOf(const std::string& debtKey) {
    return debtKey + ".effect";
}

bool Ikbc108Link::owedList(const std::vector<OwedReport>& reports,
                           const platform::HidDeviceInfo& iface) {
    if (reports.size() != 1 || !owedAllowed(reports[0])) return false;
    // The debt being paid is that keyboard's own: the effect beside it.
    const OwedHandBack owed(kOwedKey);
    owed.bindTo(OwedHandBack::deviceName(iface));
    const std::string own = effectKeyOf(owed.key());
    platform::Settings& s = platform::settings();
    const std::optional<std::string> effect =
        s.contains(own) ? s.text(own) : s.text(kOwedEffectKey);
    return effect && *effect == format("%02X", unsigned(reports[0].bytes[5]));
}

OwedReports::Launch Ikbc108Link::owedLaunch() {
    return {.key = kOwedKey,
            .tag = Ikbc108::tag,
            .find = [] { return Ikbc108::iface(); },
            .allowed = &Ikbc108Link::owedList,
            .gap = 0};
}

void Ikbc108Link::dropEffect(const std::string& debtKey) {
    platform::Settings& s = platform::settings();
    s.remove(effectKeyOf(debtKey));
    // The board key's effect is the one the runs before kept for every
    // keyboard: it stays while any debt could still be read with it.
    if (s.contains(kOwedKey)) return;
    for (const std::string& owner : OwedHandBack::owing(kOwedKey)) {
        const OwedHandBack other(kOwedKey);
        other.bindTo(owner);
        const std::string k = other.key();
        if (s.contains(k) && !s.contains(effectKeyOf(k))) return;
    }
    s.remove(kOwedEffectKey);
}

void Ikbc108Link::clearOwed() const {
    // Named before it goes: clearing may hand the name to another keyboard.
    const std::string key = owed_.key();
    owed_.clear();
    dropEffect(key);
}

bool Ikbc108Link::payOwed() {
    const std::string key = owed_.key();
    const bool paid = lastRun_.pay(dev(), owed_, &Ikbc108Link::owedList, *time_, 0,
                                   [this](const std::string& line) { log(line); });
    if (paid && !platform::settings().contains(key)) dropEffect(key);
    return paid;
}

bool Ikbc108Link::takeOver() {
    // The last run left the keyboard in the music effect: its own goes back
    // first, so that the effect read below is the user's. What it owes is
    // this keyboard's own, not another's of the model.
    if (dev()) owed_.bind(dev()->info());
    if (!payOwed()) return false;
    lastMode_ = -1;
    autoTried_ = false;
    autoMusic(checkMode());
    return true;
}

void Ikbc108Link::openedLine(const platform::HidHandle&) {
    log(
        format("灯光接口已连上(1A2C:A126,FF02 / 2),不发 09,不在音乐律动时自动发一次 07 AA;静态画面 "
               "%.0fms 补发,每 %.0f 秒读一次 0E",
               kKeepAfter * 1000, 2.0));
}

void Ikbc108Link::beforeFrame() {
    if (time_->now() - modeAt_ >= 2.0) (void)checkMode();
}

std::string Ikbc108Link::releaseLine() const {
    return "停止发送(推了 " + std::to_string(turns_.frames()) + " 帧,补发 " +
           std::to_string(turns_.repeats()) + " 次)";
}

void Ikbc108Link::onRelease() {
    Ikbc108::setIssue(std::nullopt);
}

}  // namespace ovik
