#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "drivers/common/throttle.h"
#include "drivers/k20/k20_link.h"
#include "k20/dot_image.h"
#include "k20/k20.h"
#include "k20/lyrics.h"
#include "platform/threads/clock.h"
#include "platform/audio/now_playing.h"
#include "platform/threads/scheduler.h"

namespace ovik {

namespace platform {
class Settings;
class SleepWatch;
}  // namespace platform

class SpeakerPanel;

// The application's model of the K20 GT speaker, one for the life of the
// process whether a speaker is attached or not. It keeps the speaker's last
// known settings, reads them block by block on the link thread (mirroring
// each block into the user defaults, and falling back on those copies when
// the speaker is silent), turns each user change into an immediate change
// of the record plus the set reports, sets the clock, and re-reads after the
// speaker announces a change.
class Speaker {
  public:
    // Where the controller's main-thread work goes; tests drive it by hand.
    struct Env {
        // Runs work on the main thread (posted from the link thread).
        std::function<void(std::function<void()>)> toMain;
        // Timed main-thread work (the notification debounce).
        Scheduler* scheduler = nullptr;
        // Wall time, for the clock report and the hourly clock setting.
        platform::Clock* clock = nullptr;
        // The user defaults that hold the block cache.
        platform::Settings* settings = nullptr;
        // The media player reader of the lyrics; null: the desktop's
        // players over the session D-Bus.
        std::function<std::unique_ptr<platform::NowPlayingSource>()> nowPlaying;
        // The lyrics service's GET; null: the network's.
        Lyrics::Get lyricsGet;
        // The short waits between lyric packets, on the link thread; null:
        // the real time.
        std::function<void(double seconds)> pause;
        // Where the machine's wake-ups are heard; null: the installed watch.
        platform::SleepWatch* sleep = nullptr;
    };

    // The settings a control may hand to a coalescer of its own: one per
    // control, so a colour change never drops a held brightness change.
    enum class Control { brightness, speed, lightColor, screenColor, count };

    static constexpr double kNotifyDelay = 0.5;
    static constexpr double kTimeSyncEvery = 3600;
    static constexpr double kControlGap = 0.08;
    static constexpr int kTextMax = 48;
    // The lyric display.
    static constexpr double kLyricTick = 0.05;
    static constexpr double kLyricIdleClear = 5.0;
    static constexpr size_t kLyricMax = 200;
    static constexpr size_t kLyricChunk = 45;
    static constexpr const char* kLyricsKey = "k20.lyrics";

    explicit Speaker(Env env);
    ~Speaker();
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    K20Link& link() { return *link_; }

    // Reading state (main thread unless said otherwise).
    K20State state() const;
    bool loaded() const;
    bool stale() const;
    // Whether the speaker is attached: the answer of the last look at the
    // devices, which runs on the link thread at the start and again whenever
    // a K20 interface comes or goes, so asking costs no device work here.
    // False until the first look answered.
    bool isPresent() const { return samplePresent_ || present_; }
    std::string menuStatus() const;
    std::string stateDump() const;
    // Called on every change of the record or of the upload's progress.
    std::function<void()> onChange;
    // The window's refresh, called after onChange and on changes only the
    // window shows (the playing track).
    std::function<void()> onPanelUpdate;
    // An upload ended with this error text (the window tells the user).
    std::function<void(const std::string& note)> onUploadFailed;
    std::optional<int> uploading;
    std::optional<std::string> uploadNote;
    // Why something asked of the speaker did not reach it: a change, the
    // clock or the switch-off refused, a built-in picture that cannot be
    // read, lyric lines refused. Gone with the next write that did reach it
    // (main thread).
    std::optional<std::string> writeNote;
    static constexpr const char* kWriteRefused = "刚才的修改没能写进音箱";
    static constexpr const char* kPresetUnreadable =
        "读不了这张预设的图片（安装的文件可能已损坏），没能发给音箱";
    static constexpr const char* kLyricRefused = "歌词没能写进音箱";
    bool lyricExited = false;

    // Reading from the speaker.
    void reload();
    void refresh();
    void syncTime();
    // The speaker announced a change (link thread); a burst causes one read
    // pass, kNotifyDelay after its first notification.
    void notified(uint8_t code);

    // Changing settings. Each answers false, changing and sending nothing,
    // when a value is out of its range (a byte above 255, a speed outside
    // 1..10, a theme outside 0..8, a mode beyond its table).
    bool setEq(int mode);
    bool setVoice(bool on);
    bool setSmartLight(bool on);
    bool setLightMode(int mode);
    bool setLightDetail(std::optional<int> brightness, std::optional<int> speed);
    bool setLightColor(uint8_t r, uint8_t g, uint8_t b);
    bool setScreenOn(bool on);
    // Shows the pictures of `theme`: screen on, theme mode.
    bool setTheme(int theme);
    bool setScreenColor(uint8_t r, uint8_t g, uint8_t b);
    bool setThemeRotation(const std::array<bool, 9>& on);
    // Shows a text on the screen, cleaned to what it can draw and cut to
    // whole characters within 48 bytes.
    bool setText(const std::string& text, bool dynamic, int align, int scroll, bool large);
    // Shows built-in picture `index` of `theme` (the selection report only;
    // a picture the speaker does not hold yet needs an upload first).
    bool selectPreset(int theme, int index);
    void shutdown();

