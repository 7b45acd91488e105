#include "effects/meters.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "boards/lights_log.h"
#include "boards/render_board.h"
#include "effects/demo_music.h"
#include "effects/music_style.h"

namespace ovik {

namespace {

// What the log and the user read about the meter.
constexpr const char* kTag = "[音乐] ";

void note(const std::string& line) {
    LightsLog::write(kTag + line);
}

}  // namespace

AudioMeter& AudioMeter::shared() {
    // Never released: player threads live until the process ends and may
    // still read the meter while static objects are being destroyed.
    static AudioMeter* meter =
        new AudioMeter(platform::Clock::system(), platform::systemAudioCapture());
    return *meter;
}

AudioMeter::AudioMeter(platform::Clock& clock, std::shared_ptr<platform::AudioCapture> capture)
    : clock_(clock), capture_(std::move(capture)), q_("ovik.audio", clock) {
    if (!analysis_.hasFft()) note("FFT 准备失败,只能当作没声音");
}

AudioMeter::~AudioMeter() {
    // No sample may reach a meter that is going away.
    (void)q_.sync([this] {
        if (captureOn_) capture_->stop();
        captureOn_ = false;
        ++watchdogGen_;
    });
}

void AudioMeter::SoundRun::push(bool loud, double t) {
    if (!loud) return;
    if (t - last > 0.8) start = t;
    last = t;
}

double AudioMeter::SoundRun::length(double t) const {
    return last > 0 && t - last <= 0.8 ? last - start : 0;
}

// ---------------------------------------------------------------- readers

void AudioMeter::touch() {
    const double now = clock_.now();
    {
        std::lock_guard guard(lock_);
        lastTouch_ = now;
        if (running_) return;
        running_ = true;
    }
    q_.async([this] {
        reopenLeft_ = 0;
        start();
    });
}

bool AudioMeter::hearing() const {
    const double now = clock_.now();
    std::lock_guard guard(lock_);
    return running_ && now - lastData_ < 1 && now - lastSound_ < 1.5;
}

double AudioMeter::soundFor() const {
    const double now = clock_.now();
    std::lock_guard guard(lock_);
    return run_.length(now);
}

double AudioMeter::quietFor() const {
    const double now = clock_.now();
    std::lock_guard guard(lock_);
    if (running_ && lastSound_ > 0) return now - lastSound_;
    return std::numeric_limits<double>::infinity();
}

bool AudioMeter::live() const {
    std::lock_guard guard(lock_);
    return running_ && lastData_ > 0;
}

Music AudioMeter::read(double t) const {
    if (!RenderContext::board()) return demo(t);
    bool isLive = false;
    Music m;
    double lastBeat = 0;
    std::array<BeatStamp, Music::maxBeats> stamps{};
    int count = 0;
    {
        std::lock_guard guard(lock_);
        isLive = running_ && lastData_ > 0;
        if (isLive) {
            m = m_;
            lastBeat = lastBeat_;
            stamps = beatTimes_;
            count = beatCount_;
        }
    }
    // The style's lock is taken only once the meter's is released.
    const MusicTune tune = MusicStyles::tune();
    if (!isLive) {
        Music silent;
        silent.tune = tune;
        return silent;
    }
    const double now = fakeClock().value_or(clock_.now());
    m.tune = tune;
    m.beatAge = now - lastBeat;
    m.beatCount = count;
    for (int i = 0; i < count; ++i) {
        const BeatStamp& b = stamps[size_t(i)];
        m.beats[size_t(i)] = MusicBeat{now - b.t, b.n, b.hit};
    }
    m.histAge = std::max(0.0, now - m.histAge);
    return m;
}

Music AudioMeter::demo(double t) {
    return demoMusic(t);
}

double AudioMeter::peek(std::span<double> bands) const {
    std::lock_guard guard(lock_);
    if (!running_ || lastData_ <= 0) {
        std::fill(bands.begin(), bands.end(), 0.0);
        return 0.0;
    }
    const size_t n = std::min(bands.size(), m_.bands.size());
    std::copy_n(m_.bands.begin(), n, bands.begin());
    return m_.level;
}

std::optional<std::string> AudioMeter::problem() const {
    std::lock_guard guard(lock_);
    return problem_;
}

bool AudioMeter::filterOn() const {
    std::lock_guard guard(lock_);
    return filter_.has_value();
}

bool AudioMeter::matches(const std::string& id, const std::vector<std::string>& ids) {
    for (const std::string& e : ids) {
        if (id == e) return true;
        if (id.size() > e.size() + 1 && id.compare(0, e.size(), e) == 0 && id[e.size()] == '.') {
            return true;
        }
    }
    return false;
}

void AudioMeter::setAppFilter(std::optional<std::vector<std::string>> ids) {
    if (ids && ids->empty()) ids.reset();
    if (ids) std::sort(ids->begin(), ids->end());
    bool wasRunning = false;
    {
        std::lock_guard guard(lock_);
        if (filter_ == ids) return;
        filter_ = ids;
        wasRunning = running_;
    }
    std::string names = "所有声音";
    if (ids) {
        names.clear();
        for (size_t i = 0; i < ids->size(); ++i) names += (i ? "、" : "") + (*ids)[i];
    }
    note("跟随的软件:" + names);
    if (wasRunning) q_.async([this] { stop(); });
}

void AudioMeter::settle() {
    (void)q_.sync([] {});
}

// ---------------------------------------------------------------- capture

void AudioMeter::feed(std::span<const float> mono, double rate) {
    if (rate > 0) sampleRate_ = rate;
    for (const float v : mono) {
        ring_[size_t(fill_)] = v;
        fill_ = (fill_ + 1) % kRing;
        if (++sinceHop_ >= AudioAnalysis::kHop) {
            sinceHop_ = 0;
            analyze();
        }
    }
}

std::optional<double> AudioMeter::fakeClock() const {
    std::lock_guard guard(lock_);
    return fakeClock_;
}

void AudioMeter::setFakeClock(std::optional<double> t) {
    std::lock_guard guard(lock_);
    fakeClock_ = t;
}

void AudioMeter::feedOffline(std::span<const float> mono, double rate, double at) {
    {
        std::lock_guard guard(lock_);
        fakeClock_ = at;
        running_ = true;
    }
    feed(mono, rate);
}

void AudioMeter::analyze() {
    const std::optional<double> fake = fakeClock();
    if (!gotFirst_ && !fake) {
        gotFirst_ = true;
        note("收到第一批音频数据");
    }
    // Copies of the tune and of the last beat; neither lock is held while
    // the other is taken.
    const MusicTune tune = MusicStyles::tune();
    double lastBeat = 0;
    {
        std::lock_guard guard(lock_);
        lastBeat = lastBeat_;
    }
    const double now = fake.value_or(clock_.now());
    const AudioAnalysis::Step s = analysis_.step(ring_, fill_, sampleRate_, now, lastBeat, tune);

    std::optional<std::string> diagLine;
    {
        std::lock_guard guard(lock_);
        analysis_.publish(m_);
        if (s.beat) {
            lastBeat_ = now;
            std::move_backward(beatTimes_.begin(), beatTimes_.end() - 1, beatTimes_.end());
            beatTimes_[0] = BeatStamp{now, m_.beatN, m_.beatHit};
            beatCount_ = std::min(beatCount_ + 1, Music::maxBeats);
        }
        ++diag_.n;
        if (!s.silent) {
            lastSound_ = now;
            run_.push(true, now);
            ++diag_.loud;
        }
        diag_.peak = std::max(diag_.peak, s.loudDb);
        if (diag_.t == 0) diag_.t = now;
        if (now - diag_.t > 15) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "15 秒内收到 %d 批数据,有声 %d 批,最大电平 %.0f dBFS",
                          diag_.n, diag_.loud, diag_.peak);
            diagLine = buf;
            diag_ = Diag{now, 0, 0, -140};
        }
        lastData_ = now;
    }
    // The log queues the line; the capture thread never waits on the file.
    if (diagLine) note(*diagLine);
}

