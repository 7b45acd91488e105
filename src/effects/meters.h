#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "effects/audio_analysis.h"
#include "effects/music.h"
#include "effects/rgb.h"
#include "effects/screen_frame.h"
#include "platform/audio/audio_capture.h"
#include "platform/threads/clock.h"
#include "platform/screen/screen_capture.h"
#include "platform/threads/serial_queue.h"

namespace ovik {

// The shared inputs that music, screen and game effects read while they
// render. Players keep them alive by touching them each step and ask whether
// they show anything, so that an idle keyboard is not handed back while music
// plays or a game runs.

// What the computer plays, analysed into music frames. Capture starts with
// the first touch and stops by itself 30 s after the last one, so the meter
// costs nothing while no music look runs. Samples arrive on the capture's own
// thread, which runs the analysis every 512 samples and publishes a whole
// frame under the lock; readers only copy. Start, stop and the 1 s watchdog
// run on the serial queue "ovik.audio", never on the caller's thread.
class AudioMeter {
  public:
    // Touches further apart than this let capture stop.
    static constexpr double kIdleStop = 30;
    static constexpr int kRing = AudioAnalysis::kWindow;

    // The program's meter, on the installed system capture.
    static AudioMeter& shared();

    // A meter on its own capture and clock (the program has one; tests make
    // theirs).
    AudioMeter(platform::Clock& clock, std::shared_ptr<platform::AudioCapture> capture);
    ~AudioMeter();
    AudioMeter(const AudioMeter&) = delete;
    AudioMeter& operator=(const AudioMeter&) = delete;

    // Marks the meter as wanted now; the first touch of an idle meter starts
    // capture (on the meter's queue; this returns at once).
    void touch();
    // Sound was analysed within the last second and was loud enough within
    // the last 1.5 s.
    bool hearing() const;
    // Length of the current run of sound (gaps up to 0.8 s belong to it), 0
    // when the last sound is older than 0.8 s.
    double soundFor() const;
    // Seconds since the last sound; infinite when there was none since
    // capture ran or the meter is idle.
    double quietFor() const;
    // Capture runs and has delivered data.
    bool live() const;
    // The music frame for a renderer at render time t. Only a board's
    // player thread gets the meter's own frame (the silent one while nothing
    // has been analysed), with beat and history ages as of now and the tune
    // of the current music style; any other thread - previews, thumbnails,
    // exports - gets the demo frame for t, so it moves in time and never
    // depends on what the computer plays.
    Music read(double t) const;
    // The synthetic frame for t (demoMusic).
    static Music demo(double t);
    // Copies the current band levels (0..1, low to high) into the first
    // entries of `bands` and returns the overall level; while nothing is
    // analysed, every entry becomes 0 and so does the result. The span's
    // length is the caller's.
    double peek(std::span<double> bands) const;
    // Why music cannot be heard, for the user; absent while nothing is wrong.
    std::optional<std::string> problem() const;

    // Chooses the applications to follow by their identifiers; absent or
    // empty follows all sound. A change stops a running capture; the next
    // touch starts it again.
    void setAppFilter(std::optional<std::vector<std::string>> ids);
    bool filterOn() const;
    // Whether an application identifier belongs to one of the chosen ones:
    // equal, or a sub-process (the identifier followed by a dot and more).
    static bool matches(const std::string& id, const std::vector<std::string>& ids);
    // The streams applications play now (may wait on the sound server: not
    // for the GUI thread).
    std::vector<platform::AudioCapture::Stream> audioProcs() const;
    // The streams of other processes whose application `matches` ids,
    // sorted.
    std::vector<uint32_t> procs(const std::vector<std::string>& ids) const;

    // The offline analysis: sets the sample rate and the fake clock `at`,
    // marks the meter running and feeds the samples exactly as a capture
    // would, on the caller's thread. Starts no capture and no watchdog; the
    // caller is the only feeder while it runs.
    void feedOffline(std::span<const float> mono, double rate, double at);
    // When set, the time of analysis stamps and of read()'s ages instead of
    // the clock (hearing, soundFor and quietFor keep the clock).
    std::optional<double> fakeClock() const;
    void setFakeClock(std::optional<double> t);

    // Tests: runs everything the meter's queue holds, delayed work whose
    // time has come on the clock included.
    void settle();
    // Tests: the timers (watchdog ticks, retries) waiting on the queue.
    size_t timersPending() const;

    // The problem text when no sound server answers.
    static constexpr const char* kNoServer = "音乐律动需要系统的声音服务(PulseAudio 或 PipeWire)";

  private:
    // Run of sound: gaps of up to 0.8 s between loud windows belong to it.
    struct SoundRun {
        double start = 0;
        double last = 0;
        void push(bool loud, double t);
        double length(double t) const;
    };
    struct BeatStamp {
        double t = 0;
        int64_t n = 0;
        double hit = 0;
    };
    struct Diag {
        double t = 0;
        int n = 0;
        int loud = 0;
        double peak = -140;
    };

    // Capture thread: one block of mono samples.
    void feed(std::span<const float> mono, double rate);
    void analyze();
    // On the queue.
    void start();
    void stop();
    void scheduleTick(uint64_t gen);
    void tick(uint64_t gen);

    platform::Clock& clock_;
    std::shared_ptr<platform::AudioCapture> capture_;