    // Picture upload. Sends the picture to slot `index` of `theme` on the
    // link thread; false (nothing sent) while another upload runs or for a
    // picture without frames. `uploading` follows its progress and
    // `uploadNote` holds its error text; a read pass follows it.
    bool upload(const DotImage& image, int theme = K20::customTheme, int index = K20::customIndex);
    using Progress = std::function<void(int percent)>;
    // The exchange itself, on the link thread: none on success, else the
    // error text.
    static std::optional<std::string> doUpload(K20Link& link,
                                               const std::vector<DotImage::Paged>& pages, int delay,
                                               int theme, int index, const Progress& progress);
    // The name message's payload for a time.
    static K20::Bytes nameMessage(double secondsSince1970);
    // Where the built-in pictures are looked for (tests); empty: installed.
    void setPresetRoot(std::filesystem::path root) { presetRoot_ = std::move(root); }
    const std::filesystem::path& presetRoot() const { return presetRoot_; }

    // Developer snapshots: sample settings, a sample track and a speaker that
    // counts as attached, with no device touched.
    void snapshotFake();

    // The coalescer of one control (main thread).
    Throttle& throttle(Control c);

    // --- Lyrics on the screen (main thread).
    bool lyricsEnabled() const { return lyricsEnabled_; }
    // Switches the lyric display on or off and remembers the choice.
    void setLyrics(bool on);
    // Large lyric font; the line shown is sent again at once.
    void setLyricLarge(bool large);
    // The line-change animation by its id; false (nothing changed) for an id
    // that does not fit a byte.
    bool setLyricAnim(int id);
    // What plays, for the window: title - artist and notes; none while the
    // lyrics are off or nothing plays.
    std::optional<std::string> nowPlayingLine() const;
    // The line last sent to the screen ("♪" for an empty one); none while
    // the screen shows no lyric.
    const std::optional<std::string>& lyricShown() const { return lyricShown_; }
    // The lyric of the current track (empty while none is known).
    const LyricLines& lyricLines() const { return lines_; }
    // The lyric timer and the player reader run.
    bool lyricsRunning() const { return lyricJob_ != nullptr; }
    // How long before a line's time it is sent, and the least time between
    // two sends, for an animation id and the line now shown.
    static double animLead(int id);
    static double animBusy(int id, const std::string& shown);
    // The lyric packets of one line (none: clear the display) with the five
    // lyric settings of a record.
    static std::vector<K20::Bytes> lyricPackets(const std::optional<std::string>& line,
                                                const K20State& s);

    // The speaker window, made at the first request (main thread, with a
    // QApplication).
    void showWindow();
    // The window's controller, made at the first use.
    SpeakerPanel& page();
    SpeakerPanel* panel() const { return panel_.get(); }

    // The clock report of a local time (link thread; for tests also).
    static K20::Bytes clockPayload(double secondsSince1970);
    // The seven screen bytes of a record.
    static K20::Bytes screenParams(const K20State& s);
    // The custom text setting's payload.
    static K20::Bytes textPayload(const std::string& cutText, bool dynamic, int align, int scroll,
                                  bool large);

  private:
    // Sends a change; false when a write of it failed.
    using Send = std::function<bool(K20Link& link, const K20State& s)>;
    void apply(const std::function<void(K20State&)>& change, Send send);
    void readPass();
    // Runs `write` on the link's thread; its answer reaches written() on the
    // main thread while this speaker lives.
    void writeThenSay(std::function<bool(K20Link&)> write);
    // A change, the clock or the switch-off was written (`ok`) or not (main
    // thread).
    void written(bool ok);
    // A line's lyric packets were all written (`ok`) or not (main thread).
    void lyricWritten(bool ok);
    void changed();
    void panelUpdate();
    // Watches the installed device service for the speaker's interfaces
    // coming and going, and asks for a look at the devices now.
    void watchPresence();
    // A look at the devices answered; `asked` when watchPresence() asked
    // for it (main thread).
    void presenceIn(bool present, bool asked);
    void startLyrics();
    void pauseLyrics();
    void scheduleTick();
    void gotNowPlaying(std::optional<NowPlaying> np);
    void lyricTick();
    void sendLyric(const std::optional<std::string>& line);

    Env env_;
    std::unique_ptr<K20Link> link_;
    mutable std::mutex lock_;  // guards state_, loaded_, stale_
    K20State state_;
    bool loaded_ = false;
    bool stale_ = false;
    // Main thread only.
    double lastTimeSync_ = -1e300;
    bool notifyPending_ = false;
    std::array<std::unique_ptr<Throttle>, size_t(Control::count)> throttles_;
    std::filesystem::path presetRoot_;
    // The lyric display (main thread).
    bool lyricsEnabled_ = false;
    std::optional<std::string> lyricShown_;
    std::shared_ptr<Scheduler::Job> lyricJob_;
    std::optional<NowPlaying> np_;
    LyricLines lines_;
    std::string lyricKey_;
    double lastPlaying_ = -1e300;
    double lastLyricSent_ = -1e300;
    // The kept presence answer (main thread).
    bool present_ = false;
    int looksAsked_ = 0;          // looks watchPresence() asked for, not answered yet
    bool refreshWanted_ = false;  // a refresh came while such a look was on its way
    // Where the looks at the devices go: the link thread, until the
    // controller goes.
    struct Presence {
        std::mutex mu;  // guards link
        K20Link* link = nullptr;
        void post(std::function<void()> fn) {
            std::lock_guard lock(mu);
            if (link != nullptr) link->async(std::move(fn));
        }
    };
    std::shared_ptr<Presence> presence_ = std::make_shared<Presence>();
    std::shared_ptr<platform::HidWatch> presenceWatch_;
    std::weak_ptr<platform::HidService> presenceService_;  // the one watched
    std::unique_ptr<NowPlayingStream> stream_;
    std::shared_ptr<SpeakerPanel> panel_;
    bool samplePresent_ = false;
    // Held weakly by work queued on the link and the main thread: it ends
    // with the controller.
    std::shared_ptr<Speaker*> alive_;
};

}  // namespace ovik
