#pragma once

// A simulated Logitech receiver that answers HID++ 2.0 the way a receiver
// with paired devices does, for the battery reader's tests.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/hid_descriptor_builder.h"
#include "platform/hid/sim_hid.h"

namespace ovik::testing_support {

struct HidppPaired {
    bool online = true;
    std::map<uint16_t, uint8_t> features{};  // feature id -> index
    std::string name{};                      // served by feature 0x0005 when listed
    std::optional<uint8_t> nameLength{};     // what the length request answers; default the name's
    // Any other request: (feature index, function byte, params) -> results, or
    // none for no answer at all.
    std::function<std::optional<std::vector<uint8_t>>(uint8_t, uint8_t,
                                                      const std::vector<uint8_t>&)>
        answer{};
};

class HidppReceiver {
  public:
    HidppReceiver(platform::SimHid& sim, std::map<uint8_t, HidppPaired> paired,
                  uint32_t vendorId = 0x046D, uint32_t page = 0xFF00)
        : paired_(std::move(paired)) {
        platform::SimDeviceProfile def;
        def.vendorId = vendorId;
        def.productId = 0xC52B;
        def.product = "USB Receiver";
        def.descriptor = platform::HidDescriptorBuilder()
                             .usagePage(page)
                             .usage(1)
                             .collection(1)
                             .reportId(0x10)
                             .inputBytes(6)
                             .outputBytes(6, 2)
                             .reportId(0x11)
                             .inputBytes(19)
                             .outputBytes(19, 2)
                             .endCollection();
        dev = sim.add(def);
        dev->onOutput(
            [this](platform::SimDevice& d, const platform::SimReport& r) { respond(d, r); });
    }

    static std::vector<uint8_t> longReply(uint8_t idx, uint8_t feature, uint8_t fn,
                                          const std::vector<uint8_t>& results) {
        std::vector<uint8_t> r = {0x11, idx, feature, fn};
        r.insert(r.end(), results.begin(), results.end());
        r.resize(20, 0x00);
        return r;
    }

    std::shared_ptr<platform::SimDevice> dev;

  private:
    void respond(platform::SimDevice& d, const platform::SimReport& r) {
        const auto& b = r.bytes;
        if (b.size() < 4 || b[0] != 0x11) return;
        const uint8_t idx = b[1], feature = b[2], fn = b[3];
        const std::vector<uint8_t> params(b.begin() + 4, b.end());
        auto it = paired_.find(idx);
        if (it == paired_.end() || !it->second.online) {
            // The receiver's own (HID++ 1.0) error: nobody at that index.
            d.pushInput({0x10, idx, 0x8F, feature, fn, 0x09, 0x00});
            return;
        }
        HidppPaired& p = it->second;
        if (feature == 0x00 && fn == 0x15) {
            d.pushInput(longReply(idx, 0x00, 0x15, {0x04, 0x05, params[2]}));
            return;
        }
        if (feature == 0x00 && fn == 0x05) {
            const uint16_t id = uint16_t(params[0] << 8 | params[1]);
            const auto f = p.features.find(id);
            d.pushInput(
                longReply(idx, 0x00, 0x05, {f == p.features.end() ? uint8_t(0) : f->second}));
            return;
        }
        if (auto n = p.features.find(0x0005); n != p.features.end() && feature == n->second) {
            if (fn == 0x05) {
                d.pushInput(
                    longReply(idx, feature, fn, {p.nameLength.value_or(uint8_t(p.name.size()))}));
                return;
            }
            if (fn == 0x15) {
                const size_t off = params[0];
                std::vector<uint8_t> chunk;
                for (size_t i = off; i < p.name.size() && chunk.size() < 16; ++i) {
                    chunk.push_back(uint8_t(p.name[i]));
                }
                d.pushInput(longReply(idx, feature, fn, chunk));
                return;
            }
        }
        if (p.answer) {
            if (auto res = p.answer(feature, fn, params))
                d.pushInput(longReply(idx, feature, fn, *res));
        }
    }

    std::map<uint8_t, HidppPaired> paired_;
};

}  // namespace ovik::testing_support
