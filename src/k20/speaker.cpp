/*
 * Keeps a record of one speaker's settings, sends changes to it, uploads pictures and puts the
 * playing track's lyric on its screen. Exchanges with the speaker run as jobs on the link thread,
 * and their results come back to the main thread through env_.toMain. state_, loaded_ and stale_
 * are shared by both threads and guarded by lock_. A setter changes the record first and then
 * sends from a copy; a refused settings write is answered by a read pass. Callbacks hold a weak
 * pointer to alive_, so those that run after the destructor released it do nothing.
 */
#include "k20/speaker.h"

#include <zlib.h>

#include <QByteArray>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <utility>

#include "log/lights_log.h"
#include "platform/files/settings.h"
#include "platform/session/sleep_watch.h"
#include "platform/threads/thread_check.h"

namespace ovik {

namespace {

// The last answer for a block is kept under its decimal number, 18 as k20.cache.18, for readPass()
// to use when the speaker is silent.
std::string cacheKey(uint8_t block) {
    return "k20.cache." + std::to_string(int(block));
}

bool isByte(int v) {
    return v >= 0 && v <= 255;
}

std::string boolText(bool b) {
    return b ? "true" : "false";
}

// A rate as a decimal number that always shows its point ("1.0", "0.5").
std::string decimal(double v) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc()) return "?";
    std::string out(buf, end);
    // 1 is written as "1" and gets ".0". The e and n in the set leave 1e+30, inf and nan as they
    // are.
    if (out.find_first_of(".en") == std::string::npos) out += ".0";
    return out;
}

std::string removeAll(std::string s, const std::string& what) {
    // The search starts again at the front after each cut, so a match joined by the cut goes too:
    // ab taken from aabb leaves nothing. `what` must not be empty, since an empty text is found
    // forever.
    for (auto at = s.find(what); at != std::string::npos; at = s.find(what))
        s.erase(at, what.size());
    return s;
}

}  // namespace

Speaker::Speaker(Env env)
    : env_(std::move(env)),
      link_(std::make_unique<K20Link>()),
      alive_(std::make_shared<Speaker*>(this)) {
    // Defaults are filled in first because later steps capture them. The scheduler may stay null:
    // throttled work and reloads after a notification then run at once, and lyrics do not start.
    if (env_.clock == nullptr) env_.clock = &platform::Clock::system();
    if (env_.settings == nullptr) env_.settings = &platform::settings();
    std::weak_ptr<Speaker*> weak = alive_;
    link_->setOnNotify([weak](uint8_t code) {
        if (auto self = weak.lock()) (*self)->notified(code);
    });
    lyricsEnabled_ = env_.settings->boolean(kLyricsKey, false);
    NowPlayingStream::Make make = env_.nowPlaying;
    if (!make) {
        platform::Clock* clock = env_.clock;
        make = [clock] {
            return platform::makeMprisSource(
                *clock, [](const std::string& line) { LightsLog::write(line); });
        };
    }
    stream_ = std::make_unique<NowPlayingStream>(std::move(make));
    if (!env_.lyricsGet) env_.lyricsGet = Lyrics::networkGet(env_.scheduler);
    if (!env_.pause) env_.pause = [](double s) { platform::Clock::system().sleepFor(s); };
    // After a wake the speaker's clock is set again at once and its state read.
    platform::SleepWatch& watch = env_.sleep ? *env_.sleep : platform::sleepWatch();
    // With -1e300 as the last sync, the time since then exceeds the interval, so refresh() sets
    // the clock even if that was done just before the sleep.
    watch.add({.willSleep = {}, .didWake = [weak] {
                   auto self = weak.lock();
                   if (!self) return;
                   (*self)->lastTimeSync_ = -1e300;
                   (*self)->refresh();
               }});
    for (size_t i = 0; i < throttles_.size(); ++i) {
        Scheduler* sched = env_.scheduler;
        throttles_[i] = std::make_unique<Throttle>(
            kControlGap, *env_.clock,
            [sched](double seconds, std::function<void()> fn) -> std::function<void()> {
                if (sched == nullptr) {
                    fn();
                    return {};
                }
                auto job = sched->after(seconds, std::move(fn));
                return [job] { job->cancel(); };
            });
    }
    // Whether the speaker is there is looked at on the link thread, once now
    // and again whenever one of its interfaces comes or goes; the answer is
    // kept here.
    presence_->link = link_.get();
    watchPresence();
}

void Speaker::watchPresence() {
    auto service = platform::hidService();
    presenceService_ = service;
    if (presenceWatch_) presenceWatch_->cancel();
    presenceWatch_.reset();
    std::weak_ptr<Speaker*> weak = alive_;
    // `asked` tells a look counted in looksAsked_ from one caused by a device coming or going;
    // presenceIn() counts down for the first kind only. toMain is copied in, as this object may be
    // gone when the look runs.
    auto look = [weak, toMain = env_.toMain](bool asked) {
        const bool present = K20::isPresent();
        toMain([weak, present, asked] {
            if (auto self = weak.lock()) (*self)->presenceIn(present, asked);
        });
    };
    if (service) {
        platform::HidMatch m;
        m.vendorId = K20::vid;
        m.productId = K20::pid;
        presenceWatch_ = service->watch(
            {m},
            {.attached = [look](const platform::HidDeviceRef&) { look(false); },
             .removed = [look](const platform::HidDeviceRef&) { look(false); }},
            [where = std::weak_ptr<Presence>(presence_)](std::function<void()> fn) {
                if (auto p = where.lock()) p->post(std::move(fn));
            },
            false);
    }
    // Counted before it is posted, so a refresh() right after this sees an answer outstanding and
    // waits for it.
    ++looksAsked_;
    presence_->post([look] { look(true); });
}

