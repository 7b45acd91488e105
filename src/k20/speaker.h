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
#include "k20/dot_image.h"
#include "k20/k20.h"
#include "k20/k20_link.h"
#include "platform/clock.h"
#include "platform/scheduler.h"

namespace ovik {

namespace platform {
class Settings;
}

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
    };

    // The settings a control may hand to a coalescer of its own: one per
    // control, so a colour change never drops a held brightness change.
    enum class Control { brightness, speed, lightColor, screenColor, count };

    static constexpr double kNotifyDelay = 0.5;
    static constexpr double kTimeSyncEvery = 3600;
    static constexpr double kControlGap = 0.08;
    static constexpr int kTextMax = 48;

    explicit Speaker(Env env);
    ~Speaker();
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    K20Link& link() { return *link_; }

    // Reading state (main thread unless said otherwise).
    K20State state() const;
    bool loaded() const;
    bool stale() const;
    bool isPresent() const { return K20::isPresent(); }
    std::string menuStatus() const;
    std::string stateDump() const;
    // Called on every change of the record or of the upload's progress.
    std::function<void()> onChange;
    std::optional<int> uploading;
    std::optional<std::string> uploadNote;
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
    bool setTheme(int theme);
    bool setScreenColor(uint8_t r, uint8_t g, uint8_t b);
    bool setThemeRotation(const std::array<bool, 9>& on);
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

    // The coalescer of one control (main thread).
    Throttle& throttle(Control c);

    // The clock report of a local time (link thread; for tests also).
    static K20::Bytes clockPayload(double secondsSince1970);
    // The seven screen bytes of a record.
    static K20::Bytes screenParams(const K20State& s);
    // The custom text setting's payload.
    static K20::Bytes textPayload(const std::string& cutText, bool dynamic, int align, int scroll,
                                  bool large);

  private:
    using Send = std::function<void(K20Link& link, const K20State& s)>;
    void apply(const std::function<void(K20State&)>& change, Send send);
    void readPass();
    void changed();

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
    // Held weakly by work queued on the link and the main thread: it ends
    // with the controller.
    std::shared_ptr<Speaker*> alive_;
};

}  // namespace ovik
