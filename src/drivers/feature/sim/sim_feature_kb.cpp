#include "drivers/feature/sim/sim_feature_kb.h"

#include <algorithm>

#include "platform/hid/hid_descriptor_builder.h"
#include "sim/hand_back.h"

namespace ovik::sim {

namespace {

constexpr size_t kLeds = 126;
constexpr std::array<uint8_t, 7> kFrameBody = {0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01};
constexpr std::array<uint8_t, 8> kFrameHead = {0x06, 0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01};
// The shorter frame head some firmwares take: id, 0A 7A 01.
constexpr std::array<uint8_t, 3> kShortFrameBody = {0x0A, 0x7A, 0x01};
constexpr std::array<uint8_t, 6> kQueryBody = {0x82, 0x01, 0x00, 0x01, 0x00, 0x06};

bool startsWith(std::span<const uint8_t> bytes, std::span<const uint8_t> body) {
    return bytes.size() >= 1 + body.size() &&
           std::equal(body.begin(), body.end(), bytes.begin() + 1);
}

}  // namespace

Frame decodeCells(std::span<const uint8_t> report, size_t headLength, std::array<int, 3> order) {
    Frame out(kLeds * 3, 0);
    for (size_t n = 0; n < kLeds; ++n) {
        for (size_t c = 0; c < 3; ++c) {
            const size_t at = headLength + 3 * n + static_cast<size_t>(order[c]);
            if (at < report.size()) out[3 * n + c] = report[at];
        }
    }
    return out;
}

SimFeatureKb::SimFeatureKb(platform::SimHid& hid, Options options)
    : o_(options), leds_(kLeds * 3, 0), model_(options.model) {
    platform::SimDeviceProfile def;
    def.vendorId = o_.vid;
    def.productId = o_.pid;
    def.product = "Sim 258A keyboard";
    def.descriptor = platform::HidDescriptorBuilder::vendor(o_.usagePage, 1, o_.reportId, 0, 0,
                                                            o_.featureSize - 1);
    def.locationId = o_.locationId;
    dev_ = hid.add(def);
    dev_->onFeature([this](platform::SimDevice&, const platform::SimReport& r) { onWrite(r); });
    dev_->onGetFeature([this](uint8_t id) { return onRead(id); });
}

std::vector<uint8_t> SimFeatureKb::modelReply(int model, bool keepReportId, size_t size) {
    std::vector<uint8_t> reply(size, 0);
    const std::array<uint8_t, 7> echo = {0x06, 0x82, 0x01, 0x00, 0x01, 0x00, 0x06};
    std::copy(echo.begin(), echo.end(), reply.begin());
    reply[12] = static_cast<uint8_t>(model >> 8);
    reply[13] = static_cast<uint8_t>(model & 0xFF);
    if (!keepReportId) reply.erase(reply.begin());
    return reply;
}

void SimFeatureKb::onWrite(const platform::SimReport& r) {
    std::lock_guard g(mu_);
    const bool frame =
        o_.headLength == 4 ? startsWith(r.bytes, kShortFrameBody) : startsWith(r.bytes, kFrameBody);
    if (r.reportId == o_.reportId && frame) {
        ++frames_;
        leds_ = decodeCells(r.bytes, o_.headLength, o_.order);
        lastFrame_ = r.bytes;
        buffer_ = r.bytes;
    } else if (r.reportId == o_.reportId && startsWith(r.bytes, kQueryBody)) {
        ++queries_;
        if (model_) buffer_ = modelReply(*model_, o_.keepReportId, o_.featureSize);
    } else {
        ++strange_;
    }
}

std::optional<std::vector<uint8_t>> SimFeatureKb::onRead(uint8_t reportId) {
    std::lock_guard g(mu_);
    if (reportId != o_.reportId) return std::nullopt;
    if (elsewhere_) {
        // Another program's frame sits in the buffer whatever was asked.
        std::vector<uint8_t> frame(o_.featureSize, 0);
        std::copy(kFrameHead.begin(), kFrameHead.end(), frame.begin());
        return frame;
    }
    if (buffer_.empty()) return std::nullopt;
    return buffer_;
}

Frame SimFeatureKb::leds() const {
    std::lock_guard g(mu_);
    return leds_;
}

int SimFeatureKb::frames() const {
    std::lock_guard g(mu_);
    return frames_;
}

std::vector<uint8_t> SimFeatureKb::slotColors(size_t slotCount) const {
    Frame out = leds();
    out.resize(slotCount * 3, 0);
    return out;
}

bool SimFeatureKb::handedBack() const {
    return handedBackByClosing(*dev_, frames());
}

int SimFeatureKb::queries() const {
    std::lock_guard g(mu_);
    return queries_;
}

int SimFeatureKb::strangeWrites() const {
    std::lock_guard g(mu_);
    return strange_;
}

void SimFeatureKb::setStreamingElsewhere(bool on) {
    std::lock_guard g(mu_);
    elsewhere_ = on;
}

void SimFeatureKb::setModel(std::optional<int> model) {
    std::lock_guard g(mu_);
    model_ = model;
}

}  // namespace ovik::sim