Speaker::~Speaker() {
    if (presenceWatch_) presenceWatch_->cancel();
    {
        // Whoever has locked presence_ can keep it longer than this object, so its link pointer is
        // cleared under the mutex before link_ goes.
        std::lock_guard lock(presence_->mu);
        presence_->link = nullptr;
    }
    if (lyricJob_) lyricJob_->cancel();
    stream_->stop();
    // Work still queued finds the controller gone; the link thread ends
    // (after the job that runs now, which may still use every field) before
    // any field it touches.
    alive_.reset();
    link_->stop();
}

// Returns a copy, because the link thread swaps in a new record after a read pass; fields that
// belong together should come from one copy.
K20State Speaker::state() const {
    std::lock_guard lock(lock_);
    return state_;
}

bool Speaker::loaded() const {
    std::lock_guard lock(lock_);
    return loaded_;
}

// True when the base block got no answer in the last read pass, so that pass brought cached values
// or kept older ones.
bool Speaker::stale() const {
    std::lock_guard lock(lock_);
    return stale_;
}

Throttle& Speaker::throttle(Control c) {
    platform::assertMainThread();
    return *throttles_[size_t(c)];
}

void Speaker::changed() {
    if (onChange) onChange();
    panelUpdate();
}

void Speaker::panelUpdate() {
    if (onPanelUpdate) onPanelUpdate();
}

// --- Reading.

void Speaker::reload() {
    std::weak_ptr<Speaker*> weak = alive_;
    link_->async([weak] {
        if (auto self = weak.lock()) (*self)->readPass();
    });
}

void Speaker::readPass() {
    platform::assertNotMainThread();
    // Starting from the present record means that a block with neither an answer nor a cached copy
    // keeps the values it had.
    K20State work = state();
    auto& store = *env_.settings;
    const auto remember = [&store](uint8_t block, const K20::Bytes& bytes) {
        store.setValue(cacheKey(block), QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                   qsizetype(bytes.size())));
    };
    const auto cached = [&store](uint8_t block) -> std::optional<K20::Bytes> {
        const QVariant v = store.value(cacheKey(block));
        if (!v.isValid()) return std::nullopt;
        const QByteArray b = v.toByteArray();
        return K20::Bytes(b.begin(), b.end());
    };
    // The base block decides for the whole pass. Without an answer to it the other four blocks
    // come from the cache and are not queried. With one, a block that stays silent keeps its old
    // values and the cache is not used.
    const auto base = link_->query(K20::blockBase);
    const bool live = base.has_value();
    if (live) {
        remember(K20::blockBase, *base);
        work.parseBase(*base);
    } else if (const auto c = cached(K20::blockBase)) {
        work.parseBase(*c);
    }
    const auto pick = [&](uint8_t block) -> std::optional<K20::Bytes> {
        if (!live) return cached(block);
        auto answer = link_->query(block);
        if (answer) remember(block, *answer);
        return answer;
    };
    if (const auto b = pick(K20::blockScreen)) work.parseScreen(*b);
    if (const auto b = pick(K20::blockLyric)) work.parseLyricSettings(*b);
    if (const auto b = pick(K20::blockText)) work.parseText(*b);
    if (const auto b = pick(K20::blockImageName)) work.parseImageName(*b);
    {
        // Readers see the old record or the complete new one. loaded_ turns true even when nothing
        // answered; stale_ then tells the difference.
        std::lock_guard lock(lock_);
        state_ = std::move(work);
        loaded_ = true;
        stale_ = !live;
    }
    std::weak_ptr<Speaker*> weak = alive_;
    env_.toMain([weak] {
        if (auto self = weak.lock()) (*self)->changed();
    });
}

void Speaker::presenceIn(bool present, bool asked) {
    platform::assertMainThread();
    if (asked && looksAsked_ > 0) --looksAsked_;
    const bool was = present_;
    present_ = present;
    if (present != was) {
        if (!present) pauseLyrics();
        // The menu and the window follow the speaker at once.
        changed();
    }
    // The wish is taken back only once no asked look is outstanding: with two on the way, the
    // first answer leaves the count at 1 and refreshWanted_ set, the second runs the refresh. If
    // no speaker was found, the wish is dropped as well.
    if (looksAsked_ == 0 && std::exchange(refreshWanted_, false) && present) refresh();
}

void Speaker::refresh() {
    if (!samplePresent_) {
        // A device service put in place of the watched one (tests do) is
        // watched from now on.
        if (presenceService_.lock() != platform::hidService()) watchPresence();
        if (looksAsked_ > 0) {
            // The answer of that look refreshes a speaker it finds.
            refreshWanted_ = true;
            return;
        }
    }
    if (!isPresent()) return;
    const double now = env_.clock->now();
    if (now - lastTimeSync_ > kTimeSyncEvery) {
        lastTimeSync_ = now;
        syncTime();
    }
    reload();
    if (lyricsEnabled_) startLyrics();
}

void Speaker::syncTime() {
    // The time is read inside the job: after two seconds of waiting behind other link work, a
    // value taken here would set the speaker two seconds slow.
    platform::Clock* clock = env_.clock;
    writeThenSay(
        [clock](K20Link& l) { return l.set(K20::param::clock, clockPayload(clock->now())); });
}

