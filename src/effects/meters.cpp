/*
 * Turns captured sound and display pictures into finished frames that render threads copy under a
 * short lock. In both meters touch() sets running_ and queues start() on the meter's serial queue,
 * and a watchdog that reschedules itself compares the last touch with an idle limit and closes
 * capture. Sound goes from the capture callback through feed() and analyze() into m_; pictures go
 * from grabTick() through grid() and feed() into frame_. Generation counters, raised on start and
 * stop, make timers left from an earlier run return without effect. Opening devices, grabbing
 * pictures and writing the log happen outside the locks.
 */
#include "effects/meters.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "log/lights_log.h"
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
}

AudioMeter::~AudioMeter() {
    // No sample may reach a meter that is going away.
    (void)q_.sync([this] {
        if (captureOn_) capture_->stop();
        captureOn_ = false;
        // A tick still waiting on the queue carries the old number and returns at its first check.
        ++watchdogGen_;
    });
}

// Loud windows at 10.0, 10.5 and 11.2 keep start at 10.0; the next one at 12.1 comes 0.9 s later
// and begins a new run there.
void AudioMeter::SoundRun::push(bool loud, double t) {
    if (!loud) return;
    if (t - last > 0.8) start = t;
    last = t;
}

// The run is measured to its last loud window, not to t, so it does not grow during a gap. With
// start 10.0 and last 11.2, asking at 11.5 gives 1.2 and asking at 12.1 gives 0.
double AudioMeter::SoundRun::length(double t) const {
    return last > 0 && t - last <= 0.8 ? last - start : 0;
}

// ---------------------------------------------------------------- readers

void AudioMeter::touch() {
    const double now = clock_.now();
    {
        std::lock_guard guard(lock_);
        lastTouch_ = now;
        // Testing and setting running_ under one lock means that, of several threads touching an
        // idle meter at once, only the first queues start().
        if (running_) return;
        running_ = true;
    }
    q_.async([this] {
        // A start caused by a touch has no retries left, so a failure to open capture is shown to
        // the user at once.
        reopenLeft_ = 0;
        start();
    });
}

bool AudioMeter::hearing() const {
    const double now = clock_.now();
    std::lock_guard guard(lock_);
    // lastSound_ outlives stop(), while lastData_ is zeroed there; testing both keeps sound from
    // an earlier run from counting before new samples arrive.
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
    // fakeClock() takes lock_ itself, and a std::mutex must not be locked twice by one thread, so
    // this call has to stay outside the block above.
    const double now = fakeClock().value_or(clock_.now());
    m.tune = tune;
    m.beatAge = now - lastBeat;
    m.beatCount = count;
    // Only the first `count` stamps are real beats. Times become ages here: a beat stamped 20.0
    // and read at 20.3 has the age 0.3.
    for (int i = 0; i < count; ++i) {
        const BeatStamp& b = stamps[size_t(i)];
        m.beats[size_t(i)] = MusicBeat{now - b.t, b.n, b.hit};
    }
    // histAge leaves the shared frame as a time and becomes an age here. The clamp keeps it at 0
    // when the clock used for reading is behind that time, as a fake clock can be.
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
    // A shorter span takes only the lowest bands; a longer one keeps its old values beyond the
    // last band.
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
        // With "player" chosen, "player.helper" matches, but "player2" does not, and neither does
        // "player.", because something must follow the dot.
        if (id.size() > e.size() + 1 && id.compare(0, e.size(), e) == 0 && id[e.size()] == '.') {
            return true;
        }
    }
    return false;
}

std::vector<platform::AudioCapture::Stream> AudioMeter::audioProcs() const {
    return capture_->streams();
}

std::vector<uint32_t> AudioMeter::procs(const std::vector<std::string>& ids) const {
    std::vector<uint32_t> out;
    const int32_t self = int32_t(::getpid());
    for (const platform::AudioCapture::Stream& s : capture_->streams()) {
        if (s.pid != self && matches(s.app, ids)) out.push_back(s.id);
    }
    // tick() compares this list with usedProcs_ element by element; without a fixed order, the
    // same streams listed differently would restart capture.
    std::sort(out.begin(), out.end());
    return out;
}

