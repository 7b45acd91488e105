#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "drivers/common/link_time.h"
#include "drivers/common/quit_hand_back.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The Royuan keyboards that take one colour for the whole board from the
// host: one key slot covering the key area, written as an RGB setting over
// 64-byte feature reports, with the keyboard's own setting read at every
// open and written back at release and quit.
struct RoyuanMono {
    struct Id {
        int vid, pid;
        uint32_t page, usage;
    };
    static const std::vector<Id>& ids();
    static const KeySlots& keys();
    static platform::HidDeviceRef iface();
    static bool isPresent() { return iface() != nullptr; }
    // The ids of the interface present when first asked, or 3151:4010.
    static std::pair<int, int> found();
};

class RoyuanMonoLink final : public FrameLink {
  public:
    using Bytes = std::vector<uint8_t>;
    using Finder = std::function<platform::HidDeviceRef()>;

    RoyuanMonoLink(Finder find, std::string tag,
                   std::shared_ptr<LinkTime> time = LinkTime::system());
    ~RoyuanMonoLink() override;

    bool connected() const override { return connected_; }
    bool send(const Frame& frame) override;
    void release() override;

    // The checksum closing every packet: 0xFF minus the sum of the bytes.
    static uint8_t ck(const Bytes& bytes);
    static Bytes packet(Bytes body);  // body + checksum, padded to 64 bytes
    const std::optional<Bytes>& orig() const { return saved_->orig; }

  private:
    struct Saved {
        // Written on the player thread under a pass of the fence, read by the
        // quit once the fence is closed and idle.
        std::optional<Bytes> orig;
    };
    bool ensureOpen();
    platform::HidResult write(const Bytes& body);
    void closeDev();
    void log(const std::string& m) const;
    static void quit(const Saved& saved, const Finder& find);

    const Finder find_;
    const std::string tag_;
    const std::shared_ptr<LinkTime> time_;
    const std::shared_ptr<Saved> saved_ = std::make_shared<Saved>();
    // send() and release() write through it; the quit closes it.
    const std::shared_ptr<WriteFence> fence_ = std::make_shared<WriteFence>();
    QuitHandBack::Token quitToken_;
    platform::HidHandleRef dev_;
    std::atomic<bool> connected_{false};
    double lastTry_ = LinkTime::past;
    double lastSent_ = LinkTime::past;
    bool loggedFail_ = false;
    std::optional<Bytes> prev_;
};

}  // namespace ovik