void Speaker::writeThenSay(std::function<bool(K20Link&)> write) {
    // `write` runs on the link thread and must bring what it needs by value. The raw link pointer
    // holds because the destructor stops that thread before link_ is destroyed.
    K20Link* link = link_.get();
    link_->async([weak = std::weak_ptr<Speaker*>(alive_), toMain = env_.toMain, link,
                  write = std::move(write)] {
        const bool ok = write(*link);
        toMain([weak, ok] {
            if (auto self = weak.lock()) (*self)->written(ok);
        });
    });
}

// Local time as eight bytes, the year in two with the high one first: 2025 gives 7 and 233, as 7 ×
// 256 + 233 = 2025. tm_mon counts from 0, hence the + 1; the weekday has Sunday as 0.
K20::Bytes Speaker::clockPayload(double secondsSince1970) {
    const std::time_t t = std::time_t(secondsSince1970);
    std::tm tm{};
    localtime_r(&t, &tm);
    const int year = tm.tm_year + 1900;
    return {uint8_t(year / 256), uint8_t(year % 256), uint8_t(tm.tm_mon + 1), uint8_t(tm.tm_mday),
            uint8_t(tm.tm_wday), uint8_t(tm.tm_hour), uint8_t(tm.tm_min),     uint8_t(tm.tm_sec)};
}

void Speaker::notified(uint8_t code) {
    // On the link thread: everything else happens on the main thread.
    std::weak_ptr<Speaker*> weak = alive_;
    env_.toMain([weak, code] {
        auto self = weak.lock();
        if (!self) return;
        Speaker& s = **self;
        // Noted before the merging below, so it is kept even when a reload is already pending;
        // sendLyric() reads it for the next line.
        if (code == 0x20) s.lyricExited = true;
        // A burst of notifications leads to one read: the first sets the flag, the others return
        // here until the delay is over. `again` clears the flag before it reloads, so a
        // notification during the read gets a pass of its own.
        if (s.notifyPending_) return;
        s.notifyPending_ = true;
        const auto again = [weak] {
            auto me = weak.lock();
            if (!me) return;
            (*me)->notifyPending_ = false;
            (*me)->reload();
        };
        if (s.env_.scheduler != nullptr) {
            (void)s.env_.scheduler->after(kNotifyDelay, again);
        } else {
            again();
        }
    });
}

// --- Changing settings.

void Speaker::apply(const std::function<void(K20State&)>& change, Send send) {
    // Record and copy are made under one lock, so the job sends what this call produced even if
    // another change follows at once. changed() waits until the lock is released, since a listener
    // may call state(), which takes it too.
    K20State copy;
    {
        std::lock_guard lock(lock_);
        change(state_);
        copy = state_;
    }
    changed();
    writeThenSay(
        [copy = std::move(copy), send = std::move(send)](K20Link& l) { return send(l, copy); });
}

void Speaker::written(bool ok) {
    platform::assertMainThread();
    if (ok) {
        if (!writeNote) return;
        writeNote.reset();
        changed();
        return;
    }
    // What the record took at once never reached the speaker: the window
    // says so, and the settings the speaker holds are read back into it.
    writeNote = kWriteRefused;
    changed();
    reload();
}

void Speaker::lyricWritten(bool ok) {
    platform::assertMainThread();
    if (ok) {
        written(true);
        return;
    }
    // Lines follow each other for as long as the music plays: a run of
    // refused ones is said once, and what else was said stands. Nothing is
    // read back, the record holds nothing a line changed.
    if (writeNote) return;
    writeNote = kLyricRefused;
    changed();
}

// As with the other setters, false means the value was refused and nothing was sent; true means
// the write is queued, and its outcome reaches written() later.
bool Speaker::setEq(int mode) {
    if (mode < 0 || mode >= int(K20::eqModes.size())) return false;
    apply([mode](K20State& s) { s.eqMode = mode; },
          [](K20Link& l, const K20State& s) {
              return l.set(K20::param::eq, K20::Bytes{uint8_t(s.eqMode)});
          });
    return true;
}

bool Speaker::setVoice(bool on) {
    apply([on](K20State& s) { s.voice = on; },
          [](K20Link& l, const K20State& s) {
              return l.set(K20::param::voice, K20::Bytes{uint8_t(s.voice ? 1 : 0)});
          });
    return true;
}

bool Speaker::setSmartLight(bool on) {
    apply([on](K20State& s) { s.smartLight = on; },
          [](K20Link& l, const K20State& s) {
              return l.set(K20::param::smartLight, K20::Bytes{uint8_t(s.smartLight ? 1 : 0)});
          });
    return true;
}

// A mode equal to the table's size is allowed: 0 is off and mode n stands for lightModes[n - 1],
// as menuStatus() reads it.
bool Speaker::setLightMode(int mode) {
    if (mode < 0 || mode > int(K20::lightModes.size())) return false;
    apply([mode](K20State& s) { s.lightMode = mode; },
          [](K20Link& l, const K20State& s) {
              return l.set(K20::param::lightMode, K20::Bytes{uint8_t(s.lightMode)});
          });
    return true;
}

bool Speaker::setLightDetail(std::optional<int> brightness, std::optional<int> speed) {
    if (brightness && !isByte(*brightness)) return false;
    if (speed && (*speed < 1 || *speed > int(K20::cycles.size()))) return false;
    {
        // The report also carries the record's light mode and cycle: a
        // value the speaker gave that does not fit a byte is not sent.
        const K20State s = state();
        if (!isByte(s.lightMode) || !isByte(s.cycle)) return false;
    }
    // A value left out keeps what the record holds, since the report carries both. Speed counts
    // from 1: speed 4 stores cycles[3].
    apply(
        [brightness, speed](K20State& s) {
            if (brightness) s.brightness = *brightness;
            if (speed) s.cycle = K20::cycles[size_t(*speed - 1)];
        },
        [](K20Link& l, const K20State& s) {
            return l.set(
                K20::param::lightDetail,
                K20::Bytes{uint8_t(s.lightMode), uint8_t(s.brightness), uint8_t(s.cycle), 0x00});
        });
    return true;
}