void AudioMeter::setAppFilter(std::optional<std::vector<std::string>> ids) {
    // An empty list would match no application and leave the meter waiting, so it is turned into
    // "no filter" before it is compared or stored.
    if (ids && ids->empty()) ids.reset();
    // Sorting makes the same choice in another order equal to the stored one, so it does not stop
    // a running capture.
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

size_t AudioMeter::timersPending() const {
    return q_.delayedCount();
}

// ---------------------------------------------------------------- capture

void AudioMeter::feed(std::span<const float> mono, double rate) {
    // A rate of zero or less keeps the last valid one.
    if (rate > 0) sampleRate_ = rate;
    for (const float v : mono) {
        ring_[size_t(fill_)] = v;
        // fill_ is the next place to write, so once the ring is full it also points at the oldest
        // sample, which is where the analysis finds the start of the window.
        fill_ = (fill_ + 1) % kRing;
        // The hop count carries over between blocks: with a hop of 512, a first block of 700
        // samples runs one analysis and leaves 188 towards the next.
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
        // feed() does not advance the fake clock, so the windows analysed in one call share the
        // stamp `at`. Finer timing needs smaller blocks, each with its own time.
        fakeClock_ = at;
        // With running_ set, a later touch() returns before it queues start(), so it opens no
        // capture beside the samples fed here.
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
    if (!fftChecked_) {
        fftChecked_ = true;
        if (!analysis_.prepare()) note("FFT 准备失败,只能当作没声音");
    }
    // The heavy work runs without the lock, so readers wait only for publish() and the stamps
    // below.
    const AudioAnalysis::Step s = analysis_.step(ring_, fill_, sampleRate_, now, lastBeat, tune);

    std::optional<std::string> diagLine;
    {
        std::lock_guard guard(lock_);
        analysis_.publish(m_);
        if (s.beat) {
            lastBeat_ = now;
            // Moves the stamps up one place, the oldest dropping out, so that index 0 holds the
            // newest. The ranges overlap towards the end, hence the backward move.
            std::move_backward(beatTimes_.begin(), beatTimes_.end() - 1, beatTimes_.end());
            // Must come after publish(), which fills m_ with the beat number and strength of this
            // step.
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
        // A start time of 0 means that no reporting period has begun; the first window opens one,
        // and each report opens the next.
        if (diag_.t == 0) diag_.t = now;
        if (now - diag_.t > 15) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "15 秒内收到 %d 批数据,有声 %d 批,最大电平 %.0f dBFS",
                          diag_.n, diag_.loud, diag_.peak);
            diagLine = buf;
            diag_ = Diag{now, 0, 0, -140};
        }
        // Silent windows count too: lastData_ says that samples arrive, lastSound_ that they were
        // loud. The watchdog needs the first to tell a quiet computer from a dead capture.
        lastData_ = now;
    }
    // The log queues the line; the capture thread never waits on the file.
    if (diagLine) note(*diagLine);
}

void AudioMeter::start() {
    loggedQuiet_ = false;
    outSeen_.reset();
    gotFirst_ = false;
    waiting_ = false;
    std::optional<std::vector<std::string>> filter;
    {
        std::lock_guard guard(lock_);
        problem_.reset();
        running_ = true;
        startedAt_ = clock_.now();
        filter = filter_;
    }
    std::string error;
    const auto sink = [this](std::span<const float> mono, double rate) { feed(mono, rate); };
    if (filter) {
        // This snapshot is what tick() later compares with the current streams to notice that a
        // chosen application started or ended one.
        usedProcs_ = procs(*filter);
        if (usedProcs_.empty()) {
            note("勾选的软件都还没出声,先等着");
            waiting_ = true;
            captureOn_ = false;
        } else {
            captureOn_ = capture_->startStreams(sink, usedProcs_, error);
        }
    } else {
        usedProcs_.clear();
        captureOn_ = capture_->start(sink, error);
    }
    if (captureOn_) {
        usedOut_ = capture_->defaultOutput();
        if (usedOut_) note("输出设备 " + *usedOut_);
        std::string line = "系统音频采集已开启(48000 Hz";
        if (filter) line += ",只抓 " + std::to_string(usedProcs_.size()) + " 个进程";
        note(line + ")");
    } else if (waiting_) {
        // The watchdog starts capture once a chosen application plays.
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
    // Retires the pending tick, so a stop followed by a start leaves one watchdog running, not
    // two.
    ++watchdogGen_;
    if (captureOn_) capture_->stop();
    captureOn_ = false;
    {
        std::lock_guard guard(lock_);
        running_ = false;
        // Zeroing lastData_ makes live() false and read() silent, also after a restart until new
        // samples come. lastTouch_ stays as it is, so restarts made by tick() do not prolong an
        // idle meter.
        lastData_ = 0;
        m_ = Music();
        run_ = SoundRun{};
    }
    usedProcs_.clear();
    waiting_ = false;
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
        // An unknown output, or a return to the one in use, drops the candidate, so a brief switch
        // does not restart capture. A new name seen at 50.0 is only recorded; if the tick at 51.0
        // still finds it, capture follows.
        if (!u || u == usedOut_) {
            outSeen_.reset();
        } else if (!outSeen_ || outSeen_->first != *u) {
            outSeen_ = std::make_pair(*u, now);
        } else if (now - outSeen_->second >= 1) {
            // The new output has stayed for a second: follow it.
            outSeen_.reset();
            note("输出设备换成了 " + *u + ",重新开始采集");
            stop();
            // Allows two more attempts if no data comes: the count falls to 1 and then to 0, each
            // attempt over 4 s after the start before it. It is set after stop() and before
            // start(), which reads it when opening fails.
            reopenLeft_ = 2;
            start();
            return;
        }
    }
    // Once data has arrived the new device works, so later trouble is not treated as a failed
    // switch.
    if (lastData > 0) reopenLeft_ = 0;
    if (reopenLeft_ >= 1 && lastData == 0 && now - startedAt > 4 && !waiting_) {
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
    std::optional<std::vector<std::string>> filter;
    {
        std::lock_guard guard(lock_);
        filter = filter_;
    }
    // This also ends the wait for a chosen application: usedProcs_ is empty then, so the first
    // matching stream makes the lists differ. Likewise 12, 40 becoming 12, 40, 57 restarts capture
    // with the three.
    if (filter && procs(*filter) != usedProcs_) {
        note("勾选软件的进程变了,重新开始采集");
        stop();
        start();
        return;
    }
    // Reached only when capture was neither stopped nor restarted; start() schedules its own tick,
    // so continuing after a restart would be pointless.
    scheduleTick(gen);
}

ScreenMeter& ScreenMeter::shared() {
    // Never released, like the audio meter: player threads may read it
    // while static objects are being destroyed.
    static ScreenMeter* meter =
        new ScreenMeter(platform::Clock::system(), platform::systemScreenCapture());
    return *meter;
}

ScreenMeter::ScreenMeter(platform::Clock& clock, std::shared_ptr<platform::ScreenCapture> capture)
    : clock_(clock), capture_(std::move(capture)), q_("ovik.screen", clock) {}

ScreenMeter::~ScreenMeter() {
    (void)q_.sync([this] {
        ++generation_;
        if (streamOn_) capture_->close();
        streamOn_ = false;
    });
}

namespace {

void screenNote(const std::string& line) {
    LightsLog::write("[屏幕] " + line);
}

// The nearest integer, halves away from 0.
int64_t nearest(double v) {
    return static_cast<int64_t>(std::llround(v));
}

}  // namespace

// 1920 x 1080 gives 64 * 1080 / 1920 = 36 rows. A width of 0 is taken as 1 to avoid dividing by
// zero.
int64_t ScreenMeter::gridRows(int w, int h) {
    return std::max<int64_t>(2, nearest(double(gw) * h / std::max(w, 1)));
}

// 1280 x 1024 scales to 204.8, is rounded to 205 and then cut down to 204, the multiple of 4 below
// it.
int ScreenMeter::pictureHeight(int w, int h) {
    const int64_t n = nearest(double(kPictureWidth) * h / std::max(w, 1));
    return int(std::max<int64_t>(8, 4 * int64_t(double(n) * 0.25)));
}

std::vector<float> ScreenMeter::grid(const platform::ScreenPicture& p, int64_t& rows) {
    const int64_t W = p.width, H = p.height, R = p.stride;
    rows = gridRows(p.width, p.height);
    std::vector<float> px(size_t(gw * rows * 3), 0.0f);
    // A picture whose sizes do not fit its buffer gives a black grid of the normal size. The last
    // row needs only its W * 4 pixel bytes, not the full stride; the loops below rely on this
    // check to stay inside the buffer.
    if (W <= 0 || H <= 0 || R < W * 4 || int64_t(p.bgra.size()) < R * (H - 1) + W * 4) return px;
    for (int64_t t = 0; t < rows; ++t) {
        const int64_t y0 = H * t / rows;
        const int64_t y1 = std::max(H * (t + 1) / rows, y0 + 1);
        for (int64_t i = 0; i < gw; ++i) {
            const int64_t x0 = W * i / gw;
            // Neighbouring cells share their edges, so no pixel is skipped: at 256 x 144 with 36
            // rows each cell covers 4 x 4 pixels. In a picture narrower than the grid, the max
            // gives each cell one pixel, which neighbours then share.
            const int64_t x1 = std::max(W * (i + 1) / gw, x0 + 1);
            uint64_t r = 0, g = 0, b = 0, n = 0;
            for (int64_t y = y0; y < y1 && y < H; ++y) {
                const uint8_t* row = p.bgra.data() + size_t(y * R);
                for (int64_t x = x0; x < x1 && x < W; ++x) {
                    // Pixels are stored blue, green, red and a fourth byte that is ignored; the
                    // grid holds red first.
                    b += row[x * 4];
                    g += row[x * 4 + 1];
                    r += row[x * 4 + 2];
                    ++n;
                }
            }
            if (n == 0) continue;
            float* cell = px.data() + size_t((t * gw + i) * 3);
            // Sixteen pixels of value 128 add up to 2048, and 2048 / (16 * 255) is about 0.502.
            cell[0] = float(double(r) / (double(n) * 255));
            cell[1] = float(double(g) / (double(n) * 255));
            cell[2] = float(double(b) / (double(n) * 255));
        }
    }
    return px;
}

void ScreenMeter::touch() {
    const double now = clock_.now();
    {
        std::lock_guard guard(lock_);
        lastTouch_ = now;
        if (running_) return;
        running_ = true;
    }
    q_.async([this] { start(); });
}

bool ScreenMeter::moving() const {
    const double now = clock_.now();
    std::lock_guard guard(lock_);
    return running_ && now - lastData_ < 1 && now - lastChange_ < 3;
}

ScreenFrame ScreenMeter::read(double t) const {
    bool running = false;
    ScreenFrame f;
    {
        std::lock_guard guard(lock_);
        running = running_ && !unavailable_;
        if (running) f = frame_;
    }
    if (!running) return demo(t);
    if (f.gw <= 0) return ScreenFrame{1, 1, {0, 0, 0}, Rgb{}};
    return f;
}

void ScreenMeter::readCells(double t, ScreenFrame& out) const {
    {
        std::lock_guard guard(lock_);
        if (running_ && !unavailable_) {
            if (frame_.gw <= 0) {
                out.gw = 1;
                out.gh = 1;
                out.px.assign(3, 0.0f);
            } else {
                out.gw = frame_.gw;
                out.gh = frame_.gh;
                out.px.assign(frame_.px.begin(), frame_.px.end());
            }
            return;
        }
    }
    // The demo is drawn after the lock is released, so it does not hold up the queue that merges
    // live pictures.
    screenDemoCells(t, out);
}

std::optional<std::string> ScreenMeter::problem() const {
    std::lock_guard guard(lock_);
    return problem_;
}

void ScreenMeter::setProblem(std::optional<std::string> text) {
    std::lock_guard guard(lock_);
    problem_ = std::move(text);
}

ScreenFrame ScreenMeter::demo(double t) {
    return screenDemo(t);
}

Rgb ScreenMeter::mainColor(std::span<const float> px) {
    return screenMainColor(px);
}

void ScreenMeter::settle() {
    (void)q_.sync([] {});
}

size_t ScreenMeter::timersPending() const {
    return q_.delayedCount();
}

void ScreenMeter::start() {
    const uint64_t gen = ++generation_;
    setProblem(std::nullopt);
    // Scheduled before the open, so the watchdog ends an idle meter even when no display could be
    // opened.
    q_.asyncAfter(1, [this, gen] { watchdog(gen); });
    openStream(gen);
}

void ScreenMeter::openStream(uint64_t gen) {
    {
        std::lock_guard guard(lock_);
        // A delayed retry may arrive after the meter went idle or began a new run, or when a
        // stream is already open; each case must leave the capture alone.
        if (gen != generation_ || !running_ || streamOn_) return;
    }
    std::string error;
    if (!capture_->open(error)) {
        // No display to follow at all (no X server, a Wayland session
        // without XWayland): the looks keep their demo picture meanwhile.
        {
            std::lock_guard guard(lock_);
            unavailable_ = true;
        }
        setProblem("打不开屏幕录制：" + (error.empty() ? std::string("未知原因") : error));
        screenNote("取屏幕列表失败 " + error);
        return;
    }
    const int w = capture_->displayWidth(), h = capture_->displayHeight();
    if (w <= 0 || h <= 0) {
        // The open succeeded but streamOn_ is still false, so neither the watchdog nor the
        // destructor would close this capture.
        capture_->close();
        setProblem("找不到屏幕");
        return;
    }
    pictureH_ = pictureHeight(w, h);
    // Must be set before grabTick(), which returns at once while no stream is on.
    streamOn_ = true;
    {
        std::lock_guard guard(lock_);
        unavailable_ = false;
    }
    screenNote("抓屏已开启 " + std::to_string(w) + "×" + std::to_string(h) + " → " +
               std::to_string(kPictureWidth) + "×" + std::to_string(pictureH_));
    grabTick(gen);
}

void ScreenMeter::grabTick(uint64_t gen) {
    if (gen != generation_ || !streamOn_) return;
    std::string error;
    std::optional<platform::ScreenPicture> p = capture_->grab(kPictureWidth, pictureH_, error);
    if (!p) {
        interrupted(error);
        return;
    }
    feed(*p);
    // The next picture is timed from the end of this one, so slow grabs lower the rate instead of
    // piling up on the queue.
    q_.asyncAfter(kPictureGap, [this, gen] { grabTick(gen); });
}

void ScreenMeter::feed(const platform::ScreenPicture& p) {
    {
        std::lock_guard guard(lock_);
        if (!running_) return;
    }
    int64_t gh = 0;
    std::vector<float> fresh = grid(p, gh);
    const Rgb m = mainColor(fresh);
    const double now = clock_.now();
    {
        std::lock_guard guard(lock_);
        // The time since the last picture sets how far the frame moves, capped at 0.5 s after a
        // pause.
        const double d = lastFeed_ > 0 ? std::min(now - lastFeed_, 0.5) : 1.0;
        lastFeed_ = now;
        // These weights keep the smoothing speed the same at different picture rates. After 0.05 s
        // the grid moves about 57 % of the way to the new picture and the main colour about 13 %,
        // so the main colour changes more calmly.
        const float kGrid = float(1 - std::exp(-d / 0.06));
        const double kMain = 1 - std::exp(-d / 0.35);
        // The first picture, or one with another row count, is taken over whole: blending cell by
        // cell needs grids of equal size.
        if (frame_.gw != gw || frame_.gh != gh) {
            frame_ = ScreenFrame{gw, gh, std::move(fresh), m};
            lastChange_ = now;
        } else {
            double sum = 0;
            for (size_t j = 0; j < fresh.size(); ++j) {
                const float delta = fresh[j] - frame_.px[j];
                frame_.px[j] += kGrid * delta;
                sum += std::fabs(delta);
            }
            // The mean difference from the smoothed frame decides what counts as movement. On a 64
            // x 36 grid, nine cells going from black to white give 0.0039 and do not count; ten
            // give 0.0043 and do.
            if (!fresh.empty() && sum / double(fresh.size()) > 0.004) lastChange_ = now;
            frame_.main.r += kMain * (m.r - frame_.main.r);
            frame_.main.g += kMain * (m.g - frame_.main.g);
            frame_.main.b += kMain * (m.b - frame_.main.b);
        }
        lastData_ = now;
        problem_.reset();
    }
}

void ScreenMeter::interrupted(const std::string& error) {
    streamOn_ = false;
    capture_->close();
    {
        std::lock_guard guard(lock_);
        // An empty frame makes readers show black instead of the last picture before the
        // interruption.
        frame_ = ScreenFrame{};
        problem_ = "屏幕采集已中断，正在等待重新连接";
    }
    screenNote("抓屏中断:" + error);
    const double now = clock_.now();
    // Limits reopening to one attempt in 30 s, so a display that fails on each grab is not
    // reopened in a tight loop.
    if (now - lastRetry_ <= 30) return;
    lastRetry_ = now;
    // The retry carries the current generation; if the watchdog ends this run within the 2 s,
    // openStream() turns it away.
    const uint64_t gen = generation_;
    q_.asyncAfter(2, [this, gen] { openStream(gen); });
}

void ScreenMeter::watchdog(uint64_t gen) {
    if (gen != generation_) return;
    const double now = clock_.now();
    double lastTouch = 0;
    {
        std::lock_guard guard(lock_);
        lastTouch = lastTouch_;
    }
    if (now - lastTouch <= 2) {
        q_.asyncAfter(1, [this, gen] { watchdog(gen); });
        return;
    }
    // Retires the waiting picture tick and a pending retry, which would otherwise carry on after
    // the close.
    ++generation_;
    if (streamOn_) capture_->close();
    streamOn_ = false;
    {
        std::lock_guard guard(lock_);
        running_ = false;
        unavailable_ = false;
        // The next run starts from an empty frame, so it neither shows nor blends with the picture
        // from before the pause.
        frame_ = ScreenFrame{};
    }
    screenNote("抓屏已关闭");
}

}  // namespace ovik
