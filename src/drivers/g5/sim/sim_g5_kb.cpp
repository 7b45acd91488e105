/*
 * Plays a G5 keyboard inside the simulated HID service. Feature writes go to onWrite(), which
 * sorts them into frames, queries and strange writes, and a feature read returns what the last
 * frame or query left in the buffer. One mutex covers this state, because writes, reads and the
 * accessors may come from different threads.
 */
#include "drivers/g5/sim/sim_g5_kb.h"

#include <algorithm>

#include "drivers/feature/sim/sim_feature_kb.h"
#include "platform/hid/hid_descriptor_builder.h"
#include "sim/hand_back.h"

namespace ovik::sim {

namespace {

// Bytes 1 to 7 of a frame and of a query; the report id before them is checked apart. These are
// separate copies of the G5Table values, so a change made only there turns the writes into strange
// ones here.
constexpr std::array<uint8_t, 7> kFrameBody = {0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01};
constexpr std::array<uint8_t, 7> kQueryBody = {0x82, 0x01, 0x00, 0x01, 0x00, 0x06, 0x00};

bool startsWith(std::span<const uint8_t> bytes, std::span<const uint8_t> body) {
    return bytes.size() >= 1 + body.size() &&
           std::equal(body.begin(), body.end(), bytes.begin() + 1);
}

}  // namespace

SimG5Kb::SimG5Kb(platform::SimHid& hid, Options options) : o_(options), leds_(126 * 3, 0) {
    platform::HidDescriptorBuilder b;
    b.usagePage(o_.collectionPage).usage(o_.collectionUsage).collection(1);
    b.reportId(o_.reportId).featureBytes(o_.dataLength, 1);
    b.endCollection();
    platform::SimDeviceProfile def;
    def.vendorId = o_.vid;
    def.productId = o_.pid;
    def.product = "Sim G5 keyboard";
    def.descriptor = b;
    def.locationId = o_.locationId;
    dev_ = hid.add(def);
    dev_->onFeature([this](platform::SimDevice&, const platform::SimReport& r) { onWrite(r); });
    dev_->onGetFeature([this](uint8_t id) -> std::optional<std::vector<uint8_t>> {
        std::lock_guard g(mu_);
        // Nothing can be read before the first frame or query, nor under another report id.
        if (id != o_.reportId || buffer_.empty()) return std::nullopt;
        return buffer_;
    });
}

std::vector<uint8_t> SimG5Kb::answer(uint8_t rid, const std::array<uint8_t, 6>& psd, bool echo,
                                     size_t size) {
    // The size must be at least 14, since the record is copied to bytes 8 to 13 without a check.
    // Without the echo the id byte is removed, so a size of 520 returns 519 bytes and the record
    // moves to 7 to 12.
    std::vector<uint8_t> out(size, 0);
    out[0] = rid;
    std::copy(kQueryBody.begin(), kQueryBody.end(), out.begin() + 1);
    std::copy(psd.begin(), psd.end(), out.begin() + 8);
    if (!echo) out.erase(out.begin());
    return out;
}

void SimG5Kb::onWrite(const platform::SimReport& r) {
    std::lock_guard g(mu_);
    if (r.reportId == o_.reportId && startsWith(r.bytes, kFrameBody)) {
        ++frames_;
        leds_ = decodeCells(r.bytes, 8, o_.order);
        // A frame replaces a query's answer in the buffer, so the answer has to be read before the
        // next frame is written.
        buffer_ = r.bytes;
    } else if (r.reportId == o_.reportId && startsWith(r.bytes, kQueryBody)) {
        ++queries_;
        buffer_ = answer(o_.reportId, o_.psd, o_.echoReportId, o_.dataLength + 1);
    } else {
        // A strange write is only counted; the colours and the buffer stay as they were.
        ++strange_;
    }
}

Frame SimG5Kb::leds() const {
    std::lock_guard g(mu_);
    return leds_;
}

int SimG5Kb::frames() const {
    std::lock_guard g(mu_);
    return frames_;
}

std::vector<uint8_t> SimG5Kb::slotColors(size_t slotCount) const {
    // leds() takes the lock and returns a copy, so the resize needs none. It cuts the copy or pads
    // it with dark slots: 130 slots give 390 bytes, the last 12 of them zero when 126 LEDs are
    // shown.
    Frame out = leds();
    out.resize(slotCount * 3, 0);
    return out;
}

bool SimG5Kb::handedBack() const {
    return handedBackByClosing(*dev_, frames());
}

int SimG5Kb::queries() const {
    std::lock_guard g(mu_);
    return queries_;
}

int SimG5Kb::strangeWrites() const {
    std::lock_guard g(mu_);
    return strange_;
}

}  // namespace ovik::sim
