#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "drivers/common/link_time.h"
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
        mutable std::mutex rlock;  // guards replies
        std::deque<Bytes> replies;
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

}  // namespace ovik