void AudioMeter::start() {
    loggedQuiet_ = false;
    outSeen_.reset();
    gotFirst_ = false;
    {
        std::lock_guard guard(lock_);
        problem_.reset();
        running_ = true;
        startedAt_ = clock_.now();
    }
    std::string error;
    captureOn_ = capture_->start(
        [this](std::span<const float> mono, double rate) { feed(mono, rate); }, error);
    if (captureOn_) {
        usedOut_ = capture_->defaultOutput();
        if (usedOut_) note("输出设备 " + *usedOut_);
        note("系统音频采集已开启(48000 Hz)");
    } else if (reopenLeft_ > 0) {
        note("新输出设备还没就绪,稍后再试");
    } else {
        note("打不开系统声音:" + error);
        std::lock_guard guard(lock_);
        problem_ = kNoServer;
    }
    // The watchdog runs whatever came of the start: it also ends an idle
    // meter whose capture never worked.
    scheduleTick(++watchdogGen_);
}

void AudioMeter::stop() {
    ++watchdogGen_;
    if (captureOn_) capture_->stop();
    captureOn_ = false;
    {
        std::lock_guard guard(lock_);
        running_ = false;
        lastData_ = 0;
        m_ = Music();
        run_ = SoundRun{};
    }
    note("采集已关闭");
}