bool Speaker::setLightColor(uint8_t r, uint8_t g, uint8_t b) {
    apply(
        [r, g, b](K20State& s) {
            s.color = Rgb8{r, g, b};
        },
        [](K20Link& l, const K20State& s) {
            // Green first on the wire.
            const bool first = l.set(K20::param::lightColor,
                                     K20::Bytes{0x00, 0x01, s.color.g, s.color.r, s.color.b});
            // `first` is kept aside so that this second report goes out even when the first
            // failed; the write counts as done if both were taken.
            return l.set(K20::param::lightColor2, K20::Bytes{s.color.g, s.color.r, s.color.b}) &&
                   first;
        });
    return true;
}

K20::Bytes Speaker::screenParams(const K20State& s) {
    // One report carries the whole screen state, so changing one field resends the others. A theme
    // outside the table sends picture index 0 instead of reading past the array.
    const bool known = s.theme >= 0 && s.theme < int(s.themeIndex.size());
    return {uint8_t(s.screenOn ? 1 : 0),
            s.screenColor.g,
            s.screenColor.r,
            s.screenColor.b,
            uint8_t(s.screenMode),
            uint8_t(s.theme),
            uint8_t(known ? s.themeIndex[size_t(s.theme)] : 0)};
}

namespace {

bool sendScreen(K20Link& l, const K20State& s) {
    return l.set(K20::param::screen, Speaker::screenParams(s));
}

}  // namespace

bool Speaker::setScreenOn(bool on) {
    apply([on](K20State& s) { s.screenOn = on; }, sendScreen);
    return true;
}

bool Speaker::setTheme(int theme) {
    if (theme < 0 || theme >= int(K20::themes.size())) return false;
    // Choosing a theme shows it: the screen comes on with its pictures.
    apply(
        [theme](K20State& s) {
            s.screenOn = true;
            s.screenMode = 0;
            s.theme = theme;
        },
        sendScreen);
    return true;
}

bool Speaker::setScreenColor(uint8_t r, uint8_t g, uint8_t b) {
    apply([r, g, b](K20State& s) { s.screenColor = Rgb8{r, g, b}; }, sendScreen);
    return true;
}

bool Speaker::setThemeRotation(const std::array<bool, 9>& on) {
    apply([on](K20State& s) { s.themeOn = on; },
          [](K20Link& l, const K20State& s) {
              K20::Bytes p;
              // A theme in the rotation sends its number, counted from 1, and one left out sends
              // 0: on, off, on starts 1, 0, 3.
              for (size_t i = 0; i < s.themeOn.size(); ++i) {
                  p.push_back(s.themeOn[i] ? uint8_t(i + 1) : 0);
              }
              return l.set(K20::param::themeRotation, p);
          });
    return true;
}

K20::Bytes Speaker::textPayload(const std::string& cutText, bool dynamic, int align, int scroll,
                                bool large) {
    // Built by size and copied in place: an insert behind a short initialiser
    // list trips a false bounds warning of the release build's optimiser.
    K20::Bytes p(7 + cutText.size());
    // Bytes 1 and 4 stay 0 from the constructor. The length has one byte, so the text may not
    // exceed 255 bytes. "Hi" gives 9 bytes, with 2 in p[6] and the letters from p[7].
    p[0] = uint8_t(dynamic ? 1 : 0);
    p[2] = uint8_t(large ? 1 : 0);
    p[3] = uint8_t(align);
    p[5] = uint8_t(dynamic ? scroll : 0);
    p[6] = uint8_t(cutText.size());
    std::copy(cutText.begin(), cutText.end(), p.begin() + 7);
    return p;
}

bool Speaker::setText(const std::string& text, bool dynamic, int align, int scroll, bool large) {
    if (align < 0 || align > 3 || scroll < 0 || scroll > 1) return false;
    // Only what the screen can draw, in whole characters.
    const K20::Bytes cut = K20::utf8(Lyrics::clean(text), kTextMax);
    const std::string cutText(cut.begin(), cut.end());
    // apply() runs the first function before it returns, so it may refer to the locals; the second
    // runs later on the link thread and takes copies. The record gets the cut text, the same one
    // that is sent.
    apply(
        [&](K20State& s) {
            s.text = cutText;
            s.textDynamic = dynamic;
            s.textAlign = align;
            s.textScroll = scroll;
            s.textLarge = large;
            s.screenMode = 1;
            s.screenOn = true;
        },
        [cutText, dynamic, align, scroll, large](K20Link& l, const K20State& s) {
            const bool text =
                l.set(K20::param::text, textPayload(cutText, dynamic, align, scroll, large));
            // The text goes first so that it is in place when the screen switches to it.
            // sendScreen() stands left of && and so runs even when the text was refused.
            return sendScreen(l, s) && text;
        });
    return true;
}

