#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_time.h"
#include "drivers/common/reply_queue.h"
#include "platform/hid/hid_service.h"
#include "platform/will_terminate.h"

namespace ovik {

// The link of the EX60. Taking over reads and keeps the keyboard's 130
// custom colours (0x5E) and switches it to its custom effect (0x6A); each
// frame is written as HSV colours into that effect (0x5F) without waiting
// for replies. The hand-back (release, stop, quit) writes the kept colours
// back and switches to the previous effect (0x6B).
//
// The kept colours stay until a hand-back wrote them: a frame that fails
// closes the interface, and the take-over that follows must not read the
// colours this link wrote as the keyboard's own.
//
// send() runs on the board's player thread, release() also on the quit
// path; one lock serialises them, and replies are collected under a lock of
// their own on the run loop of the thread that waits.
class EX60Link final : public FrameLink {
  public:
    static constexpr double openGap = 1.0;
    static constexpr double refuseGap = 10.0;
    static constexpr double sameGap = 0.3;
    static constexpr double replyWait = 0.3;
    static constexpr double replySlice = 0.005;
    static constexpr size_t maxReplies = 16;

    struct Saved {
        int id;
        std::vector<uint8_t> b;
        bool operator==(const Saved&) const = default;
    };

    explicit EX60Link(std::shared_ptr<LinkTime> time = LinkTime::system());
    ~EX60Link() override;
    EX60Link(const EX60Link&) = delete;
    EX60Link& operator=(const EX60Link&) = delete;

    bool connected() const override { return connected_.load(std::memory_order_acquire); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.03; }
    // The quit path: hand back and take no frame after it.
    void quit();

    static std::string hex(std::span<const uint8_t> bytes, size_t max);

    // For tests (player thread, or while the link is idle).
    int per() const { return per_; }
    int outLen() const { return outLen_; }
    bool music() const { return music_; }
    const std::optional<std::vector<Saved>>& saved() const { return saved_; }

  private:
    using Bytes = std::vector<uint8_t>;
    void log(const std::string& text) const;
    bool write(std::span<const uint8_t> packet);
    std::optional<Bytes> query(const Bytes& packet, size_t match);
    bool ensureOpen(bool force = false);
    bool start();
    void drop();
    void releaseLocked();
    void onInput(std::span<const uint8_t> report);
    void onRemoval();

    const std::shared_ptr<LinkTime> time_;
    std::mutex lock_;
    platform::HidHandleRef dev_;
    std::atomic<bool> connected_{false};
    int outLen_ = 32;
    int per_ = 9;
    size_t inLen_ = 64;
    std::optional<std::vector<Saved>> saved_;
    bool music_ = false;
    bool switched_ = false;  // 0x6A sent and not yet undone by a hand-back
    bool quit_ = false;
    double lastTry_ = LinkTime::past;
    double failUntil_ = LinkTime::past;
    bool logged_ = false;
    bool loggedFail_ = false;
    ReplyQueue replies_{maxReplies};
    Bytes prevLeds_;
    double prevAt_ = 0;
    platform::WillTerminate::Token quitHook_;
};

}  // namespace ovik
