#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/link_turns.h"
#include "drivers/rygen2/rygen2_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The link of every RyGen2 board. It takes a keyboard only when its
// controller reports an accepted model id outside its bootloader, and only
// once it has read the keyboard's current lighting settings (0x87), which it
// writes back (0x07) on stop, release, a failed write and quit, and checks by
// reading them again. Frames go out as seven 64-byte feature reports (0x0F),
// 126 LEDs; a keeper writes the last frame again every 0.3 s while the
// picture stands still.
//
// Opening, the quit and its hand-back are the link core's. send() and
// release() run on the player thread, the keeper's turns on the keepers'
// queue, each under a pass of the core's fence, so the quit hands back after
// the last of them and waits on no lock. One of the two talks to the
// keyboard at a time: the keeper skips a turn while the player writes, a
// frame that comes during the keeper's repeat is left to the keeper, which
// writes it right after, and a release waits for the repeat on its way
// (LinkTurns). The queries take the interface's turn of
// Air108::exchanges() and never wait for it.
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

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.03; }

    // The quit hand-back: release(), and no frame after it.
    void quit() { core_.quitNow(); }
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
    // ioreturn::notPermitted); 0 on success. Player thread.
    int write(const Bytes& packet);

  private:
    explicit Air108Link(Options o);
    bool setUp(platform::HidHandle& dev);
    bool sendFrame(Bytes frame);
    int put(platform::HidHandle& dev, const Bytes& packet);
    int writeFrame(const Bytes& frame);
    void wrote(Bytes frame);
    void startKeeper();
    static void keepLater(std::weak_ptr<Air108Link> weak, uint64_t g);
    void releaseNow();
    // Gives the settings back when frames went out, and closes (with the
    // turn).
    void finish();
    void log(const std::string& m) const { core_.log(m); }

    const Options o_;
    const std::shared_ptr<LinkTime> time_;
    // The player with the turn, or the quit once the fence is idle; the
    // keeper reads restore_ during its own turn.
    std::optional<Bytes> orig_;
    std::optional<Bytes> restore_;
    bool streamed_ = false;

    // The player's and the keeper's turn, the frame to repeat and the counts
    // (the repeats never start again).
    LinkTurns turns_;
    // Raised to end the running keeper: its turns compare their number.
    std::atomic<uint64_t> keepGen_{0};
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
