#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_time.h"
#include "drivers/rygen2/rygen2.h"
#include "drivers/common/quit_hand_back.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The link of every RyGen2 board. It takes a keyboard only when its
// controller reports an accepted model id outside its bootloader, and only
// once it has read the keyboard's current lighting settings (0x87), which it
// writes back (0x07) on stop, release, a failed write and quit, and checks by
// reading them again. Frames go out as seven 64-byte feature reports (0x0F),
// 126 LEDs; a keeper thread writes the last frame again every 0.3 s while
// the picture stands still.
//
// send() and release() run on the player thread, the keeper on its own
// thread, each under a pass of the link's fence; the quit hand-back closes
// the fence and runs once no pass is out, so it waits on no lock a frame
// holds. lk_ orders the player and the keeper, and Air108::io() is taken
// after it for every exchange.
class Air108Link final : public FrameLink, public std::enable_shared_from_this<Air108Link> {
  public:
    using Bytes = std::vector<uint8_t>;

    struct Options {
        RyGen2Target target;
        std::shared_ptr<LinkTime> time = LinkTime::system();
        // The keeper and the quit hand-back; tests drive keepTick()
        // and quit() themselves.
        bool keeper = true;
        bool quitHook = true;
    };

    static std::shared_ptr<Air108Link> make(Options o);
    // The FL Air108's link.
    static std::shared_ptr<Air108Link> make();
    ~Air108Link() override;

    bool connected() const override { return connected_.load(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.03; }

    // The quit hand-back: release(), and no frame after it.
    void quit();
    // One turn of the keeper; false when the keeper of `gen` should end.
    bool keepTick(uint64_t gen);
    uint64_t generation() const;

    // Frame page p (0 to 6) of a 392-byte page buffer.
    static Bytes page(const Bytes& buffer, int p);
    // The restore packet made of an 87 reply's bytes 0-7.
    static Bytes restorePacket(const Bytes& orig);
    // Whether a packet is one the link may write: a well-formed frame page,
    // or exactly `restore`.
    static bool allowed(const Bytes& packet, const std::optional<Bytes>& restore);
    // Writes a packet through the guard (refused ones are logged and give
    // kIOReturnNotPermitted); 0 on success.
    int write(const Bytes& packet);

  private:
    explicit Air108Link(Options o);
    bool ensureOpen();
    int put(const platform::HidHandleRef& dev, const Bytes& packet);        // lk_ and io held
    int writeFrame(const platform::HidHandleRef& dev, const Bytes& frame);  // lk_ and io held
    void startKeeper();
    static void keepLater(std::weak_ptr<Air108Link> weak, uint64_t g);
    void releaseNow();
    void finish();
    void log(const std::string& m) const;

    const Options o_;
    const std::shared_ptr<LinkTime> time_;
    const std::shared_ptr<WriteFence> fence_ = std::make_shared<WriteFence>();
    mutable std::mutex lk_;  // guards every field below
    platform::HidHandleRef dev_;
    std::atomic<bool> connected_{false};
    double lastTry_ = LinkTime::past;
    bool loggedFail_ = false;
    std::optional<Bytes> orig_;
    std::optional<Bytes> restore_;
    bool streamed_ = false;
    std::optional<Bytes> prev_;
    double lastWrite_ = LinkTime::past;
    uint64_t keepGen_ = 0;
    int keepN_ = 0;
    int frames_ = 0;
    bool quit_ = false;
    QuitHandBack::Token quitHook_;
};

}  // namespace ovik
