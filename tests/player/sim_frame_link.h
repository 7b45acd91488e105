#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "boards/frame_link.h"
#include "platform/hid/hid_service.h"

namespace ovik::playertest {

// A small device link for tests, speaking a made-up protocol to a simulated
// keyboard: it finds the interface by vendor and product id and opens it on
// the first send, writes each frame as eight 64-byte output reports
// (chunk number, then 48 frame bytes), and on release or stop writes a single
// report of kRelease or kStopped and closes the interface.
class SimFrameLink final : public FrameLink {
  public:
    static constexpr uint8_t kRelease = 0xF1;
    static constexpr uint8_t kStopped = 0xF2;
    static constexpr size_t kChunk = 48;
    static constexpr size_t kReport = 64;

    SimFrameLink(uint32_t vid, uint32_t pid) : vid_(vid), pid_(pid) {}

    bool connected() const override { return open_.load(); }

    bool send(const Frame& frame) override {
        std::lock_guard g(mu_);
        if (!openLocked()) return false;
        std::vector<uint8_t> report(kReport, 0);
        for (size_t chunk = 0; chunk * kChunk < frame.size(); ++chunk) {
            std::fill(report.begin(), report.end(), 0);
            report[0] = uint8_t(chunk);
            const size_t from = chunk * kChunk;
            const size_t n = std::min(kChunk, frame.size() - from);
            std::copy_n(frame.begin() + long(from), n, report.begin() + 1);
            if (handle_->setReport(platform::HidReportType::output, 0, report) !=
                platform::HidResult::ok) {
                return false;
            }
        }
        return true;
    }

    void release() override { letGo(kRelease); }
    void stopped() override { letGo(kStopped); }

    // A frame put back together from the output reports a device received,
    // starting at report `first`.
    static Frame reassemble(const std::vector<std::vector<uint8_t>>& reports, size_t first) {
        Frame frame(kFrameBytes, 0);
        for (size_t i = first; i < reports.size() && i < first + 8; ++i) {
            const size_t from = size_t(reports[i][0]) * kChunk;
            const size_t n = std::min(kChunk, kFrameBytes - from);
            std::copy_n(reports[i].begin() + 1, n, frame.begin() + long(from));
        }
        return frame;
    }

  private:
    bool openLocked() {
        if (handle_ && handle_->isOpen()) return true;
        platform::HidMatch match;
        match.vendorId = vid_;
        match.productId = pid_;
        const auto found = platform::hidDevices({match});
        if (found.empty()) return false;
        handle_ = platform::hidOpen(found.front());
        open_.store(handle_ != nullptr);
        return handle_ != nullptr;
    }

    void letGo(uint8_t marker) {
        std::lock_guard g(mu_);
        if (!handle_) return;
        const std::vector<uint8_t> report{marker};
        (void)handle_->setReport(platform::HidReportType::output, 0, report);
        handle_->close();
        handle_.reset();
        open_.store(false);
    }

    const uint32_t vid_;
    const uint32_t pid_;
    std::mutex mu_;  // guards handle_
    platform::HidHandleRef handle_;
    std::atomic<bool> open_{false};
};

}  // namespace ovik::playertest
