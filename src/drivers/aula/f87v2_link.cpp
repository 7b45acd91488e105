/*
 * Streams colour frames to a wired keyboard as fixed-size packets. send() enters the port, and
 * sendFrame() makes sure the interface is open, builds the colour list, picks the packets that are
 * due and hands them to sendPacket(), which waits for an answer or a fixed gap. The previous list
 * and the time of the last whole frame decide what is due; opening or closing the link invalidates
 * that list, so the next frame goes out whole. The no-reply mode, once entered, lasts as long as
 * the object.
 */
#include "drivers/aula/f87v2_link.h"

#include <algorithm>
#include <ranges>

#include "boards/strip_bright.h"
#include "drivers/aula/aula_wired_link.h"
#include "drivers/aula/nova98_link.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/text_format.h"
#include "platform/files/settings.h"

namespace ovik {

namespace {

constexpr size_t kMaxColourBytes = (9 + AA32::stripPackets) * AA32::colourBytes;

}  // namespace

// Members initialise in declaration order, so p_ and time_ must stay declared first: the later
// ones read the tag, clock and finder from them, the parameters having been moved from.
F87V2Link::F87V2Link(Params params, std::shared_ptr<LinkTime> time)
    : p_(std::move(params)),
      time_(std::move(time)),
      isDk108_(p_.tag == "dk108"),
      isNova98_(p_.tag == "aula-nova98"),
      dk108Pacer_([t = time_] { return t->now(); }, [t = time_](double s) { t->sleep(s); }),
      port_({.tag = p_.tag,
             .time = time_,
             .retryGap = AA32::openGap,
             .missing = "找不到 / 打不开灯光接口(要用有线连接)",
             .allowed = &AA32::allowed},
            {.find = p_.find,
             .opened = [this](platform::HidHandle& dev) { return opened(dev); },
             .gone = [this] { state_ = State::closed; }}) {
    // Both lists get room for the largest frame, key and strip packets together, so filling and
    // copying them while streaming need not allocate.
    c_.reserve(
        std::max(kMaxColourBytes, size_t(p_.packets + AA32::stripPackets) * AA32::colourBytes));
    prev_.reserve(c_.capacity());
}

F87V2Link::Params F87V2Link::f87v2(int pid) {
    return Params{.tag = "f87v2",
                  .vid = int(F87V2::vid),
                  .pid = pid,
                  .packets = 8,
                  .alwaysFull = false,
                  .replyWait = 0.02,
                  .amp = 0,
                  .find = [pid] { return F87V2::iface(uint32_t(pid)); }};
}

double F87V2Link::frameInterval() const {
    return isDk108_ ? AA32::dk108FrameInterval : AA32::frameInterval;
}

// Input longer than a report is cut to its size, not refused.
bool F87V2Link::write(std::span<const uint8_t> bytes) {
    AA32::Packet report{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), report.size()), report.begin());
    return port_.write(report);
}

// Runs on each open. The strip check is repeated because the firmware may have changed; the log
// lines and the device query happen only on the first open. A missing answer to the query does not
// fail the open.
bool F87V2Link::opened(platform::HidHandle& dev) {
    havePrev_ = false;

    const auto& info = dev.info();
    const auto version = info.number("VersionNumber");
    if (isNova98_) {
        // Clears the low byte before comparing, so 0x1234 is compared as 0x1200. A missing version
        // counts as no strip.
        nova98Strip_ = version && (*version & ~int64_t(0xFF)) == int64_t(Nova98::stripFwFirst);
        static const std::string key = Nova98::stripFwSeenKey;
        // Stored when false as well, so a keyboard without the strip firmware clears an earlier
        // mark.
        platform::settings().set(key, nova98Strip_);
    } else {
        nova98Strip_ = false;
    }
    state_ = State::streaming;

    if (!logged_) {
        logged_ = true;
        const std::string name = info.text("Product").value_or("?");
        port_.log(format("打开灯光接口 %04X:%04X 「%s」 输出 %d 字节", unsigned(p_.vid),
                         unsigned(p_.pid), name.c_str(),
                         int(info.number("MaxOutputReportSize").value_or(0))));
        if (isDk108_) port_.log("前行者DK108 107键独立图测试，25fps上限，媒体/小键盘待抽查");
        if (isNova98_) {
            port_.log("NOVA98亮度补偿测试：1.5x，逐灯等比例限幅，未写板载亮度");
            const int64_t v = version.value_or(0);
            const bool stripFw =
                v >= int64_t(Nova98::stripFwFirst) && v <= int64_t(Nova98::stripFwLast);
            port_.log(format(
                "bcdDevice 0x%04X → %s", unsigned(v),
                stripFw ? "Ovik 灯条版固件,灯条跟随(灯号 128~179)" : "原厂固件,只发按键 0~111"));
        }
        bool answered = false;
        if (write(AA32::info)) {
            const int before = port_.replies();
            answered = port_.awaitReply(before, time_->now() + AA32::infoWait, AA32::replySlice);
        }
        if (answered) {
            port_.log("设备信息回包(" + std::to_string(port_.reply().size()) +
                      " 字节):" + HexDump::hex(port_.reply(), 40));
        } else {
            port_.log("设备信息没有回包");
        }
    }
    return true;
}