bool Speaker::selectPreset(int theme, int index) {
    if (theme < 0 || theme >= int(K20::themes.size()) || !isByte(index)) return false;
    if (uploading) return false;
    const int current = state().themeIndex[size_t(theme)];
    // Choosing the picture the record already names is just a settings write. For another one, a
    // preset file leads to an upload; without a file the index alone is sent.
    if (current != index) {
        // A built-in picture the speaker does not show yet goes up first;
        // the read pass after the upload brings the speaker's choice back.
        if (const auto file = K20::presetFile(theme, index, "send", presetRoot_)) {
            const auto loaded = DotImage::load(*file, DotImage::Fit::stretch, true);
            if (!loaded) {
                // The installation's own picture is damaged: nothing can go
                // up, and the window says why the choice did nothing.
                LightsLog::write("[K20] 读不了预设图片 " + file->string());
                writeNote = kPresetUnreadable;
                changed();
                return false;
            }
            // No dithering or inversion, and a threshold of 10/255, about 0.04, far below the 0.10
            // to 0.90 the picture dialog offers.
            return upload(DotImage::make(loaded->frames, loaded->delay, false, false, 10.0f / 255),
                          theme, index);
        }
    }
    apply(
        [theme, index](K20State& s) {
            s.screenOn = true;
            s.screenMode = 0;
            s.theme = theme;
            s.themeIndex[size_t(theme)] = index;
        },
        sendScreen);
    return true;
}

void Speaker::shutdown() {
    writeThenSay([](K20Link& l) { return l.set(K20::param::power, K20::Bytes{0x02}); });
}

// --- Picture upload.

K20::Bytes Speaker::nameMessage(double secondsSince1970) {
    // A length byte followed by the name: at 1000 seconds it is mac_1000, sent as 8 and then eight
    // characters. The cut at 54 bytes keeps the message within 55.
    const std::string name = "mac_" + std::to_string(int64_t(secondsSince1970));
    const K20::Bytes cut = K20::utf8(name, 54);
    K20::Bytes p(1 + cut.size());
    p[0] = uint8_t(cut.size());
    std::copy(cut.begin(), cut.end(), p.begin() + 1);
    return p;
}

// Sends one picture in blocking steps: a start message, the data in numbered pieces, then a
// checksum, stopping at the first step that fails. Returns nothing on success, otherwise a text
// that says why. It works from its arguments alone, so it needs no lock on the link thread.
std::optional<std::string> Speaker::doUpload(K20Link& link,
                                             const std::vector<DotImage::Paged>& pages, int delay,
                                             int theme, int index, const Progress& progress) {
    constexpr size_t chunk = 51;
    constexpr double wait = 3.0, verifyWait = 5.0;
    struct Message {
        uint8_t frame;
        size_t at, n;
    };
    std::vector<Message> messages;
    // Pieces do not cross from one frame into the next. A frame of 1024 bytes would give 20 pieces
    // of 51 and a last one of 4.
    for (size_t f = 0; f < pages.size(); ++f) {
        for (size_t at = 0; at < DotImage::pagedBytes; at += chunk) {
            messages.push_back({uint8_t(f), at, std::min(chunk, DotImage::pagedBytes - at)});
        }
    }
    const uint32_t total = uint32_t(pages.size() * DotImage::pagedBytes);
    // The delay goes out in two bytes, high one first, so it is held to 65535: 300 becomes 1 and
    // 44.
    const int d = std::clamp(delay, 0, 65535);
    const K20::Bytes start{uint8_t(theme + 3),
                           uint8_t(index),
                           uint8_t(pages.size()),
                           uint8_t(d >> 8),
                           uint8_t(d & 0xFF),
                           uint8_t(total >> 24),
                           uint8_t(total >> 16),
                           uint8_t(total >> 8),
                           uint8_t(total),
                           0x01,
                           0x00,
                           0x20,
                           uint8_t(messages.size() & 0xFF)};
    // Reads through the optional without a test, so call it on an answer that has come. An empty
    // answer gives 255 and so counts as a refusal.
    const auto status = [](const std::optional<K20::Bytes>& a) -> int {
        return a->empty() ? 255 : (*a)[0];
    };
    const auto started = link.send(K20::upImg, K20::upload::start, start, true, K20::upImg, wait);
    if (!started) return "音箱没有应答(开始阶段)";
    if (status(started) == 3) return "音箱正在处理别的图片,稍后再试";
    if (status(started) != 0) return "音箱拒绝了上传(代码 " + std::to_string(status(started)) + ")";
    for (size_t i = 0; i < messages.size(); ++i) {
        const Message& m = messages[i];
        K20::Bytes p{m.frame, uint8_t(i >> 8), uint8_t(i & 0xFF), uint8_t(m.n)};
        const auto& page = pages[m.frame];
        p.insert(p.end(), page.begin() + std::ptrdiff_t(m.at),
                 page.begin() + std::ptrdiff_t(m.at + m.n));
        bool acked = false;
        // No answer, an empty one and a code other than 0 are treated alike. Three tries of up to
        // 3 seconds can hold the link for about 9 seconds before the upload is given up.
        for (int attempt = 0; attempt < 3 && !acked; ++attempt) {
            const auto a = link.send(K20::upImg, K20::upload::data, p, true, K20::upImg, wait);
            acked = a && !a->empty() && (*a)[0] == 0;
        }
        if (!acked) {
            return "第 " + std::to_string(i + 1) + "/" + std::to_string(messages.size()) +
                   " 包没有成功";
        }
        if (progress) progress(int((i + 1) * 100 / messages.size()));
    }
    // The checksum runs over the whole pages in frame order, the same bytes the pieces carried
    // without their heads.
    uLong crc = crc32(0L, Z_NULL, 0);
    for (const auto& page : pages) crc = crc32(crc, page.data(), uInt(page.size()));
    const K20::Bytes verify{uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8),
                            uint8_t(crc)};
    const auto checked =
        link.send(K20::upImg, K20::upload::verify, verify, true, K20::upImg, verifyWait);
    if (!checked) return "音箱没有应答(校验阶段)";
    if (status(checked) != 0) return "校验失败(代码 " + std::to_string(status(checked)) + ")";
    return std::nullopt;
}

