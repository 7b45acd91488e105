#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drivers/common/hid_helpers.h"
#include "drivers/common/link_time.h"
#include "drivers/common/reply_queue.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The request/reply channel to one EV keyboard. Commands go out as output
// reports with id 4; the keyboard answers with input reports on the same
// interface. A channel owns no thread: the input reports of an opened
// interface reach every channel open on it through one shared tap, queue per
// channel (at most 64, oldest dropped) and are read while the channel's
// thread waits in 2 ms slices of its run loop.
//
// Calling order: construct on the thread that will wait, then q / ack /
// drain / clear on that thread, then finish().
class EvIO {
  public:
    using Bytes = std::vector<uint8_t>;
    using Log = std::function<void(const std::string&)>;

    static constexpr size_t kQueueMax = 64;

    EvIO(platform::HidHandleRef d, Log log = {},
         std::shared_ptr<LinkTime> time = LinkTime::system());
    ~EvIO();
    EvIO(const EvIO&) = delete;
    EvIO& operator=(const EvIO&) = delete;

    // Sends one configuration packet and waits up to `sec` for its reply.
    std::optional<Bytes> q(const Bytes& pkt, const std::string& label, double sec, bool quiet);

    struct Ack {
        int st = -1;      // status byte of the matching acknowledgement, -1 on time-out
        int offMiss = 0;  // stream acknowledgements that did not match
        std::optional<Bytes> last;
    };
    // Waits for the acknowledgement of a stream packet the caller wrote.
    Ack ack(const Bytes& pkt, bool strictOff, double sec);

    void drain();
    void clear();
    std::optional<Bytes> first() const;
    void finish();

    // Writes one 64-byte packet as output report 4.
    platform::HidResult write(const Bytes& pkt) const;

    const platform::HidHandleRef& device() const { return d_; }
    const Log& log() const { return log_; }
    LinkTime& time() const { return *time_; }

    // Shared with the device's tap, which may outlive the channel.
    struct Queue {
        ReplyQueue replies{kQueueMax};
        std::shared_ptr<LinkTime> time;
    };

  private:
    std::optional<Bytes> take();

    const platform::HidHandleRef d_;
    const Log log_;
    const std::shared_ptr<LinkTime> time_;
    const std::shared_ptr<Queue> queue_;
    bool finished_ = false;
};

// The EV-protocol keyboards. Six of them share 0x320F:0x5055, so only the
// "Product" text tells them apart; the two Z87 models have ids of their own.
// Every finder looks at the vendor interface 0xFF1C / 0x92 and opens nothing.
namespace EvName {
// The Product text with every space removed, in upper case.
std::string compact(const std::string& product);
std::string upper(const std::string& product);
// "crush\s*-?\s*80", case-insensitive, anywhere in the name.
bool crush80(const std::string& product);
}  // namespace EvName

struct Vgn98 {
    static constexpr int vid = 0x320F;
    static constexpr int pid = 0x5055;
    static constexpr uint32_t page = 0xFF1C;
    static constexpr uint32_t usage = 0x92;
    static const std::vector<std::pair<int, int>>& twins();
    static bool isV98(const std::string& product);
    static bool isV2(const std::string& product);
    static platform::HidDeviceRef iface(bool v2);
    static bool isPresent(bool v2) { return iface(v2) != nullptr; }
    static const HidHelpers::KeyMapWithLeds& map();
    static const HidHelpers::KeyMapWithLeds& mapV2();
    // Slots without a key of their own show the colour of their twin key.
    static void fillTwins(std::vector<uint8_t>& frame);
    // Tests: forget the unknown names already reported.
    static void resetUnknownForTesting();
};

struct Lio87 {
    static bool isLio87(const std::string& product);
    static platform::HidDeviceRef iface();
    static bool isPresent() { return iface() != nullptr; }
    static const HidHelpers::KeyMapWithLeds& map();
};

struct Rainy75 {
    static constexpr int capsSlot = 45;
    static bool isRainy75(const std::string& product);
    static platform::HidDeviceRef iface();
    static bool isPresent() { return iface() != nullptr; }
    static const HidHelpers::KeyMapWithLeds& map();
    // Lights the Caps Lock key full white while Caps Lock is on.
    static void capsLamp(std::vector<uint8_t>& frame, bool capsOn);
};

struct Crush80 {
    static bool isCrush80(const std::string& product);
    static platform::HidDeviceRef iface();
    static bool isPresent() { return iface() != nullptr; }
    static const HidHelpers::KeyMapWithLeds& map();
};

struct AtkV75x {
    static bool isV75x(const std::string& product);
    static platform::HidDeviceRef iface();
    static bool isPresent() { return iface() != nullptr; }
    static const HidHelpers::KeyMapWithLeds& map();
};

struct AtkZ87 {
    static constexpr int vid = 0x373B;
    static constexpr int pid = 0x1013;
    static constexpr int pidV2 = 0x1012;
    static bool isWired(const std::string& product, bool v2);
    static platform::HidDeviceRef iface(bool v2);
    static bool isPresent(bool v2) { return iface(v2) != nullptr; }
    static const HidHelpers::KeyMapWithLeds& map();
};

}  // namespace ovik
