#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/atk/atk_codec.h"
#include "drivers/atk/atk_models.h"
#include "drivers/atk/atk_table.h"
#include "drivers/common/link_time.h"
#include "platform/hid/hid_service.h"
#include "platform/will_terminate.h"

namespace ovik {

// The link of the ATK keyboards that take colour through their raw HID
// interface (Edge 63HE, RS7 V2, FUZZY 60 V2, ATK x QK Hex80).
//
// On first use it opens the interface, reads the firmware version and, on
// firmware below 200, reads the keyboard's own lighting mode and switches it
// to host colour. Each frame then goes out row by row in colour packets; no
// packet is answered, and every frame is sent whole. Release writes the mode
// it read back and closes the interface; so does the end of the program.
//
// send() and release() come from the board's player thread, which also runs
// the interface's callbacks on its run loop. The quit hand-back comes from
// the main thread and waits for a frame in progress to finish; after it the
// link writes nothing more. connected() may be read from any thread.
class Edge63Link final : public FrameLink {
  public:
    enum class State {
        closed,    // no interface
        open,      // interface open, keyboard still in its own mode
        switched,  // keyboard switched to host colour since the open
    };

    static constexpr double kOpenGap = 1.0;
    static constexpr double kReplyWindow = 0.3;
    static constexpr double kReplySlice = 0.005;
    static constexpr size_t kMaxReplies = 8;
    static constexpr int kDefaultOutLen = 65;
    static constexpr size_t kDefaultInLen = 64;

    // `pid` none: the model's primary product id.
    explicit Edge63Link(AtkModel model = ATK::edge63(), std::optional<int> pid = std::nullopt,
                        bool builtinExtra = true,
                        std::shared_ptr<LinkTime> time = LinkTime::system());
    ~Edge63Link() override;
    Edge63Link(const Edge63Link&) = delete;
    Edge63Link& operator=(const Edge63Link&) = delete;

    bool connected() const override { return connected_.load(std::memory_order_acquire); }
    // True when every colour packet of the frame was written.
    bool send(const Frame& frame) override;
    // Writes the saved mode back (when the keyboard was switched) and closes.
    void release() override;

    const AtkModel& model() const { return m_; }
    int pid() const { return pid_; }
    bool builtinExtra() const { return builtinExtra_; }
    State state() const;
    int version() const;
    int perPacket() const;
    int outLen() const;

  private:
    [[nodiscard]] bool ensureOpen();
    std::optional<std::vector<uint8_t>> query(std::span<const uint8_t> packet,
                                              std::span<const uint8_t> head);
    [[nodiscard]] bool write(std::span<const uint8_t> packet);
    void handBack();
    void drop();
    void setState(State s);
    void onInput(std::span<const uint8_t> report);
    void onRemoval();
    void onQuit();
    void log(const std::string& text) const;

    const AtkModel m_;
    const int pid_;
    const bool builtinExtra_;
    const std::shared_ptr<LinkTime> time_;

    // Guards every field below: the player thread and the quit hand-back both
    // use them. Recursive because the interface's callbacks run inside the
    // reply waits of the thread that holds it.
    mutable std::recursive_mutex mu_;
    State state_ = State::closed;
    platform::HidHandleRef dev_;
    int outLen_ = kDefaultOutLen;
    size_t inLen_ = kDefaultInLen;
    int perPacket_ = AtkTable::capOld;
    int version_ = -1;  // -1: not read yet; 0: no usable answer
    bool logged_ = false;
    bool loggedFail_ = false;
    bool warned_ = false;
    bool quit_ = false;  // the program is ending: never open again
    std::optional<AtkCodec::Mode> savedMode_;
    double lastTry_ = LinkTime::past;
    std::deque<std::vector<uint8_t>> replies_;
    std::vector<uint8_t> leds_;    // reused for every frame
    std::vector<uint8_t> packet_;  // reused for every packet
    std::vector<uint8_t> report_;  // reused for every report

    std::atomic<bool> connected_{false};
    platform::WillTerminate::Token quitToken_;
};

}  // namespace ovik
