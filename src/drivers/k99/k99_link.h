#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/link_sinks.h"
#include "drivers/common/link_core.h"
#include "drivers/common/reply_queue.h"
#include "drivers/k99/k99_dither_proto.h"
#include "drivers/k99/k99_proto.h"
#include "platform/threads/clock.h"
#include "platform/hid/hid_service.h"

namespace ovik {

class SideSampler;
struct SideBar;

// How a catalogue entry sets up its K99Link.
struct K99LinkOptions {
    int vid = Mchose::vid;
    int pid = Mchose::pid;
    std::string tag = "k99";  // starts every log line
    // True while this link must stay silent (the keyboard is on its cable).
    std::function<bool()> yield{};
    // Product-name filters, any case: must contain `like`, must not
    // contain `unlike`.
    std::optional<std::string> like{};
    std::optional<std::string> unlike{};
    bool dither = false;  // temporal dither of coarse firmware steps
};

// The link of the keyboards that speak the MCHOSE lighting protocol: the K99
// through its 2.4 GHz receiver (Mchose::vid:pid) and by cable, and other
// boards of the protocol by cable or through the receiver.
//
// A frame goes out as a run of 64-byte output reports (K99Proto). A cable
// keyboard answers each report; the link waits up to 20 ms for the answer and
// only counts it. The answer is counted where the device's input is read
// (the HID service's reading thread, which sleeps in the kernel until the
// device sends something): the link keeps no thread of its own, so a link
// whose keyboard is absent or closed costs nothing. The receiver answers nothing. Frames are only
// streamed: nothing stored on the keyboard is written, so there is nothing to read back or restore.
// There is no take-over and no hand-back: release() and stopped() write nothing, the keyboard's own
// lighting is left to the keyboard, and the device stays open until the link drops it.
//
// Opening, its gap and the quit are the link core's: every write runs on the
// board's player thread under the core's fence, and the quit closes the
// device after the last (nothing is handed back). connected() may be read
// from any thread. The acknowledgements are kept where the device's input is
// read, in a reply queue the player thread waits on.
class K99Link final : public FrameLink, public SideBarSink {
  public:
    using Options = K99LinkOptions;

    enum class State {
        closed,    // no device; every send tries to open one
        open,      // frames go out
        yielding,  // the yield callback said so: nothing is touched
    };

    // Waits and gaps of the protocol, in seconds.
    static constexpr double kAckWait = 0.02;
    static constexpr double kOpenGap = 1.0;
    static constexpr double kYieldGap = 2.0;
    static constexpr int kRestAfter = 3;  // time-outs in a row before a rest
    static constexpr double kRest = 30.0;
    static constexpr double kSameGap = 0.3;     // an unchanged frame is skipped this long
    static constexpr double kSameGapEco = 0.6;  // ... while game load reduction is on
    static constexpr double kStatWindow = 30.0;
    static constexpr double kStatBreak = 2.0;  // a longer pause starts a new window
    static constexpr double kSlowGap = 0.06;
    // Acknowledgements kept at most: each report takes every earlier one off
    // before it goes out, so a device that floods answers only pushes out
    // its own oldest.
    static constexpr size_t kKeptAcks = 8;

    explicit K99Link(Options options = {}, platform::Clock& clock = platform::Clock::system());
    ~K99Link() override;
    K99Link(const K99Link&) = delete;
    K99Link& operator=(const K99Link&) = delete;

    bool connected() const override;
    bool send(const Frame& frame) override;
    void release() override {}
    void stopped() override {}

    // The side light bar; set by the link assembly before the first frame.
    // A null sampler removes the bar.
    void setSide(std::shared_ptr<const SideSampler> sampler, std::function<bool()> on) override;

    const Options& options() const { return options_; }
    // Whether the link talks to the 2.4 GHz receiver (else: a cable link).
    bool receiver() const { return receiver_; }
    size_t payload() const { return receiver_ ? K99Proto::kRxPayload : K99Proto::kCablePayload; }
    State state() const { return state_; }
    bool hasDither() const { return dither_.has_value(); }
    bool hasSide() const { return side_.has_value(); }
    const SideSampler* sideSampler() const { return side_ ? side_->sampler.get() : nullptr; }
    int timeouts() const { return timeouts_; }

  private:
    struct Side {
        std::shared_ptr<const SideSampler> sampler;
        std::function<bool()> on;
    };
    // cut: the quit began and the rest was left out.
    enum class Walk { sent, failed, refused, cut };

    void setState(State s);
    bool sendFrame(const Frame& frame);
    // The interface to open: the protocol's usages, the name filters, whole
    // 64-byte reports preferred.
    [[gnu::cold]] platform::HidDeviceRef find() const;
    [[gnu::cold]] bool opened(platform::HidHandle& dev);
    void drop();
    [[gnu::cold]] void failed(platform::HidResult code, const std::string& text);
    // A write the device refused, named by its command and part.
    [[gnu::cold]] void writeFailed(platform::HidResult r, uint8_t cmd, bool side);
    // Writes `bytes` as reports with command `cmd`, their offsets counted
    // from `base`.
    Walk walk(uint8_t cmd, int64_t base, std::span<const uint8_t> bytes, bool side);
    bool sendSide(std::span<const uint8_t> frame);
    // The bar's first report, logged once: its size, offset and answer.
    void sideFirstLog(bool side, size_t n, int64_t offset, const char* note);
    // The developer test patterns ("lights.side.test") over the sampled colours.
    void applySideTest(const SideBar& bar);
    [[gnu::cold]] void refuse(uint8_t cmd, int64_t offset);
    void stat(double start);
    // The pacing line stat() logs at the end of each window.
    [[gnu::cold]] void statLine(double now);
    [[gnu::cold]] void log(const std::string& text) const;

    const Options options_;
    platform::Clock& clock_;
    const bool receiver_;

    // Player thread under the core's fence, or the quit once it is idle.
    State state_ = State::closed;
    double lastYieldCheck_;
    std::optional<K99Dither> dither_;
    int timeouts_ = 0;

    // The acknowledgements not yet taken, kept where the device's input is
    // read (its own lock).
    const std::shared_ptr<ReplyQueue> acksIn_ = std::make_shared<ReplyQueue>(kKeptAcks);
    int acks_ = 0;
    int ackMiss_ = 0;

    std::optional<Side> side_;
    bool sideLogged_ = false;
    Frame sideBuf_;  // bar colours, reused
    Frame cut_;      // the key frame cut short for a bar in the key LED space, reused
    // The test-pattern settings as last read, and the settings generation
    // they were read at (they change only when someone edits the settings).
    struct SideTest {
        uint64_t generation = ~uint64_t{0};
        int64_t mode = 0;               // 0: the sampled colours
        std::vector<int64_t> chosen{};  // pattern 3's LEDs
    } sideTest_;
    K99Proto::Report report_{};
    std::vector<uint8_t> run_;  // the receiver's reports of one walk, end to end, reused
    std::bitset<256> refusedLogged_;

    Frame prevFrame_;
    double prevAt_ = 0;
    int skipSame_ = 0;
    int stN_ = 0;
    double stStart_ = 0;
    double stLast_ = 0;
    double stMaxGap_ = 0;
    double stMaxSend_ = 0;
    int stSlow_ = 0;
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