    mutable std::mutex lock_;  // guards m_ .. fakeClock_ below
    Music m_;
    double lastBeat_ = 0;
    std::array<BeatStamp, Music::maxBeats> beatTimes_{};
    int beatCount_ = 0;
    bool running_ = false;
    double lastTouch_ = 0;
    double lastData_ = 0;
    double lastSound_ = 0;
    double startedAt_ = 0;
    SoundRun run_;
    Diag diag_;
    std::optional<std::string> problem_;
    std::optional<std::vector<std::string>> filter_;
    std::optional<double> fakeClock_;

    // Used only on the queue.
    uint64_t watchdogGen_ = 0;
    bool captureOn_ = false;
    bool loggedQuiet_ = false;
    std::optional<std::string> usedOut_;
    std::optional<std::pair<std::string, double>> outSeen_;
    int reopenLeft_ = 0;
    // The streams the current capture hears (a filter is set), and whether
    // it waits for a chosen application to play.
    std::vector<uint32_t> usedProcs_;
    bool waiting_ = false;

    // Used only by the one thread that feeds samples.
    std::array<float, kRing> ring_{};
    int fill_ = 0;
    int sinceHop_ = 0;
    double sampleRate_ = 48000;
    bool gotFirst_ = false;
    bool fftChecked_ = false;  // the FFT's set-up was tried (and a failure noted)
    AudioAnalysis analysis_;

    // Last member: its worker goes first when the meter is destroyed.
    platform::SerialQueue q_;
};

// What the main display shows, as a small colour grid for the screen looks.
// Capture starts with the first touch and stops by itself 2 s after the last
// one; while idle every reader gets the demo picture. Pictures of the display
// (256 pixels wide, at most 20 a second) are taken on the serial queue
// "ovik.screen", never on the GUI thread, reduced to a grid of 64 columns and
// merged into the smoothed frame under the lock; readers only copy.
class ScreenMeter {
  public:
    // Grid columns.
    static constexpr int gw = 64;
    // Width of the picture the display is scaled to.
    static constexpr int kPictureWidth = 256;
    // Seconds between two pictures.
    static constexpr double kPictureGap = 0.05;

    static ScreenMeter& shared();

    // A meter on its own capture and clock (the program has one; tests make
    // theirs).
    ScreenMeter(platform::Clock& clock, std::shared_ptr<platform::ScreenCapture> capture);
    ~ScreenMeter();
    ScreenMeter(const ScreenMeter&) = delete;
    ScreenMeter& operator=(const ScreenMeter&) = delete;

    // Marks the meter as wanted now; the first touch of an idle meter starts
    // capture (on the meter's queue; this returns at once).
    void touch();
    // Capture runs, a picture arrived less than 1 s ago and the grid changed
    // noticeably less than 3 s ago.
    bool moving() const;
    // The picture for a renderer at time t: the live grid while capturing,
    // a 1 x 1 black frame while capture runs without a picture, the demo
    // picture for t while idle or while no display could be opened.
    ScreenFrame read(double t) const;
    // The grid of read(t) (gw, gh, px) written into `out`, reusing its
    // storage, for renderers that ask on every frame; out.main is left as it
    // is, since the screen looks work out the main colour of the region they
    // cut themselves.
    void readCells(double t, ScreenFrame& out) const;
    // Why the screen cannot be followed, for the user; absent while nothing
    // is wrong (or nothing has asked for the screen yet).
    std::optional<std::string> problem() const;
    void setProblem(std::optional<std::string> text);

    // The synthetic picture at time t (screenDemo).
    static ScreenFrame demo(double t);
    // The main colour of a grid's values (screenMainColor).
    static Rgb mainColor(std::span<const float> px);
    // Rows of the grid of a picture w x h pixels: about square cells, at
    // least 2.
    static int64_t gridRows(int w, int h);
    // The height the display w x h is scaled to at kPictureWidth wide: a
    // multiple of 4, at least 8.
    static int pictureHeight(int w, int h);
    // The 64-column grid of one picture: the mean of each cell's pixels,
    // red, green, blue in 0..1, row by row; `rows` gets the row count.
    static std::vector<float> grid(const platform::ScreenPicture& p, int64_t& rows);

    // Tests: runs everything the meter's queue holds, delayed work whose
    // time has come on the clock included.
    void settle();
    // Tests: the timers (watchdog, picture ticks, retries) waiting on the
    // queue.
    size_t timersPending() const;

  private:
    // On the queue.
    void start();
    void openStream(uint64_t gen);
    void grabTick(uint64_t gen);
    void feed(const platform::ScreenPicture& p);
    void interrupted(const std::string& error);
    void watchdog(uint64_t gen);

    platform::Clock& clock_;
    std::shared_ptr<platform::ScreenCapture> capture_;

    mutable std::mutex lock_;  // guards frame_ .. problem_ below
    ScreenFrame frame_;
    bool running_ = false;
    double lastTouch_ = 0;
    double lastData_ = 0;
    double lastChange_ = 0;
    double lastFeed_ = 0;
    std::optional<std::string> problem_;
    // The last open found no display to follow: readers get the demo.
    bool unavailable_ = false;

    // Used only on the queue.
    uint64_t generation_ = 0;
    bool streamOn_ = false;
    int pictureH_ = 8;
    double lastRetry_ = 0;

    // Last member: its worker goes first when the meter is destroyed.
    platform::SerialQueue q_;
};

}  // namespace ovik
