#include "drivers/aula/aula_link.h"

#include "drivers/common/hex_dump.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"

namespace ovik {

AulaPort::AulaPort(Options options, Hooks hooks)
    : time_(options.time),
      allowed_(options.allowed),
      failNote_(std::move(options.failNote)),
      hooks_(std::move(hooks)),
      core_({.tag = std::move(options.tag),
             .time = options.time,
             .retryGap = options.retryGap,
             .openFail = std::move(options.missing)},
            {.find = hooks_.find,
             .mayOpen = hooks_.mayOpen,
             .opened =
                 [this](platform::HidHandle& dev) {
                     // Reachable from the first packet on, also while the
                     // link asks who answers.
                     core_.setConnected(true);
                     return !hooks_.opened || hooks_.opened(dev);
                 },
             .input = [this](std::span<const uint8_t> r) { onInput(r); },
             .gone = hooks_.gone}) {
    reply_.reserve(64);
}

bool AulaPort::write(std::span<const uint8_t> report) {
    platform::HidHandle* dev = core_.dev();
    if (!dev) return false;
    // No AULA link hands anything back: once the quit began, the rest of a
    // frame is left out and the quit closes the interface after the packet
    // on its way.
    if (core_.quitting()) return false;
    if (!allowed_(report)) {
        log("白名单拦下一包,不发:" + HexDump::hex(report, 8));
        return false;
    }
    const platform::HidResult r = dev->setReport(platform::HidReportType::output, 0, report);
    if (r != platform::HidResult::ok) {
        core_.logSendFailed(r, failNote_);
        return false;
    }
    return true;
}

bool AulaPort::awaitReply(int before, double deadline, double slice) {
    while (replies_ == before && time_->now() < deadline && !core_.quitting())
        time_->runLoop(slice);
    return replies_ != before;
}

void AulaPort::onInput(std::span<const uint8_t> report) {
    reply_.assign(report.begin(), report.end());
    ++replies_;
    if (hooks_.reply) hooks_.reply(reply_);
    time_->wake();
}

}  // namespace ovik