bool Speaker::upload(const DotImage& image, int theme, int index) {
    if (uploading || image.frames.empty()) return false;
    if (theme < 0 || theme >= int(K20::themes.size()) || !isByte(index)) return false;
    // 0 already counts as busy, because `uploading` is tested for having a value. Setting it
    // before the job is queued makes a second call fail at once.
    uploading = 0;
    uploadNote.reset();
    changed();
    std::vector<DotImage::Paged> pages;
    // The start message counts frames in one byte.
    for (size_t f = 0; f < image.frames.size() && f < size_t(DotImage::maxFrames); ++f) {
        pages.push_back(DotImage::paged(image.frames[f]));
    }
    std::weak_ptr<Speaker*> weak = alive_;
    K20Link* link = link_.get();
    platform::Clock* clock = env_.clock;
    auto toMain = env_.toMain;
    link_->async(
        [weak, link, clock, toMain, pages = std::move(pages), delay = image.delay, theme, index] {
            // These steps are posted ahead of the final result, and toMain has to keep that order,
            // or a late step would mark the upload as running again.
            const auto progress = [weak, toMain](int percent) {
                toMain([weak, percent] {
                    auto self = weak.lock();
                    if (!self) return;
                    (*self)->uploading = percent;
                    (*self)->changed();
                });
            };
            const auto note = doUpload(*link, pages, delay, theme, index, progress);
            // The name is sent for the custom slot alone, after a good checksum. Its result is
            // ignored, so a lost name does not turn the upload into a failure.
            if (!note && theme == K20::customTheme && index == K20::customIndex) {
                (void)link->send(K20::upImg, K20::upload::name, nameMessage(clock->now()), false,
                                 std::nullopt);
            }
            toMain([weak, note] {
                auto self = weak.lock();
                if (!self) return;
                Speaker& s = **self;
                s.uploading.reset();
                s.uploadNote = note;
                // A picture that went up is a write the speaker took.
                if (!note) s.writeNote.reset();
                if (note) LightsLog::write("[K20] 图片上传失败: " + *note);
                s.changed();
                s.reload();
                if (note && s.onUploadFailed) s.onUploadFailed(*note);
            });
        });
    return true;
}

// --- Lyrics on the screen.

double Speaker::animLead(int id) {
    // Seconds by which lyricTick() picks a line before its time, by animation; an id not listed
    // gets 0.5.
    switch (id) {
        case 3:
        case 8:
            return 0.5;
        case 9:
            return 0.85;
        case 10:
            return 0.8;
        case 0:
            return 0.3;
        default:
            return 0.5;
    }
}

double Speaker::animBusy(int id, const std::string& shown) {
    // Seconds a shown line is left alone before the next may replace it. Animation 9 gives 0.85 +
    // 0.1 = 0.95.
    if (id != 0 && id != 10) return animLead(id) + 0.1;
    // Typing and the random animation take longer for a longer line.
    const QString s = QString::fromStdString(shown);
    // Counts characters as a reader sees them, so an emoji made of several code points is one.
    // Five give 0.1 × 5 + 0.3 = 0.8, raised to 1.0; twenty give 2.3.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    int chars = 0;
    while (finder.toNextBoundary() > 0) ++chars;
    return std::max(1.0, 0.1 * chars + 0.3);
}

std::vector<K20::Bytes> Speaker::lyricPackets(const std::optional<std::string>& line,
                                              const K20State& s) {
    // No line means an empty text with p[0] = 0; a line, even an empty one, has p[0] = 1. The
    // total length goes into one byte, p[7], so kLyricMax must not exceed 255.
    const K20::Bytes bytes = K20::utf8(Lyrics::clean(line.value_or(std::string())), kLyricMax);
    std::vector<K20::Bytes> chunks;
    // If a chunk held 40 bytes, a text of 100 would split into 40, 40 and 20, numbered 1 to 3 in
    // p[8] with 3 in p[6].
    for (size_t at = 0; at < bytes.size(); at += kLyricChunk) {
        chunks.emplace_back(
            bytes.begin() + std::ptrdiff_t(at),
            bytes.begin() + std::ptrdiff_t(std::min(at + kLyricChunk, bytes.size())));
    }
    // An empty text still needs one packet to carry the head, and sendLyric() relies on front()
    // being there.
    if (chunks.empty()) chunks.emplace_back();
    std::vector<K20::Bytes> out;
    for (size_t i = 0; i < chunks.size(); ++i) {
        K20::Bytes p(10 + chunks[i].size());
        p[0] = uint8_t(line ? 1 : 0);
        p[1] = uint8_t(s.lyricFont);
        p[2] = uint8_t(s.lyricSize);
        p[3] = uint8_t(s.lyricAlign);
        p[4] = uint8_t(s.lyricDir);
        p[5] = uint8_t(s.lyricAnim);
        p[6] = uint8_t(chunks.size());
        p[7] = uint8_t(bytes.size());
        p[8] = uint8_t(i + 1);
        p[9] = uint8_t(chunks[i].size());
        std::copy(chunks[i].begin(), chunks[i].end(), p.begin() + 10);
        out.push_back(std::move(p));
    }
    return out;
}

void Speaker::setLyrics(bool on) {
    platform::assertMainThread();
    lyricsEnabled_ = on;
    env_.settings->set(kLyricsKey, on);
    // The ticks stop first, so none can put a line back after the clearing packet. lyricKey_ and
    // lines_ stay: switching on again during the same track uses its lyric without a new lookup.
    if (!on) {
        pauseLyrics();
        np_.reset();
        if (lyricShown_) sendLyric(std::nullopt);
    } else {
        startLyrics();
    }
    changed();
}

