#include "drivers/k99/k99_link.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "drivers/common/io_fail.h"
#include "boards/game_eco.h"
#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "boards/side_sampler.h"
#include "drivers/common/text_format.h"
#include "platform/threads/frame_path.h"
#include "platform/files/settings.h"

namespace ovik {

using platform::HidDeviceRef;
using platform::HidReportType;
using platform::HidResult;

namespace {

constexpr double kDistantPast = -std::numeric_limits<double>::infinity();

// Usage pairs under which the protocol's interfaces show up: the keyboard
// collection of the receiver, the vendor collection of the cable keyboards.
constexpr uint32_t kKeyboardPage = 1, kKeyboardUsage = 0;
constexpr uint32_t kVendorPage = 0xFF00, kVendorUsage = 1;

std::string upper(const std::string& s) {
    return QString::fromStdString(s).toUpper().toStdString();
}

std::string productOf(const HidDeviceRef& d) {
    const auto& info = d->info();
    return info.has(platform::HidProperty::product) ? info.product : std::string();
}

// Developer settings that replace the bar's sampled colours with fixed
// patterns, so that the LED numbering of a new bar can be found by eye.
constexpr const char* kSideTestKey = "lights.side.test";
constexpr const char* kSideIdxsKey = "lights.side.idxs";
constexpr const char* kSideIdxKey = "lights.side.idx";

// Marker colours of the patterns, one per run of LEDs.
constexpr uint8_t kTestColours[8][3] = {
    {0xFF, 0x00, 0x00}, {0xFF, 0x6E, 0x00}, {0xFF, 0xE6, 0x00}, {0x00, 0xFF, 0x00},
    {0x00, 0xE6, 0xE6}, {0x00, 0x3C, 0xFF}, {0xA0, 0x00, 0xFF}, {0xFF, 0x00, 0x8C},
};

// The pattern number: a whole number, or a flag that reads as true (1).
int64_t sideTestMode() {
    const platform::Settings& s = platform::settings();
    constexpr int64_t none = std::numeric_limits<int64_t>::min();
    const int64_t n = s.integer(kSideTestKey, none);
    if (n != none) return n;
    return s.boolean(kSideTestKey, false) ? 1 : 0;
}

// Pattern 3's LEDs: the readable whole numbers of the comma-separated list,
// else the single index.
std::vector<int64_t> sideTestChosen() {
    const platform::Settings& s = platform::settings();
    std::vector<int64_t> out;
    if (auto text = s.text(kSideIdxsKey)) {
        for (const QString& part : QString::fromStdString(*text).split(QLatin1Char(','))) {
            bool ok = false;
            const qlonglong n = part.trimmed().toLongLong(&ok, 10);
            if (ok) out.push_back(n);
        }
    }
    if (out.empty()) out.push_back(s.integer(kSideIdxKey, 0));
    return out;
}

void paint(Frame& colours, int64_t led, const uint8_t (&rgb)[3]) {
    if (led < 0 || size_t(led) * 3 + 2 >= colours.size()) return;
    std::copy(std::begin(rgb), std::end(rgb), colours.begin() + std::ptrdiff_t(led * 3));
}

constexpr uint8_t kWhite[3] = {0xFF, 0xFF, 0xFF};

}  // namespace

K99Link::K99Link(Options options, platform::Clock& clock)
    : options_(std::move(options)),
      clock_(clock),
      receiver_(options_.vid == Mchose::vid && options_.pid == Mchose::pid),
      lastYieldCheck_(kDistantPast),
      core_({.tag = options_.tag,
             .time = LinkTime::on(clock_),
             .retryGap = kOpenGap,
             .openFail = "找不到 / 打不开设备",
             // The answers are only counted, where the device's input is
             // read: no thread of the link's own wakes for every report.
             .inputInPlace = true},
            {.find = [this] { return find(); },
             .opened = [this](platform::HidHandle& dev) { return opened(dev); },
             // The callback holds the queue, not the link, so a late
             // delivery finds nothing gone. The receiver answers nothing.
             .input = receiver_ ? std::function<void(std::span<const uint8_t>)>{}
                                : [acks = acksIn_](std::span<const uint8_t> report) {
                                      if (K99Proto::isAck(report)) acks->push(report);
                                  },
             .gone =
                 [this] {
                     if (state_ == State::open) state_ = State::closed;
                 }}) {
    if (options_.dither) dither_.emplace();
}

// The device is let go, not told anything.
K99Link::~K99Link() = default;

void K99Link::setSide(std::shared_ptr<const SideSampler> sampler, std::function<bool()> on) {
    if (!sampler) {
        side_.reset();
        return;
    }
    side_ = Side{std::move(sampler), std::move(on)};
}

void K99Link::setState(State s) {
    state_ = s;
    core_.setConnected(s == State::open);
}

void K99Link::log(const std::string& text) const {
    if (text.rfind("] ", 0) == 0) {
        LightsLog::write("[" + options_.tag + text);
    } else {
        LightsLog::write("[" + options_.tag + "] " + text);
    }
}

HidDeviceRef K99Link::find() const {
    const auto vid = uint32_t(options_.vid), pid = uint32_t(options_.pid);
    std::vector<HidDeviceRef> found = HidFind::devices({.vendorId = vid,
                                                        .productId = pid,
                                                        .primaryUsagePage = kKeyboardPage,
                                                        .primaryUsage = kKeyboardUsage});
    for (auto& d : HidFind::devices({.vendorId = vid,
                   .productId = pid,
                   .primaryUsagePage = kVendorPage,
                   .primaryUsage = kVendorUsage})) {
        found.push_back(std::move(d));
    }

    const std::optional<std::string> like =
        options_.like ? std::optional(upper(*options_.like)) : std::nullopt;
    const std::optional<std::string> unlike =
        options_.unlike ? std::optional(upper(*options_.unlike)) : std::nullopt;
    std::vector<HidDeviceRef> kept;
    for (auto& d : found) {
        const std::string name = upper(productOf(d));
        if (like && name.find(*like) == std::string::npos) continue;
        if (unlike && name.find(*unlike) != std::string::npos) continue;
        kept.push_back(std::move(d));
    }

    // Prefer an interface that takes whole 64-byte reports.
    for (const auto& d : kept) {
        const auto& info = d->info();
        if (!info.has(platform::HidProperty::maxOutputReportSize) ||
            info.maxOutputReportSize >= K99Proto::kReportSize) {
            return d;
        }
    }
    return kept.empty() ? nullptr : kept.front();
}

bool K99Link::opened(platform::HidHandle& dev) {
    const auto& info = dev.info();
    const uint32_t page =
        info.has(platform::HidProperty::primaryUsagePage) ? info.primaryUsagePage : 0;
    setState(State::open);
    const std::string name = info.has(platform::HidProperty::product) ? info.product : "?";
    log(format("] 发送通道已连上(usagePage 0x%04X)「%s」", page, name.c_str()));
    return true;
}

void K99Link::drop() {
    core_.drop();
    if (state_ == State::open) setState(State::closed);
    prevFrame_.clear();  // the next frame goes out in full
}

void K99Link::failed(platform::HidResult code, const std::string& text) {
    core_.logSendFailed(code, LinkCore::kReconnect, text);
    drop();
    if (code == platform::HidResult::timeout) {
        ++timeouts_;
        if (timeouts_ >= kRestAfter) {
            core_.retryAfter(kRest);
            log("] 连续 " + std::to_string(timeouts_) +
                " 次发送超时(接收器没响应,按键照常):歇 30 秒再试。一直这样的话拔插一下接收器,"
                "或把键盘关机再开");
        }
    } else {
        timeouts_ = 0;
    }
}

void K99Link::refuse(uint8_t cmd, int64_t offset) {
    if (refusedLogged_.test(cmd)) return;
    refusedLogged_.set(cmd);
    log(format("] 拒发:cmd 0x%02X(offset %lld)不在灯光命令白名单里", unsigned(cmd),
               static_cast<long long>(offset)));
}

OVIK_FRAME_PATH K99Link::Walk K99Link::walk(uint8_t cmd, int64_t base,
                                            std::span<const uint8_t> bytes, bool side) {
    const size_t length = bytes.size();
    const size_t size = payload();
    // The receiver answers nothing, so its reports go out as one run: the
    // whole frame is built first (a refused slice sends none of it), then
    // handed to the device in one piece.
    run_.clear();
    size_t firstN = 0;
    int64_t firstOffset = 0;
    size_t at = 0;
    while (at < length) {
        const K99Proto::Slice s = K99Proto::sliceAt(length, size, !receiver_, at);
        const int64_t offset = base + int64_t(s.offset);
        if (offset < 0 ||
            !K99Proto::build(cmd, size_t(offset), bytes.subspan(s.offset, s.n), report_)) {
            refuse(cmd, offset);
            return Walk::refused;
        }
        if (at == 0) {
            firstN = s.n;
            firstOffset = offset;
        }
        at = s.offset + s.n;
        if (receiver_) {
            run_.insert(run_.end(), report_.begin(), report_.end());
            continue;
        }
        // Once the quit began the rest of the frame stays out, as after a
        // failed write: on a slow hub a frame of many reports, each waiting
        // for its answer, outlasts the quit's wait for the frame on its way.
        if (core_.quitting()) return Walk::cut;
        // A late answer to an earlier report is not counted for this one.
        acksIn_->clear();
        const HidResult r = core_.dev()->setReport(HidReportType::output, 0, report_);
        if (r != HidResult::ok) {
            writeFailed(r, cmd, side);
            return Walk::failed;
        }
        LinkTime& time = core_.time();
        const bool answered = acksIn_->waitTake(time, time.now() + kAckWait);
        if (answered) {
            ++acks_;
        } else {
            ++ackMiss_;
        }
        // Asked here rather than inside: the line goes once, the frames go on.
        if (s.offset == 0 && side && !sideLogged_) [[unlikely]]
            sideFirstLog(side, s.n, offset, answered ? "收到应答" : "20ms 内没等到应答");
    }
    if (!receiver_ || run_.empty()) return Walk::sent;
    const platform::HidWrites w =
        core_.dev()->setReports(HidReportType::output, 0, run_, K99Proto::kReportSize);
    if (w.result != HidResult::ok) {
        writeFailed(w.result, cmd, side);
        return Walk::failed;
    }
    if (side && !sideLogged_) [[unlikely]]
        sideFirstLog(side, firstN, firstOffset, "不等应答(接收器)");
    return Walk::sent;
}

void K99Link::writeFailed(HidResult r, uint8_t cmd, bool side) {
    failed(r, side ? "侧灯条 cmd " + std::to_string(cmd) + " " : std::string());
}

OVIK_FRAME_PATH bool K99Link::connected() const {
    return core_.connected();
}

void K99Link::sideFirstLog(bool side, size_t n, int64_t offset, const char* note) {
    if (!side || sideLogged_) return;
    sideLogged_ = true;
    const SideBar& bar = side_->sampler->bar;
    log("] 侧灯条首帧:cmd " + std::to_string(bar.cmd) + "," + std::to_string(bar.count) +
        " 灯,灯号起点 " + std::to_string(bar.start) + "(offset " + std::to_string(offset) +
        "),首包 " + std::to_string(n) + " 字节," + note);
}

void K99Link::applySideTest(const SideBar& bar) {
    // Read again only after the settings changed: this runs for every frame.
    const uint64_t generation = platform::settings().generation();
    if (generation != sideTest_.generation) {
        sideTest_.generation = generation;
        sideTest_.mode = sideTestMode();
        sideTest_.chosen = sideTest_.mode == 3 ? sideTestChosen() : std::vector<int64_t>{};
    }
    const int64_t mode = sideTest_.mode;
    if (mode == 0) return;

    Frame& c = sideBuf_;
    const int64_t count = int64_t(c.size() / 3);
    const int64_t first = bar.avgFirst;
    if (mode == 4) {
        // Markers: every seventh LED from the first one, in the eight colours.
        std::fill(c.begin(), c.end(), 0);
        for (int64_t k = 0; k < 8; ++k) {
            if (first + 7 * k < count) paint(c, first + 7 * k, kTestColours[k]);
        }
    } else if (mode == 3) {
        // Chosen LEDs white, all others dark.
        std::fill(c.begin(), c.end(), 0);
        for (int64_t i : sideTest_.chosen) {
            if (i >= 0 && i < count) paint(c, i, kWhite);
        }
    } else if (mode == 2) {
        // A dot that runs two LEDs a second, dark for the last 2 s of a pass.
        std::fill(c.begin(), c.end(), 0);
        const double period = double(count - first) * 0.5 + 2;
        if (period > 0) {
            const double x = 2 * std::fmod(clock_.now(), period);
            const auto f = int64_t(x);
            if (f >= 0 && f < count - first) paint(c, first + f, kWhite);
        }
    } else {
        // Numbering: a white mark, then six LEDs of one colour, and again.
        for (int64_t led = 0; led < count; ++led) {
            if (led < first) {
                paint(c, led, kWhite);
                continue;
            }
            const int64_t d = led - first;
            paint(c, led, d % 7 == 0 ? kWhite : kTestColours[(d / 7) % 8]);
        }
    }
}

bool K99Link::sendSide(std::span<const uint8_t> frame) {
    const SideBar& bar = side_->sampler->bar;
    side_->sampler->colors(frame, sideBuf_);
    applySideTest(bar);
    if (sideBuf_.empty()) return true;
    return walk(bar.cmd, bar.start * 3, sideBuf_, true) == Walk::sent;
}

OVIK_FRAME_PATH bool K99Link::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

OVIK_FRAME_PATH bool K99Link::sendFrame(const Frame& frame) {
    const double start = clock_.now();

    if (options_.yield && start - lastYieldCheck_ > kYieldGap) {
        lastYieldCheck_ = start;
        const bool y = options_.yield();
        if (y != (state_ == State::yielding)) {
            log(y ? "有线也插着,接收器这边停发" : "有线拔了,接收器这边恢复");
        }
        if (y) {
            drop();
            setState(State::yielding);
        } else if (state_ == State::yielding) {
            setState(State::closed);
        }
    }
    if (state_ == State::yielding) return false;
    if (!core_.ensureOpen()) return false;

    // A bar in the key LED space (the side-light firmware's) takes the slots
    // from its first LED on; the keys must not overwrite it.
    bool sideOn = false;
    const Frame* keys = &frame;
    if (side_) {
        sideOn = side_->on ? side_->on() : false;
        const SideBar& bar = side_->sampler->bar;
        if (sideOn && bar.cmd == K99Proto::kKeys && bar.start >= 0 &&
            size_t(bar.start) * 3 < frame.size()) {
            cut_.assign(frame.begin(), frame.begin() + std::ptrdiff_t(bar.start * 3));
            keys = &cut_;
        }
    }
    if (dither_) keys = &dither_->apply(*keys);

    const double now = clock_.now();
    const double same = GameEco::active() ? kSameGapEco : kSameGap;
    if (*keys == prevFrame_ && now - prevAt_ < same) {
        ++skipSame_;
        return true;
    }

    const Walk w = walk(K99Proto::kKeys, 0, *keys, false);
    if (w != Walk::sent) {
        stat(start);
        return false;
    }
    if (timeouts_ > 0) {
        log("] 接收器恢复响应(之前连续超时 " + std::to_string(timeouts_) + " 次)");
        timeouts_ = 0;
    }
    prevFrame_.assign(keys->begin(), keys->end());
    prevAt_ = now;
    if (sideOn) {
        const bool ok = sendSide(prevFrame_);
        stat(start);
        return ok;
    }
    stat(start);
    return true;
}

OVIK_FRAME_PATH void K99Link::stat(double start) {
    const double now = clock_.now();
    if (stStart_ == 0 || now - stLast_ > kStatBreak) {
        stStart_ = now;
        stN_ = 0;
        stMaxGap_ = 0;
        stMaxSend_ = 0;
        stSlow_ = 0;
    } else {
        const double gap = start - stLast_;
        stMaxGap_ = std::max(stMaxGap_, gap);
        if (gap > kSlowGap) ++stSlow_;
    }
    stMaxSend_ = std::max(stMaxSend_, now - start);
    ++stN_;
    stLast_ = start;
    if (now - stStart_ < kStatWindow) return;
    statLine(now);
}

void K99Link::statLine(double now) {
    const double span = now - stStart_;
    std::string line =
        format("] 节奏 %.1f 帧/秒  最大间隔 %.0fms  >60ms 的 %d 次  最慢发送 %.0fms",
               span > 0 ? stN_ / span : 0.0, stMaxGap_ * 1000, stSlow_, stMaxSend_ * 1000);
    if (!receiver_) {
        line +=
            "  应答 " + std::to_string(acks_) + " 包 / 没等到 " + std::to_string(ackMiss_) + " 包";
    }
    if (skipSame_ >= 1) line += "  画面没变跳过 " + std::to_string(skipSame_) + " 帧";
    line += GameEco::tail();
    log(line);
    acks_ = 0;
    ackMiss_ = 0;
    skipSame_ = 0;
    stStart_ = now;
    stN_ = 0;
    stMaxGap_ = 0;
    stMaxSend_ = 0;
    stSlow_ = 0;
}

}  // namespace ovik