void AudioMeter::scheduleTick(uint64_t gen) {
    q_.asyncAfter(1, [this, gen] { tick(gen); });
}

void AudioMeter::tick(uint64_t gen) {
    // A stop or a newer start retired this watchdog.
    if (gen != watchdogGen_) return;
    const double now = clock_.now();
    double lastTouch = 0, lastData = 0, startedAt = 0;
    {
        std::lock_guard guard(lock_);
        lastTouch = lastTouch_;
        lastData = lastData_;
        startedAt = startedAt_;
    }
    if (now - lastTouch > kIdleStop) {
        stop();
        return;
    }
    if (captureOn_) {
        const std::optional<std::string> u = capture_->defaultOutput();
        if (!u || u == usedOut_) {
            outSeen_.reset();
        } else if (!outSeen_ || outSeen_->first != *u) {
            outSeen_ = std::make_pair(*u, now);
        } else if (now - outSeen_->second >= 1) {
            // The new output has stayed for a second: follow it.
            outSeen_.reset();
            note("输出设备换成了 " + *u + ",重新开始采集");
            stop();
            reopenLeft_ = 2;
            start();
            return;
        }
    }
    if (lastData > 0) reopenLeft_ = 0;
    if (reopenLeft_ >= 1 && lastData == 0 && now - startedAt > 4) {
        --reopenLeft_;
        note("换设备后仍没收到音频数据,再重开一次");
        stop();
        start();
        return;
    }
    if (lastData == 0 && now - startedAt > 3 && !loggedQuiet_) {
        loggedQuiet_ = true;
        note("开启 3 秒仍没收到音频数据(输出设备可能没在出声)");
    }
    if (lastData > 0) {
        std::lock_guard guard(lock_);
        problem_.reset();
    }
    scheduleTick(gen);
}

ScreenMeter& ScreenMeter::shared() {
    static ScreenMeter meter;
    return meter;
}

void ScreenMeter::touch() {
    // A touch is where capture would start; with no capture in this build
    // the start fails at once and says so until the process ends.
    std::lock_guard guard(lock_);
    if (!problem_) problem_ = "打不开屏幕录制";
}

bool ScreenMeter::moving() const {
    return false;
}

ScreenFrame ScreenMeter::read(double t) const {
    return demo(t);
}

void ScreenMeter::readCells(double t, ScreenFrame& out) const {
    screenDemoCells(t, out);
}

std::optional<std::string> ScreenMeter::problem() const {
    std::lock_guard guard(lock_);
    return problem_;
}

ScreenFrame ScreenMeter::demo(double t) {
    return screenDemo(t);
}

Rgb ScreenMeter::mainColor(std::span<const float> px) {
    return screenMainColor(px);
}

GameLink& GameLink::shared() {
    static GameLink link;
    return link;
}

void GameLink::start() {}

bool GameLink::active() const {
    return false;
}

void GameLink::apply(Frame& /*frame*/, const KeySlots& /*keys*/) const {}

}  // namespace ovik