// No report is sent for the size itself; it travels in the head of a lyric packet. The line on
// show is therefore sent again, and without one the size goes out with the next line.
void Speaker::setLyricLarge(bool large) {
    {
        std::lock_guard lock(lock_);
        state_.lyricSize = large ? 1 : 0;
    }
    if (lyricShown_) sendLyric(lyricShown_);
    changed();
}

bool Speaker::setLyricAnim(int id) {
    if (!isByte(id)) return false;
    {
        std::lock_guard lock(lock_);
        state_.lyricAnim = id;
    }
    if (lyricShown_) sendLyric(lyricShown_);
    changed();
    return true;
}

std::optional<std::string> Speaker::nowPlayingLine() const {
    if (!lyricsEnabled_ || !np_) return std::nullopt;
    std::string line = np_->title + " - " + np_->artist;
    if (lines_.empty()) {
        // Without a lyrics service nothing is ever looked up: say so rather
        // than that none was found.
        const bool service = Lyrics::origin(env_.settings->text(Lyrics::kHostKey, "")).has_value();
        line += service ? "(没找到歌词,显示歌名)" : "(没有设置歌词服务,显示歌名)";
    }
    if (np_->rate <= 0) line += "  · 暂停中";
    return line;
}

void Speaker::startLyrics() {
    // lyricJob_ doubles as the sign that the display runs, so repeated calls from refresh() do not
    // start a second chain of ticks.
    if (lyricJob_ || env_.scheduler == nullptr) return;
    // Nothing follows the player for a speaker that is not there; the next
    // refresh that finds it starts the display again.
    if (!isPresent()) return;
    std::weak_ptr<Speaker*> weak = alive_;
    stream_->onUpdate = [weak](std::optional<NowPlaying> np) {
        if (auto self = weak.lock()) (*self)->gotNowPlaying(std::move(np));
    };
    stream_->start();
    scheduleTick();
}

void Speaker::pauseLyrics() {
    if (lyricJob_) lyricJob_->cancel();
    lyricJob_.reset();
    stream_->stop();
}

void Speaker::scheduleTick() {
    std::weak_ptr<Speaker*> weak = alive_;
    lyricJob_ = env_.scheduler->after(kLyricTick, [weak] {
        auto self = weak.lock();
        if (!self) return;
        Speaker& s = **self;
        // lyricTick() may end the display through pauseLyrics(), which empties lyricJob_; the test
        // after it then breaks the chain instead of scheduling another tick.
        s.lyricTick();
        if (s.lyricJob_) s.scheduleTick();
    });
}

void Speaker::gotNowPlaying(std::optional<NowPlaying> fresh) {
    const std::optional<NowPlaying> old = std::move(np_);
    np_ = std::move(fresh);
    const bool redraw = old.has_value() != np_.has_value() ||
                        (old && np_ && (old->title != np_->title || old->rate != np_->rate));
    if (redraw) panelUpdate();
    if (!np_) return;
    // The separator keeps title and artist apart: without it, AB by C and A by BC would share a
    // key.
    const std::string key = np_->title + "\x01" + np_->artist;
    if (key == lyricKey_) return;
    // Set before the lookup, so later readings of the same track do not ask again, not even after
    // a failed lookup. The old lines go at once, or the new track would show them.
    lyricKey_ = key;
    lines_.clear();
    std::weak_ptr<Speaker*> weak = alive_;
    auto toMain = env_.toMain;
    Lyrics::fetch(*np_, Lyrics::origin(env_.settings->text(Lyrics::kHostKey, "")), env_.lyricsGet,
                  [weak, key, toMain](LyricLines lines) {
                      toMain([weak, key, lines = std::move(lines)]() mutable {
                          auto self = weak.lock();
                          // Another track may play by now; an answer for the earlier one is
                          // dropped by its key.
                          if (!self || (*self)->lyricKey_ != key) return;
                          (*self)->lines_ = std::move(lines);
                          (*self)->panelUpdate();
                      });
                  });
}

void Speaker::lyricTick() {
    if (!isPresent()) {
        pauseLyrics();
        return;
    }
    const double now = env_.clock->now();
    if (np_ && np_->rate > 0) {
        lastPlaying_ = now;
        const double pos = np_->position(now);
        const int anim = state().lyricAnim;
        const double lead = animLead(anim);
        std::optional<std::string> text;
        // Searching from the end finds the latest line that is due, and of several with the same
        // time the last. With a lead of 0.5, a line at 12.0 is taken from position 11.5 on.
        for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
            if (it->first <= pos + lead) {
                text = it->second;
                break;
            }
        }
        // Without a lyric the title and artist stand in. With one, but before its first line is
        // due, the text is empty and becomes the note sign, as blank lines do.
        if (!text) text = lines_.empty() ? np_->title + " - " + np_->artist : std::string();
        if (text->empty()) text = "♪";
        if (lyricShown_ == text) return;
        // Lines queued behind an upload would come late. The ticks after it pick the line due
        // then.
        if (uploading) return;
        // While the shown line still needs its time, nothing is queued: a later tick chooses
        // afresh, so a line that passed in the meantime is skipped.
        if (now - lastLyricSent_ >= animBusy(anim, lyricShown_.value_or(std::string()))) {
            sendLyric(text);
        }
        return;
    }
    // sendLyric() empties lyricShown_, so the clearing packet goes out once and not at each tick
    // of a long pause.
    if (lyricShown_ && now - lastPlaying_ > kLyricIdleClear) sendLyric(std::nullopt);
}