bool F87V2Link::send(const Frame& frame) {
    return port_.run([&] { return sendFrame(frame); });
}

bool F87V2Link::sendFrame(const Frame& frame) {
    if (isDk108_) dk108Pacer_.pace();
    if (!port_.core().ensureOpen()) return false;
    // The 40 ms slot starts after the open, which may have waited.
    if (isDk108_) dk108Pacer_.markStart();

    // Frame slots 0 .. packets x 14 - 1; the rest of the frame is not sent.
    const size_t keyBytes = size_t(p_.packets) * AA32::colourBytes;
    // Zeroing first leaves LEDs beyond a short frame dark. With 8 packets the list holds 336
    // bytes, 3 for each of 112 LEDs; a frame of 300 bytes leaves the last 12 LEDs black.
    c_.assign(keyBytes, 0);
    std::copy_n(frame.begin(), std::min(keyBytes, frame.size()), c_.begin());
    size_t total = size_t(p_.packets);
    if (nova98Strip_) {
        // The strip takes its colours from the keys before compensation, then is compensated once
        // together with them below. The fill matters because the packet loop reads whole
        // packet-sized slices.
        const Nova98::StripColors strip = Nova98::stripColors(c_);
        c_.insert(c_.end(), strip.begin(), strip.end());
        c_.resize(c_.size() + AA32::stripFill, 0);
        total += AA32::stripPackets;
    }
    if (isNova98_) Nova98::compensateBrightness(c_);
    if (nova98Strip_ && !Nova98::stripTest()) {
        static const std::string prefix = "lights.aula-nova98.";
        // The strip follows the keys in the list: 336 key bytes / 3 puts its first LED at 112.
        const auto first = int64_t(keyBytes / 3);
        StripBright::apply(std::span<uint8_t>(c_), first, first + int64_t(AA32::stripCount),
                           prefix);
    }

    const double now = time_->now();
    bool whole = false;
    if (p_.alwaysFull) {
        // An unchanged frame counts as sent without any write until the refresh is due; a single
        // changed byte sends all packets.
        if (havePrev_ && prev_ == c_ && now - lastFull_ < AA32::fullEvery) return true;
        whole = true;
    } else {
        whole = !havePrev_ || now - lastFull_ > AA32::fullEvery;
    }
    // Set before the writes, which is harmless if one fails: closing the link clears havePrev_,
    // and that alone makes the next frame whole.
    if (whole) lastFull_ = now;

    size_t n = 0;
    for (size_t u = 0; u < total; ++u) {
        const auto at = c_.begin() + ptrdiff_t(u * AA32::colourBytes);
        // The size test must come before the comparison, which would otherwise read past a shorter
        // prev_. Example: a change to LED 20 touches bytes 60 to 62, so only packet 1 (bytes 42 to
        // 83) is listed.
        if (whole || prev_.size() != c_.size() ||
            !std::equal(at, at + ptrdiff_t(AA32::colourBytes),
                        prev_.begin() + ptrdiff_t(u * AA32::colourBytes))) {
            list_[n++] = u;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        // The last flag goes to the final packet actually sent, not to the frame's highest index.
        // An empty list sends nothing and still succeeds.
        if (!sendPacket(list_[i], i + 1 == n)) return false;
    }
    // Reached only when all listed packets were written, so prev_ never describes a partly sent
    // frame.
    prev_ = c_;
    havePrev_ = true;
    return true;
}

bool F87V2Link::sendPacket(size_t u, bool last) {
    packet_ = AA32::colourPacket(u, size_t(p_.packets), c_, p_.amp, last);
    if (!write(packet_)) {
        closeLink();  // the rest of the frame is dropped; the next send reopens
        return false;
    }
    if (noReply_) {
        time_->sleep(AA32::noReplyGap);
        return true;
    }
    // Reading the count after the write misses no answer, as callbacks run only while this thread
    // turns its run loop.
    const int before = port_.replies();
    if (port_.awaitReply(before, time_->now() + p_.replyWait, AA32::replySlice)) {
        timeouts_ = 0;
        if (!sawReply_) {
            sawReply_ = true;
            // A timeout is not a failure: the packet counts as sent. Any answer resets the count,
            // so only unbroken silence from the start leads to the gap mode.
            port_.log("收到回包:" + HexDump::hex(port_.reply(), 12));
        }
    } else if (++timeouts_ >= AA32::noReplyAfter && !sawReply_) {
        // Only ever this way: once the keyboard has answered, a slow answer
        // never switches the mode.
        noReply_ = true;
        port_.log("键盘不回包,改为每包间隔 5ms 不等应答");
    }
    return true;
}

void F87V2Link::release() {
    (void)port_.run([this] {
        closeLink();
        return true;
    });
}

void F87V2Link::closeLink() {
    port_.close();
    state_ = State::closed;
    // The keyboard falls back to its own lighting once closed, so comparing with the old list
    // would leave unchanged LEDs unsent.
    havePrev_ = false;
}

}  // namespace ovik
