/*
 * Opens an AULA interface, writes whitelisted reports to it and keeps the latest reply. Input and
 * removal callbacks run on the run loop of the thread that called open(), so awaitReply() has to
 * turn that same loop to see an answer.
 */
#include "drivers/aula/aula_port.h"

#include "drivers/common/io_fail.h"
#include "boards/lights_log.h"
#include "drivers/aula/aula_text.h"
#include "drivers/common/hex_dump.h"
#include "platform/run_loop.h"

namespace ovik {

AulaPort::AulaPort(std::string tag, LinkTime& time, Whitelist allowed, std::string failNote,
                   Hooks hooks)
    : tag_(std::move(tag)),
      time_(time),
      allowed_(allowed),
      failNote_(std::move(failNote)),
      hooks_(std::move(hooks)) {
    reply_.reserve(64);
}

AulaPort::~AulaPort() {
    if (dev_) dev_->close();
}

void AulaPort::log(const std::string& text) const {
    LightsLog::write("[" + tag_ + "] " + text);
}

// Only a granted attempt restarts the gap. With a gap of 1 s and a try at 10.0, 11.0 is still
// refused and 11.1 passes, unless block() set a later time.
bool AulaPort::mayTry(double now, double gap) {
    if (now - lastTry_ <= gap || now < retryAt_) return false;
    lastTry_ = now;
    return true;
}

void AulaPort::block(double seconds) {
    retryAt_ = time_.now() + seconds;
}

bool AulaPort::open(const platform::HidDeviceRef& d, std::string_view missing) {
    platform::HidHandleRef h = d ? platform::hidOpen(d) : nullptr;
    if (!h) {
        // Logs the first failure of a run, or one while still marked connected; a successful open
        // re-arms the line.
        if (connected_ || !loggedFail_) {
            log(std::string(missing));
            loggedFail_ = true;
        }
        connected_ = false;
        return false;
    }
    dev_ = std::move(h);
    // Callbacks go in before scheduling, so no report arrives without a handler.
    dev_->setInputCallback([this](uint8_t, std::span<const uint8_t> r) { onInput(r); });
    dev_->setRemovalCallback([this] { onRemoval(); });
    dev_->schedule(platform::RunLoop::current());
    connected_ = true;
    loggedFail_ = false;
    return true;
}

void AulaPort::close() {
    if (dev_) {
        dev_->unschedule();
        dev_->close();
    }
    dev_ = nullptr;
    connected_ = false;
}

// False means no device, a refused report or a failed write; the last two are logged.
bool AulaPort::write(std::span<const uint8_t> report) {
    if (!dev_) return false;
    if (!allowed_(report)) {
        log("白名单拦下一包,不发:" + HexDump::hex(report, 8));
        return false;
    }
    const platform::HidResult r = dev_->setReport(platform::HidReportType::output, 0, report);
    if (r != platform::HidResult::ok) {
        log(aula::format("发送失败 %s", ioFailText(r).c_str()) + failNote_);
        return false;
    }
    return true;
}

// Take `before` from replies() ahead of the write. The wait can overrun the deadline by about one
// slice.
bool AulaPort::awaitReply(int before, double deadline, double slice) {
    while (replies_ == before && time_.now() < deadline) time_.runLoop(slice);
    return replies_ != before;
}

void AulaPort::onInput(std::span<const uint8_t> report) {
    reply_.assign(report.begin(), report.end());
    ++replies_;
    // The hook runs before the wake, so the waiting code finds its effects in place.
    if (hooks_.reply) hooks_.reply(reply_);
    time_.wake();
}

void AulaPort::onRemoval() {
    if (dev_) dev_->close();
    dev_ = nullptr;
    connected_ = false;
    // Runs last, so the hook already sees the port disconnected.
    if (hooks_.removed) hooks_.removed();
}

}  // namespace ovik