// `line` may be lyricShown_ itself, when a size or animation change sends it again. It is recorded
// as shown before the speaker has answered, which is why lyricTick() does not repeat a refused
// line.
void Speaker::sendLyric(const std::optional<std::string>& line) {
    lyricShown_ = line;
    lastLyricSent_ = env_.clock->now();
    const K20State s = state();
    std::vector<K20::Bytes> packets = lyricPackets(line, s);
    // After the notification that sets lyricExited, a packet with p[0] = 0 goes ahead of the line.
    // The flag is cleared even when no line follows.
    const bool reenter = line.has_value() && lyricExited;
    lyricExited = false;
    if (reenter) packets.insert(packets.begin(), lyricPackets(std::nullopt, s).front());
    K20Link* link = link_.get();
    link_->async([weak = std::weak_ptr<Speaker*>(alive_), toMain = env_.toMain, link,
                  pause = env_.pause, packets = std::move(packets), reenter] {
        // Ends false if a packet was refused. link->set() stands left of &&, so the remaining
        // packets still go out.
        bool ok = true;
        for (size_t i = 0; i < packets.size(); ++i) {
            // A line the speaker missed is not sent again: the next one
            // follows soon. The window says that lines are being lost.
            ok = link->set(K20::param::lyric, packets[i]) && ok;
            // No pause after the last packet. A line of two packets that re-enters makes three,
            // with pauses of 0.05 and 0.01 seconds.
            if (i + 1 == packets.size()) break;
            // The speaker takes a moment to leave and re-enter its lyric
            // display, and between the packets of one line.
            pause(reenter && i == 0 ? 0.05 : 0.01);
        }
        toMain([weak, ok] {
            if (auto self = weak.lock()) (*self)->lyricWritten(ok);
        });
    });
}

// Fills the object with sample values and sends nothing. samplePresent_ keeps refresh() from
// waiting for a look at the device; lyricsEnabled_ is set directly, so the stored setting stays as
// it was.
void Speaker::snapshotFake() {
    {
        std::lock_guard lock(lock_);
        K20State& s = state_;
        s.eqMode = 0;
        s.lightMode = 3;
        s.brightness = 80;
        s.cycle = K20::cycles[3];
        s.color = Rgb8{255, 120, 0};
        s.smartLight = true;
        s.screenOn = true;
        s.screenColor = Rgb8{0, 200, 255};
        s.screenMode = 0;
        s.theme = 4;
        s.themeIndex[4] = 2;
        s.themeOn = {true, true, true, true, true, false, true, false, true};
        s.text = "你好 K20";
        s.textDynamic = true;
        s.lyricAnim = 2;
        loaded_ = true;
        stale_ = false;
    }
    samplePresent_ = true;
    lyricsEnabled_ = true;
    np_ = NowPlaying{"示例歌曲", "示例歌手", 215, 42, env_.clock->now(), 1.0};
    lines_ = {{0.0, "示例歌词"}};
}

// --- Texts.

std::string Speaker::menuStatus() const {
    // The missing first read is reported before an upload, and an upload before the settings.
    // Values outside the tables show as ?, and light mode 3 names lightModes[2].
    if (!loaded()) return "读取中…";
    if (uploading) return "传图 " + std::to_string(*uploading) + "%";
    const K20State s = state();
    const std::string sound = s.eqMode >= 0 && s.eqMode < int(K20::eqModes.size())
                                  ? removeAll(std::string(K20::eqModes[size_t(s.eqMode)]), "模式")
                                  : "?";
    std::string light = "?";
    if (s.lightMode == 0) {
        light = "灯光关";
    } else if (s.lightMode >= 1 && s.lightMode <= int(K20::lightModes.size())) {
        light = std::string(K20::lightModes[size_t(s.lightMode - 1)]);
    }
    return sound + " · " + light;
}

// Reads np_, lines_ and lyricShown_ without a lock, so it belongs on the main thread. A dash marks
// an absent value.
std::string Speaker::stateDump() const {
    const K20State s = state();
    std::string last;
    for (uint8_t b : K20Link::rawLast()) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        last += hex;
    }
    std::string idx = "[", rot = "[";
    for (size_t i = 0; i < s.themeIndex.size(); ++i) {
        if (i > 0) {
            idx += ", ";
            rot += ", ";
        }
        idx += std::to_string(s.themeIndex[i]);
        rot += s.themeOn[i] ? "1" : "0";
    }
    idx += "]";
    rot += "]";
    const auto c = s.color;
    return "raw=" + std::to_string(K20Link::rawCount()) + " last=" + last +
           " loaded=" + boolText(loaded()) + " eq=" + std::to_string(s.eqMode) +
           " light=" + std::to_string(s.lightMode) + " bright=" + std::to_string(s.brightness) +
           " cycle=" + std::to_string(s.cycle) + " color=(" + std::to_string(c.r) + ", " +
           std::to_string(c.g) + ", " + std::to_string(c.b) + ")" +
           " smart=" + boolText(s.smartLight) + " voice=" + boolText(s.voice) +
           " screen=" + boolText(s.screenOn) + " mode=" + std::to_string(s.screenMode) +
           " theme=" + std::to_string(s.theme) + " idx=" + idx + " rot=" + rot +
           " lyrics=" + boolText(lyricsEnabled_) + " shown=" + lyricShown_.value_or("-") +
           " np=" + (np_ ? np_->title + "/" + np_->artist + " rate=" + decimal(np_->rate) : "-") +
           " lines=" + std::to_string(lines_.size()) +
           " upload=" + (uploading ? std::to_string(*uploading) : std::string("-")) +
           " note=" + (uploadNote ? *uploadNote : std::string("-"));
}

}  // namespace ovik
